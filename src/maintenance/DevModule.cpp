#include "DevModule.h"

#include "DevEditFMV.h"
#include "ExportTable.h"
#include "FormTools.h"
#include "ModalForm.h"
#include "ui_DevModule.h"

#include <QPushButton>

TfDevModule::TfDevModule(QWidget* owner)
    : TfCustomSubForm(owner)
    , ui(std::make_unique<Ui::TfDevModule>())
{
    // The form names itself only when it has no name yet, and the base form has given it one.
    setObjectName(QStringLiteral("fDevModule"));
    ui->setupUi(this);
    connect(ui->bExportTable, &QPushButton::clicked, this, [this] {
        RunGuarded(this, QStringLiteral("TfDevModule.bExportTableClick"), [this] { bExportTableClick(); });
    });
    connect(ui->bEditFMV, &QPushButton::clicked, this, [this] {
        RunGuarded(this, QStringLiteral("TfDevModule.bEditFMVClick"), [this] { bEditFMVClick(); });
    });
}

TfDevModule::~TfDevModule() = default;

void TfDevModule::bExportTableClick()
{
    TfExportTable form(this);
    form.SetSignatureBase(SignatureBase());
    ShowModal(form);
}

void TfDevModule::bEditFMVClick()
{
    TfDevEditFMV form(this);
    ShowModal(form);
}
