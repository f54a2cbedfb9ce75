#include "SubForms.h"

#include "CustomSubForm.h"
#include "DevModule.h"
#include "ExportComplet.h"
#include "ImportComplet.h"
#include "ExportElement.h"
#include "ImportElement.h"
#include "MaintPatch.h"

namespace {

TfCustomSubForm* EmptySubForm(QWidget* owner, const QString& caption)
{
    auto* form = new TfCustomSubForm(owner);
    form->setWindowTitle(caption);
    return form;
}

} // namespace

TfCustomSubForm* CreateSubForm(TSubFormKind kind, QWidget* owner)
{
    // One line per window: each becomes the window's own class once that window is written.
    switch (kind) {
    case TSubFormKind::MaintPatch:
        return new TfMaintPatch(owner);
    case TSubFormKind::ExportElement:
        return new TfExportElement(owner);
    case TSubFormKind::ImportElement:
        return new TfImportElement(owner);
    case TSubFormKind::ExportComplet:
        return new TfExportComplet(owner);
    case TSubFormKind::ImportComplet:
        return new TfImportComplet(owner);
    case TSubFormKind::DevModule:
        return new TfDevModule(owner);
    }
    return nullptr;
}
