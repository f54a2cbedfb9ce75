/*
 * Drives the patch window. Choosing a file loads it into the document, reads its header and
 * description and shows them. A valid header enables the apply button; otherwise the file is
 * forgotten. Choosing a file can come from the file button, or from the command line by passing no
 * sender. Applying hands the document root, header, description and a context (trace, message
 * pump, owner) to AppliquerPatch. m_updStatus records each outcome for the command line:
 * updFileUnreadable after a loading error, updNotAPatch after an invalid header, updNotDone while
 * a valid patch waits, and the result of AppliquerPatch after an application.
 */
#include "MaintPatch.h"

#include "AppControl.h"
#include "CXmlTools.h"
#include "Errors.h"
#include "FormTools.h"
#include "MemoTrace.h"
#include "Prompt.h"
#include "WinTools.h"
#include "ui_MaintPatch.h"

#include <QApplication>
#include <QDir>
#include <QShowEvent>

namespace {

// Label and pattern pairs separated by bars; patch files first, then XML, then any file.
const QString kPatchFilter = QStringLiteral(
    "Fichier de Maintenance Velmora (*.FMV)|*.FMV|Fichier XML (*.XML)|*.XML|Tous (*.*)|*.*");

} // namespace

TfMaintPatch::TfMaintPatch(QWidget* owner)
    : TfCustomSubForm(owner)
    , ui(std::make_unique<Ui::TfMaintPatch>())
{
    // The form names itself only when it has no name yet, and the base form has given it one.
    setObjectName(QStringLiteral("fMaintPatch"));
    ui->setupUi(this);
    m_trace = std::make_unique<TMemoTrace>(ui->memoTrace);
    connect(ui->bSelectFile, &QToolButton::clicked, this,
            [this] { RunGuarded(this, QStringLiteral("TfMaintPatch.bSelectFileClick"), [&] { bSelectFileClick(ui->bSelectFile); }); });
    connect(ui->bAppliquer, &QPushButton::clicked, this,
            [this] { RunGuarded(this, QStringLiteral("TfMaintPatch.bAppliquerClick"), [&] { bAppliquerClick(); }); });
    FormCreate();
}

TfMaintPatch::~TfMaintPatch() = default;

// Handed out so the command line can fill in the file name and press apply.
QLineEdit* TfMaintPatch::zFileName() const { return ui->zFileName; }
QPushButton* TfMaintPatch::bAppliquer() const { return ui->bAppliquer; }

void TfMaintPatch::FormCreate()
{
    m_document = std::make_unique<TCXmlTools>();
}

void TfMaintPatch::showEvent(QShowEvent* event)
{
    TfCustomSubForm::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfMaintPatch::FormShow()
{
    // Kept only when the script folder exists; otherwise the previous folder stays.
    const QString scripts = GetExeDir() + QStringLiteral("/script");
    if (QDir(scripts).exists())
        m_initialDir = scripts;
}

void TfMaintPatch::ProcessMessages()
{
    // Once the end of the program has been asked (the command line runs even after a failed
    // start-up), the event loop would act on it in the middle of this handler, and the messages
    // still to come would no longer wait for the user: the window is only repainted then.
    if (EndRequested()) {
        window()->repaint();
        return;
    }
    ProcessMessagesDuringWork();
}

void TfMaintPatch::SetStatus(const QString& text)
{
    // Repainted and followed by a message pass so that the text shows while the work goes on.
    ui->StatusBar->showMessage(text);
    ui->StatusBar->repaint();
    ProcessMessages();
}

void TfMaintPatch::bSelectFileClick(QObject* sender)
{
    try {
        QString chosen;
        if (sender) {
            // Asked first, so that a cancelled choice leaves the previous one whole: its
            // document, its header and the state of "Appliquer le Patch".
            FileDialogRequest request;
            request.owner = this;
            request.filter = kPatchFilter;
            request.defaultExt = QStringLiteral("FMV");
            request.initialDir = m_initialDir;
            if (!PromptOpenFile(request))
                return;
            chosen = request.fileName;
        }
        m_document->ClearRoot();
        ui->memoDescriptif->clear();
        ui->zDate->clear();
        ui->bAppliquer->setEnabled(false);
        // Without a sender, the name already in the field (put there by the command line) is
        // loaded.
        if (sender)
            ui->zFileName->setText(chosen);
        ChargerFichier();
    } catch (...) {
        // Any error from the dialog or the loading leaves apply disabled and marks the file
        // unreadable.
        ui->bAppliquer->setEnabled(false);
        m_updStatus = updFileUnreadable;
        ShowError(this,
                  QStringLiteral("Erreur lors du chargement ou de l'analyse du fichier\r\n"
                                 "L'execution du patch est impossible.\r\nDétails : ")
                      + CurrentErrorMessage(),
                  QStringLiteral("TfMaintPatch.bSelectFileClick"), false);
    }
}

void TfMaintPatch::ChargerFichier()
{
    {
        TWaitCursor wait;
        ui->panelChargement->show();
        window()->repaint();
        // Hides the loading panel on every way out, including a load that raises; the raised error
        // then reaches bSelectFileClick's catch.
        struct THidePanel {
            TfMaintPatch* form;
            ~THidePanel()
            {
                form->ui->panelChargement->hide();
                form->window()->repaint();
            }
        } hidePanel{this};
        m_document->LoadFromFile(ui->zFileName->text());
    }

    SetStatus(QStringLiteral("Analyse !"));
    // Emptied before reading, so a header read that raises leaves no values from the previous
    // file.
    m_header = TPatchHeader();
    m_descriptionText.clear();
    m_header = ReadPatchHeader(m_document->Root());
    ui->zDate->setText(m_header.Date);
    // The raw text is kept for the journal; only the displayed copy has its CRLF endings turned
    // into line feeds.
    m_descriptionText = m_header.DescriptionText();
    QString shown = m_descriptionText;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ui->memoDescriptif->setPlainText(shown);
    ui->memoDescriptif->moveCursor(QTextCursor::Start);

    if (!m_header.IsValid()) {
        m_updStatus = updNotAPatch;
        ShowPlainMessage(QStringLiteral("Ceci n'est pas un fichier de Maintenance Velmora valide"));
        // A second message follows for this one header type.
        if (m_header.Type == QLatin1String("RUREDIVO"))
            ShowPlainMessage(QStringLiteral("Cette version du programme ne gère les fichier FMV version 1"));
        OublierFichier();
    } else {
        m_updStatus = updNotDone;
        ui->bAppliquer->setEnabled(true);
    }
    SetStatus(QStringLiteral("Prêt !"));
}

void TfMaintPatch::OublierFichier()
{
    m_header = TPatchHeader();
    m_descriptionText.clear();
    ui->zDate->clear();
    ui->memoDescriptif->clear();
    ui->zFileName->clear();
    m_document->ClearRoot();
}

void TfMaintPatch::bAppliquerClick()
{
    // Never re-enabled here: a loaded patch is applied once, and must be chosen again to apply it
    // again.
    ui->bAppliquer->setEnabled(false);
    TWaitCursor wait;
    ui->gbTraitement->show();
    TPatchContext context;
    context.Trace = m_trace.get();
    context.ProcessMessages = [this] { ProcessMessages(); };
    context.Owner = this;
    // Reset first so that, if AppliquerPatch raises, the status reads as not done rather than
    // keeping an earlier value.
    m_updStatus = updNotDone;
    m_updStatus = UpdExitStatus(AppliquerPatch(m_document->Root(), m_header, m_descriptionText, context));
}
