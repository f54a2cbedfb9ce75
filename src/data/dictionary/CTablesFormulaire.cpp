/*
 * Lists the columns of the seven form tables in the order their row builders add them, and binds
 * each list to its table name in a TTableDef. The arrays are private to this file and are reached
 * only through those definitions. Each definition's span takes its array's length, so a column
 * appended to an array reaches its row builder with no other change.
 */
#include "CTablesFormulaire.h"

// Columns in order: name, type code, default (Null unless given).
namespace {

using enum TDefaut;

// Two-member entries leave Defaut as Null, so AddField receives the invalid QVariant as their
// default. code_fleche, at position 0, is the integer key.
const TColumnDef colFTD_FLECHE[] = {
    {"code_fleche", 0}, // 0
    {"libelle", 4},     // 1
    {"couleur", 0},     // 2
    {"epaisseur", 0},   // 3
    {"longueur", 0},    // 4
};

// nom_police is code 2, so SetAsString keeps its first 50 characters: a 60-character font name is
// stored as its first 50. taille is code 11, a float, and the macro_* columns are code 7, long
// texts.
const TColumnDef colFTD_ELEMENT[] = {
    {"code_element", 0},     // 0
    {"code_formulaire", 0},  // 1
    {"type_element", 0},     // 2
    {"libelle", 6},          // 3
    {"posx", 0},             // 4
    {"posy", 0},             // 5
    {"largeur", 0},          // 6
    {"hauteur", 0},          // 7
    {"couleur", 0},          // 8
    {"nom_police", 2},       // 9
    {"taille", 11},          // 10
    {"style", 0},            // 11
    {"code_divers", 0},      // 12
    {"no_page", 0},          // 13
    {"macro_date_debut", 7}, // 14
    {"macro_date_fin", 7},   // 15
    {"macro_comp1", 7},      // 16
    {"macro_comp2", 7},      // 17
    {"code_sync", 0},        // 18
    {"macro_sync", 7},       // 19
};

// Positions are the order of Champs, which FieldByIndex takes. A column added anywhere but at the
// end shifts every later one: one put before code_page_maitre moves it from 12 to 13.
const TColumnDef colFTD_FORMULAIRE[] = {
    {"code_formulaire", 0},    // 0
    {"nom", 4},                // 1
    {"type_page", 0},          // 2
    {"ordre", 0},              // 3
    {"hauteur", 0},            // 4
    {"largeur", 0},            // 5
    {"code_questionnaire", 0}, // 6
    {"besoin_periode", 0},     // 7
    {"macro_date_debut", 7},   // 8
    {"macro_date_fin", 7},     // 9
    {"macro_date_normale", 7}, // 10
    {"aspire", 0},             // 11
    {"code_page_maitre", 0},   // 12
    {"imp_zoom", 0},           // 13
    {"imp_orientation", 0},    // 14
    {"imp_page_suivante", 0},  // 15
    {"resume", 6},             // 16
    {"no_version", 0},         // 17
    {"code_original", 0},      // 18
    {"memoriser_etat", 0},     // 19
    {"statut_release", 0},     // 20
    {"label_release", 2},      // 21
    {"macro_variable", 7},     // 22
    {"macro_alerte", 7},       // 23
};

// Many of the 61 columns come in runs of three, suffixed 0 to 2, at consecutive positions.
// borne_min_0 to borne_min_2 sit at 15 to 17 and borne_max_0 at 18, so borne_min_n is at 15 + n.
const TColumnDef colFTD_GRAPHE[] = {
    {"code_graphe", 0},           // 0
    {"code_element", 0},          // 1
    {"code_questionnaire", 0},    // 2
    {"question_courbe_0", 0},     // 3
    {"question_courbe_1", 0},     // 4
    {"question_courbe_2", 0},     // 5
    {"question_entete", 0},       // 6
    {"question_flag", 0},         // 7
    {"mode_interview", 0},        // 8
    {"valeur_flag", 0},           // 9
    {"nb_colonne", 0},            // 10
    {"echelle", 0},               // 11
    {"format_date_entete", 2},    // 12
    {"format_date_colonne", 2},   // 13
    {"format_date_extension", 2}, // 14
    {"borne_min_0", 11},          // 15
    {"borne_min_1", 11},          // 16
    {"borne_min_2", 11},          // 17
    {"borne_max_0", 11},          // 18
    {"borne_max_1", 11},          // 19
    {"borne_max_2", 11},          // 20
    {"division_pal", 0},          // 21
    {"division_sec", 0},          // 22
    {"abrev_unit_0", 2},          // 23
    {"abrev_unit_1", 2},          // 24
    {"abrev_unit_2", 2},          // 25
    {"format_unit_0", 0},         // 26
    {"format_unit_1", 0},         // 27
    {"format_unit_2", 0},         // 28
    {"couleur_0", 0},             // 29
    {"couleur_1", 0},             // 30
    {"couleur_2", 0},             // 31
    {"style_0", 0},               // 32
    {"style_1", 0},               // 33
    {"style_2", 0},               // 34
    {"epaisseur_0", 0},           // 35
    {"epaisseur_1", 0},           // 36
    {"epaisseur_2", 0},           // 37
    {"type_legende", 0},          // 38
    {"normale_predessin_0", 0},   // 39
    {"normale_predessin_1", 0},   // 40
    {"normale_predessin_2", 0},   // 41
    {"normale_inf_0", 5},         // 42
    {"normale_inf_1", 5},         // 43
    {"normale_inf_2", 5},         // 44
    {"normale_sup_0", 5},         // 45
    {"normale_sup_1", 5},         // 46
    {"normale_sup_2", 5},         // 47
    {"extension", 0},             // 48
    {"ext_taille_police", 11},    // 49
    {"ext_hauteur_defaut", 0},    // 50
    {"afficher_no_colonne", 0},   // 51
    {"incidence_no_colonne", 8},  // 52
    {"incidence_ref_colonne", 8}, // 53
    {"label_ref_colonne", 3},     // 54
    {"incidence_date", 8},        // 55
    {"increment_date", 0},        // 56
    {"pos_temporis", 0},          // 57
    {"taille_police_entete", 11}, // 58
    {"offset_interview", 0},      // 59
    {"bloquer_autosize", 0},      // 60
};

// libelle is code 2 and is cut to 50 characters by SetAsString; incidence is code 6, a long text.
const TColumnDef colFTD_GRAPHE_EXT[] = {
    {"code_graphe_ext", 0}, // 0
    {"code_graphe", 0},     // 1
    {"ordre", 0},           // 2
    {"code_question", 0},   // 3
    {"libelle", 2},         // 4
    {"incidence", 6},       // 5
    {"hauteur_cel", 0},     // 6
};

// taille_police and police_reduite are code 11, floats.
const TColumnDef colFTD_EVENEMENT[] = {
    {"code_evenement", 0},   // 0
    {"code_element", 0},     // 1
    {"code_elt_attache", 0}, // 2
    {"format_date", 2},      // 3
    {"taille_police", 11},   // 4
    {"synthese_auto", 0},    // 5
    {"mode_interview", 0},   // 6
    {"nb_colonne", 0},       // 7
    {"police_reduite", 11},  // 8
    {"limite_reduite", 0},   // 9
};

// syntaxe is the only column of the seven tables with a default: AddField receives the integer 2
// for it instead of Null.
const TColumnDef colFTD_SOUS_EVENEMENT[] = {
    {"code_sous_evenement", 0},  // 0
    {"code_evenement", 0},       // 1
    {"nom", 2},                  // 2
    {"nom_court", 2},            // 3
    {"ordre", 0},                // 4
    {"questionnaire", 0},        // 5
    {"question_synthese", 0},    // 6
    {"question_temporelle", 0},  // 7
    {"code_fleche", 0},          // 8
    {"syntaxe", 0, Entier, 2},   // 9
    {"incidence", 6},            // 10
    {"macro_titre", 7},          // 11
    {"type_representation", 0},  // 12
    {"macro_representation", 7}, // 13
    {"macro_label", 7},          // 14
    {"cacher_titre", 0},         // 15
    {"cacher", 0},               // 16
};

} // namespace

// These const objects must be visible outside this file. They get external linkage only through
// the extern declarations of the included CTablesFormulaire.h. The span takes colFTD_FLECHE's
// length, 5.
const TTableDef defFTD_FLECHE{"FTD_FLECHE", colFTD_FLECHE};
const TTableDef defFTD_ELEMENT{"FTD_ELEMENT", colFTD_ELEMENT};
const TTableDef defFTD_FORMULAIRE{"FTD_FORMULAIRE", colFTD_FORMULAIRE};
const TTableDef defFTD_GRAPHE{"FTD_GRAPHE", colFTD_GRAPHE};
const TTableDef defFTD_GRAPHE_EXT{"FTD_GRAPHE_EXT", colFTD_GRAPHE_EXT};
const TTableDef defFTD_EVENEMENT{"FTD_EVENEMENT", colFTD_EVENEMENT};
const TTableDef defFTD_SOUS_EVENEMENT{"FTD_SOUS_EVENEMENT", colFTD_SOUS_EVENEMENT};
