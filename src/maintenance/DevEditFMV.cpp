#include "DevEditFMV.h"

#include "CDevTools.h"
#include "CXmlTools.h"
#include "FormTools.h"
#include "Prompt.h"
#include "ui_DevEditFMV.h"

#include <QFont>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>

TfDevEditFMV::TfDevEditFMV(QWidget* owner)
    : QDialog(owner)
    , ui(std::make_unique<Ui::TfDevEditFMV>())
{
    ui->setupUi(this);
    // Courier New where it exists, else the workstation's fixed-pitch font.
    QFont script = ui->zSQX->font();
    script.setStyleHint(QFont::TypeWriter);
    script.setFixedPitch(true);
    ui->zSQX->setFont(script);
    connect(ui->bSelectFile, &QToolButton::clicked, this, [this] {
        RunGuarded(this, QStringLiteral("TfDevEditFMV.bSelectFileClick"), [this] { bSelectFileClick(); });
    });
    connect(ui->bSauve, &QPushButton::clicked, this, [this] {
        RunGuarded(this, QStringLiteral("TfDevEditFMV.bSauveClick"), [this] { bSauveClick(); });
    });
    FormCreate();
}

TfDevEditFMV::~TfDevEditFMV() = default;

void TfDevEditFMV::FormCreate()
{
    XmlTools = std::make_unique<TCXmlTools>();
    // Nothing to save until a file is loaded.
    ui->bSauve->setEnabled(false);
}

void TfDevEditFMV::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfDevEditFMV::FormShow()
{
    m_initialDir = DefaultScriptFolder();
}

void TfDevEditFMV::ClearFields()
{
    ui->zFileName->clear();
    ui->cbType->setEditText(QString());
    ui->cbMode->setEditText(QString());
    ui->zDate->clear();
    ui->zDescriptif->clear();
    ui->zSQX->clear();
    ui->bSauve->setEnabled(false);
}

void TfDevEditFMV::bSelectFileClick()
{
    FileDialogRequest request;
    request.owner = this;
    request.filter = FmvFileFilter();
    request.defaultExt = QStringLiteral("FMV");
    request.initialDir = m_initialDir;
    if (!PromptOpenFile(request))
        return;

    // A field that the new file lacks must not keep the previous file's text: it would be saved
    // into the new file.
    ClearFields();
    ui->zFileName->setText(request.fileName);
    try {
        TWaitCursor wait;
        XmlTools->LoadFromFile(request.fileName);
    } catch (...) {
        const QString message = CurrentErrorMessage();
        // Nothing is loaded: saving now would replace the file with an empty document.
        ClearFields();
        ShowStatus(ui->StatusBar, QString());
        ShowError(this,
                  QStringLiteral("Erreur lors du chargement du fichier : ") + request.fileName
                      + QStringLiteral("\r\nDétails : ") + message,
                  QStringLiteral("TfDevEditFMV.bSelectFileClick"), false);
        return;
    }

    ShowStatus(ui->StatusBar, QStringLiteral("Analyse !"));
    const TFmvHeaderFields fields = ReadHeaderFields(XmlTools->Root());
    ui->cbType->setEditText(fields.Type);
    ui->cbMode->setEditText(fields.Mode);
    ui->zDate->setText(fields.Date);
    ui->zDescriptif->setPlainText(fields.Descriptif);
    ui->zSQX->setPlainText(fields.Script);
    ui->bSauve->setEnabled(true);
    ShowStatus(ui->StatusBar, QStringLiteral("Prêt !"));
}

bool TfDevEditFMV::DateAccepted()
{
    // The field completes what was typed when it is left; a save by its shortcut does not leave
    // it. A date as loaded is written back as it is.
    if (!ui->zDate->isModified() || ui->zDate->text().isEmpty())
        return true;
    if (!ui->zDate->CompleteDateTime()) {
        // Leaving the field only beeps; a save that stops says why, and that nothing was written.
        ShowStatus(ui->StatusBar, QStringLiteral("Le fichier n'a pas été enregistré."));
        AppMessageBox(this,
                      QStringLiteral("La date saisie n'est pas valide : ") + ui->zDate->text()
                          + QStringLiteral("\r\nLe fichier n'a pas été enregistré."),
                      QStringLiteral("*APP*"), MB_APP_OK);
        ui->zDate->setFocus();
        return false;
    }
    ui->zDate->setText(ui->zDate->Completed());
    return true;
}

void TfDevEditFMV::bSauveClick()
{
    if (ui->zFileName->text().isEmpty() || !DateAccepted())
        return;
    QString target = ui->zFileName->text();
    if (ui->chkSauverSous->isChecked()) {
        FileDialogRequest request = DevSaveDialog(this, m_initialDir);
        request.fileName = target;
        if (!PromptSaveFile(request))
            return;
        target = request.fileName;
    }

    bool saved = false;
    QString failure;
    {
        TWaitCursor wait;
        PaintPendingEvents();
        TFmvHeaderFields fields;
        fields.Type = ui->cbType->currentText();
        fields.Mode = ui->cbMode->currentText();
        fields.Date = ui->zDate->text();
        fields.Descriptif = ui->zDescriptif->toPlainText();
        fields.Script = ui->zSQX->toPlainText();
        WriteHeaderFields(XmlTools->Root(), fields);
        try {
            XmlTools->SaveToFile(target);
            saved = true;
        } catch (...) {
            failure = CurrentErrorMessage();
        }
    }
    if (!saved) {
        ShowStatus(ui->StatusBar, QStringLiteral("Le fichier n'a pas été enregistré."));
        ShowError(this,
                  QStringLiteral("Erreur lors de l'enregistrement du fichier : ") + target
                      + QStringLiteral("\r\nDétails : ") + failure,
                  QStringLiteral("TfDevEditFMV.bSauveClick"), false);
        return;
    }
    // The next saves write the same file.
    ui->zFileName->setText(target);
    ShowStatus(ui->StatusBar, QStringLiteral("Sauvergarde terminée. Prêt !"));
    ShowPlainMessage(QStringLiteral("Sauvegarde terminée."));
}
