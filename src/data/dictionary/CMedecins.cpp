/*
 * Loads the GLB_MEDECIN rows into a list filled on demand: GetCount and MedecinByIndex call
 * Charger while Count is still -1, and Charger turns each row into a heap-owned TCMedecin through
 * Lire. The local helpers read a column by name, and Has lets Lire skip the columns older
 * databases lack.
 */
#include "CMedecins.h"

#include "CConnexion.h"
#include "Errors.h"
#include "StrMan.h"

TCMedecins* gMedecins = nullptr;

namespace {

QString Text(const TRecordSet& row, const char* column)
{
    return row.FieldByName(QLatin1String(column)).AsString();
}

int Integer(const TRecordSet& row, const char* column)
{
    return row.FieldByName(QLatin1String(column)).AsInteger();
}

bool Has(const TRecordSet& row, const char* column)
{
    return row.FieldIndex(QLatin1String(column)) >= 0;
}

} // namespace

void TCMedecin::Lire(const TRecordSet& row)
{
    CodeMedecin = Integer(row, "code_medecin");
    Nom = Text(row, "nom");
    Prenom = Text(row, "prenom");
    Titre = Text(row, "titre");
    TitreSuite = Text(row, "titre_suite");
    Initiales = Text(row, "initiales");
    CodeGroupe = Integer(row, "code_groupe");
    Adresse = Text(row, "adresse");
    CodePostal = Text(row, "code_postal");
    Ville = Text(row, "ville");
    Telephone1 = Text(row, "telephone1");
    TypeTel1 = Integer(row, "type_tel1");
    Telephone2 = Text(row, "telephone2");
    TypeTel2 = Integer(row, "type_tel2");
    Telephone3 = Text(row, "telephone3");
    TypeTel3 = Integer(row, "type_tel3");
    Telephone4 = Text(row, "telephone4");
    TypeTel4 = Integer(row, "type_tel4");
    EMail = Text(row, "e_mail");
    MotPasseMedecin = Text(row, "mot_passe_medecin");
    MotPasseSecretaire = Text(row, "mot_passe_secretaire");
    EstMedecin = Integer(row, "est_medecin");
    Connected = Text(row, "connected");
    // The only column normalised on reading: runs of blanks are collapsed.
    DernierResponsable = gStringManager->CollapseBlanks(Text(row, "dernier_responsable"));
    InfoPers1 = Text(row, "info_pers1");
    InfoPers2 = Text(row, "info_pers2");
    InfoPers3 = Text(row, "info_pers3");
    InfoPers4 = Text(row, "info_pers4");
    Inactif = Integer(row, "inactif");
    // FieldIndex below 0 means the result has no such column, so the field keeps its default,
    // empty text or 0.
    if (Has(row, "adeli"))
        Adeli = Text(row, "adeli");
    if (Has(row, "ref_interface"))
        RefInterface = Text(row, "ref_interface");
    if (Has(row, "cps_empreinte"))
        CpsEmpreinte = Text(row, "cps_empreinte");
    if (Has(row, "cps_numero"))
        CpsNumero = Integer(row, "cps_numero");
}

TCMedecins::TCMedecins(TCConnexion* connexion) : Connexion(connexion) {}

int TCMedecins::GetCount()
{
    if (Count < 0)
        Charger(QStringLiteral("nom, prenom"));
    return Count;
}

void TCMedecins::Charger(const QString& order)
{
    // Set before the query: if it throws, Count stays 0, so GetCount does not try loading again.
    Count = 0;
    std::unique_ptr<TRecordSet> rs;
    if (Connexion->OpenRecordSet(QStringLiteral("SELECT * FROM GLB_MEDECIN ORDER BY ") + order, rs)) {
        for (; !rs->Eof(); rs->Next()) {
            auto medecin = std::make_unique<TCMedecin>();
            medecin->Lire(*rs);
            Medecins.push_back(std::move(medecin));
        }
    }
    // Counted from the list, not from the rows read: Charger appends, so two loads of 5 users give
    // 10.
    Count = static_cast<int>(Medecins.size());
}

TCMedecin& TCMedecins::MedecinByIndex(int position)
{
    const QString message = QStringLiteral("Appel à MedecinByIndex avec un paramètre hors limite");
    const QString place = QStringLiteral("TCMedecins.MedecinByIndex");
    int count = 0;
    try {
        // A load that throws is reported as the same out-of-range error as a bad position.
        count = GetCount();
    } catch (...) {
        RaiseError(message, place);
    }
    // With 3 users loaded, positions 0 to 2 pass and 3 raises.
    if (position < 0 || position >= count)
        RaiseError(message, place);
    return *Medecins[static_cast<size_t>(position)];
}
