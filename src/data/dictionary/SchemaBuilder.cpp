/*
 * Turns the dictionary's table definitions into CREATE statements for Firebird or MySQL and runs
 * them through a connection. TableCreationStatements only builds the text. CreateKnownTable picks
 * the dialect from the connection's server type and sends each statement through Run, which puts
 * the statement into any database error. CreateKnownTables does this for every definition in turn.
 */
#include "SchemaBuilder.h"

#include "CConnexion.h"
#include "Errors.h"

namespace {

QString SqlType(int typeCode, bool firebird)
{
    // An unlisted code raises an Exception naming it; this happens while the statements are being
    // built, so nothing is sent for that table.
    switch (typeCode) {
    case tcInteger0:
    case tcInteger1:
    case tcInteger12:
        return QStringLiteral("INTEGER");
    case tcText50:
        return QStringLiteral("VARCHAR(50)");
    case tcText3:
    case tcText4:
        return QStringLiteral("VARCHAR(255)");
    case tcText5:
        // A MySQL row holds at most about 8 KB besides its long texts: GLB_PATIENT's many texts
        // as VARCHAR(255) left no room for the columns that the upgrades add (nor even for a
        // column's removal). Its memos and free fields are TEXT, as in a records database.
        return firebird ? QStringLiteral("VARCHAR(255)") : QStringLiteral("TEXT");
    case tcLongText6:
    case tcLongText7:
    case tcLongText8:
        return firebird ? QStringLiteral("BLOB SUB_TYPE TEXT") : QStringLiteral("LONGTEXT");
    case tcDate:
        return QStringLiteral("DATE");
    case tcDateTime:
        return firebird ? QStringLiteral("TIMESTAMP") : QStringLiteral("DATETIME");
    case tcFloat:
        return QStringLiteral("DOUBLE PRECISION");
    default:
        throw Exception(QStringLiteral("Type de champ sans type SQL : %1").arg(typeCode));
    }
}

bool IsFirebird(const TCConnexion& cnx)
{
    // Server type 1 is Firebird and 3 is MySQL; any other type raises before any statement is
    // sent.
    if (cnx.TypeServeur == 1)
        return true;
    if (cnx.TypeServeur == 3)
        return false;
    throw Exception(QStringLiteral("Type de base de données non géré pour la création des tables"));
}

void Run(TCConnexion& cnx, const QString& sql)
{
    try {
        cnx.Execute(sql);
    } catch (const EDatabaseError& e) {
        // The statement comes first, then a CRLF and the server's message.
        throw EDatabaseError(sql + QStringLiteral("\r\n") + e.Message());
    }
}

} // namespace

QStringList TableCreationStatements(const TTableDef& definition, bool firebird)
{
    QStringList columns;
    // Only the definition's first column, whatever its type, becomes the key.
    bool key = true;
    for (const TColumnDef& column : definition.Colonnes) {
        QString text = QString::fromLatin1(column.Nom) + QLatin1Char(' ')
                       + SqlType(column.TypeChamp, firebird);
        if (key) {
            text += firebird ? QStringLiteral(" NOT NULL PRIMARY KEY")
                             : QStringLiteral(" NOT NULL AUTO_INCREMENT PRIMARY KEY");
            key = false;
        }
        columns.append(text);
    }
    // For example, columns ID (tcInteger0) and NOM (tcText50) of a table T on MySQL give "CREATE
    // TABLE T ( ID INTEGER NOT NULL AUTO_INCREMENT PRIMARY KEY, NOM VARCHAR(50) ) ENGINE=InnoDB".
    QString create = QStringLiteral("CREATE TABLE ") + definition.Name() + QStringLiteral(" ( ")
                     + columns.join(QStringLiteral(", ")) + QStringLiteral(" )");
    if (!firebird)
        create += QStringLiteral(" ENGINE=InnoDB");
    QStringList statements{create};
    // The generator is a second statement, run after the table's.
    if (firebird)
        statements.append(QStringLiteral("CREATE GENERATOR G") + definition.Name());
    return statements;
}

void CreateKnownTable(TCConnexion& cnx, const TTableDef& definition)
{
    const bool firebird = IsFirebird(cnx);
    for (const QString& sql : TableCreationStatements(definition, firebird))
        Run(cnx, sql);
}

void CreateKnownTables(TCConnexion& cnx)
{
    // The first failure stops the loop: the definitions after it are not tried.
    for (const TTableDef* definition : AllTableDefinitions())
        CreateKnownTable(cnx, *definition);
}
