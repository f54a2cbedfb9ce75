/*
 * Lists the columns of fifteen tables in the order their row builders add them, and pairs each
 * list with its table name in a TTableDef. Each entry gives a column's name, its type code and,
 * where written, its default: Entier with an integer, Vide for the empty text bound as '' rather
 * than NULL, and Null otherwise. The arrays are private to this file; only the fifteen definitions
 * at its end are visible, and FindTableDefinition compares the names they carry exactly.
 */
#include "CTablesGlobale.h"

// Columns in order: name, type code, default (Null unless given).
namespace {

using enum TDefaut;

// Four-member entries fill Defaut and Entier in order, so {"ordre", 1, Entier, 32767} hands
// AddField the integer 32767 as its default. est_medecin defaults to -1 and inactif to 0, all
// three under code 1, an integer.
const TColumnDef colGLB_GROUPE[] = {
    {"code_groupe", 0},             // 0
    {"lib_groupe", 5},              // 1
    {"est_medecin", 1, Entier, -1}, // 2
    {"ordre", 1, Entier, 32767},    // 3
    {"inactif", 1, Entier, 0},      // 4
};

// The Vide columns (the four telephones, connected, and info_pers1 to info_pers4) default to the
// empty text. DefaultValue makes that text a literal, so it binds as '' and not NULL. e_mail, with
// no default, gets the invalid QVariant that IsNull reads as Null. Each type_tel column defaults
// to 5, and code 2 texts such as nom keep at most 50 characters through SetAsString.
const TColumnDef colGLB_MEDECIN[] = {
    {"code_medecin", 0},              // 0
    {"nom", 2},                       // 1
    {"prenom", 2},                    // 2
    {"titre", 4},                     // 3
    {"titre_suite", 4},               // 4
    {"initiales", 3},                 // 5
    {"code_groupe", 0},               // 6
    {"adresse", 4},                   // 7
    {"code_postal", 3},               // 8
    {"ville", 2},                     // 9
    {"telephone1", 2, Vide},          // 10
    {"type_tel1", 0, Entier, 5},      // 11
    {"telephone2", 2, Vide},          // 12
    {"type_tel2", 0, Entier, 5},      // 13
    {"telephone3", 2, Vide},          // 14
    {"type_tel3", 0, Entier, 5},      // 15
    {"telephone4", 2, Vide},          // 16
    {"type_tel4", 0, Entier, 5},      // 17
    {"e_mail", 4},                    // 18
    {"mot_passe_medecin", 3},         // 19
    {"mot_passe_secretaire", 3},      // 20
    {"est_medecin", 1},               // 21
    {"connected", 2, Vide},           // 22
    {"dernier_responsable", 2},       // 23
    {"inactif", 1, Entier, 0},        // 24
    {"info_pers1", 5, Vide},          // 25
    {"info_pers2", 5, Vide},          // 26
    {"info_pers3", 5, Vide},          // 27
    {"info_pers4", 5, Vide},          // 28
    {"adeli", 3},                     // 29
    {"ref_interface", 3},             // 30
    {"cps_empreinte", 5},             // 31
    {"cps_numero", 0, Entier, 0},     // 32
    {"est_remplacant", 1, Entier, 0}, // 33
};

// code_sexe has no default here, so it gets Null, whereas the same column in GLB_PATIENT defaults
// to 0. date_naissance is code 9, a date.
const TColumnDef colSIG_COLLATERAUX[] = {
    {"code_collateraux", 0},      // 0
    {"code_patient", 0},          // 1
    {"nom", 2},                   // 2
    {"prenom", 2},                // 3
    {"date_naissance", 9},        // 4
    {"adresse", 5},               // 5
    {"code_postal", 3},           // 6
    {"ville", 2},                 // 7
    {"code_type_collateraux", 0}, // 8
    {"code_patient_existe", 0},   // 9
    {"code_sexe", 1},             // 10
};

// The 101 columns run from position 0 to 100, and inserting one anywhere but at the end shifts
// every later position. Unlike GLB_MEDECIN's, these telephones have no Vide default and so default
// to Null. type_tel1 to type_tel4 default to 1, 2, 3 and 5, and the _conjoint set repeats this.
// champ0 to champ9 (57 to 66) are code 2 and keep 50 characters; champ10 to champ14 (79 to 83) are
// code 5.
const TColumnDef colGLB_PATIENT[] = {
    {"code_patient", 0},                  // 0
    {"nom", 2},                           // 1
    {"prenom", 4},                        // 2
    {"date_naissance", 9},                // 3
    {"date_naissance_lunaire", 2},        // 4
    {"code_medecin", 0},                  // 5
    {"numero_dossier", 3},                // 6
    {"locked", 1, Entier, 0},             // 7
    {"code_civilite", 0},                 // 8
    {"code_sexe", 1, Entier, 0},          // 9
    {"nom_naissance", 2},                 // 10
    {"lieu_naissance", 2},                // 11
    {"departement_naissance", 3},         // 12
    {"adresse", 4},                       // 13
    {"code_postal", 3},                   // 14
    {"ville", 2},                         // 15
    {"telephone1", 2},                    // 16
    {"type_tel1", 0, Entier, 1},          // 17
    {"telephone2", 2},                    // 18
    {"type_tel2", 0, Entier, 2},          // 19
    {"telephone3", 2},                    // 20
    {"type_tel3", 0, Entier, 3},          // 21
    {"telephone4", 2},                    // 22
    {"type_tel4", 0, Entier, 5},          // 23
    {"e_mail", 4},                        // 24
    {"code_profession", 0},               // 25
    {"memo_patient", 7},                  // 26
    {"nom_conjoint", 2},                  // 27
    {"prenom_conjoint", 2},               // 28
    {"date_naissance_conjoint", 9},       // 29
    {"code_profession_conjoint", 0},      // 30
    {"telephone1_conjoint", 2},           // 31
    {"type_tel1_conjoint", 0, Entier, 1}, // 32
    {"telephone2_conjoint", 2},           // 33
    {"type_tel2_conjoint", 0, Entier, 2}, // 34
    {"telephone3_conjoint", 2},           // 35
    {"type_tel3_conjoint", 0, Entier, 3}, // 36
    {"telephone4_conjoint", 2},           // 37
    {"type_tel4_conjoint", 0, Entier, 5}, // 38
    {"e_mail_conjoint", 4},               // 39
    {"memo_conjoint", 7},                 // 40
    {"numero_securite_sociale", 2},       // 41
    {"memo_secu", 5},                     // 42
    {"code_tiers_payant", 0},             // 43
    {"code_type_contrat", 0},             // 44
    {"aes", 0},                           // 45
    {"memo_aes", 5},                      // 46
    {"nom_assure", 2},                    // 47
    {"prenom_assure", 2},                 // 48
    {"dn_assure", 9},                     // 49
    {"code_correspondant1", 0},           // 50
    {"code_correspondant2", 0},           // 51
    {"code_correspondant3", 0},           // 52
    {"code_correspondant4", 0},           // 53
    {"code_correspondant5", 0},           // 54
    {"code_correspondant6", 0},           // 55
    {"bloc_note", 6},                     // 56
    {"champ0", 2},                        // 57
    {"champ1", 2},                        // 58
    {"champ2", 2},                        // 59
    {"champ3", 2},                        // 60
    {"champ4", 2},                        // 61
    {"champ5", 2},                        // 62
    {"champ6", 2},                        // 63
    {"champ7", 2},                        // 64
    {"champ8", 2},                        // 65
    {"champ9", 2},                        // 66
    {"code_etablissement", 0},            // 67
    {"connu_depuis", 10},                 // 68
    {"deleted", 0, Entier, 0},            // 69
    {"est_hospitalise", 0, Entier, 0},    // 70
    {"import_status", 0},                 // 71
    {"lock_by", 0},                       // 72
    {"lock_from", 3},                     // 73
    {"dernier_acces", 10},                // 74
    {"iup", 3},                           // 75
    {"libelle_profession", 2},            // 76
    {"libelle_profession_cj", 2},         // 77
    {"isp", 3},                           // 78
    {"champ10", 5},                       // 79
    {"champ11", 5},                       // 80
    {"champ12", 5},                       // 81
    {"champ13", 5},                       // 82
    {"champ14", 5},                       // 83
    {"code_statut", 0},                   // 84
    {"date_sortiep", 10},                 // 85
    {"code_acces", 3},                    // 86
    {"adresse_conjoint", 4},              // 87
    {"cp_conjoint", 3},                   // 88
    {"ville_conjoint", 2},                // 89
    {"sv_tp", 0},                         // 90
    {"sv_empreinte", 7},                  // 91
    {"sv_noamc", 2},                      // 92
    {"sv_adherent", 2},                   // 93
    {"sv_amc_dtdebut", 10},               // 94
    {"sv_amc_dtfin", 10},                 // 95
    {"sv_rang", 0},                       // 96
    {"sv_nom", 5},                        // 97
    {"sv_prenom", 5},                     // 98
    {"sv_qualite", 0},                    // 99
    {"dernier_medecin", 0},               // 100
};

const TColumnDef colTC_PATIENT_CORRESPONDANT[] = {
    {"code_patient_correspondant", 0}, // 0
    {"code_patient", 0},               // 1
    {"code_correspondant", 0},         // 2
};

// date_derniere_regle and date_conception are code 9, dates; the key and code_patient are
// integers.
const TColumnDef colSA_GROSSESSE[] = {
    {"code_sa", 0},             // 0
    {"code_patient", 0},        // 1
    {"date_derniere_regle", 9}, // 2
    {"date_conception", 9},     // 3
};

// The only table in this file whose key, column 0, has a default: AddField receives the integer 0
// for code_correspondant instead of Null. code_postal is code 5 here, while the other tables in
// this file give it code 3. Nine of its text columns default to the empty text.
const TColumnDef colCOR_CORRESPONDANT[] = {
    {"code_correspondant", 0, Entier, 0}, // 0
    {"nom", 2, Vide},                     // 1
    {"prenom", 2, Vide},                  // 2
    {"code_civilite", 0},                 // 3
    {"code_fonction", 0},                 // 4
    {"adresse", 4, Vide},                 // 5
    {"code_postal", 5, Vide},             // 6
    {"ville", 2, Vide},                   // 7
    {"telephone1", 2, Vide},              // 8
    {"type_tel1", 0, Entier, 1},          // 9
    {"telephone2", 2, Vide},              // 10
    {"type_tel2", 0, Entier, 2},          // 11
    {"telephone3", 2, Vide},              // 12
    {"type_tel3", 0, Entier, 3},          // 13
    {"telephone4", 2, Vide},              // 14
    {"type_tel4", 0, Entier, 5},          // 15
    {"e_mail", 4},                        // 16
    {"divers", 6},                        // 17
    {"code_groupe_gprim", 0},             // 18
    {"mode_envoi", 0},                    // 19
    {"param_envoi", 5},                   // 20
    {"type_envoi", 0},                    // 21
    {"ident_emeteur", 2},                 // 22
    {"ident_cabinet", 2},                 // 23
    {"ident_medecin", 2},                 // 24
    {"hprim_tel", 2},                     // 25
    {"hprim_clef", 2},                    // 26
};

// date_action is code 10, a date with time, where birth dates elsewhere in this file are code 9.
// journal is code 6, a long text.
const TColumnDef colWRK_JOURNAL[] = {
    {"code_journal", 0}, // 0
    {"type_element", 0}, // 1
    {"date_action", 10}, // 2
    {"signature", 2},    // 3
    {"descriptif", 5},   // 4
    {"journal", 6},      // 5
};

const TColumnDef colTHE_THESAURUS[] = {
    {"code_thesaurus", 0}, // 0
    {"libelle", 5},        // 1
    {"texte", 7},          // 2
    {"code_groupe", 0},    // 3
    {"code_medecin", 0},   // 4
};

// syntaxe here is an integer with no default, so it gets Null, unlike FTD_SOUS_EVENEMENT's
// syntaxe, which defaults to 2. find_text and replace_text are code 5 texts, and dernier_succes is
// code 10.
const TColumnDef colHPR_RECHERCHE[] = {
    {"code_recherche", 0},     // 0
    {"nom_labo", 2},           // 1
    {"type_ligne", 0},         // 2
    {"syntaxe", 0},            // 3
    {"find_text", 5},          // 4
    {"replace_text", 5},       // 5
    {"mode_decoupe", 0},       // 6
    {"debut_zone", 0},         // 7
    {"fin_zone", 0},           // 8
    {"code_questionnaire", 0}, // 9
    {"code_question", 0},      // 10
    {"dernier_succes", 10},    // 11
    {"ordre", 0},              // 12
};

// One of two two-column tables here: the integer key at position 0 and signature, a code 2 text
// cut to 50 characters.
const TColumnDef colWRK_SITE[] = {
    {"code_site", 0}, // 0
    {"signature", 2}, // 1
};

// valeur_num is code 0 and valeur_chaine code 5, whereas OPT_PARAM_MEDECIN's valeur_chaine is code
// 6.
const TColumnDef colWRK_IMPORT[] = {
    {"code_import", 0},   // 0
    {"code_site", 0},     // 1
    {"type_import", 0},   // 2
    {"sous_type", 0},     // 3
    {"reference_ext", 0}, // 4
    {"reference_loc", 0}, // 5
    {"valeur_num", 0},    // 6
    {"valeur_chaine", 5}, // 7
};

// mnemonique is code 2, so SetAsString keeps its first 50 characters: a 55-character value is
// stored as 50.
const TColumnDef colOPT_PARAM_MEDECIN[] = {
    {"code_param_medecin", 0}, // 0
    {"mnemonique", 2},         // 1
    {"code_medecin", 0},       // 2
    {"valeur_num", 0},         // 3
    {"valeur_chaine", 6},      // 4
};

const TColumnDef colANT_ANTECEDENT[] = {
    {"code_antecedent", 0}, // 0
    {"libelle", 5},         // 1
};

// Five Entier defaults: sauvegarder -1, nb_exemplaire 1, and etape_correspondant, id_imprimante
// and type_modele 0. date_usage is code 9 and has no default.
const TColumnDef colCOU_MODELE_COURRIER[] = {
    {"code_modele_courrier", 0},           // 0
    {"nom_fichier", 2},                    // 1
    {"libelle", 5},                        // 2
    {"code_medecin", 0},                   // 3
    {"code_groupe", 0},                    // 4
    {"sauvegarder", 0, Entier, -1},        // 5
    {"etape_correspondant", 0, Entier, 0}, // 6
    {"nb_exemplaire", 0, Entier, 1},       // 7
    {"id_imprimante", 0, Entier, 0},       // 8
    {"type_modele", 0, Entier, 0},         // 9
    {"date_usage", 9},                     // 10
};

} // namespace

