#pragma once
// Table and column names that come from a file (the TABLE element of patch and transfer files)
// end up inside SQL text; they are checked before that, so a file cannot smuggle SQL in.

#include <QString>

// Letters a-z / A-Z, digits, "_" and "$"; not empty; not starting with a digit.
bool IsValidIdentifier(const QString& name);

// Raise an Exception whose French text names the refused table, or column and table.
void CheckTableName(const QString& table);
void CheckColumnName(const QString& table, const QString& column);
