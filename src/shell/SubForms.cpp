#include "SubForms.h"

#include "CustomSubForm.h"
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
        return EmptySubForm(owner, QStringLiteral("Export Complet du Paramétrage"));
    case TSubFormKind::ImportComplet:
        return EmptySubForm(owner, QStringLiteral("fImportComplet"));
    case TSubFormKind::DevModule:
        return EmptySubForm(owner, QStringLiteral("Mode Développement"));
    }
    return nullptr;
}
