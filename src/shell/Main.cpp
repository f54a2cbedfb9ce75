#include "Main.h"

#include "AppControl.h"
#include "AppNames.h"
#include "CConnexion.h"
#include "COptions.h"
#include "CommandLine.h"
#include "CustomSubForm.h"
#include "Errors.h"
#include "FormTools.h"
#include "MaintPatch.h"
#include "ModalForm.h"
#include "Prompt.h"
#include "SignatureBase.h"
#include "StrMan.h"
#include "SuperPass.h"
#include "TableCase.h"
#include "WinTools.h"
#include "ZuvoApplication.h"
#include "ui_Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionToolBox>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

TfMain* fMain = nullptr;

namespace {

const QString kSignatureOption = QStringLiteral("SIGNATURE_BASE");
const QString kDeveloperPanelText = QStringLiteral("Mode Développeur activé");
const QString kDeveloperSequence = QStringLiteral("vimquar");
constexpr int kKeyBufferSize = 10;
constexpr int kStartDelayMs = 250;

// The side bar: each button with its page, its place in the page, the window it docks and its
// picture in il48.
struct TSideBarButton {
    const char* objectName;
    int page;
    int button;
    TSubFormKind window;
    int image;
};

const TSideBarButton kSideBar[] = {
    {"bMiseANiveau", 0, 0, TSubFormKind::MaintPatch, 2},
    {"bExporter", 1, 0, TSubFormKind::ExportElement, 4},
    {"bImporter", 1, 1, TSubFormKind::ImportElement, 3},
    {"bSauvegarde", 2, 0, TSubFormKind::ExportComplet, 1},
    {"bChargement", 2, 1, TSubFormKind::ImportComplet, 0},
};

// The side bar's 48 x 48 pictures, by index.
QList<QIcon> il48(const QStyle* style)
{
    return {style->standardIcon(QStyle::SP_DialogOpenButton),
            style->standardIcon(QStyle::SP_DialogSaveButton),
            style->standardIcon(QStyle::SP_BrowserReload),
            style->standardIcon(QStyle::SP_ArrowDown),
            style->standardIcon(QStyle::SP_ArrowUp)};
}

// Room on each side of a page's title inside its tab: the styles draw the title a few pixels in
// from the tab's contents.
constexpr int kTitleMargin = 8;

// The width the side bar needs for every page's title to show whole in its tab, the page shown
// too (its title may then be bold).
int SideBarTitlesWidth(const QToolBox* bar)
{
    QStyleOptionToolBox option;
    option.initFrom(bar);
    option.rect = QRect(0, 0, 1000, 30);
    const int contents = bar->style()->subElementRect(QStyle::SE_ToolBoxTabContents, &option, bar).width();
    const int around = option.rect.width() - contents + 2 * kTitleMargin;
    QFont bold = bar->font();
    bold.setBold(true);
    const QFontMetrics plainMetrics(bar->font());
    const QFontMetrics boldMetrics(bold);
    int widest = 0;
    for (int i = 0; i < bar->count(); ++i) {
        const QString title = bar->itemText(i);
        widest = std::max({widest, plainMetrics.horizontalAdvance(title), boldMetrics.horizontalAdvance(title)});
    }
    return widest + around;
}

} // namespace

TfMain::TfMain(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TfMain>())
{
    ui->setupUi(this);
    fMain = this;
    FitSideBar();
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());

    // The main panel's text shows under the docked window, as a caption shows under the
    // controls of a panel; the docked window paints its own background over it.
    ui->PanelMain->setAutoFillBackground(true);
    ui->PanelMain->setBackgroundRole(QPalette::Base);
    auto* dockLayout = new QGridLayout(ui->PanelMain);
    dockLayout->setContentsMargins(0, 0, 0, 0);

    QFont cnxFont = ui->panelCnx->font();
    cnxFont.setPixelSize(19);
    ui->panelCnx->setFont(cnxFont);
    ui->panelCnx->raise();

    const QList<QIcon> icons = il48(style());
    for (const TSideBarButton& entry : kSideBar) {
        auto* button = findChild<QToolButton*>(QString::fromLatin1(entry.objectName));
        button->setIcon(icons.value(entry.image));
        const int page = entry.page;
        const int index = entry.button;
        connect(button, &QToolButton::clicked, this, [this, page, index] {
            RunGuarded(this, QStringLiteral("TfMain.outBarButtonClick"), [&] { outBarButtonClick(page, index); });
        });
    }

    TimerStart = new QTimer(this);
    TimerStart->setObjectName(QStringLiteral("TimerStart"));
    TimerStart->setInterval(kStartDelayMs);
    TimerStart->setSingleShot(true);
    connect(TimerStart, &QTimer::timeout, this,
            [this] { RunGuarded(this, QStringLiteral("TfMain.TimerStartTimer"), [&] { TimerStartTimer(); }); });

    ui->panelVersion->installEventFilter(this);
    // Key preview: every key typed in this window or in a docked window passes here first.
    qApp->installEventFilter(this);

    FormCreate();
}

