/*
 * Turns the static table definitions into row builders and indexes them. DefineColumns copies a
 * definition's columns into a TCTable in array order and then builds its INSERT. One fixed list of
 * 49 definition addresses backs both the enumeration and the lookup by name.
 */
#include "CTablesDef.h"

#include "CTablesFormulaire.h"
#include "CTablesGlobale.h"
#include "CTablesPmsi.h"
#include "CTablesQuestion.h"
#include "CTablesRecette.h"

#include <array>

QVariant TColumnDef::DefaultValue() const
{
    switch (Defaut) {
    case TDefaut::Entier:
        return QVariant(Entier);
    case TDefaut::Vide:
        // A literal, not QString(): a null QString would be bound as NULL.
        return QVariant(QStringLiteral(""));
    case TDefaut::Null:
        break;
    }
    // Reached for Null; this invalid QVariant is what TCChamp::IsNull counts as Null.
    return QVariant();
}

void DefineColumns(TCTable& table, const TTableDef& definition)
{
    // Columns are appended, so on a table built from the definition alone the Champs positions
    // follow the array and its index comments.
    for (const TColumnDef& column : definition.Colonnes)
        table.AddField(QString::fromLatin1(column.Nom), column.TypeChamp, column.DefaultValue());
    // Built after the last column, so the INSERT covers every column.
    table.BuildDefaultInsertString();
}

namespace {

// The size must equal the list's length: a shorter list would leave null entries that
// FindTableDefinition dereferences.
const std::array<const TTableDef*, 49> allDefinitions = {
    &defGLB_GROUPE,
    &defGLB_MEDECIN,
    &defSIG_COLLATERAUX,
    &defGLB_PATIENT,
    &defTC_PATIENT_CORRESPONDANT,
    &defSA_GROSSESSE,
    &defCOR_CORRESPONDANT,
    &defWRK_JOURNAL,
    &defTHE_THESAURUS,
    &defHPR_RECHERCHE,
    &defWRK_SITE,
    &defWRK_IMPORT,
    &defOPT_PARAM_MEDECIN,
    &defANT_ANTECEDENT,
    &defCOU_MODELE_COURRIER,
    &defQUE_CLASSE_QUESTION,
    &defQUE_STYLE,
    &defQUE_QUESTION,
    &defQUE_MODALITE,
    &defQUE_QUESTIONNAIRE,
    &defQUE_RESUME,
    &defQUE_RESUME_GENERE,
    &defQUE_TC_QUESTIONNAIRE_QUESTION,
    &defQUE_INTERVIEW,
    &defQUE_REPONSE,
    &defQUE_REPONSE_OUVERTE,
    &defQUE_REPONSE_DATE,
    &defRCT_TYPE_RECETTE,
    &defFTD_FLECHE,
    &defFTD_ELEMENT,
    &defFTD_FORMULAIRE,
    &defFTD_GRAPHE,
    &defFTD_GRAPHE_EXT,
    &defFTD_EVENEMENT,
    &defFTD_SOUS_EVENEMENT,
    &defCCAM_ARBORESCENCE,
    &defCCAM_ACTES,
    &defCCAM_ACTIVITE_ACTE,
    &defCCAM_INCOMPATIBILITE,
    &defPMSI_CIM10,
    &defCCAM_MODIFICATEUR,
    &defCCAM_MODIFICATEUR_ACTE,
    &defCCAM_MODIFICATEUR_COEF,
    &defCCAM_PHASE_ACTE,
    &defCCAM_TYPE_NOTE,
    &defCCAM_NOTES,
    &defCCAM_NOTES_ARBORESCENCE,
    &defCCAM_PROCEDURES,
    &defCCAM_ASSOCIABILITE
};

} // namespace

std::span<const TTableDef* const> AllTableDefinitions()
{
    return allDefinitions;
}

const TTableDef* FindTableDefinition(const QString& name)
{
    for (const TTableDef* definition : allDefinitions) {
        // The match is case-sensitive, so "glb_patient" finds nothing; the first match in list
        // order wins.
        if (name == QLatin1String(definition->NomTable))
            return definition;
    }
    return nullptr;
}
