/*
 * Declares the twelve QUE_ definitions and binds a TCTableDe class to each; every class takes its
 * constructors from TCTableDe, so that Entry in CTablesType.cpp can create it from a TCConnexion*,
 * and all twelve are entries of that registry.
 */
#pragma once
// Table definitions of the questionnaire tables (QUE_*).
// Each class is the row builder of its table, made from the column list in CTablesQuestion.cpp.

#include "CTablesDef.h"

// These come before the classes that name them as template arguments, and they give the const
// definitions in CTablesQuestion.cpp the external linkage those classes rely on.
extern const TTableDef defQUE_CLASSE_QUESTION;
extern const TTableDef defQUE_STYLE;
extern const TTableDef defQUE_QUESTION;
extern const TTableDef defQUE_MODALITE;
extern const TTableDef defQUE_QUESTIONNAIRE;
extern const TTableDef defQUE_RESUME;
extern const TTableDef defQUE_RESUME_GENERE;
extern const TTableDef defQUE_TC_QUESTIONNAIRE_QUESTION;
extern const TTableDef defQUE_INTERVIEW;
extern const TTableDef defQUE_REPONSE;
extern const TTableDef defQUE_REPONSE_OUVERTE;
extern const TTableDef defQUE_REPONSE_DATE;

class TCTQue_Classe_Question : public TCTableDe<defQUE_CLASSE_QUESTION> { public: using TCTableDe::TCTableDe; };
class TCTQue_Style : public TCTableDe<defQUE_STYLE> { public: using TCTableDe::TCTableDe; };
class TCTQue_Question : public TCTableDe<defQUE_QUESTION> { public: using TCTableDe::TCTableDe; };
class TCTQue_Modalite : public TCTableDe<defQUE_MODALITE> { public: using TCTableDe::TCTableDe; };
class TCTQue_Questionnaire : public TCTableDe<defQUE_QUESTIONNAIRE> { public: using TCTableDe::TCTableDe; };
class TCTQue_Resume : public TCTableDe<defQUE_RESUME> { public: using TCTableDe::TCTableDe; };
class TCTQue_Resume_Genere : public TCTableDe<defQUE_RESUME_GENERE> { public: using TCTableDe::TCTableDe; };
// Unlike the other classes here, this one keeps the upper-case TC of its table name; only the
// definition's name matters to the lookup.
class TCTQue_TC_Questionnaire_Question : public TCTableDe<defQUE_TC_QUESTIONNAIRE_QUESTION> { public: using TCTableDe::TCTableDe; };
class TCTQue_Interview : public TCTableDe<defQUE_INTERVIEW> { public: using TCTableDe::TCTableDe; };
class TCTQue_Reponse : public TCTableDe<defQUE_REPONSE> { public: using TCTableDe::TCTableDe; };
class TCTQue_Reponse_Ouverte : public TCTableDe<defQUE_REPONSE_OUVERTE> { public: using TCTableDe::TCTableDe; };
class TCTQue_Reponse_Date : public TCTableDe<defQUE_REPONSE_DATE> { public: using TCTableDe::TCTableDe; };
