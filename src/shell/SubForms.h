#pragma once
// The six windows that the main window docks in its main panel, and the one place that creates
// them.

#include <QString>

class QWidget;
class TfCustomSubForm;

enum class TSubFormKind {
    MaintPatch,    // "Maintenance" / "Mise à niveau", and the "-upd" command line
    ExportElement, // "Echanges" / "Exporter"
    ImportElement, // "Echanges" / "Importer"
    ExportComplet, // "Paramètrage complet" / "Sauvegarde"
    ImportComplet, // "Paramètrage complet" / "Chargement"
    DevModule,     // the version panel, once developer mode is on
};

// Creates the window of `kind`, owned by `owner` and hidden; the caller docks it.
TfCustomSubForm* CreateSubForm(TSubFormKind kind, QWidget* owner);
