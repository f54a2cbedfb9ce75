#pragma once
// The patch window, docked from the side bar's "Maintenance" page, button "Mise à niveau", and
// by the command line "-upd": the user chooses a patch file, looks at its header, and applies it
// (its script, then its table rows, then the journal entry).

#include "CPatch.h"
#include "CustomSubForm.h"

#include <QString>
#include <memory>

class QLineEdit;
class QPushButton;
class QShowEvent;
class TCXmlTools;
class TMemoTrace;

namespace Ui {
class TfMaintPatch;
}

class TfMaintPatch : public TfCustomSubForm {
    Q_OBJECT
public:
    explicit TfMaintPatch(QWidget* owner = nullptr);
    ~TfMaintPatch() override;

    // Chooses, loads and checks a patch file. With a sender (the file button) the open dialog
    // chooses it; without one the file named in zFileName is taken (the command line).
    void bSelectFileClick(QObject* sender);
    // Applies the loaded patch; "Appliquer le Patch" stays disabled afterwards.
    void bAppliquerClick();

    // The components the command line uses.
    QLineEdit* zFileName() const;
    QPushButton* bAppliquer() const;
    // How the last choice or application of a patch ended, as the exit status of "-upd" tells
    // it (updNotDone while a valid patch waits to be applied).
    TUpdExitStatus UpdStatus() const { return m_updStatus; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    // Loads the file named in zFileName and shows its header; raises what the loading raises.
    void ChargerFichier();
    // The header values, the table list, the fields and the loaded document are emptied.
    void OublierFichier();
    void ProcessMessages();
    void SetStatus(const QString& text);

    std::unique_ptr<Ui::TfMaintPatch> ui;
    std::unique_ptr<TMemoTrace> m_trace;
    std::unique_ptr<TCXmlTools> m_document;
    TPatchHeader m_header;
    // The description field's text as it was put there (part of the journal).
    QString m_descriptionText;
    // The open dialog's initial folder.
    QString m_initialDir;
    TUpdExitStatus m_updStatus = updNotDone;
};
