#pragma once
// The developer's table export: chosen tables of the database written into a new FMV file whose
// kind and mode the developer picks (format "1", the database identifier as emitter). Only the
// tables that the table registry knows can be written; any other is refused by the registry's
// critical error window: the file is written without it, and the program then ends.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

class QShowEvent;
class TCXmlTools;

namespace Ui {
class TfExportTable;
}

class TfExportTable : public QDialog {
    Q_OBJECT
public:
    // Reads the database's table names; raises when they cannot be read.
    explicit TfExportTable(QWidget* owner = nullptr);
    ~TfExportTable() override;

    // Every table of the database, as the server names them, in its order.
    QStringList Tables;
    // The document the export writes.
    std::unique_ptr<TCXmlTools> XmlTools;

    // The database identifier that the file carries as its emitter (left out when empty), handed
    // over by the page that opens this window.
    void SetSignatureBase(const QString& signature) { m_signatureBase = signature; }
    const QString& SignatureBase() const { return m_signatureBase; }

    // Asks for the file, then writes the header and every ticked table into it.
    void bExportClick();
    // The key column of a table: from the tables whose key is known, else asked to the user
    // (empty when the user cancels). It only decides whether the table is exported.
    QString GetClePrimaire(const QString& tableName);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();

    std::unique_ptr<Ui::TfExportTable> ui;
    // The save dialog's initial folder.
    QString m_initialDir;
    QString m_signatureBase;
};
