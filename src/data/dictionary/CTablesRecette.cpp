#include "CTablesRecette.h"

// Columns in order: name, type code, default (Null unless given).
namespace {

using enum TDefaut;

const TColumnDef colRCT_TYPE_RECETTE[] = {
    {"code_type_recette", 0},        // 0
    {"libelle", 2},                  // 1
    {"inactif", 0},                  // 2
    {"ordre", 0},                    // 3
    {"solde_recette", 0, Entier, 0}, // 4
};

} // namespace

const TTableDef defRCT_TYPE_RECETTE{"RCT_TYPE_RECETTE", colRCT_TYPE_RECETTE};
