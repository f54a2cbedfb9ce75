#pragma once
// The action journal: one row of WRK_JOURNAL for each patch applied to the database.

#include <QDateTime>
#include <QString>

class TCJournalItem {
public:
    // The row's key: 0 for a row not saved yet, the new key once it is.
    int code_journal = 0;
    // 1: an applied patch (the only kind of entry the program writes).
    int type_element = 0;
    QDateTime date_action;
    QString signature;  // kept to 50 characters by the column
    QString descriptif;
    QString journal;

    // Writes the entry: a new row when code_journal is 0 or less (the entry then takes its key),
    // otherwise an update of the row of that key. A failure is shown in the error window and
    // not raised. True when the row was written.
    bool Sauver(bool ownTransaction);
};
