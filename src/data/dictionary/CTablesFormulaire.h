#pragma once
// Table definitions of the form tables (FTD_*).
// Each class is the row builder of its table, made from the column list in CTablesFormulaire.cpp.

#include "CTablesDef.h"

extern const TTableDef defFTD_FLECHE;
extern const TTableDef defFTD_ELEMENT;
extern const TTableDef defFTD_FORMULAIRE;
extern const TTableDef defFTD_GRAPHE;
extern const TTableDef defFTD_GRAPHE_EXT;
extern const TTableDef defFTD_EVENEMENT;
extern const TTableDef defFTD_SOUS_EVENEMENT;

class TCTFtd_Fleche : public TCTableDe<defFTD_FLECHE> { public: using TCTableDe::TCTableDe; };
class TCTFtd_Element : public TCTableDe<defFTD_ELEMENT> { public: using TCTableDe::TCTableDe; };
class TCTFtd_Formulaire : public TCTableDe<defFTD_FORMULAIRE> { public: using TCTableDe::TCTableDe; };
class TCTFtd_Graphe : public TCTableDe<defFTD_GRAPHE> { public: using TCTableDe::TCTableDe; };
class TCTFtd_Graphe_Ext : public TCTableDe<defFTD_GRAPHE_EXT> { public: using TCTableDe::TCTableDe; };
class TCTFtd_Evenement : public TCTableDe<defFTD_EVENEMENT> { public: using TCTableDe::TCTableDe; };
class TCTFtd_Sous_Evenement : public TCTableDe<defFTD_SOUS_EVENEMENT> { public: using TCTableDe::TCTableDe; };
