/*
 * Drives the complete import window. Choosing a file loads it into the shared document and reads
 * its header. The file is dropped (name, description and document emptied) when it fails to load,
 * when the header carries an error, or when its signature differs from the database's. The only
 * exception is a user who agrees under "-complet". Importing checks that the named file still
 * exists, then hands the loaded document's root, the file name, the unlock tick and the journal to
 * complet::Importer. It reports one of three outcomes: success, a busy database, or a failure
 * listing the rows not undone.
 */
#include "ImportComplet.h"

#include "CXmlTools.h"
#include "CommandLine.h"
#include "CompletTransfer.h"
#include "Errors.h"
#include "FormTools.h"
#include "MemoTrace.h"
#include "Prompt.h"
#include "StrMan.h"
#include "WinTools.h"
#include "ui_ImportComplet.h"

#include <QDir>
#include <QFileInfo>
#include <QShowEvent>

namespace {

// The line ending used in messages and in a file's stored description.
const QString kCrLf = QStringLiteral("\r\n");

} // namespace

TfImportComplet::TfImportComplet(QWidget* owner)
    : TfCustomSubForm(owner)
    , ui(std::make_unique<Ui::TfImportComplet>())
{
    // The form names itself only when it has no name yet, and the base form has given it one.
    setObjectName(QStringLiteral("fImportComplet"));
    ui->setupUi(this);
    m_journal = std::make_unique<TMemoTrace>(ui->memoJournal);
    // A row can write a line: shown at a bounded rate, a line costs the same however long the
    // journal has grown.
    m_journal->SetBoundedRate(true);
    connect(ui->bNext, &QPushButton::clicked, this, [this] { bNextClick(); });
    connect(ui->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    // Only the two buttons that do real work run under the guard; the other two only switch pages.
    connect(ui->bSelectFile, &QToolButton::clicked, this,
            [this] { RunGuarded(this, QStringLiteral("TfImportComplet.bSelectFileClick"), [&] { bSelectFileClick(); }); });
    connect(ui->bImporter, &QPushButton::clicked, this,
            [this] { RunGuarded(this, QStringLiteral("TfImportComplet.bImporterClick"), [&] { bImporterClick(); }); });
    FormCreate();
}

TfImportComplet::~TfImportComplet() = default;

void TfImportComplet::FormCreate()
{
    // A red background marks the import page.
    QPalette red = palette();
    red.setColor(QPalette::Window, QColor(255, 128, 128));
    setPalette(red);
    setAutoFillBackground(true);

    m_document = std::make_unique<TCXmlTools>();
    ui->RichEdit1->setHtml(complet::Notice(true));
    // The open dialog starts in the program's Import folder when it exists, else in the program's
    // folder.
    const QString imports = GetExeDir() + QStringLiteral("/Import");
    m_initialDir = QDir(imports).exists() ? imports : GetExeDir();
}

void TfImportComplet::showEvent(QShowEvent* event)
{
    TfCustomSubForm::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

// Every show the program asks for starts again on the notice page.
void TfImportComplet::FormShow() { ui->PageControl1->setCurrentWidget(ui->tabInfo); }

void TfImportComplet::bNextClick() { ui->PageControl1->setCurrentWidget(ui->tabImport); }

void TfImportComplet::Button1Click() { ui->PageControl1->setCurrentWidget(ui->tabInfo); }

void TfImportComplet::SetStatus(const QString& text)
{
    ShowStatus(ui->StatusBar, text);
}

void TfImportComplet::OublierFichier()
{
    // After this the name field is empty, and the import refuses to start with an empty name.
    ui->zFileName->clear();
    ui->memoDescriptif->clear();
    m_document->ClearRoot();
}

void TfImportComplet::bSelectFileClick()
{
    FileDialogRequest request;
    request.owner = this;
    request.filter = QStringLiteral(
        "Fichier de Maintenance Velmora (*.FMV)|*.FMV|Fichier XML (*.XML)|*.XML|Tous (*.*)|*.*");
    request.defaultExt = QStringLiteral("FMV");
    request.initialDir = m_initialDir;
    if (!PromptOpenFile(request))
        return;
    ui->zFileName->setText(request.fileName);
    // A name that points to no file stays in the field but nothing is loaded.
    if (!QFileInfo::exists(request.fileName))
        return;
    ChargerFichier(request.fileName);
    ui->bImporter->setEnabled(true);
}

void TfImportComplet::ChargerFichier(const QString& fileName)
{
    TWaitCursor wait;
    // The memo shows this file's description only: a file without one must not show the
    // previous file's.
    ui->memoDescriptif->clear();
    // Lets the cleared memo and the wait cursor appear before the load blocks the window.
    PaintPendingEvents();
    try {
        m_document->LoadFromFile(fileName);
    } catch (...) {
        // Nothing may be imported from a document loaded in part.
        const QString error = CurrentErrorMessage();
        OublierFichier();
        AppMessageBox(this,
                      QStringLiteral("Le fichier <") + fileName + QStringLiteral("> n'a pas pu être chargé.") + kCrLf
                          + error,
                      QStringLiteral("*APP*"), MB_APP_OK | MB_APP_ICONHAND);
        return;
    }
    SetStatus(QStringLiteral("Prêt !"));

    const complet::TEntete entete = complet::LireEntete(m_document->Root());
    if (entete.HasDescriptif) {
        QString shown = entete.Descriptif;
        // The description is stored with CRLF endings; the plain-text memo wants single line
        // feeds.
        shown.replace(kCrLf, QStringLiteral("\n"));
        ui->memoDescriptif->setPlainText(shown);
    }
    if (!entete.Erreur.isEmpty()) {
        AppMessageBox(this, QStringLiteral("Il ne s'agit pas d'un fichier VavUvez !") + kCrLf + entete.Erreur,
                      QStringLiteral("*APP*"), MB_APP_OK);
        OublierFichier();
        return;
    }

    const QString base = SignatureBase();
    // Same signature: the file is accepted without a word.
    if (entete.Signature == base)
        return;
    const QString signatures = QStringLiteral("Ce fichier n'est pas une sauvegarde de la base en cours !\r\n"
                                              "Les Signatures sont différentes.\r\nSignature de la base : ")
                               + base + kCrLf + QStringLiteral("Signature du fichier : ") + entete.Signature + kCrLf
                               + kCrLf;
    // Only when the command line carries "-complet" can a different signature be overridden: the
    // warning labels appear and the question defaults to No. Yes keeps the file; No falls through
    // to the refusal.
    if (RawCommandLine().contains(QLatin1String("-complet"))) {
        ui->lblAttention->show();
        ui->lblDifference->show();
        if (AppMessageBox(this,
                          QStringLiteral("ATTENTION ! DANGER ! ") + signatures
                              + QStringLiteral("Voulez-vous, malgré tout, forcer l'importation ?"),
                          QStringLiteral("VodOrezave"), MB_APP_YESNO | MB_APP_DEFBUTTON2)
            == IDYES)
            return;
    }
    AppMessageBox(this, signatures + QStringLiteral("Importation impossible !"), QStringLiteral("*APP*"), MB_APP_OK);
    OublierFichier();
}

void TfImportComplet::bImporterClick()
{
    const QString fileName = ui->zFileName->text();
    // A name that is empty once its blanks are collapsed counts as no file chosen.
    if (gStringManager->CollapseBlanks(fileName).isEmpty()) {
        AppMessageBox(this, QStringLiteral("Vous devez sélectionner le fichier à importer !"), QStringLiteral("*APP*"),
                      MB_APP_OK);
        return;
    }
    if (!QFileInfo::exists(fileName)) {
        AppMessageBox(this,
                      QStringLiteral("le fichier <") + fileName + QStringLiteral("> n'existe pas ou n'a pu être trouvé."),
                      QStringLiteral("*APP*"), MB_APP_OK);
        return;
    }

    // Disabled for the whole import so that a second click cannot start another one on the same
    // document.
    ui->bImporter->setEnabled(false);
    SetStatus(QStringLiteral("Importation en cours ..."));
    const bool deverrouiller = ui->cbDeverrouiller->isChecked();
    QString failure;
    QStringList nonAnnulees;
    bool done = false;
    bool occupee = false;
    {
        TWaitCursor wait;
        PaintPendingEvents();
        // The journal appears only at the first import; later imports reuse it.
        if (ui->memoJournal->isHidden()) {
            // The journal takes the room that the empty space below the page kept until now.
            ui->spacerBottom->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
            ui->layoutPage->invalidate();
            ui->memoJournal->show();
        }
        // The journal is this import's: a failure's last line says that every line above it was
        // undone, which must not take in the lines of an earlier import that went in.
        m_journal->Clear();
        // Importer reports its outcome through its return value and three outputs: the failure
        // text, the rows it could not undo, and whether the database was busy.
        done = complet::Importer(m_document->Root(), fileName, deverrouiller, m_journal.get(), failure,
                                 &nonAnnulees, &occupee);
        // Writes out any lines still held back by the bounded rate before the result message is
        // shown.
        m_journal->Flush();
    }
    SetStatus(QStringLiteral("Prêt !"));
    // The busy case is tested before the general failure, so a busy database gets its own message
    // rather than the failure details.
    if (done) {
        ShowPlainMessage(QStringLiteral("Importation terminée !"));
    } else if (occupee) {
        AppMessageBox(this, complet::MessageImportOccupe(), QStringLiteral("*APP*"), MB_APP_OK | MB_APP_ICONEXCLAMATION);
    } else {
        AppMessageBox(this, complet::MessageEchecImport(failure, nonAnnulees, deverrouiller),
                      QStringLiteral("*APP*"), MB_APP_OK | MB_APP_ICONHAND);
    }
    ui->bImporter->setEnabled(true);
}
