// Rows written through the row builder (TCTable.New, values, TCTable.Insert) against a bare
// prepared INSERT loop on the same connection (TCConnexion.ExecPrepared, the same client library),
// which obtains each key the same way (GEN_ID on Firebird, the insert id on MariaDB/MySQL). Both
// write the same 10-column rows, one value in five Null, in two commit regimes: a commit per row (the system's default) and one transaction
// around all rows. The two paths run in alternating tenths (halves below 20,000 rows) so that
// neither profits from warming up or from a quiet moment of the machine. Prints rows per second
// and the ratio of the row builder's time to the bare loop's.
//
// On Firebird a commit costs the engine more when no older transaction is open (about 28 against
// 16 microseconds of processor time per one-row insert here). A third line runs both paths with
// one idle old transaction held open by a second connection of the benchmark, to show the row
// builder's own cost apart from the engine's.
//
// Usage: bench_tctable [rows] [firebird] [mysql]      (default: 50000 rows, both servers)
// Firebird: an embedded database file copied from ZUVO_TEST_FB_TEMPLATE when it is set, else
// created with isql-fb (asynchronous writes either way). MariaDB: a new database on the server that
// ZUVO_TEST_MYSQL_HOST / ZUVO_TEST_MYSQL_PORT / ZUVO_TEST_MYSQL_USER / ZUVO_TEST_MYSQL_PASSWORD
// name (the test variables), dropped at the end.
#include "BenchSupport.h"
#include "CConnexion.h"
#include "CTables.h"
#include "Errors.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

using namespace bench;

void CreateTable(const Server& s, const QString& table)
{
    const QString key = s.firebird ? QStringLiteral("INTEGER NOT NULL PRIMARY KEY")
                                   : QStringLiteral("INTEGER NOT NULL AUTO_INCREMENT PRIMARY KEY");
    gConnexion->Execute(QStringLiteral("CREATE TABLE %1 (code_b %2, code_ref INTEGER, nom VARCHAR(50), "
                                       "prenom VARCHAR(60), ville VARCHAR(40), jour DATE, moment %3, "
                                       "taux DOUBLE PRECISION, niveau INTEGER, etat INTEGER)")
                            .arg(table, key, s.firebird ? QStringLiteral("TIMESTAMP") : QStringLiteral("DATETIME")));
    if (s.firebird)
        gConnexion->Execute(QStringLiteral("CREATE GENERATOR G") + table);
}

// The values of row i, column by column after the key; ville is Null one row in five.
struct RowValues {
    int codeRef;
    QString nom;
    QString prenom;
    QVariant ville;
    QDate jour;
    QDateTime moment;
    double taux;
    int niveau;
    int etat;
};

RowValues Values(int i)
{
    static const QDate base(2020, 1, 1);
    RowValues v;
    v.codeRef = i;
    v.nom = QStringLiteral("Nom %1").arg(i);
    v.prenom = QStringLiteral("Prénom é œ € ’ %1").arg(i);
    v.ville = i % 5 == 0 ? QVariant() : QVariant(QStringLiteral("Ville %1").arg(i % 100));
    v.jour = base.addDays(i % 3000);
    v.moment = QDateTime(base.addDays(i % 1000), QTime(i % 24, i % 60, i % 60));
    v.taux = i * 0.25;
    v.niveau = i % 7;
    v.etat = i % 2;
    return v;
}

// The row builder: one TCTable for the whole run, as the system's imports use it.
void RowBuilderRows(TCTable& t, int from, int to)
{
    for (int i = from; i < to; ++i) {
        const RowValues v = Values(i);
        t.New();
        t.FieldByIndex(1).SetAsInteger(v.codeRef);
        t.FieldByIndex(2).SetAsString(v.nom);
        t.FieldByIndex(3).SetAsString(v.prenom);
        t.FieldByIndex(4).Valeur = v.ville;
        t.FieldByIndex(5).Valeur = v.jour;
        t.FieldByIndex(6).Valeur = v.moment;
        t.FieldByIndex(7).SetAsFloat(v.taux);
        t.FieldByIndex(8).SetAsInteger(v.niveau);
        t.FieldByIndex(9).SetAsInteger(v.etat);
        if (!t.Insert(true))
            Fail(QStringLiteral("row builder: row %1 not inserted").arg(i));
        if (t.FieldByIndex(0).GetAsInteger() <= 0)
            Fail(QStringLiteral("row builder: no key for row %1").arg(i));
    }
}

