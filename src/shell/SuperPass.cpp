/*
 * The supervisor check reads the shared users list gMedecins, looks up the user named UserName and
 * compares trimmed passwords; AskSuperPass shows the dialog modally and reads Accepted and the
 * typed text from it once it has closed.
 */
#include "SuperPass.h"

#include "CConnexion.h"
#include "CMedecins.h"
#include "ModalForm.h"
#include "Prompt.h"
#include "StrMan.h"
#include "ZuvoApplication.h"
#include "ui_SuperPass.h"

#include <QPushButton>
#include <QScreen>
#include <QStyle>

TfSuperPass::TfSuperPass(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , ui(std::make_unique<Ui::TfSuperPass>())
{
    ui->setupUi(this);
    setFixedSize(size());
    ui->Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));
    // Centred on the free area of its screen, when the dialog has one.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());

    // An error escaping a handler is shown as the program shows any unhandled error, and the
    // dialog stays open.
    connect(ui->bOk, &QPushButton::clicked, this, [this] {
        try {
            bOkClick();
        } catch (...) {
            ShowUnhandledError();
        }
    });
    connect(ui->bCancel, &QPushButton::clicked, this, [this] { bCancelClick(); });
    FormCreate();
}

TfSuperPass::~TfSuperPass() = default;

void TfSuperPass::FormCreate()
{
    Accepted = false;
    UserName = QStringLiteral("superviseur");
    // Shared with the rest of the program and created only when absent; this dialog does not free
    // it.
    if (!gMedecins)
        gMedecins = new TCMedecins(gConnexion);
}

QString TfSuperPass::Password() const { return ui->zPass->text(); }

void TfSuperPass::bOkClick()
{
    const TStringManager& sm = *gStringManager;
    const int count = gMedecins->GetCount();
    const TCMedecin* supervisor = nullptr;
    for (int i = 0; i < count; ++i) {
        const TCMedecin& medecin = gMedecins->MedecinByIndex(i);
        // Names compare lowercased, so "Superviseur" matches too; the first match wins.
        if (medecin.Nom.toLower() == UserName) {
            supervisor = &medecin;
            break;
        }
    }
    // Spaces around either password are ignored; without a supervisor row every password is
    // refused.
    Accepted = supervisor && sm.Trim(ui->zPass->text()) == sm.Trim(supervisor->MotPasseMedecin);
    if (Accepted) {
        accept();
        return;
    }
    AppMessageBox(this, QStringLiteral("Mot de passe incorrect !"), QStringLiteral("*APP*"),
                  MB_APP_OK);
    ui->zPass->clear();
    ui->zPass->setFocus();
}

void TfSuperPass::bCancelClick()
{
    // Cleared before closing, so AskSuperPass hands back an empty password after a cancel.
    ui->zPass->clear();
    QDialog::reject();
}

void TfSuperPass::reject() { bCancelClick(); }

bool AskSuperPass(QWidget* owner, QString& password)
{
    TfSuperPass dialog(owner);
    ShowModal(dialog);
    password = dialog.Password();
    return dialog.Accepted;
}
