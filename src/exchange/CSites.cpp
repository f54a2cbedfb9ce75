/*
 * Keeps the WRK_SITE register in memory and adds a row for any identifier it does not hold yet.
 * Enregistrer takes the connection's guard, reads the register again through Recharger (empty the
 * list, then Charger), and hands over to CreerSignature. CreerSignature looks the identifier up
 * with Find and, when it is absent, appends a new TCSite and stores it with Sauver. Lookups
 * compare keys made by Cle, so case of A to Z and anything past the 50th character are ignored.
 */
#include "CSites.h"

#include "CConnexion.h"
#include "CTablesGlobale.h"
#include "Errors.h"
#include "Prompt.h"

// Works on a copy and shifts only the code points A to Z by 32; for instance "Ab-É" gives "ab-É".
QString LowerAscii(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return out;
}

void TCSite::LoadFromDataSet(const TRecordSet& dataset)
{
    code_site = dataset.FieldByName(QStringLiteral("code_site")).AsInteger();
    signature = dataset.FieldByName(QStringLiteral("signature")).AsString();
}

void TCSite::Sauver(bool ownTransaction)
{
    TCConnexion& cnx = *gConnexion;
    const QString place = QStringLiteral("TCSite.Sauver");
    int transaction = 0;
    try {
        TCTWrk_Site table(&cnx);
        if (ownTransaction)
            transaction = cnx.BeginTransaction(place);
        // The new row gets the identifier alone; its key is read back from the first field only
        // when Insert answers true, otherwise code_site keeps the value it had.
        table.New();
        table.FieldByName(QStringLiteral("signature")).SetAsString(signature);
        if (table.Insert(false))
            code_site = table.FieldByIndex(0).GetAsInteger();
        if (ownTransaction)
            cnx.Commit(transaction);
    } catch (...) {
        ShowError(nullptr,
                  QStringLiteral("Erreur lors de la sauvegarde de la signature. \r\nIl est conseillé de quitter le "
                                 "programme et de ne pas poursuivre\r\nl'opération en cours.\r\nMessage : ")
                      + CurrentErrorMessage(),
                  place, false);
        if (ownTransaction)
            cnx.Rollback(transaction);
        code_site = 0;
    }
}

bool TCSites::Charger(bool)
{
    try {
        std::unique_ptr<TRecordSet> rs;
        // A read that does not open is taken as an empty register: true, nothing appended.
        if (!gConnexion->OpenRecordSet(QStringLiteral("SELECT * FROM WRK_SITE"), rs))
            return true;
        for (; !rs->Eof(); rs->Next()) {
            auto site = std::make_unique<TCSite>();
            site->LoadFromDataSet(*rs);
            Sites.push_back(std::move(site));
        }
        return true;
    } catch (...) {
        ShowError(nullptr,
                  QStringLiteral("Erreur lors du chargement de la table des signatures connues. \r\nMessage : ")
                      + CurrentErrorMessage(),
                  QStringLiteral("TCSites.Charger"), false);
        return false;
    }
}

bool TCSites::Recharger()
{
    // Every TCSite in the list is destroyed here, so a pointer obtained from an earlier Find or
    // CreerSignature must not be kept across this call.
    Sites.clear();
    return Charger(true);
}

namespace {

// The report of a registration that failed, with the error being handled.
void SignalerEchecMemorisation()
{
    ShowError(nullptr,
              QStringLiteral("Erreur lors de la mémorisation de la signature. \r\nIl est conseillé de quitter "
                             "le programme et de ne pas poursuivre\r\nl'opération en cours.\r\nMessage : ")
                  + CurrentErrorMessage(),
              QStringLiteral("TCSites.CreerSignature"), false);
}

// An identifier as WRK_SITE keeps it (50 characters), letters A to Z lower-cased: a longer one
// would otherwise never be found again once stored, and each import would register its site anew.
QString Cle(const QString& signature) { return LowerAscii(signature.left(50)); }

} // namespace

bool TCSites::Find(const QString& signature, TCSite*& site) const
{
    site = nullptr;
    const QString wanted = Cle(signature);
    // The loop goes on after a match, so when two listed identifiers share a key the later one in
    // the list is returned.
    for (const auto& s : Sites)
        if (Cle(s->signature) == wanted)
            site = s.get();
    return site != nullptr;
}

TCSite* TCSites::CreerSignature(const QString& signature, bool ownTransaction)
{
    TCSite* created = nullptr;
    try {
        if (Sites.empty())
            Charger(ownTransaction);
        TCSite* found = nullptr;
        if (Find(signature, found))
            return found;
        // The site is appended before Sauver, so after a failed insert it stays in the list with
        // code_site 0 and a later Find returns it.
        Sites.push_back(std::make_unique<TCSite>());
        created = Sites.back().get();
        created->signature = signature;
        created->Sauver(ownTransaction);
        return created;
    } catch (...) {
        SignalerEchecMemorisation();
        return created;
    }
}

TCSite* TCSites::Enregistrer(const QString& signature, bool& occupe)
{
    occupe = false;
    TGuardHold garde(*gConnexion);
    try {
        // Take answering false means another workstation holds the guard; an error thrown by Take
        // is reported instead and leaves occupe false.
        if (!garde.Take()) {
            occupe = true;
            return nullptr;
        }
    } catch (...) {
        SignalerEchecMemorisation();
        return nullptr;
    }
    // A register that cannot be read again would let the site be stored twice.
    if (!Recharger())
        return nullptr;
    return CreerSignature(signature, true);
}
