#pragma once
// The element import window, docked from the side bar's "Echanges" page, button "Importer": it
// needs the work tables WRK_SITE and WRK_IMPORT, lets the user choose an element-exchange file,
// checks its header, reads its questions and questionnaires into a fresh import engine, lists
// them, and runs the import wizard (at once when the file holds both, again with "Assistant").
// Once the wizard has run the import, the window closes.

#include "CustomSubForm.h"

#include <QString>
#include <memory>

class QShowEvent;
class TCImportEngine;
class TCXmlTools;

namespace Ui {
class TfImportElement;
}

class TfImportElement : public TfCustomSubForm {
    Q_OBJECT
public:
    explicit TfImportElement(QWidget* owner = nullptr);
    ~TfImportElement() override;

    std::unique_ptr<TCXmlTools> XmlTools;
    std::unique_ptr<TCImportEngine> ImportEngine;
    // The emitter identifier read from the file.
    QString SignatureEmetteur;

    void bSelectFileClick();
    void bAssistantImportClick();
    // Reads the loaded document: header checks, then the questions and the questionnaires.
    void ProcessXml();
    // Empties the engine's imported questions and both lists.
    void ViderListes();
    // Runs the wizard modally; its result (QDialog::Accepted once the import has been run).
    int AppelAssistantQuestion();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void Message(const QString& text);
    // Forgets the emitter and the description shown, once a file is refused.
    void OublierEmetteur();

    std::unique_ptr<Ui::TfImportElement> ui;
};
