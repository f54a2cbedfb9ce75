/*
 * Exports the current database's parameter tables to an FMV file, on a page docked as a sub-form
 * with an information tab and an export tab. The tables come from a checkable list that starts
 * with complet::TablesParametrage, all ticked. The glossary and HPRIM check boxes override the
 * ticks of their own tables. bExporterClick gathers the form into a complet::TExportRequest, runs
 * complet::Exporter on the document made in FormCreate, which serves every export of the page, and
 * turns the returned issue into a status line and a message.
 */
#include "ExportComplet.h"

#include "CConnexion.h"
#include "CXmlTools.h"
#include "CommandLine.h"
#include "CompletTransfer.h"
#include "Errors.h"
#include "FormTools.h"
#include "Prompt.h"
#include "WinTools.h"
#include "ui_ExportComplet.h"

#include <QDir>
#include <QKeyEvent>
#include <QListWidgetItem>
#include <QShowEvent>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// Place name given to ShowError when the file cannot be written.
const QString kPlace = QStringLiteral("TfExportComplet.bExporterClick");

} // namespace

TfExportComplet::TfExportComplet(QWidget* owner)
    : TfCustomSubForm(owner)
    , ui(std::make_unique<Ui::TfExportComplet>())
{
    // The form names itself only when it has no name yet, and the base form has given it one.
    setObjectName(QStringLiteral("fExportComplet"));
    ui->setupUi(this);
    connect(ui->bNext, &QPushButton::clicked, this, [this] { bNextClick(); });
    connect(ui->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(ui->bSelectFile, &QToolButton::clicked, this, [this] { bSelectFileClick(); });
    // Only the export runs under RunGuarded with a place name; the other buttons call their
    // handlers directly.
    connect(ui->bExporter, &QPushButton::clicked, this,
            [this] { RunGuarded(this, QStringLiteral("TfExportComplet.bExporterClick"), [&] { bExporterClick(); }); });
    // Lets eventFilter see the keys typed in zFileName and the double-clicks on Label2.
    ui->zFileName->installEventFilter(this);
    ui->Label2->installEventFilter(this);
    // Comes after setupUi because it fills lbTables and RichEdit1, which setupUi creates.
    FormCreate();
}

TfExportComplet::~TfExportComplet() = default;

void TfExportComplet::FormCreate()
{
    QPalette pale = palette();
    pale.setColor(QPalette::Window, QColor(192, 220, 192));
    setPalette(pale);
    setAutoFillBackground(true);

    // Made once; each export of this page is written through this same document.
    m_document = std::make_unique<TCXmlTools>();
    for (const QString& table : complet::TablesParametrage())
        AjouterTable(table, true);
    const QString exports = GetExeDir() + QStringLiteral("/Export");
    // The Export folder beside the program when it exists, else the program's own folder.
    m_initialDir = QDir(exports).exists() ? exports : GetExeDir();
    ui->RichEdit1->setHtml(complet::Notice(false));
}

void TfExportComplet::showEvent(QShowEvent* event)
{
    TfCustomSubForm::showEvent(event);
    // Only a show asked for by the program goes back to the information tab; a spontaneous one,
    // from the window system, leaves the tab as it is.
    if (!event->spontaneous())
        FormShow();
}

void TfExportComplet::FormShow() { ui->PageControl1->setCurrentWidget(ui->tabInfo); }

void TfExportComplet::bNextClick() { ui->PageControl1->setCurrentWidget(ui->tabExport); }

void TfExportComplet::Button1Click() { ui->PageControl1->setCurrentWidget(ui->tabInfo); }

bool TfExportComplet::eventFilter(QObject* watched, QEvent* event)
{
    // Typing "@" in the file name or double-clicking Label2 shows the table list. The event then
    // goes on to the base filter, so the "@" also reaches the field.
    if (watched == ui->zFileName && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->text() == QLatin1String("@"))
        AfficherListe();
    else if (watched == ui->Label2 && event->type() == QEvent::MouseButtonDblClick)
        AfficherListe();
    return TfCustomSubForm::eventFilter(watched, event);
}

void TfExportComplet::AfficherListe() { ui->lbTables->show(); }

void TfExportComplet::AjouterTable(const QString& table, bool ticked)
{
    // The list widget owns the item. It can be ticked but not selected.
    auto* item = new QListWidgetItem(table, ui->lbTables);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

void TfExportComplet::Cocher(const QString& table, bool ticked)
{
    // Every item whose text matches exactly, case included, gets the state. A name not in the list
    // changes nothing.
    for (int i = 0; i < ui->lbTables->count(); ++i) {
        QListWidgetItem* item = ui->lbTables->item(i);
        if (item->text() == table)
            item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

// Ticked tables in list order, which is the order handed to the export.
QStringList TfExportComplet::TablesCochees() const
{
    QStringList tables;
    for (int i = 0; i < ui->lbTables->count(); ++i) {
        const QListWidgetItem* item = ui->lbTables->item(i);
        if (item->checkState() == Qt::Checked)
            tables.append(item->text());
    }
    return tables;
}

void TfExportComplet::bSelectFileClick()
{
    FileDialogRequest request;
    request.owner = this;
    request.title = QStringLiteral("Sauvegarde du fichier d'Export");
    request.filter = QStringLiteral(
        "Fichier de Maintenance Velmora (*.FMV)|*.FMV|Fichier XML (*.XML)|*.XML|Tous (*.*)|*.*");
    request.defaultExt = QStringLiteral("FMV");
    request.initialDir = m_initialDir;
    if (PromptSaveFile(request))
        ui->zFileName->setText(request.fileName);
}

void TfExportComplet::SetStatus(const QString& text)
{
    ShowStatus(ui->StatusBar, text);
}

void TfExportComplet::bExporterClick()
{
    if (ui->zFileName->text().isEmpty()) {
        ShowPlainMessage(QStringLiteral("Vous devez déjà sélectionner un nom de fichier"));
        return;
    }
    // The two check boxes decide the ticks of their tables at every export, whatever was ticked in
    // the list.
    Cocher(complet::kTableGlossaire, ui->cbGlossaire->isChecked());
    Cocher(complet::kTableHprim, ui->cbHprim->isChecked());
    // A plain substring test on the raw command line. Each "yes" appends one more ticked item,
    // which stays in the list for later exports.
    if (RawCommandLine().contains(QLatin1String("-complet"))) {
        if (AppMessageBox(this, QStringLiteral("Ajouter antécédents"), QStringLiteral("VodOrezave"),
                          MB_APP_YESNO | MB_APP_DEFBUTTON2)
            == IDYES)
            AjouterTable(complet::kTableAntecedents, true);
        if (AppMessageBox(this, QStringLiteral("Ajouter modèles"), QStringLiteral("VodOrezave"),
                          MB_APP_YESNO | MB_APP_DEFBUTTON2)
            == IDYES)
            AjouterTable(complet::kTableModeles, true);
    }

    complet::TExportRequest request;
    request.FileName = ui->zFileName->text();
    // The memo's line breaks are stored as CR LF in the file.
    request.Description = ui->memoDescriptif->toPlainText().replace(QLatin1Char('\n'), kCrLf);
    request.Signature = SignatureBase();
    request.Tables = TablesCochees();
    request.Verrouiller = ui->cbVerrouiller->isChecked();
    request.VerrouGlossaire = ui->cbGlossaire->isChecked();
    request.VerrouHprim = ui->cbHprim->isChecked();

    // Off while the export runs, so a second click cannot start another one on the same document.
    ui->bExporter->setEnabled(false);
    complet::TExportResult result;
    {
        TWaitCursor wait;
        // Each progress text of the export goes to the status bar as it comes.
        result = complet::Exporter(*m_document, request, [this](const QString& text) { SetStatus(text); });
    }
    ui->bExporter->setEnabled(true);

    // Tables exported empty are whole in the file; the user learns that importing it empties them.
    const QString empty = result.EmptyTables.isEmpty()
                              ? QString()
                              : kCrLf + QStringLiteral("Tables exportées vides (l'importation de ce fichier les videra) : ")
                                    + result.EmptyTables.join(QStringLiteral(", ")) + QLatin1Char('.');
    // Added to the outcomes in which locking was asked for but not done.
    const QString notLocked = request.Verrouiller
                                  ? kCrLf + QStringLiteral("Le paramétrage de la base actuelle n'a pas été verrouillé.")
                                  : QString();
    switch (result.Issue) {
    case complet::TExportIssue::Done:
        SetStatus(QStringLiteral("Sauvegarde terminée - Prêt !"));
        ShowPlainMessage(QStringLiteral("Export terminé !") + empty);
        break;
    case complet::TExportIssue::NotLocked:
        SetStatus(QStringLiteral("Sauvegarde terminée - Prêt !"));
        // A partial lock replaces the "not locked" line. The details line appears only when the
        // export gave an error text.
        ShowPlainMessage(
            QStringLiteral("Le fichier d'export a été écrit, mais le verrouillage a échoué.") + empty
            + (result.LockPartial
                   ? kCrLf + QStringLiteral("Le paramétrage de la base actuelle a pu n'être verrouillé qu'en partie.")
                   : notLocked)
            + (result.Error.isEmpty() ? QString() : kCrLf + QStringLiteral("Détails : ") + result.Error));
        break;
    case complet::TExportIssue::Busy:
        SetStatus(QStringLiteral("Sauvegarde abandonnée - Prêt !"));
        ShowPlainMessage(QStringLiteral("Export impossible : ") + TCConnexion::GuardBusyText() + QLatin1Char('.')
                         + kCrLf + QStringLiteral("Aucun fichier n'a été écrit.") + notLocked + kCrLf
                         + QStringLiteral("Recommencez une fois son travail terminé."));
        break;
    case complet::TExportIssue::NotExported:
        SetStatus(QStringLiteral("Sauvegarde abandonnée - Prêt !"));
        // An empty Table means the database could not be read at all. Otherwise it names the table
        // that failed.
        ShowPlainMessage(
            (result.Table.isEmpty()
                 ? QStringLiteral("Export abandonné : la base de données n'a pas pu être lue.") + kCrLf
                       + QStringLiteral("Détails : ") + result.Error
                 : QStringLiteral("Export abandonné : la table ") + result.Table
                       + QStringLiteral(" n'a pas pu être exportée."))
            + kCrLf + QStringLiteral("Aucun fichier n'a été écrit.") + notLocked);
        break;
    case complet::TExportIssue::FileNotWritten:
        SetStatus(QStringLiteral("Sauvegarde abandonnée - Prêt !"));
        // A write failure is the one outcome shown as an error, under kPlace, with the export's
        // error text.
        ShowError(this,
                  QStringLiteral("Le fichier <") + request.FileName + QStringLiteral("> n'a pas pu être écrit.") + kCrLf
                      + QStringLiteral("Détails : ") + result.Error + notLocked,
                  kPlace, false);
        break;
    }
}
