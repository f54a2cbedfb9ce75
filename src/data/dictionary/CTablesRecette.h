#pragma once
// Table definitions of the receipt types (RCT_TYPE_RECETTE).
// Each class is the row builder of its table, made from the column list in CTablesRecette.cpp.

#include "CTablesDef.h"

extern const TTableDef defRCT_TYPE_RECETTE;

class TCTRtc_Type_Recette : public TCTableDe<defRCT_TYPE_RECETTE> { public: using TCTableDe::TCTableDe; };
