/*
 * Fills a table named at run time with generated rows whose values follow only from the row key,
 * the column and a seed, so the same arguments give the same values. RowValue picks a value by the
 * column's type code; FillRows walks the keys from first, sets every column from RowValue and
 * inserts each row, all within one unit of work.
 */
#include "TableRows.h"

#include "CConnexion.h"
#include "CTables.h"
#include "CTablesType.h"
#include "Errors.h"

#include <QDateTime>

namespace demo {

QVariant RowValue(int typeCode, int column, int key, int seed)
{
    const QString k = QString::number(key);
    const QString s = QString::number(seed);
    switch (typeCode) {
    case tcInteger0:
    case tcInteger1:
    case tcInteger12:
        // Column 0 holds the key itself, and the others mix key, column and seed, e.g. key 2,
        // column 1, seed 0 gives (62 + 7) % 1000 - 100 = -31.
        return column == 0 ? key : (key * 31 + column * 7 + seed) % 1000 - 100;
    case tcText50:
        return QStringLiteral("Libellé %1 d'été n°%2 [&<>]").arg(s, k);
    case tcText3:
    case tcText4:
    case tcText5:
        return QStringLiteral("« Texte » %1 `a` [b] ; colonne %2, version %3").arg(k, QString::number(column), s);
    case tcDate:
        return QDate(2001, 1, 1).addDays(key * 3 + seed);
    case tcDateTime:
        // Every third row at midnight, which the file writes without its time.
        return QDateTime(QDate(2010, 5, 1).addDays(key + seed),
                         key % 3 == 0 ? QTime(0, 0) : QTime((key + seed) % 24, key % 60, seed % 60));
    case tcFloat:
        // Exact in binary, so that the file's decimal text gives the very value back.
        return (key % 2 ? -1 : 1) * (key * 0.25 + seed);
    default:
        return QStringLiteral("Ligne 1 de %1 é €\r\nLigne 2 : x]]>y `z` [c]\r\nversion %2").arg(k, s);
    }
}

void FillRows(const QString& table, int first, int count, int seed)
{
    std::unique_ptr<TCTable> t = TableTypeByName(gConnexion, table);
    if (!t)
        throw Exception(QStringLiteral("Table inconnue : ") + table);
    // AutoKey is switched off before any row, since every column, column 0 included, is filled
    // from RowValue.
    t->AutoKey = false;
    // All rows of one call share one unit of work: any exception calls RollbackWork and is
    // rethrown, and a count of 0 commits nothing.
    gConnexion->StartWork();
    try {
        for (int key = first; key < first + count; ++key) {
            t->New();
            for (int c = 0; c < t->FieldCount(); ++c) {
                TCChamp& field = t->FieldByIndex(c);
                field.Valeur = RowValue(field.TypeChamp, c, key, seed);
            }
            if (!t->Insert(true))
                throw Exception(QStringLiteral("Aucune ligne créée dans ") + table);
        }
        gConnexion->CommitWork();
    } catch (...) {
        gConnexion->RollbackWork();
        throw;
    }
}

} // namespace demo