// The bare loop: statements prepared once, values bound by position, through the same client
// library (new keys obtained the same way).
void BareRows(bool firebird, const QString& table, int from, int to)
{
    const QString generator = QStringLiteral("G") + table;
    const QString insert = QStringLiteral("INSERT INTO %1 (code_b, code_ref, nom, prenom, ville, jour, moment, taux, "
                                          "niveau, etat) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                               .arg(table);
    std::vector<QVariant> values(10);
    for (int i = from; i < to; ++i) {
        const RowValues v = Values(i);
        QVariant key;
        if (firebird)
            key = gConnexion->GenerateurGet(generator, 1);
        values[0] = key;
        values[1] = v.codeRef;
        values[2] = v.nom;
        values[3] = v.prenom;
        values[4] = v.ville;
        values[5] = v.jour;
        values[6] = v.moment;
        values[7] = v.taux;
        values[8] = v.niveau;
        values[9] = v.etat;
        if (gConnexion->ExecPrepared(insert, values) != 1)
            Fail(QStringLiteral("bare loop, row %1 not inserted").arg(i));
        const int newKey = firebird ? key.toInt() : gConnexion->InsertedKey();
        if (newKey <= 0)
            Fail(QStringLiteral("bare loop: no key for row %1").arg(i));
    }
}

enum class Regime { CommitPerRow, CommitPerRowOldTransaction, OneTransaction };

void Measure(const Server& s, int rows, Regime regime)
{
    const bool oneTransaction = regime == Regime::OneTransaction;
    const QString suffix = oneTransaction                                  ? QStringLiteral("_TX")
                           : regime == Regime::CommitPerRowOldTransaction ? QStringLiteral("_OLD")
                                                                          : QStringLiteral("_AUTO");
    const QString rowTable = QStringLiteral("T_ROW") + suffix;
    const QString bareTable = QStringLiteral("T_BARE") + suffix;
    CreateTable(s, rowTable);
    CreateTable(s, bareTable);

    TCTable t(rowTable);
    t.AddField(QStringLiteral("code_b"), tcInteger0, 0);
    t.AddField(QStringLiteral("code_ref"), tcInteger1, 0);
    t.AddField(QStringLiteral("nom"), tcText50, QString());
    t.AddField(QStringLiteral("prenom"), tcText5, QString());
    t.AddField(QStringLiteral("ville"), tcText5, QString());
    t.AddField(QStringLiteral("jour"), tcDate, QVariant());
    t.AddField(QStringLiteral("moment"), tcDateTime, QVariant());
    t.AddField(QStringLiteral("taux"), tcFloat, 0.0);
    t.AddField(QStringLiteral("niveau"), tcInteger1, 0);
    t.AddField(QStringLiteral("etat"), tcInteger1, 0);
    t.BuildDefaultInsertString();

    // An idle transaction that started before both paths and stays open until they are done.
    std::unique_ptr<TCConnexion> old;
    if (regime == Regime::CommitPerRowOldTransaction) {
        old = OtherConnection(s);
        old->StartWork();
        old->Execute(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
    }

    qint64 bareNs = 0;
    qint64 rowNs = 0;
    QElapsedTimer timer;
    const int parts = rows >= 20000 ? 10 : 2;
    for (int part = 0; part < parts; ++part) {
        const int from = static_cast<int>(static_cast<qint64>(rows) * part / parts);
        const int to = static_cast<int>(static_cast<qint64>(rows) * (part + 1) / parts);

        timer.start();
        if (oneTransaction)
            gConnexion->StartWork();
        BareRows(s.firebird, bareTable, from, to);
        if (oneTransaction)
            gConnexion->CommitWork();
        bareNs += timer.nsecsElapsed();

        timer.start();
        if (oneTransaction)
            gConnexion->StartWork();
        RowBuilderRows(t, from, to);
        if (oneTransaction)
            gConnexion->CommitWork();
        rowNs += timer.nsecsElapsed();
    }
    old.reset();
    if (Count(rowTable) != rows || Count(bareTable) != rows)
        Fail(QStringLiteral("row counts differ from %1").arg(rows));

    const double bareRate = rows / (bareNs / 1e9);
    const double rowRate = rows / (rowNs / 1e9);
    std::printf("%-9s %-38s %8d rows   bare loop %7.0f rows/s   TCTable %7.0f rows/s   ratio %.2f\n",
                s.firebird ? "Firebird" : "MariaDB",
                oneTransaction                                  ? "one transaction"
                : regime == Regime::CommitPerRowOldTransaction ? "commit per row, old transaction open"
                                                               : "commit per row",
                rows, bareRate, rowRate,
                static_cast<double>(rowNs) / static_cast<double>(bareNs));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rows = 50000;
    bool firebird = false;
    bool mysql = false;
    for (const QString& arg : app.arguments().mid(1)) {
        bool isNumber = false;
        const int n = arg.toInt(&isNumber);
        if (isNumber && n > 1)
            rows = n;
        else if (arg.compare(QLatin1String("firebird"), Qt::CaseInsensitive) == 0)
            firebird = true;
        else if (arg.compare(QLatin1String("mysql"), Qt::CaseInsensitive) == 0)
            mysql = true;
        else {
            std::fprintf(stderr, "usage: bench_tctable [rows] [firebird] [mysql]\n");
            return 2;
        }
    }
    if (!firebird && !mysql)
        firebird = mysql = true;

    int status = 0;
    QTemporaryDir dir;
    for (const bool fb : {true, false}) {
        if ((fb && !firebird) || (!fb && !mysql))
            continue;
        Server s;
        try {
            s = fb ? FirebirdServer(dir) : MySqlServer(QStringLiteral("zuvo_bench_"));
            Connect(s);
            Measure(s, rows, Regime::CommitPerRow);
            if (s.firebird)
                Measure(s, rows, Regime::CommitPerRowOldTransaction);
            Measure(s, rows, Regime::OneTransaction);
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
            status = 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            status = 1;
        }
        DestroyGlobalConnexion();
        if (!fb && !s.database.isEmpty()) {
            try {
                MySqlAdmin(s, QStringLiteral("DROP DATABASE IF EXISTS ") + s.database);
            } catch (const std::exception&) {
            }
        }
    }
    return status;
}
