/*
 * Finds the known tables that a MySQL server which tells table-name case apart holds only under
 * another case than their definitions' names, and words the message that refuses such a database.
 * The message names at most five of these tables and counts the rest.
 */
#include "TableCase.h"

#include "CConnexion.h"
#include "CTablesDef.h"

#include <algorithm>

namespace {
constexpr int kMySQL = 3;
// Tables named in the message, the others counted.
constexpr int kNamed = 5;
} // namespace

QStringList TablesInAnotherCase(TCConnexion& cnx)
{
    QStringList found;
    // On any other server, or on a MySQL server that finds names whatever their case, the answer
    // is empty and the table names are never asked for.
    if (cnx.TypeServeur != kMySQL || !cnx.TellsTableCaseApart())
        return found;
    QStringList names;
    cnx.GetTableNames(names);
    for (const TTableDef* definition : AllTableDefinitions()) {
        const QString stored = FindStoredTableName(names, definition->Name());
        // An empty answer, or one equal to the definition's name, is passed over.
        if (!stored.isEmpty() && stored != definition->Name())
            found.append(stored);
    }
    return found;
}

QString TablesInAnotherCaseMessage(const QString& database, const QStringList& tables)
{
    // For example, with 8 tables the first five are joined by commas, then " et 3 autres" follows.
    QStringList named = tables.mid(0, kNamed);
    QString list = named.join(QStringLiteral(", "));
    if (tables.size() > kNamed)
        list += QStringLiteral(" et ") + QString::number(tables.size() - kNamed) + QStringLiteral(" autres");
    // The "en minuscules" wording needs every listed name to be all lower case; an empty list also
    // counts, since all_of over nothing is true.
    const bool lower = std::all_of(tables.begin(), tables.end(), [](const QString& t) { return t == t.toLower(); });
    return QStringLiteral("La base de données ") + database
           + QStringLiteral(" ne peut pas être utilisée sur ce serveur MySQL : ses tables y sont enregistrées ")
           + (lower ? QStringLiteral("en minuscules") : QStringLiteral("dans une autre casse que leur nom"))
           + QStringLiteral(" (") + list
           + QStringLiteral("), alors que le serveur distingue les majuscules des minuscules dans les noms de "
                            "tables (lower_case_table_names=0) : il ne les trouve pas sous leur nom en majuscules.\r\n\r\n"
                            "Une base venue d'un serveur Windows garde ses tables en minuscules. Pour l'utiliser, "
                            "le serveur doit fonctionner avec lower_case_table_names=1, réglé avant que la base y "
                            "soit chargée (ce réglage se donne à la création du répertoire de données du serveur), "
                            "puis la base y être chargée de nouveau.\r\n\r\n"
                            "La connexion est abandonnée ; rien n'a été modifié dans la base.");
}
