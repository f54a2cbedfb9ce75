/*
 * Maps a table name to a newly created table object. A static array pairs each known definition
 * with a function that constructs its class. KnownTableByName upper-cases the name and scans the
 * array for a matching definition name, and TableTypeByName adds the error report when no name
 * matches.
 */
#include "CTablesType.h"

#include "CTablesFormulaire.h"
#include "CTablesGlobale.h"
#include "CTablesPmsi.h"
#include "CTablesQuestion.h"
#include "CTablesRecette.h"
#include "Prompt.h"

#include <array>

namespace {

struct RegistryEntry {
    const TTableDef* definition;
    // A plain function pointer is enough here, because the lambdas that Entry makes capture
    // nothing and so convert to one.
    std::unique_ptr<TCTable> (*create)(TCConnexion*);
};

template <class Definition>
RegistryEntry Entry()
{
    // make_unique needs the class's constructor from TCConnexion*, which it inherits from
    // TCTableDe.
    return {&Definition::Table(), [](TCConnexion* connexion) -> std::unique_ptr<TCTable> {
                return std::make_unique<Definition>(connexion);
            }};
}

// Upper-cases the letters a to z only: accented letters, blanks and everything else stay.
QString UpperAsciiLetters(const QString& name)
{
    QString upper = name;
    for (QChar& c : upper) {
        // Example: "ccam_Actes" becomes "CCAM_ACTES", while "pmsi_cim10 " keeps its trailing blank
        // and so matches no entry.
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - ('a' - 'A'));
    }
    return upper;
}

} // namespace

// The registry is built once, on the first call. Its size, 45, must equal the number of entries: a
// larger size would leave entries with a null definition for the loop to read.
std::unique_ptr<TCTable> KnownTableByName(TCConnexion* connexion, const QString& name)
{
    // In the order of testing.
    static const std::array<RegistryEntry, 45> registry = {
        Entry<TCTAnt_Antecedent>(),
        Entry<TCTCcam_Arborescence>(),
        Entry<TCTCcam_Actes>(),
        Entry<TCTCcam_Activite_Acte>(),
        Entry<TCTCcam_Incompatibilite>(),
        Entry<TCTCcam_Modificateur>(),
        Entry<TCTCcam_Modificateur_Acte>(),
        Entry<TCTCcam_Modificateur_Coef>(),
        Entry<TCTCcam_Notes>(),
        Entry<TCTCcam_Notes_Arborescence>(),
        Entry<TCTCcam_Phase_Acte>(),
        Entry<TCTCcam_Type_Note>(),
        Entry<TCTCcam_Procedures>(),
        Entry<TCTCcam_Associabilite>(),
        Entry<TCTCou_Modele_Courrier>(),
        Entry<TCTFtd_Fleche>(),
        Entry<TCTFtd_Formulaire>(),
        Entry<TCTFtd_Element>(),
        Entry<TCTFtd_Graphe>(),
        Entry<TCTFtd_Graphe_Ext>(),
        Entry<TCTFtd_Evenement>(),
        Entry<TCTFtd_Sous_Evenement>(),
        Entry<TCTPmsi_Cim10>(),
        Entry<TCTQue_Classe_Question>(),
        Entry<TCTQue_Style>(),
        Entry<TCTQue_Question>(),
        Entry<TCTQue_Modalite>(),
        Entry<TCTQue_Questionnaire>(),
        Entry<TCTQue_Resume>(),
        Entry<TCTQue_Resume_Genere>(),
        Entry<TCTQue_TC_Questionnaire_Question>(),
        Entry<TCTQue_Interview>(),
        Entry<TCTQue_Reponse>(),
        Entry<TCTQue_Reponse_Ouverte>(),
        Entry<TCTQue_Reponse_Date>(),
        Entry<TCTGlb_Groupe>(),
        Entry<TCTGlb_Medecin>(),
        Entry<TCTGlb_Patient>(),
        Entry<TCTHpr_Recherche>(),
        Entry<TCTSig_Collateraux>(),
        Entry<TCTSa_Grossesse>(),
        Entry<TCTtc_Patient_Correspondant>(),
        Entry<TCTThe_Thesaurus>(),
        Entry<TCTCor_Correspondant>(),
        Entry<TCTRtc_Type_Recette>(),
    };
    const QString upper = UpperAsciiLetters(name);
    for (const RegistryEntry& entry : registry) {
        // The comparison is case-sensitive, and the first match wins.
        if (upper == QLatin1String(entry.definition->NomTable))
            return entry.create(connexion);
    }
    return nullptr;
}

std::unique_ptr<TCTable> TableTypeByName(TCConnexion* connexion, const QString& name)
{
    // A known name returns here without a message; the error text carries the name as given, not
    // upper-cased.
    if (std::unique_ptr<TCTable> table = KnownTableByName(connexion, name))
        return table;
    ShowError(nullptr, QStringLiteral("Erreur Interne : Type de Table non géré pour ") + name,
              QStringLiteral("CTablesType:TableTypeByName"), true);
    return nullptr;
}
