#pragma once
// The complete-import window, docked from the side bar's "Paramètrage complet" page, button
// "Chargement": a notice, then the choice of a transfer file, which is loaded and checked at
// once (its kind, format and the identifier of the database that wrote it), and "&Importer",
// which brings the database into line with the file and can unlock its parameter set. The
// journal shows the work table by table.

#include "CustomSubForm.h"

#include <QString>
#include <memory>

class QShowEvent;
class TCXmlTools;
class TMemoTrace;

namespace Ui {
class TfImportComplet;
}

class TfImportComplet : public TfCustomSubForm {
    Q_OBJECT
public:
    explicit TfImportComplet(QWidget* owner = nullptr);
    ~TfImportComplet() override;

    void bNextClick();
    void Button1Click();
    void bSelectFileClick();
    void bImporterClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    // Loads the chosen file and checks its header; a refused file is forgotten.
    void ChargerFichier(const QString& fileName);
    void OublierFichier();
    void SetStatus(const QString& text);

    std::unique_ptr<Ui::TfImportComplet> ui;
    std::unique_ptr<TCXmlTools> m_document;
    std::unique_ptr<TMemoTrace> m_journal;
    QString m_initialDir;
};
