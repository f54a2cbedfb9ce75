/*
 * Builds the column lists of fourteen coding tables and makes each one a named TTableDef, the
 * definition that CTablesPmsi.h declares. Each list is an array of TColumnDef local to this file,
 * and only the TTableDef built from it is visible elsewhere. The classes of CTablesPmsi.h bind to
 * these definitions, and CTablesType.cpp finds them by name. No column here gives a default of its
 * own, so every default is Null.
 */
#include "CTablesPmsi.h"

// Columns in order: name, type code, default (Null unless given).
namespace {

using enum TDefaut;

// The number after each entry is its position in the list; the row batch reads the column at
// position 0 as a row's key when it records what it last inserted and when it looks that row up
// again.
const TColumnDef colCCAM_ARBORESCENCE[] = {
    {"code_arborescence", 0}, // 0
    {"code_menu", 0},         // 1
    {"code_pere", 0},         // 2
    {"rang", 0},              // 3
    {"libelle", 2},           // 4
};

// Forty-one columns: assurance1 to assurance10 and arborescence1 to arborescence10 are separate
// columns, so each one is named on its own, and a column inserted in the middle moves every later
// position.
const TColumnDef colCCAM_ACTES[] = {
    {"code_acte", 0},          // 0
    {"cle_acte", 2},           // 1
    {"libelle_court", 5},      // 2
    {"type_acte", 2},          // 3
    {"sexe", 2},               // 4
    {"date_creation", 9},      // 5
    {"date_fin", 9},           // 6
    {"assurance1", 2},         // 7
    {"assurance2", 2},         // 8
    {"assurance3", 2},         // 9
    {"assurance4", 2},         // 10
    {"assurance5", 2},         // 11
    {"assurance6", 2},         // 12
    {"assurance7", 2},         // 13
    {"assurance8", 2},         // 14
    {"assurance9", 2},         // 15
    {"assurance10", 2},        // 16
    {"deplacement", 2},        // 17
    {"arborescence1", 0},      // 18
    {"arborescence2", 0},      // 19
    {"arborescence3", 0},      // 20
    {"arborescence4", 0},      // 21
    {"arborescence5", 0},      // 22
    {"arborescence6", 0},      // 23
    {"arborescence7", 0},      // 24
    {"arborescence8", 0},      // 25
    {"arborescence9", 0},      // 26
    {"arborescence10", 0},     // 27
    {"place_arborescence", 3}, // 28
    {"code_structure", 3},     // 29
    {"code_precedent", 3},     // 30
    {"code_suivant", 3},       // 31
    {"libelle_long", 6},       // 32
    {"ccam26", 3},             // 33
    {"ccam27", 3},             // 34
    {"ccam28", 3},             // 35
    {"ccam22", 3},             // 36
    {"ccam24", 3},             // 37
    {"ccam25", 3},             // 38
    {"ccam31", 3},             // 39
    {"ccam34", 3},             // 40
};

const TColumnDef colCCAM_ACTIVITE_ACTE[] = {
    {"code_activite_acte", 0}, // 0
    {"cle_acte", 3},           // 1
    {"activite", 3},           // 2
};

const TColumnDef colCCAM_INCOMPATIBILITE[] = {
    {"code_incompatibilite", 0}, // 0
    {"cle_acte", 3},             // 1
    {"date_effet", 9},           // 2
    {"incompatible", 3},         // 3
};

// The first column here is sid rather than a code_ name, and being at position 0 it is still the
// one read as the key.
const TColumnDef colPMSI_CIM10[] = {
    {"sid", 0},         // 0
    {"clef", 3},        // 1
    {"sortlib", 3},     // 2
    {"abbrev", 3},      // 3
    {"level_ligne", 0}, // 4
    {"type_ligne", 3},  // 5
    {"id1", 0},         // 6
    {"id2", 0},         // 7
    {"id3", 0},         // 8
    {"id4", 0},         // 9
    {"id5", 0},         // 10
    {"id6", 0},         // 11
    {"id7", 0},         // 12
    {"source", 3},      // 13
    {"libelle", 5},     // 14
    {"paragraphe", 5},  // 15
};

const TColumnDef colCCAM_MODIFICATEUR[] = {
    {"code_modificateur", 0}, // 0
    {"modificateur", 3},      // 1
    {"libelle", 5},           // 2
};

const TColumnDef colCCAM_MODIFICATEUR_ACTE[] = {
    {"code_modif_acte", 0}, // 0
    {"cle_acte", 2},        // 1
    {"code_activite", 3},   // 2
    {"date_effet", 9},      // 3
    {"modificateur", 3},    // 4
};

const TColumnDef colCCAM_MODIFICATEUR_COEF[] = {
    {"code_modif_coef", 0}, // 0
    {"modificateur", 3},    // 1
    {"date_debut", 9},      // 2
    {"date_fin", 9},        // 3
    {"forfait", 0},         // 4
    {"coefficient", 0},     // 5
};

const TColumnDef colCCAM_PHASE_ACTE[] = {
    {"code_phase_acte", 0}, // 0
    {"cle_acte", 2},        // 1
    {"activite", 3},        // 2
    {"phase", 3},           // 3
    {"nbdents", 0},         // 4
    {"agemini", 0},         // 5
    {"agemaxi", 0},         // 6
    {"icr", 3},             // 7
    {"classant", 3},        // 8
    {"nbseances", 0},       // 9
    {"uniteoeuvre", 11},    // 10
    {"coeffuoeuvre", 0},    // 11
    {"codepaiement", 3},    // 12
    {"prixunitaire", 0},    // 13
    {"coeffdom1", 0},       // 14
    {"coeffdom2", 0},       // 15
    {"coeffdom3", 0},       // 16
    {"coeffdom4", 0},       // 17
    {"chargescab", 0},      // 18
};

const TColumnDef colCCAM_TYPE_NOTE[] = {
    {"code_type_note", 0}, // 0
    {"type_note", 0},      // 1
    {"libelle", 5},        // 2
};

// CCAM_NOTES and CCAM_NOTES_ARBORESCENCE share type_note and note; the first ties a note to
// cle_acte, the second to code_menu.
const TColumnDef colCCAM_NOTES[] = {
    {"code_note", 0}, // 0
    {"cle_acte", 2},  // 1
    {"type_note", 0}, // 2
    {"note", 6},      // 3
};

const TColumnDef colCCAM_NOTES_ARBORESCENCE[] = {
    {"code_note_arb", 0}, // 0
    {"code_menu", 0},     // 1
    {"type_note", 0},     // 2
    {"note", 6},          // 3
};

const TColumnDef colCCAM_PROCEDURES[] = {
    {"code_procedure", 0}, // 0
    {"cle_acte", 2},       // 1
    {"date_effet", 9},     // 2
    {"cle_procedure", 2},  // 3
};

// activite and activite_asso carry code 0 here, where CCAM_ACTIVITE_ACTE and CCAM_PHASE_ACTE give
// activite code 3, so one column name does not share one type code across tables.
const TColumnDef colCCAM_ASSOCIABILITE[] = {
    {"code_associabilite", 0}, // 0
    {"cle_acte", 2},           // 1
    {"activite", 0},           // 2
    {"date_effet", 9},         // 3
    {"acte_asso", 2},          // 4
    {"activite_asso", 0},      // 5
    {"regle", 0},              // 6
};

} // namespace

