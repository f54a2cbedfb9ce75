#pragma once
// Creates the tables that the data dictionary knows, from their definitions, on an empty
// Firebird or MySQL database: for tests and for building a demonstration database. The program
// itself never creates these tables; the records application's database already holds them.
//
// Every table gets its columns in the definition's order with an SQL type fitting the type code,
// and a primary key on column 0. On Firebird each table also gets its key generator, "G" and
// the table name; on MySQL the key column is AUTO_INCREMENT (a row inserted with an explicit key
// keeps it). Failures raise EDatabaseError naming the statement and giving the server's message.

#include "CTablesDef.h"

#include <QStringList>

class TCConnexion;

// The statements that create one table (and its generator on Firebird).
QStringList TableCreationStatements(const TTableDef& definition, bool firebird);

// Creates one known table through `cnx` (connected).
void CreateKnownTable(TCConnexion& cnx, const TTableDef& definition);

// Creates all 49 known tables through `cnx`, WRK_JOURNAL, WRK_SITE, WRK_IMPORT and
// OPT_PARAM_MEDECIN included.
void CreateKnownTables(TCConnexion& cnx);
