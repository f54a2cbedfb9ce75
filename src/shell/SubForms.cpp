/*
 * Turns a window kind into a new window of the matching class, handed `owner`; each kind has its
 * own case.
 */
#include "SubForms.h"

#include "CustomSubForm.h"
#include "DevModule.h"
#include "ExportComplet.h"
#include "ImportComplet.h"
#include "ExportElement.h"
#include "ImportElement.h"
#include "MaintPatch.h"

TfCustomSubForm* CreateSubForm(TSubFormKind kind, QWidget* owner)
{
    // One line per window.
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
    // Reached only by a value outside the enum's cases; the caller gets null.
    return nullptr;
}
