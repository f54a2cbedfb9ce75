/*
 * Reads and writes OPT_PARAM_MEDECIN rows through gConnexion. TCOptionItem loads or saves a single
 * row, optionally within its own transaction, and reports its failures itself instead of throwing.
 * TCGlobaleOption caches the global rows (code_medecin -1): Find has Charger fill the cache while
 * it is empty, then queries one mnemonic at a time, and FindOrCreate saves a new row when none
 * exists. Charger also sets GroupeDefaut from the GroupeReferant option or else from GLB_GROUPE,
 * and asks the program to end when neither gives one.
 */
#include "COptions.h"

#include "AppControl.h"
#include "CConnexion.h"
#include "CTablesGlobale.h"
#include "Errors.h"
#include "Prompt.h"

namespace {

const QString crlf = QStringLiteral("\r\n");

std::unique_ptr<TCGlobaleOption> globaleOption = std::make_unique<TCGlobaleOption>();

// A global option from the current row; in the cache a Null valeur_num reads as -1.
std::unique_ptr<TCOptionItem> GlobalOption(const TRecordSet& row, const QString& mnemonique)
{
    auto item = std::make_unique<TCOptionItem>();
    item->Mnemonique = mnemonique;
    item->CodeParamMedecin = row.FieldByName(QStringLiteral("code_param_medecin")).AsInteger();
    const TField valeurNum = row.FieldByName(QStringLiteral("valeur_num"));
    // Null becomes -1 only on this path; TCOptionItem::Charger reads valeur_num without a Null
    // check.
    item->ValeurNum = valeurNum.IsNull() ? -1 : valeurNum.AsInteger();
    item->ValeurChaine = row.FieldByName(QStringLiteral("valeur_chaine")).AsString();
    item->CodeMedecin = -1;
    return item;
}

} // namespace

// Defined after globaleOption in the same file, so that object already exists when this pointer is
// initialised.
TCGlobaleOption* gGlobaleOption = globaleOption.get();

void RecreateGlobaleOption()
{
    // The previous cache is destroyed here, so every TCOptionItem pointer handed out by Find or
    // FindOrCreate before the call dangles afterwards.
    globaleOption = std::make_unique<TCGlobaleOption>();
    gGlobaleOption = globaleOption.get();
}

bool TCOptionItem::Charger(int codeMedecin, const QString& mnemonique, bool ownTransaction, bool* failed)
{
    TCConnexion& cnx = *gConnexion;
    bool found = false;
    if (failed)
        *failed = false;
    int transaction = 0;
    // The arguments are taken whatever follows, found or not.
    Mnemonique = mnemonique;
    CodeMedecin = codeMedecin;
    try {
        if (ownTransaction)
            transaction = cnx.BeginTransaction(QStringLiteral("TCOptionItem.Charger"));
        std::unique_ptr<TRecordSet> rs;
        if (cnx.OpenRecordSet(QStringLiteral("SELECT * FROM OPT_PARAM_MEDECIN WHERE ( code_medecin = ")
                                  + QString::number(codeMedecin) + QStringLiteral(" ) AND ")
                                  + QStringLiteral("(mnemonique = ") + cnx.QuotedStr(mnemonique, true)
                                  + QStringLiteral(" )"),
                              rs)) {
            // found follows OpenRecordSet's result, and only the current row is read; any other
            // row with the same user and mnemonic is ignored.
            found = true;
            CodeParamMedecin = rs->FieldByName(QStringLiteral("code_param_medecin")).AsInteger();
            ValeurNum = rs->FieldByName(QStringLiteral("valeur_num")).AsInteger();
            ValeurChaine = rs->FieldByName(QStringLiteral("valeur_chaine")).AsString();
        }
        if (ownTransaction)
            cnx.Commit(transaction);
    } catch (...) {
        // found may already be true here, when a field read throws after the query succeeded: the
        // caller then gets true together with *failed set.
        if (failed)
            *failed = true;
        ShowError(nullptr,
                  QStringLiteral("Erreur au chargement de l'option : ") + mnemonique + crlf
                      + QStringLiteral("Err : ") + CurrentErrorMessage(),
                  QStringLiteral("TCOptionItem.Charger"), false);
        if (ownTransaction)
            cnx.Rollback(transaction);
    }
    return found;
}

bool TCOptionItem::Sauver(bool ownTransaction)
{
    TCConnexion& cnx = *gConnexion;
    TCTOpt_Param_Medecin table(&cnx);
    int transaction = 0;
    try {
        if (ownTransaction)
            transaction = cnx.BeginTransaction(QStringLiteral("TCOptionItem.Sauver"));
        // A key of 0 or less means never stored, as FindOrCreate sets for new options; a stored
        // key is rewritten by UPDATE.
        const bool isNew = CodeParamMedecin <= 0;
        if (isNew) {
            table.New();
        } else {
            // Every column is reset and marked for update, so the UPDATE below writes all non-key
            // columns from this item, not just the changed ones; its empty column list keeps that
            // selection.
            table.ResetFields(true);
            table.FieldByName(QStringLiteral("code_param_medecin")).SetAsInteger(CodeParamMedecin);
        }
        table.FieldByName(QStringLiteral("mnemonique")).SetAsString(Mnemonique);
        table.FieldByName(QStringLiteral("code_medecin")).SetAsInteger(CodeMedecin);
        table.FieldByName(QStringLiteral("valeur_num")).SetAsInteger(ValeurNum);
        table.FieldByName(QStringLiteral("valeur_chaine")).SetAsString(ValeurChaine);
        if (isNew) {
            table.Insert(false);
            // The key is read back after the insert: New fills it from the generator on Firebird,
            // Insert from the server on MySQL.
            CodeParamMedecin = table.FieldByName(QStringLiteral("code_param_medecin")).GetAsInteger();
        } else {
            table.Update(QString(), false);
        }
        if (ownTransaction)
            cnx.Commit(transaction);
        return true;
    } catch (...) {
        ShowError(nullptr,
                  QStringLiteral("Erreur à la sauvegarde le l'option ") + Mnemonique + crlf
                      + QStringLiteral("Err : ") + CurrentErrorMessage(),
                  QStringLiteral("TCOptionItem.Sauver"), false);
        if (ownTransaction)
            cnx.Rollback(transaction);
        return false;
    }
}