TfMain::~TfMain()
{
    qApp->removeEventFilter(this);
    if (fMain == this)
        fMain = nullptr;
}

void TfMain::FitSideBar()
{
    // The layout's side bar (133 pixels) cuts the title of the page "Paramètrage complet" with
    // the desktop's usual fonts: the side bar takes the width its titles need, and the window
    // grows by as much, so that the main panel keeps the room that the docked windows are laid
    // out for.
    const int laidOut = ui->panelLeft->minimumWidth();
    const int needed = std::max(laidOut, SideBarTitlesWidth(ui->outBar));
    if (needed == laidOut)
        return;
    ui->panelLeft->setFixedWidth(needed);
    resize(width() + needed - laidOut, height());
}

void TfMain::FormCreate()
{
    SetMessagesTitle();
    FirstActivation = true;
    DeveloperMode = false;
    SignatureBase.clear();
    try {
        ui->panelVersion->setText(GetFileVersionString());
    } catch (...) {
        // The layout's text stays.
    }
}

void TfMain::SetMessagesTitle()
{
    gAppNames->AppTitle = QStringLiteral("VodOrezave");
}

bool TfMain::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(event);
}

void TfMain::closeEvent(QCloseEvent* event)
{
    // Only the window system's close: the program's own end closes its windows too, and lets
    // the routine that asked go on to its end.
    if (event->spontaneous() && InsideWorkPump())
        RequestDesktopEnd();
    QWidget::closeEvent(event);
}

void TfMain::FormActivate()
{
    if (!FirstActivation)
        return;
    FirstActivation = false;
    ui->outBar->setEnabled(false);
    TimerStart->start();
}

void TfMain::TimerStartTimer()
{
    TimerStart->stop();
    try {
        Initialiser();
    } catch (...) {
        // An error before the sequence's own handler (the parameters cannot be read, for one):
        // shown as any unhandled error; the program cannot go on without its parameters.
        SignatureBase.clear();
        ShowUnhandledError();
        RequestEnd();
    }
    GererLigneDeCommande();
}

void TfMain::ShowStep(const QString& text)
{
    ui->panelCnx->setText(text);
    ui->panelCnx->show();
    ui->panelCnx->repaint();
}

void TfMain::Initialiser()
{
    TCCnxParam& param = *gConnexion->Param;
    ShowStep(QStringLiteral("Chargement des paramètres ..."));
    param.Charger(false);

    ShowStep(QStringLiteral("Analyse des paramètres ..."));
    if (!param.IniFileOk()) {
        AppMessageBox(this,
                      QStringLiteral("Impossible d'accéder au fichier central de paramértage.\r\n"
                                     "Vérifiez vos connexions réseau."),
                      QStringLiteral("*APP*"), MB_APP_OK);
        RequestEnd();
        return;
    }
    if (!param.Verifier()) {
        AppMessageBox(this,
                      QStringLiteral("Les paramètres d'accès à la base de données ne sont pas complet.\r\n"
                                     "Voyez votre administrateur ou utiliser l'outil de "
                                     "configuration des postes clients Velmora (VCliConfig)"),
                      QStringLiteral("*APP*"), MB_APP_OK);
        RequestEnd();
        return;
    }

    ShowStep(QStringLiteral("Connexion en cours ..."));
    try {
        gConnexion->SetParams();
        gConnexion->Connect(true); // the connection offers its own retries
    } catch (...) {
        // The connection has said what went wrong; being connected or not is all that counts.
    }
    if (gConnexion->IsConnected()) {
        // A server that tells table names apart by their case cannot serve a database whose
        // tables it holds under other names than the program's: every statement would fail.
        // Said before anything is read or written, and the program ends as when it cannot
        // connect.
        QStringList tables;
        try {
            tables = TablesInAnotherCase(*gConnexion);
        } catch (...) {
            // Not told: the statements that follow say what is wrong.
        }
        if (!tables.isEmpty()) {
            AppMessageBox(this, TablesInAnotherCaseMessage(gConnexion->Param->DataBaseName, tables),
                          QStringLiteral("*APP*"), MB_APP_OK | MB_APP_ICONHAND);
            gConnexion->Disconnect();
        }
    }
    if (!gConnexion->IsConnected()) {
        RequestEnd();
        return;
    }

    try {
        ShowStep(QStringLiteral("Connexion établie."));
        ShowStep(QStringLiteral("Initialisations..."));
        ui->panelCnx->hide();

        for (int i = 1; i <= ParamCount(); ++i) {
            if (ParamStr(i).toLower() == QLatin1String("-upd")) {
                // The command line applies a patch: no password, no identifier, no side bar.
                AppMessageBox(this,
                              QStringLiteral("Le programme va maintenant mettre à niveau votre base de "
                                             "donnée.\r\nCliquez sur OK pour continuer,\r\nensuite "
                                             "laissez le programme effectuer le traitement jusqu'à sa "
                                             "fin."),
                              QStringLiteral("*APP*"), MB_APP_OK);
                return;
            }
        }

        QString password;
        if (!AskSuperPass(this, password)) {
            RequestEnd();
            return;
        }

        VerifierSignature();
        if (!SignatureBase.isEmpty()) {
            ui->outBar->setEnabled(true);
            repaint();
        } else {
            RequestEnd();
        }
    } catch (...) {
        // The side bar stays disabled; no identifier is held after a failed start-up.
        SignatureBase.clear();
        ShowError(nullptr,
                  QStringLiteral("Erreur lors de l'initialisation d'Dadudud.\r\nDétails : ")
                      + CurrentErrorMessage(),
                  QStringLiteral("TfMain.Initialiser"), false);
    }
}

