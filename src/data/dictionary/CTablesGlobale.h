/*
 * Declares the definition objects of fifteen tables and binds one TCTableDe class to each. The
 * classes add nothing but the inherited constructors, which is what lets CTablesType.cpp create
 * any of them from a TCConnexion* alone.
 */
#pragma once
// Table definitions of the general tables of the records application and of the work tables in
// which this system keeps its own records (WRK_JOURNAL, WRK_SITE, WRK_IMPORT).
// Each class is the row builder of its table, made from the column list in CTablesGlobale.cpp.

#include "CTablesDef.h"

// The definitions must be declared here, before the classes below name them as template arguments;
// CTablesGlobale.cpp includes this header, so its const definitions take these extern declarations
// and keep external linkage.
extern const TTableDef defGLB_GROUPE;
extern const TTableDef defGLB_MEDECIN;
extern const TTableDef defSIG_COLLATERAUX;
extern const TTableDef defGLB_PATIENT;
extern const TTableDef defTC_PATIENT_CORRESPONDANT;
extern const TTableDef defSA_GROSSESSE;
extern const TTableDef defCOR_CORRESPONDANT;
extern const TTableDef defWRK_JOURNAL;
extern const TTableDef defTHE_THESAURUS;
extern const TTableDef defHPR_RECHERCHE;
extern const TTableDef defWRK_SITE;
extern const TTableDef defWRK_IMPORT;
extern const TTableDef defOPT_PARAM_MEDECIN;
extern const TTableDef defANT_ANTECEDENT;
extern const TTableDef defCOU_MODELE_COURRIER;

// Every class here except TCTWrk_Journal, TCTWrk_Site, TCTWrk_Import and TCTOpt_Param_Medecin has
// an Entry in the registry of CTablesType.cpp; a table added here can be found by name only once
// it is also entered there.
class TCTGlb_Groupe : public TCTableDe<defGLB_GROUPE> { public: using TCTableDe::TCTableDe; };
class TCTGlb_Medecin : public TCTableDe<defGLB_MEDECIN> { public: using TCTableDe::TCTableDe; };
class TCTSig_Collateraux : public TCTableDe<defSIG_COLLATERAUX> { public: using TCTableDe::TCTableDe; };
class TCTGlb_Patient : public TCTableDe<defGLB_PATIENT> { public: using TCTableDe::TCTableDe; };
class TCTtc_Patient_Correspondant : public TCTableDe<defTC_PATIENT_CORRESPONDANT> { public: using TCTableDe::TCTableDe; };
class TCTSa_Grossesse : public TCTableDe<defSA_GROSSESSE> { public: using TCTableDe::TCTableDe; };
class TCTCor_Correspondant : public TCTableDe<defCOR_CORRESPONDANT> { public: using TCTableDe::TCTableDe; };
class TCTWrk_Journal : public TCTableDe<defWRK_JOURNAL> { public: using TCTableDe::TCTableDe; };
class TCTThe_Thesaurus : public TCTableDe<defTHE_THESAURUS> { public: using TCTableDe::TCTableDe; };
class TCTHpr_Recherche : public TCTableDe<defHPR_RECHERCHE> { public: using TCTableDe::TCTableDe; };
class TCTWrk_Site : public TCTableDe<defWRK_SITE> { public: using TCTableDe::TCTableDe; };
class TCTWrk_Import : public TCTableDe<defWRK_IMPORT> { public: using TCTableDe::TCTableDe; };
class TCTOpt_Param_Medecin : public TCTableDe<defOPT_PARAM_MEDECIN> { public: using TCTableDe::TCTableDe; };
class TCTAnt_Antecedent : public TCTableDe<defANT_ANTECEDENT> { public: using TCTableDe::TCTableDe; };
class TCTCou_Modele_Courrier : public TCTableDe<defCOU_MODELE_COURRIER> { public: using TCTableDe::TCTableDe; };