void TCGlobaleOption::Charger()
{
    TCConnexion& cnx = *gConnexion;
    QString last;
    const int transaction = cnx.BeginTransaction(QStringLiteral("TCGlobaleOption.Charger"));
    try {
        std::unique_ptr<TRecordSet> rs;
        if (cnx.OpenRecordSet(QStringLiteral("SELECT * FROM OPT_PARAM_MEDECIN WHERE code_medecin = -1 "
                                             "ORDER BY code_param_medecin"),
                              rs)) {
            for (; !rs->Eof(); rs->Next()) {
                // Kept outside the loop so the error message can name the last option handled.
                last = rs->FieldByName(QStringLiteral("mnemonique")).AsString();
                // Compared with case, unlike Find; with several such rows the one with the highest
                // code_param_medecin wins, given the ORDER BY.
                if (last == QLatin1String("GroupeReferant"))
                    GroupeDefaut = rs->FieldByName(QStringLiteral("valeur_num")).AsInteger();
                Options.push_back(GlobalOption(*rs, last));
            }
        }
        rs.reset();
        if (GroupeDefaut <= 0) {
            if (cnx.OpenRecordSet(QStringLiteral("SELECT min( code_groupe ) as valeur FROM GLB_GROUPE "
                                                 "WHERE est_medecin = -1"),
                                  rs))
                GroupeDefaut = rs->FieldByName(QStringLiteral("valeur")).AsInteger();
        }
        cnx.Commit(transaction);
        // Checked after the commit, so the message box does not hold the transaction open.
        if (GroupeDefaut <= 0) {
            AppMessageBox(nullptr,
                          QStringLiteral("Impossible de déterminer le groupe par défaut.\r\n"
                                         "Le lancement de Velmora est impossible."),
                          QStringLiteral("*APP*"), MB_APP_OK);
            RequestEnd();
        }
    } catch (...) {
        ShowError(nullptr,
                  QStringLiteral("Erreur au chargement des options globales.\r\nDernière traitée < ")
                      + last + QStringLiteral(">") + crlf + QStringLiteral("err : ")
                      + CurrentErrorMessage(),
                  QStringLiteral("TCGlobaleOption.Charger"), false);
        cnx.Rollback(transaction);
    }
}

bool TCGlobaleOption::Find(const QString& mnemonique, TCOptionItem*& item)
{
    item = nullptr;
    // When the database holds no global option, Options stays empty and each Find runs Charger
    // again.
    if (Options.empty())
        Charger();
    const QString lower = mnemonique.toLower();
    for (const auto& option : Options) {
        if (option->Mnemonique.toLower() == lower) {
            item = option.get();
            return true;
        }
    }

    // Cache miss: one query for this mnemonic alone; a mnemonic the database lacks is not cached,
    // so every search for it queries again.
    TCConnexion& cnx = *gConnexion;
    int transaction = 0;
    try {
        transaction = cnx.BeginTransaction(QStringLiteral("TCGlobaleOption.Find"));
        std::unique_ptr<TRecordSet> rs;
        if (cnx.OpenRecordSet(QStringLiteral("SELECT * FROM OPT_PARAM_MEDECIN WHERE (code_medecin=-1) "
                                             "AND (mnemonique=")
                                  + cnx.QuotedStr(mnemonique, true) + QStringLiteral(" )"),
                              rs)) {
            // Cached under the spelling asked for, which the case-insensitive search above matches
            // again next time.
            Options.push_back(GlobalOption(*rs, mnemonique));
            item = Options.back().get();
        }
        cnx.Commit(transaction);
    } catch (...) {
        cnx.Rollback(transaction);
        ShowError(nullptr,
                  QStringLiteral("Erreur lors de la vérification d'existence d'une option.\r\nDétails : ")
                      + CurrentErrorMessage(),
                  QStringLiteral("TCGlobaleOption.Find"), false);
        item = nullptr;
    }
    return item != nullptr;
}

TCOptionItem* TCGlobaleOption::FindOrCreate(const QString& mnemonique, const QString& valeurChaine,
                                            int valeurNum, bool ownTransaction)
{
    TCOptionItem* item = nullptr;
    if (Find(mnemonique, item))
        return item;
    auto option = std::make_unique<TCOptionItem>();
    // 0 makes Sauver insert, and the key read back replaces it.
    option->CodeParamMedecin = 0;
    option->Mnemonique = mnemonique;
    option->CodeMedecin = -1;
    option->ValeurNum = valeurNum;
    option->ValeurChaine = valeurChaine;
    // Kept in the cache even when the save failed: the run goes on with the value given.
    option->Sauver(ownTransaction);
    item = option.get();
    Options.push_back(std::move(option));
    // Owned by Options through unique_ptr, so the pointer survives later additions and lasts until
    // RecreateGlobaleOption.
    return item;
}
