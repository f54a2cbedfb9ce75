#pragma once
// Whether the server can find the database's tables under the names that the program gives them.

#include <QString>
#include <QStringList>

class TCConnexion;

// On a MySQL server that tells table names apart by their case (lower_case_table_names=0, as
// every server on Linux runs by default): the known tables that the database holds only under
// another case, as the database holds them (a database brought from a Windows server keeps its
// tables in small letters). None on Firebird and on a server that finds names whatever their
// case. Raises EDatabaseError when the server cannot be asked.
QStringList TablesInAnotherCase(TCConnexion& cnx);

// Why such a database cannot be used on this server, and what to do about it.
QString TablesInAnotherCaseMessage(const QString& database, const QStringList& tables);
