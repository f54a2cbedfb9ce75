#pragma once
// The complete-export window, docked from the side bar's "Paramètrage complet" page, button
// "Sauvegarde": a notice, then the choice of the transfer file, of the glossary and hPrim tables,
// of the lock of this database's parameter set, and a description; "&Exporter" writes the file.
// Typing "@" in the file name field, or a double-click on its label, shows the list of tables,
// where entries can be unticked.

#include "CustomSubForm.h"

#include <QString>
#include <QStringList>
#include <memory>

class QShowEvent;
class TCXmlTools;

namespace Ui {
class TfExportComplet;
}

class TfExportComplet : public TfCustomSubForm {
    Q_OBJECT
public:
    explicit TfExportComplet(QWidget* owner = nullptr);
    ~TfExportComplet() override;

    void bNextClick();
    void Button1Click();
    void bSelectFileClick();
    void bExporterClick();

    // The list's entries that are ticked, in list order.
    QStringList TablesCochees() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void AjouterTable(const QString& table, bool ticked);
    void Cocher(const QString& table, bool ticked);
    void AfficherListe();
    void SetStatus(const QString& text);

    std::unique_ptr<Ui::TfExportComplet> ui;
    std::unique_ptr<TCXmlTools> m_document;
    QString m_initialDir;
};
