/*
 * Writes deterministic CSV rows for the import benchmarks and turns the same files into each
 * server's own bulk load. kCsvColumns fixes one column order for every path: the header that
 * WriteCsv writes, the position of each field FirebirdCsvScript reads, and the column list of
 * LoadDataSql; CsvLine's field order must match it. A row's content depends only on its index, so
 * files written for the same range are identical and a range can be split over several files.
 */
#include "CsvFixture.h"

#include "BenchSupport.h"

#include <QDate>
#include <QFile>
#include <QStringEncoder>
#include <QStringList>

namespace bench {

// The order matters: field c of each split line is read as kCsvColumns[c], and the kind decides
// how it is quoted or converted.
const Column kCsvColumns[] = {
    {"cle_acte", Kind::Text},      {"libelle_court", Kind::Text},      {"type_acte", Kind::Text},
    {"sexe", Kind::Text},          {"date_creation", Kind::Date},      {"date_fin", Kind::Date},
    {"assurance1", Kind::Text},    {"arborescence1", Kind::Integer},   {"arborescence2", Kind::Integer},
    {"place_arborescence", Kind::Text}, {"code_structure", Kind::Text}, {"libelle_long", Kind::Text},
};
// Must equal the number of entries above; every loop uses this count.
const int kCsvColumnCount = 12;

QString CsvColumnList()
{
    QStringList names;
    for (int i = 0; i < kCsvColumnCount; ++i) {
        const Column& c = kCsvColumns[i];
        names.append(QString::fromLatin1(c.name));
    }
    return names.join(QStringLiteral(", "));
}

namespace {

// One CSV line of row i (Windows-1252 once encoded).
QString CsvLine(int i)
{
    // Dates cycle every 4000 rows from 2005-01-01, so row 4001 gets 2005-01-02 again.
    const QDate created = QDate(2005, 1, 1).addDays(i % 4000);
    // A letter cycling A to Z, then i padded to six digits: i = 27 gives "B000027".
    const QString code = QStringLiteral("%1%2").arg(QChar('A' + i % 26)).arg(i, 6, 10, QLatin1Char('0'));
    QStringList v;
    v << code                                                                    // cle_acte
      << QStringLiteral("Acte n° %1 sur l'artère fémorale, voie d'abord ouverte").arg(i) // libelle_court
      << QString::number(i % 3) << QString::number(i % 2)                         // type_acte, sexe
      << created.toString(QStringLiteral("dd/MM/yyyy"))                           // date_creation
      << QString()                                                                // date_fin
      << QString::number(i % 10)                                                  // assurance1
      << QString::number(i % 1900) << QString::number(i % 350)                    // arborescence1, 2
      << QStringLiteral("%1.%2.%3").arg(i % 19).arg(i % 7).arg(i % 11)            // place_arborescence
      << QString()                                                                // code_structure
      << QStringLiteral("Libellé long de l'acte %1 : réparation, exérèse et reconstruction, "
                        "avec ou sans prélèvement d'autogreffe, par abord direct.").arg(i); // libelle_long
    // Fields are joined with ';' and no quoting; none of the generated texts contains a semicolon,
    // so no field splits in two.
    return v.join(QLatin1Char(';'));
}

} // namespace

void WriteCsv(const QString& path, int from, int to)
{
    // The header comes from the SQL column list with spaces removed and commas turned into
    // semicolons: "cle_acte, libelle_court" becomes "cle_acte;libelle_court".
    QString text = CsvColumnList().remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char(';'))
                   + QLatin1Char('\n');
    for (int i = from; i < to; ++i)
        text += CsvLine(i) + QLatin1Char('\n');
    QFile f(path);
    // The whole file is built in memory and encoded in one call, so accented letters are written
    // as single Windows-1252 bytes.
    if (!f.open(QIODevice::WriteOnly) || f.write(QStringEncoder("windows-1252").encode(text)) < 0)
        Fail(QStringLiteral("cannot write ") + path);
}

// The Firebird bulk script of one file: INSERT statements with literal values.
QByteArray FirebirdCsvScript(const QString& path, const QString& table)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read ") + path);
    QByteArray script;
    // Skips the header line.
    f.readLine();
    const QByteArray head = "INSERT INTO " + table.toLatin1() + " (code_acte, " + CsvColumnList().toLatin1()
                            + ") VALUES (GEN_ID(G" + table.toLatin1() + ", 1)";
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        // split keeps empty fields, so an empty date_fin or code_structure stays at its own
        // position.
        const QList<QByteArray> values = line.split(';');
        script += head;
        for (int c = 0; c < kCsvColumnCount; ++c) {
            const QByteArray& v = values.at(c);
            script += ", ";
            if (kCsvColumns[c].kind == Kind::Integer) {
                // Integers are copied as they appear in the file; an empty field becomes NULL.
                script += v.isEmpty() ? QByteArray("NULL") : v;
            } else if (kCsvColumns[c].kind == Kind::Date) {
                // dd/MM/yyyy is rewritten as an ISO literal: "17/03/2005" gives mid(6,4) "2005",
                // mid(3,2) "03", left(2) "17", so '2005-03-17'.
                script += v.isEmpty() ? QByteArray("NULL") : "'" + v.mid(6, 4) + "-" + v.mid(3, 2) + "-" + v.left(2) + "'";
            } else {
                // Texts are quoted with doubled apostrophes and keep their Windows-1252 bytes; an
                // empty text becomes '' rather than NULL, unlike dates and integers.
                script += "'" + QByteArray(v).replace("'", "''") + "'";
            }
        }
        script += ");\n";
    }
    return script;
}

QString LoadDataSql(const QString& path, const QString& table)
{
    QString columns;
    QString sets;
    for (int i = 0; i < kCsvColumnCount; ++i) {
        const Column& c = kCsvColumns[i];
        const QString name = QString::fromLatin1(c.name);
        if (!columns.isEmpty())
            columns += QLatin1Char(',');
        // Dates and integers are read into user variables so an empty field becomes NULL through
        // SET; text columns load directly, so an empty text stays ''.
        if (c.kind == Kind::Date) {
            columns += QLatin1Char('@') + name;
            sets += (sets.isEmpty() ? QString() : QStringLiteral(", "))
                    + QStringLiteral("%1 = IF(@%1 = '', NULL, STR_TO_DATE(@%1, '%d/%m/%Y'))").arg(name);
        } else if (c.kind == Kind::Integer) {
            columns += QLatin1Char('@') + name;
            sets += (sets.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("%1 = NULLIF(@%1, '')").arg(name);
        } else {
            columns += name;
        }
    }
    // IGNORE 1 LINES skips the header, and CHARACTER SET latin1 tells the server how to read the
    // file's bytes; columns lists names like "cle_acte,...,@date_creation,@date_fin,...".
    return QStringLiteral("LOAD DATA LOCAL INFILE '%1' INTO TABLE %2 CHARACTER SET latin1 "
                          "FIELDS TERMINATED BY ';' LINES TERMINATED BY '\\n' IGNORE 1 LINES "
                          "(%3) SET %4")
        .arg(path, table, columns, sets);
}

} // namespace bench
