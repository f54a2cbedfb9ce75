#include "SignatureBase.h"

#include "AppControl.h"
#include "COptions.h"
#include "Prompt.h"
#include "StrMan.h"
#include "ZuvoApplication.h"
#include "ui_SignatureBase.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace {

const QString kSignatureOption = QStringLiteral("SIGNATURE_BASE");

// Runs a button's handler; an error escaping it is shown as the program shows any unhandled error,
// and the dialog stays as it is.
template <class F>
void Guarded(F&& handler)
{
    try {
        handler();
    } catch (...) {
        ShowUnhandledError();
    }
}

} // namespace

TfSignatureBase::TfSignatureBase(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , ui(std::make_unique<Ui::TfSignatureBase>())
{
    ui->setupUi(this);
    setFixedSize(size());
    ui->zSign->installEventFilter(this);
    connect(ui->bJaiLu, &QPushButton::clicked, this, [this] { Guarded([this] { bJaiLuClick(); }); });
    connect(ui->bNext, &QPushButton::clicked, this, [this] { Guarded([this] { bNextClick(); }); });
    connect(ui->bPrevious, &QPushButton::clicked, this,
            [this] { Guarded([this] { bPreviousClick(); }); });
    connect(ui->bQuit, &QPushButton::clicked, this, [this] { Guarded([this] { bQuitClick(); }); });
    FormCreate();
}

TfSignatureBase::~TfSignatureBase() = default;

void TfSignatureBase::FormCreate()
{
    // The notice is part of the layout (RichEdit1's rich text); the dialog opens on it.
    ui->PageControl1->setCurrentWidget(ui->tabInfo);
}

void TfSignatureBase::bJaiLuClick() { ui->bNext->setEnabled(true); }

void TfSignatureBase::bNextClick()
{
    if (ui->PageControl1->currentWidget() == ui->tabInfo) {
        ui->PageControl1->setCurrentWidget(ui->tabSign);
        ui->bNext->setText(QStringLiteral("Terminer "));
        ui->bPrevious->show();
        ui->zSign->setFocus();
        return;
    }
    SaveIdentifier();
}

void TfSignatureBase::bPreviousClick()
{
    ui->PageControl1->setCurrentWidget(ui->tabInfo);
    ui->bNext->setText(QStringLiteral("Suivant >> "));
    ui->bPrevious->hide();
}

void TfSignatureBase::bQuitClick()
{
    RequestEnd();
    reject();
}

void TfSignatureBase::SaveIdentifier()
{
    const QString identifier = gStringManager->Trim(ui->zSign->text());
    if (identifier.isEmpty()) {
        AppMessageBox(this, QStringLiteral("Entrez un identifiant ou quitter l'application"),
                      QStringLiteral("*APP*"), MB_APP_OK);
        return;
    }
    // A failed save is reported by the option itself; the option keeps the new identifier for
    // the rest of the run and the dialog closes all the same.
    TCOptionItem* option = nullptr;
    if (gGlobaleOption->Find(kSignatureOption, option)) {
        option->ValeurChaine = identifier;
        option->Sauver(true);
    } else {
        gGlobaleOption->FindOrCreate(kSignatureOption, identifier, 0, true);
    }
    accept();
}

bool TfSignatureBase::zSignKeyPress(QChar& c)
{
    const ushort u = c.unicode();
    if (u >= 'a' && u <= 'z')
        c = QChar(u - 'a' + 'A');
    const ushort v = c.unicode();
    return v == '\b' || v == '-' || v == '.' || (v >= '0' && v <= '9') || (v >= 'A' && v <= 'Z')
           || v == '_';
}

void TfSignatureBase::reject()
{
    // Only "&Quitter" leaves the dialog (it asks the program to end first), or the end of the
    // program cancelling it; Escape and the window's closing do nothing.
    if (EndRequested())
        QDialog::reject();
}

bool TfSignatureBase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->zSign && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste)) {
            // A pasted text goes through the same filter as typed characters.
            QString kept;
            for (QChar c : QGuiApplication::clipboard()->text())
                if (zSignKeyPress(c))
                    kept += c;
            ui->zSign->insert(kept);
            return true;
        }
        // Only a typed character is filtered. The editing keys reach the field untouched: those
        // that type nothing (arrows, Home, End) and those whose text is a control character
        // (Delete is 0x7F under X11, Backspace 0x08, the Ctrl shortcuts).
        const QString text = key->text();
        if (text.isEmpty() || text.at(0).unicode() < 0x20 || text.at(0).unicode() == 0x7F)
            return QDialog::eventFilter(watched, event);
        QChar c = text.at(0);
        const QChar typed = c;
        if (!zSignKeyPress(c))
            return true;
        if (c != typed) {
            ui->zSign->insert(QString(c));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