const TTableDef defCCAM_ARBORESCENCE{"CCAM_ARBORESCENCE", colCCAM_ARBORESCENCE};
const TTableDef defCCAM_ACTES{"CCAM_ACTES", colCCAM_ACTES};
const TTableDef defCCAM_ACTIVITE_ACTE{"CCAM_ACTIVITE_ACTE", colCCAM_ACTIVITE_ACTE};
const TTableDef defCCAM_INCOMPATIBILITE{"CCAM_INCOMPATIBILITE", colCCAM_INCOMPATIBILITE};
const TTableDef defPMSI_CIM10{"PMSI_CIM10", colPMSI_CIM10};
const TTableDef defCCAM_MODIFICATEUR{"CCAM_MODIFICATEUR", colCCAM_MODIFICATEUR};
const TTableDef defCCAM_MODIFICATEUR_ACTE{"CCAM_MODIFICATEUR_ACTE", colCCAM_MODIFICATEUR_ACTE};
const TTableDef defCCAM_MODIFICATEUR_COEF{"CCAM_MODIFICATEUR_COEF", colCCAM_MODIFICATEUR_COEF};
const TTableDef defCCAM_PHASE_ACTE{"CCAM_PHASE_ACTE", colCCAM_PHASE_ACTE};
const TTableDef defCCAM_TYPE_NOTE{"CCAM_TYPE_NOTE", colCCAM_TYPE_NOTE};
const TTableDef defCCAM_NOTES{"CCAM_NOTES", colCCAM_NOTES};
const TTableDef defCCAM_NOTES_ARBORESCENCE{"CCAM_NOTES_ARBORESCENCE", colCCAM_NOTES_ARBORESCENCE};
const TTableDef defCCAM_PROCEDURES{"CCAM_PROCEDURES", colCCAM_PROCEDURES};
const TTableDef defCCAM_ASSOCIABILITE{"CCAM_ASSOCIABILITE", colCCAM_ASSOCIABILITE};