void TfMain::VerifierSignature()
{
    SignatureBase.clear();
    TCOptionItem* option = nullptr;
    QString identifier;
    if (gGlobaleOption->Find(kSignatureOption, option))
        identifier = gStringManager->Trim(option->ValeurChaine);
    if (!identifier.isEmpty()) {
        SignatureBase = identifier;
        return;
    }

    {
        TfSignatureBase dialog(this);
        ShowModal(dialog);
    }

    if (gGlobaleOption->Find(kSignatureOption, option))
        SignatureBase = gStringManager->Trim(option->ValeurChaine);
    else
        RequestEnd();
}

bool UpdOnCommandLine()
{
    for (int i = 1; i <= ParamCount(); ++i)
        if (ParamStr(i).toLower() == QLatin1String("-upd"))
            return true;
    return false;
}

void TfMain::GererLigneDeCommande()
{
    // Every "-upd" of the command line is applied in turn. The run's status is 0 only when each
    // patch went through whole; otherwise it is the status of the first one that fell short, and
    // a patch that the run did not reach counts as not applied.
    int shortfall = updApplied;
    const auto record = [&shortfall](int status) {
        if (shortfall == updApplied)
            shortfall = status;
        SetExitStatus(shortfall);
    };
    try {
        for (int i = 1; i <= ParamCount(); ++i) {
            if (ParamStr(i).toLower() != QLatin1String("-upd"))
                continue;
            const QString fileName = ParamStr(i + 1); // empty past the last argument
            // Until this patch has gone through whole, the run has not done its job.
            SetExitStatus(shortfall == updApplied ? int(updNotDone) : shortfall);
            // Ended by the desktop before it began (at the notice, say): nothing is applied.
            if (DesktopEndRequested()) {
                RequestEnd();
                return;
            }
            if (QFileInfo(fileName).isFile()) {
                FreeDockedSubForm();
                DockSubForm(TSubFormKind::MaintPatch, QStringLiteral("ZuvoCS Dadudud : "));
                record(AppliquerPatchLigneDeCommande(DockedSubForm(), fileName,
                                                     shortfall == updApplied ? int(updEnded) : shortfall));
            } else {
                record(updFileMissing);
                AppMessageBox(nullptr,
                              QStringLiteral("ERREUR : le fichier <") + fileName
                                  + QStringLiteral("> est absent ou inaccessible.\r\n")
                                  + QStringLiteral("La base ne sera pas mise à niveau.\r\n")
                                  + QStringLiteral("Contacter votre support."),
                              QStringLiteral("*APP*"), MB_APP_OK);
            }
            RequestEnd();
        }
    } catch (...) {
        ShowError(this,
                  QStringLiteral("Impossible d'exécuter la ligne de commande.\r\n"
                                 "Le traitement automatisé ne peut se faire.\r\n"
                                 "Si ce message apparait dans le cadre d'une installation, "
                                 "contacter le support.\r\nmessage : ")
                      + CurrentErrorMessage(),
                  QStringLiteral("GererLigneDeCommande"), true);
    }
}

