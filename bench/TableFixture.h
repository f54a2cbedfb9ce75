#pragma once
// The table of the export and synchronisation benchmarks: FTD_EVENEMENT, 10 columns (integers,
// a short text, floating point numbers), its rows the same for every run.

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace bench {

extern const QString kSyncTable;
// Its columns, the key first.
QStringList SyncColumns();
// The values of row i, in column order. The numbers are exact in binary, so that the file's
// decimal texts give back the very values the rows hold: an update of equal values is then a
// no-op for every path (MariaDB skips it), whichever runs first.
QVariantList SyncRowValues(int i);

} // namespace bench
