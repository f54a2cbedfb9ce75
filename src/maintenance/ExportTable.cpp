/*
 * Builds the developer's table export. At construction it reads the database's table names once
 * and creates the document. On each show the program asks for, it rebuilds an unticked list from
 * those names. On export it asks for a file and writes a header from the chosen kind and mode. It
 * then appends each ticked table whose key column is known or typed in, and saves the document.
 * Skipped or failed tables are collected and named in the last status line.
 */
#include "ExportTable.h"

#include "AppControl.h"
#include "CConnexion.h"
#include "CDevTools.h"
#include "CXmlTools.h"
#include "FormTools.h"
#include "Prompt.h"
#include "StrMan.h"
#include "ui_ExportTable.h"

#include <QListWidgetItem>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace {

// The place reported for errors from the export handler: used both by the button's guard and by
// the save-failure message.
const QString kPlace = QStringLiteral("TfExportTable.bExportClick");

} // namespace

TfExportTable::TfExportTable(QWidget* owner)
    : QDialog(owner)
    , ui(std::make_unique<Ui::TfExportTable>())
{
    ui->setupUi(this);
    connect(ui->bExport, &QPushButton::clicked, this,
            [this] { RunGuarded(this, kPlace, [this] { bExportClick(); }); });
    FormCreate();
}

TfExportTable::~TfExportTable() = default;

void TfExportTable::FormCreate()
{
    try {
        // A missing connection is raised here and falls into the catch below, so every failure
        // ends in the one message naming FormCreate.
        if (!gConnexion)
            RaiseError(QStringLiteral("Pas de connexion en cours"));
        gConnexion->GetTableNames(Tables);
    } catch (...) {
        RaiseError(QStringLiteral("Impossible de lire la liste des tables de la base."),
                   QStringLiteral("TfExportTable.FormCreate"));
    }
    XmlTools = std::make_unique<TCXmlTools>();
}

void TfExportTable::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimised window; only
    // a show the program asks for rebuilds the list, so ticks survive a restore.
    if (!event->spontaneous())
        FormShow();
}

void TfExportTable::FormShow()
{
    // Centred on the desktop, not on the page that opened it.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    // Cleared first so that a second show does not list every table twice; ticks from an earlier
    // showing are lost.
    ui->lstTable->clear();
    for (const QString& name : Tables) {
        auto* item = new QListWidgetItem(name, ui->lstTable);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    m_initialDir = DefaultScriptFolder();
}

QString TfExportTable::GetClePrimaire(const QString& tableName)
{
    // Upper-cased so that the lookup does not depend on the case the server used for the name.
    const QString key = KnownPrimaryKey(gStringManager->Upper(tableName));
    if (!key.isEmpty())
        return key;
    QString typed;
    // A cancelled prompt and an empty answer both give an empty key, which makes the caller skip
    // the table.
    if (!InputQuery(QStringLiteral("Entrez le nom de la clé primaire"),
                    QStringLiteral("La clé primaire n'a pas été gérée pour cette table. Entrez la :"), typed))
        return QString();
    return typed;
}

void TfExportTable::bExportClick()
{
    FileDialogRequest request = DevSaveDialog(this, m_initialDir);
    // The save dialog does not ask before replacing an existing file.
    request.confirmOverwrite = false;
    if (!PromptSaveFile(request))
        return;

    TWaitCursor wait;
    ui->bExport->setEnabled(false);
    // Re-enables the button on every way out of this handler: the early return after a failed
    // save, the normal end, or an exception.
    struct TEnableAgain {
        QPushButton* button;
        ~TEnableAgain() { button->setEnabled(true); }
    } enableAgain{ui->bExport};

    XmlTools->WriteHeader(QStringLiteral("racine"), ui->cbType->currentText(), QString(),
                          ui->cbMode->currentText(), SignatureBase(),
                          QStringLiteral("1"));
    // Tables the file lacks, each already reported, so that the last word says so.
    QStringList leftOut;
    // Walks the list in its order, so the file holds the ticked tables in the server's order.
    for (int i = 0; i < ui->lstTable->count(); ++i) {
        const QListWidgetItem* item = ui->lstTable->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        const QString name = gStringManager->Upper(item->text());
        ShowStatus(ui->StatusBar, QStringLiteral("Conversion XML de la table ") + name);
        if (GetClePrimaire(name).isEmpty()) {
            AppMessageBox(this,
                          QStringLiteral("La clé primaire de la table n'a pas été déterminée.\r\nLa table ") + name
                              + QStringLiteral(" ne sera pas exporetée."),
                          QStringLiteral("*APP*"), MB_APP_OK);
            leftOut << name;
            continue;
        }
        // A table the document refuses is named at the end as well.
        if (!XmlTools->ExportTable(name, true))
            leftOut << name;
    }

    ShowStatus(ui->StatusBar, QStringLiteral("Sauvegarde en cours."));
    try {
        // Until here the tables are held only in the document; nothing reaches the disk if saving
        // fails.
        XmlTools->SaveToFile(request.fileName);
    } catch (...) {
        const QString message = CurrentErrorMessage();
        ShowStatus(ui->StatusBar, QStringLiteral("Le fichier n'a pas été enregistré."));
        ShowError(this,
                  QStringLiteral("Erreur lors de l'enregistrement du fichier : ") + request.fileName
                      + QStringLiteral("\r\nDétails : ") + message,
                  kPlace, false);
        return;
    }
    if (leftOut.isEmpty())
        ShowStatus(ui->StatusBar, QStringLiteral("Traitement terminé."));
    else
        ShowStatus(ui->StatusBar, QStringLiteral("Fichier enregistré, tables non exportées : ") + leftOut.join(QStringLiteral(", ")));

    // A table the registry refused has asked the program to end: the file is written, the window
    // closes and the program ends once control is back in its main loop.
    if (EndRequested())
        reject();
}
