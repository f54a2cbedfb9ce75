/*
 * Defines the benchmark table's name, its column names and a row maker that derives every value of
 * row i from i alone, so each run builds the same rows.
 */
#include "TableFixture.h"

namespace bench {

const QString kSyncTable = QStringLiteral("FTD_EVENEMENT");

QStringList SyncColumns()
{
    return {
        QStringLiteral("code_evenement"), QStringLiteral("code_element"),   QStringLiteral("code_elt_attache"),
        QStringLiteral("format_date"),    QStringLiteral("taille_police"),  QStringLiteral("synthese_auto"),
        QStringLiteral("mode_interview"), QStringLiteral("nb_colonne"),     QStringLiteral("police_reduite"),
        QStringLiteral("limite_reduite"),
    };
}

QVariantList SyncRowValues(int i)
{
    // For example, i = 13 gives 13, 13, 6, "dd/mm/yyyy 13", 9.25, 1, 1, 2, 1.625, 3.
    return {i,
            i % 1000,
            i % 7,
            QStringLiteral("dd/mm/yyyy %1").arg(i % 97),
            8.5 + (i % 10) * 0.25,
            i % 2,
            i % 3,
            1 + i % 4,
            (i % 100) / 8.0,
            i % 5};
}

} // namespace bench
