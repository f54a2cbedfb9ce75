/*
 * Refuses any table or column name that is empty, starts with a digit, or holds anything but ASCII
 * letters, digits, "_" and "$". The two Check functions throw an Exception that names the refused
 * name and appends the shared rule text.
 */
#include "SqlIdentifier.h"

#include "Errors.h"

namespace {

const char* const kRule = "Un nom de table ou de colonne ne peut contenir que des lettres sans accent, "
                          "des chiffres, \"_\" et \"$\", et ne peut pas commencer par un chiffre.";

} // namespace

bool IsValidIdentifier(const QString& name)
{
    // The leading-digit test comes first, so "2col" is refused while "col_2" passes the loop.
    if (name.isEmpty() || (name.at(0) >= QLatin1Char('0') && name.at(0) <= QLatin1Char('9')))
        return false;
    for (const QChar c : name) {
        // Compares raw UTF-16 code units, so "é" (0xE9) falls outside every range and is refused.
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                        || u == '_' || u == '$';
        if (!ok)
            return false;
    }
    return true;
}

void CheckTableName(const QString& table)
{
    if (!IsValidIdentifier(table))
        throw Exception(QStringLiteral("Nom de table refusé : \"%1\"\r\n").arg(table)
                        + QString::fromUtf8(kRule));
}

void CheckColumnName(const QString& table, const QString& column)
{
    if (!IsValidIdentifier(column))
        throw Exception(QStringLiteral("Nom de colonne refusé : \"%1\" dans la table %2\r\n")
                            .arg(column, table)
                        + QString::fromUtf8(kRule));
}
