/*
 * Saves one journal entry into the work journal table. A code_journal of zero or less inserts a
 * new row and reads its key back; any other code updates that row's five data columns. With
 * ownTransaction the write gets its own transaction on the global connection, committed after the
 * write and rolled back on any error. An error never leaves the method: it is shown, and false is
 * returned.
 */
#include "CJournal.h"

#include "CConnexion.h"
#include "CTablesGlobale.h"
#include "Errors.h"
#include "Prompt.h"

#include <memory>

bool TCJournalItem::Sauver(bool ownTransaction)
{
    const QString place = QStringLiteral("TCJournalItem.Sauver");
    TCConnexion* cnx = gConnexion;
    int handle = 0;
    try {
        if (!cnx)
            throw Exception(QStringLiteral("La connexion avec le serveur n'est pas active !"));
        if (ownTransaction)
            handle = cnx->BeginTransaction(place);
        auto table = std::make_unique<TCTWrk_Journal>(cnx);
        const bool isNew = code_journal <= 0;
        if (isNew) {
            table->New();
        } else {
            table->ResetFields(true);
            table->FieldByName(QStringLiteral("code_journal")).SetAsInteger(code_journal);
        }
        table->FieldByName(QStringLiteral("type_element")).SetAsInteger(type_element);
        table->FieldByName(QStringLiteral("date_action")).Valeur = date_action;
        table->FieldByName(QStringLiteral("signature")).SetAsString(signature);
        table->FieldByName(QStringLiteral("descriptif")).SetAsString(descriptif);
        table->FieldByName(QStringLiteral("journal")).SetAsString(journal);
        bool written;
        if (isNew) {
            written = table->Insert(false);
            // The inserted row's first field is stored in code_journal, so a later call updates
            // this row instead of inserting again.
            if (written)
                code_journal = table->FieldByIndex(0).GetAsInteger();
        } else {
            written = table->Update(QStringLiteral("type_element, date_action, signature, descriptif, journal"),
                                    false);
        }
        if (ownTransaction)
            cnx->Commit(handle);
        return written;
    } catch (...) {
        const QString message = CurrentErrorMessage();
        if (ownTransaction && cnx)
            cnx->Rollback(handle);
        ShowError(nullptr,
                  QStringLiteral("Erreur lors de la sauvegarde d'un élément dans le journal.\r\nDétails : ")
                      + message,
                  place, false);
        return false;
    }
}
