#pragma once
// The CSV files of the import benchmarks: rows of CCAM_ACTES (codes, short and long labels with
// accents, a date, an empty end date, integers), and the servers' own bulk paths over the same
// files.

#include <QByteArray>
#include <QString>

namespace bench {

// The columns the files name, with the kind a bare loop binds.
enum class Kind { Text, Integer, Date };
struct Column {
    const char* name;
    Kind kind;
};
extern const Column kCsvColumns[];
extern const int kCsvColumnCount;

// "cle_acte, libelle_court, ...": the columns, for SQL.
QString CsvColumnList();
// Writes the file of rows from to to-1 (Windows-1252), its first line naming the columns.
void WriteCsv(const QString& path, int from, int to);
// The Firebird bulk script of one file: INSERT statements with literal values, keys from the
// table's generator.
QByteArray FirebirdCsvScript(const QString& path, const QString& table);
// The LOAD DATA LOCAL INFILE statement that loads one file into `table` as the import does.
QString LoadDataSql(const QString& path, const QString& table);

} // namespace bench
