/*
 * Builds the column lists of the twelve QUE_ tables and makes each one a TTableDef under the name
 * that CTablesQuestion.h declares. The lists stay local to this file, and only the definitions are
 * seen elsewhere. A few columns carry an explicit default, the Entier value 0 or 2; all the others
 * default to Null.
 */
#include "CTablesQuestion.h"

// Columns in order: name, type code, default (Null unless given).
namespace {

using enum TDefaut;

// The position number after each column is its index in the list; position 0 holds the code column
// that the row batch reads as a row's key.
const TColumnDef colQUE_CLASSE_QUESTION[] = {
    {"code_classe_question", 0}, // 0
    {"libelle", 2},              // 1
};

const TColumnDef colQUE_STYLE[] = {
    {"code_style", 0}, // 0
    {"libelle", 2},    // 1
    {"chaine_rtf", 7}, // 2
};

// hauteur is the only column of QUE_QUESTION with a default of its own, the Entier value 0; every
// other column here defaults to Null.
const TColumnDef colQUE_QUESTION[] = {
    {"code_question", 0},         // 0
    {"code_classe_question", 0},  // 1
    {"libelle", 2},               // 2
    {"type_question", 0},         // 3
    {"valeur_min", 11},           // 4
    {"valeur_max", 11},           // 5
    {"non_reponse", 0},           // 6
    {"derniere_reponse", 0},      // 7
    {"hauteur", 0, Entier, 0},    // 8
    {"type_option1", 0},          // 9
    {"type_option2", 0},          // 10
    {"multiple", 0},              // 11
    {"lecture_seule", 0},         // 12
    {"syntaxe", 0},               // 13
    {"expression", 7},            // 14
    {"chiffre_apres_virgule", 0}, // 15
    {"unique_id", 3},             // 16
    {"style_reponse", 2},         // 17
    {"memoriser_derniere", 0},    // 18
    {"question_user_group", 0},   // 19
    {"option_diver", 0},          // 20
    {"type_option3", 0},          // 21
    {"non_editable", 0},          // 22
};

const TColumnDef colQUE_MODALITE[] = {
    {"code_modalite", 0}, // 0
    {"code_question", 0}, // 1
    {"libelle", 2},       // 2
    {"est_masquee", 0},   // 3
    {"ordre", 0},         // 4
    {"valeur", 11},       // 5
    {"libelle_long", 7},  // 6
    {"code_style", 0},    // 7
};

const TColumnDef colQUE_QUESTIONNAIRE[] = {
    {"code_questionnaire", 0},      // 0
    {"libelle", 2},                 // 1
    {"est_super", 0},               // 2
    {"sous_questionnaire", 2},      // 3
    {"hidden", 0},                  // 4
    {"unique_id", 3},               // 5
    {"mode_sauvegarde", 0},         // 6
    {"fusion", 6},                  // 7
    {"lancer_formulaire", 0},       // 8
    {"fenetre_destination", 0},     // 9
    {"question_date_reference", 0}, // 10
    {"duree_validite", 0},          // 11
    {"type_duree_validite", 0},     // 12
    {"type_questionnaire", 0},      // 13
    {"info_type", 5},               // 14
    {"int_libre", 0},               // 15
    {"libelle_consult", 2},         // 16
    {"non_editable", 0},            // 17
};

// sous_type and reference default to the Entier value 0, syntaxe and syntaxe_comp to 2; each
// syntaxe column is followed by its incidence column.
const TColumnDef colQUE_RESUME[] = {
    {"code_resume", 0},             // 0
    {"code_questionnaire", 0},      // 1
    {"type_resume", 0},             // 2
    {"sous_type", 0, Entier, 0},    // 3
    {"libelle", 2},                 // 4
    {"reference", 0, Entier, 0},    // 5
    {"syntaxe", 0, Entier, 2},      // 6
    {"incidence", 7},               // 7
    {"syntaxe_comp", 0, Entier, 2}, // 8
    {"incidence_comp", 7},          // 9
    {"ordre", 0},                   // 10
};

const TColumnDef colQUE_RESUME_GENERE[] = {
    {"code_resume_genere", 0}, // 0
    {"code_interview", 0},     // 1
    {"code_resume", 0},        // 2
    {"type_resume", 0},        // 3
    {"sous_type", 0},          // 4
    {"code_maitre", 0},        // 5
    {"code_detail", 0},        // 6
};

// The three syntaxe_ columns default to the Entier value 2, each placed just before the incidence_
// column of the same suffix, while incidence_brouillon has no syntaxe_ column. est_invisible
// defaults to 0.
const TColumnDef colQUE_TC_QUESTIONNAIRE_QUESTION[] = {
    {"code_questionnaire_question", 0}, // 0
    {"code_questionnaire", 0},          // 1
    {"code_question", 0},               // 2
    {"ordre", 0},                       // 3
    {"saut", 5},                        // 4
    {"est_invisible", 0, Entier, 0},    // 5
    {"syntaxe_valeur", 0, Entier, 2},   // 6
    {"incidence_valeur", 7},            // 7
    {"syntaxe_active", 0, Entier, 2},   // 8
    {"incidence_active", 7},            // 9
    {"syntaxe_sortie", 0, Entier, 2},   // 10
    {"incidence_sortie", 7},            // 11
    {"incidence_brouillon", 7},         // 12
};

// nombre_modification defaults to the Entier value 0; the four date_ columns carry type code 10,
// the code that QUE_REPONSE_DATE also gives to its valeur.
const TColumnDef colQUE_INTERVIEW[] = {
    {"code_interview", 0},                 // 0
    {"code_questionnaire", 0},             // 1
    {"code_patient", 0},                   // 2
    {"code_medecin", 0},                   // 3
    {"code_interview_parent", 0},          // 4
    {"date_creation", 10},                 // 5
    {"date_reference", 10},                // 6
    {"date_debut_creation", 10},           // 7
    {"duree_creation", 0},                 // 8
    {"date_modification", 10},             // 9
    {"code_user_modif", 0},                // 10
    {"nombre_modification", 0, Entier, 0}, // 11
    {"code_pmsi", 0},                      // 12
    {"int_libre", 0},                      // 13
};

// QUE_REPONSE, QUE_REPONSE_OUVERTE and QUE_REPONSE_DATE share their first three columns and differ
// only in the type code of valeur: 11, 6 and 10.
const TColumnDef colQUE_REPONSE[] = {
    {"code_reponse", 0},   // 0
    {"code_interview", 0}, // 1
    {"code_question", 0},  // 2
    {"valeur", 11},        // 3
};

const TColumnDef colQUE_REPONSE_OUVERTE[] = {
    {"code_reponse_ouverte", 0}, // 0
    {"code_interview", 0},       // 1
    {"code_question", 0},        // 2
    {"valeur", 6},               // 3
};

const TColumnDef colQUE_REPONSE_DATE[] = {
    {"code_reponse_date", 0}, // 0
    {"code_interview", 0},    // 1
    {"code_question", 0},     // 2
    {"valeur", 10},           // 3
};

} // namespace

