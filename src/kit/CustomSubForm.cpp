#include "CustomSubForm.h"

#include "ui_CustomSubForm.h"

TfCustomSubForm::TfCustomSubForm(QWidget* owner)
    : QWidget(owner)
    , ui(std::make_unique<Ui::TfCustomSubForm>())
{
    ui->setupUi(this);
    // Closing a docked window is the end of it: Qt deletes it once control is back in the
    // event loop, as a form that releases itself.
    setAttribute(Qt::WA_DeleteOnClose);
}

TfCustomSubForm::~TfCustomSubForm() = default;
