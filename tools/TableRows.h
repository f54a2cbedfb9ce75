#pragma once
// Rows of any known table, made from its columns' types, for tests and benchmarks that need
// tables full of varied values: texts with accents, quotes, brackets, backquotes and line breaks,
// dates, date-times with and without a time of day, numbers with fractions. Written through the
// program's own connection (gConnexion, connected) and the table registry's definitions.

#include <QString>
#include <QVariant>

namespace demo {

// The value row `key` gets in column `column` of type code `typeCode`; `seed` changes every
// value but the key, so that the same keys filled with two seeds differ in every column.
// Never Null, and every value comes back unchanged through a transfer file.
QVariant RowValue(int typeCode, int column, int key, int seed);

// Inserts the rows of keys `first` to `first + count - 1` into `table`, with those keys, in one
// transaction. Raises on failure.
void FillRows(const QString& table, int first, int count, int seed);

} // namespace demo