// Declared extern in CTablesQuestion.h, which this file includes first, these const definitions
// have external linkage, unlike the column arrays of the unnamed namespace; each upper-case name
// string is what the registry lookup compares with.
const TTableDef defQUE_CLASSE_QUESTION{"QUE_CLASSE_QUESTION", colQUE_CLASSE_QUESTION};
const TTableDef defQUE_STYLE{"QUE_STYLE", colQUE_STYLE};
const TTableDef defQUE_QUESTION{"QUE_QUESTION", colQUE_QUESTION};
const TTableDef defQUE_MODALITE{"QUE_MODALITE", colQUE_MODALITE};
const TTableDef defQUE_QUESTIONNAIRE{"QUE_QUESTIONNAIRE", colQUE_QUESTIONNAIRE};
const TTableDef defQUE_RESUME{"QUE_RESUME", colQUE_RESUME};
const TTableDef defQUE_RESUME_GENERE{"QUE_RESUME_GENERE", colQUE_RESUME_GENERE};
const TTableDef defQUE_TC_QUESTIONNAIRE_QUESTION{"QUE_TC_QUESTIONNAIRE_QUESTION", colQUE_TC_QUESTIONNAIRE_QUESTION};
const TTableDef defQUE_INTERVIEW{"QUE_INTERVIEW", colQUE_INTERVIEW};
const TTableDef defQUE_REPONSE{"QUE_REPONSE", colQUE_REPONSE};
const TTableDef defQUE_REPONSE_OUVERTE{"QUE_REPONSE_OUVERTE", colQUE_REPONSE_OUVERTE};
const TTableDef defQUE_REPONSE_DATE{"QUE_REPONSE_DATE", colQUE_REPONSE_DATE};
