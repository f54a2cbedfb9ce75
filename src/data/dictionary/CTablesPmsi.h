/*
 * Each class is TCTableDe bound to one of the definitions declared below, and brings nothing of
 * its own but the inherited constructor, so creating one from a TCConnexion* gives a table of
 * exactly those columns. All fourteen are entries of the registry in CTablesType.cpp.
 */
#pragma once
// Table definitions of the CCAM procedure coding tables and the CIM-10 codes (PMSI_CIM10).
// Each class is the row builder of its table, made from the column list in CTablesPmsi.cpp.

#include "CTablesDef.h"

// These declarations must come before the classes that use them as template arguments;
// CTablesPmsi.cpp includes this header, so its const definitions match them and keep external
// linkage.
extern const TTableDef defCCAM_ARBORESCENCE;
extern const TTableDef defCCAM_ACTES;
extern const TTableDef defCCAM_ACTIVITE_ACTE;
extern const TTableDef defCCAM_INCOMPATIBILITE;
extern const TTableDef defPMSI_CIM10;
extern const TTableDef defCCAM_MODIFICATEUR;
extern const TTableDef defCCAM_MODIFICATEUR_ACTE;
extern const TTableDef defCCAM_MODIFICATEUR_COEF;
extern const TTableDef defCCAM_PHASE_ACTE;
extern const TTableDef defCCAM_TYPE_NOTE;
extern const TTableDef defCCAM_NOTES;
extern const TTableDef defCCAM_NOTES_ARBORESCENCE;
extern const TTableDef defCCAM_PROCEDURES;
extern const TTableDef defCCAM_ASSOCIABILITE;

// Renaming a class changes nothing for the lookup by name, which goes through the definition; only
// its Entry in CTablesType.cpp must follow.
class TCTCcam_Arborescence : public TCTableDe<defCCAM_ARBORESCENCE> { public: using TCTableDe::TCTableDe; };
class TCTCcam_Actes : public TCTableDe<defCCAM_ACTES> { public: using TCTableDe::TCTableDe; };
class TCTCcam_Activite_Acte : public TCTableDe<defCCAM_ACTIVITE_ACTE> { public: using TCTableDe::TCTableDe; };
class TCTCcam_Incompatibilite : public TCTableDe<defCCAM_INCOMPATIBILITE> { public: using TCTableDe::TCTableDe; };
class TCTPmsi_Cim10 : public TCTableDe<defPMSI_CIM10> { public: using TCTableDe::TCTableDe; };
class TCTCcam_Modificateur : public TCTableDe<defCCAM_MODIFICATEUR> { public: using TCTableDe::TCTableDe; };
class TCTCcam_Modificateur_Acte : public TCTableDe<defCCAM_MODIFICATEUR_ACTE> { public: using TCTableDe::TCTableDe; };
class TCTCcam_Modificateur_Coef : public TCTableDe<defCCAM_MODIFICATEUR_COEF> { public: using TCTableDe::TCTableDe; };
class TCTCcam_Phase_Acte : public TCTableDe<defCCAM_PHASE_ACTE> { public: using TCTableDe::TCTableDe; };
class TCTCcam_Type_Note : public TCTableDe<defCCAM_TYPE_NOTE> { public: using TCTableDe::TCTableDe; };
class TCTCcam_Notes : public TCTableDe<defCCAM_NOTES> { public: using TCTableDe::TCTableDe; };
class TCTCcam_Notes_Arborescence : public TCTableDe<defCCAM_NOTES_ARBORESCENCE> { public: using TCTableDe::TCTableDe; };
class TCTCcam_Procedures : public TCTableDe<defCCAM_PROCEDURES> { public: using TCTableDe::TCTableDe; };
class TCTCcam_Associabilite : public TCTableDe<defCCAM_ASSOCIABILITE> { public: using TCTableDe::TCTableDe; };