int TfMain::AppliquerPatchLigneDeCommande(TfCustomSubForm* patchWindow, const QString& fileName, int forcedEnd)
{
    auto* patch = qobject_cast<TfMaintPatch*>(patchWindow);
    if (!patch)
        return updNotDone;
    patch->zFileName()->setText(fileName);
    patch->bSelectFileClick(nullptr);
    if (patch->bAppliquer()->isEnabled() && !DesktopEndRequested()) {
        // Cut short by a forced end, the patch stands where it stopped.
        struct TForcedEnd {
            explicit TForcedEnd(int status) { SetForcedEndStatus(status); }
            ~TForcedEnd() { SetForcedEndStatus(-1); }
        } forced(forcedEnd);
        patch->bAppliquerClick();
    }
    return patch->UpdStatus();
}

void TfMain::outBarButtonClick(int page, int button)
{
    if (page == LastPage && button == LastButton && DockedSubForm())
        return;
    LastPage = page;
    LastButton = button;
    FreeDockedSubForm();
    for (const TSideBarButton& entry : kSideBar)
        if (entry.page == page && entry.button == button) {
            DockSubForm(entry.window);
            return;
        }
}

void TfMain::panelVersionDblClick()
{
    if (!DeveloperMode)
        return;
    const bool developerPageDocked = DockedSubForm() && m_dockedKind == TSubFormKind::DevModule;
    FreeDockedSubForm();
    if (developerPageDocked)
        return;
    DockSubForm(TSubFormKind::DevModule);
}

TfCustomSubForm* TfMain::DockedSubForm() const
{
    // A docked window that closed itself is hidden until its deletion runs: it is gone already.
    return m_docked && !m_docked->isHidden() ? m_docked.data() : nullptr;
}

void TfMain::FreeDockedSubForm()
{
    if (!m_docked)
        return;
    m_docked->close();
    // Closing only schedules the deletion; the new window must not share the panel with it.
    delete m_docked.data();
    m_docked = nullptr;
}

void TfMain::DockSubForm(TSubFormKind kind, const QString& captionPrefix)
{
    TfCustomSubForm* form = CreateSubForm(kind, this);
    form->hide();
    // A start-up that stopped early leaves its steps' panel up; above a docked window it would
    // hide part of it (the patch window's trace on the command-line path).
    ui->panelCnx->hide();
    setWindowTitle(captionPrefix + form->windowTitle());
    form->setParent(ui->PanelMain, Qt::Widget);
    // A child takes its parent's background role unless told otherwise: the window keeps its own.
    form->setBackgroundRole(QPalette::Window);
    form->setAutoFillBackground(true);
    form->SetDocked(true);
    form->SetSignatureBase(SignatureBase);
    m_docked = form;
    m_dockedKind = kind;
    ui->PanelMain->layout()->addWidget(form);
    form->show();
}

bool TfMain::IsFirstReceiver(const QObject* watched) const
{
    // A key travels from the focused control up to its window; the filter sees it at every step
    // and counts it once, at the control that receives it first.
    if (!watched->isWidgetType())
        return false;
    const auto* widget = static_cast<const QWidget*>(watched);
    if (widget->window() != this)
        return false;
    const QWidget* focused = focusWidget();
    return focused ? widget == focused : widget == this;
}

bool TfMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->panelVersion && event->type() == QEvent::MouseButtonDblClick) {
        RunGuarded(this, QStringLiteral("TfMain.panelVersionDblClick"), [&] { panelVersionDblClick(); });
        return true;
    }
    if (event->type() == QEvent::KeyPress && IsFirstReceiver(watched)) {
        // The key goes on to the focused control whatever is done with it here.
        for (const QChar c : static_cast<QKeyEvent*>(event)->text())
            FormKeyPress(c);
    }
    return QWidget::eventFilter(watched, event);
}

void TfMain::FormKeyPress(QChar c)
{
    KeyBuffer += c;
    if (KeyBuffer.endsWith(kDeveloperSequence)) {
        DeveloperMode = true;
        ui->PanelMain->setText(kDeveloperPanelText);
    }
    if (KeyBuffer.size() > kKeyBufferSize)
        KeyBuffer = KeyBuffer.right(kKeyBufferSize);
}