// CTablesDef.cpp takes these addresses, so the objects need external linkage, which a
// namespace-scope const object gets only through an extern declaration in the included header.
// Each span takes its array's length, so defGLB_PATIENT covers 101 columns.
const TTableDef defGLB_GROUPE{"GLB_GROUPE", colGLB_GROUPE};
const TTableDef defGLB_MEDECIN{"GLB_MEDECIN", colGLB_MEDECIN};
const TTableDef defSIG_COLLATERAUX{"SIG_COLLATERAUX", colSIG_COLLATERAUX};
const TTableDef defGLB_PATIENT{"GLB_PATIENT", colGLB_PATIENT};
const TTableDef defTC_PATIENT_CORRESPONDANT{"TC_PATIENT_CORRESPONDANT", colTC_PATIENT_CORRESPONDANT};
const TTableDef defSA_GROSSESSE{"SA_GROSSESSE", colSA_GROSSESSE};
const TTableDef defCOR_CORRESPONDANT{"COR_CORRESPONDANT", colCOR_CORRESPONDANT};
const TTableDef defWRK_JOURNAL{"WRK_JOURNAL", colWRK_JOURNAL};
const TTableDef defTHE_THESAURUS{"THE_THESAURUS", colTHE_THESAURUS};
const TTableDef defHPR_RECHERCHE{"HPR_RECHERCHE", colHPR_RECHERCHE};
const TTableDef defWRK_SITE{"WRK_SITE", colWRK_SITE};
const TTableDef defWRK_IMPORT{"WRK_IMPORT", colWRK_IMPORT};
const TTableDef defOPT_PARAM_MEDECIN{"OPT_PARAM_MEDECIN", colOPT_PARAM_MEDECIN};
const TTableDef defANT_ANTECEDENT{"ANT_ANTECEDENT", colANT_ANTECEDENT};
// The order of these definitions in this file has no effect; AllTableDefinitions follows the list
// in CTablesDef.cpp.
const TTableDef defCOU_MODELE_COURRIER{"COU_MODELE_COURRIER", colCOU_MODELE_COURRIER};
