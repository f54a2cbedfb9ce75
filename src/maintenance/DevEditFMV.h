#pragma once
// The developer's header editor: opens an FMV file, shows its kind, mode, date, description and
// SQX script for editing, and writes them back into the file; every other element of the file
// is written back as it was loaded.

#include <QDialog>
#include <QString>
#include <memory>

class QShowEvent;
class TCXmlTools;

namespace Ui {
class TfDevEditFMV;
}

class TfDevEditFMV : public QDialog {
    Q_OBJECT
public:
    explicit TfDevEditFMV(QWidget* owner = nullptr);
    ~TfDevEditFMV() override;

    // The document loaded last; saving writes into it.
    std::unique_ptr<TCXmlTools> XmlTools;

    // Asks for a file and loads it into the fields.
    void bSelectFileClick();
    // Writes the fields into the loaded document and saves it: into the loaded file, or under a
    // name asked for when "Sauver sous ..." is ticked.
    void bSauveClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    // Empties every field and the file name: nothing is loaded any more, saving is off.
    void ClearFields();
    // A date typed into zDate and not completed yet is completed now; false (with a message and
    // the focus back in the field) when it is refused.
    bool DateAccepted();

    std::unique_ptr<Ui::TfDevEditFMV> ui;
    // The dialogs' initial folder.
    QString m_initialDir;
};
