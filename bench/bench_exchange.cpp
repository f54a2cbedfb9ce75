// The exchange paths on the servers' own client libraries, each timed beside the server's own
// tool on the same rows in the same run, with the statements the path sends per 1,000 rows; every
// figure in one table at the end.
//
// For each server kind, N rows (100,000 by default):
//  - export of a 10-column table (FTD_EVENEMENT) to an FMV file (TABLE element and file), beside
//    mysqldump --xml of the same table (MariaDB);
//  - synchronisation of that file into the emptied table (every row an insert) and into the full
//    table (every row an update), the file loaded beforehand, beside the mysql client restoring a
//    mysqldump of the same rows (MariaDB) or an isql-fb script of the same INSERTs in one
//    transaction (Firebird);
//  - CSV import of CCAM_ACTES files of 10,000 rows (as the IMPORT statement runs it), beside LOAD
//    DATA LOCAL INFILE of the same files through the mariadb client, or an isql-fb script of the
//    same INSERTs in one transaction;
//  - the row builder (TCTable.New and Insert, one transaction) beside a bare loop of the same
//    prepared statement on the same connection.
// Every figure is the best of R runs (3 by default). Statements: on MariaDB the server's own
// count (its session's Questions); on Firebird, whose embedded engine runs in the process, the
// statements the program executes.
//
// MariaDB runs on a server of the benchmark's own with the server's default settings (a commit
// is on disk when it returns), over TCP to 127.0.0.1; --shared-mysql uses the server that
// ZUVO_TEST_MYSQL_HOST / _PORT / _USER / _PASSWORD name instead. Firebird: a new embedded
// database with the default forced writes.
//
// Usage: bench_exchange [--rows N] [--repeat R] [--servers firebird,mysql] [--shared-mysql]
//                       [--only export|sync|csv|builder]   (one part alone, to look at it with a profiler)

#include "BenchSupport.h"
#include "CConnexion.h"
#include "CTables.h"
#include "CTablesDef.h"
#include "CTablesPmsi.h"
#include "CTablesType.h"
#include "CXmlTools.h"
#include "CsvFixture.h"
#include "CsvImport.h"
#include "Errors.h"
#include "Prompt.h"
#include "SchemaBuilder.h"
#include "TableFixture.h"
#include "Trace.h"
#include "WinTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>

namespace {

using namespace bench;

constexpr int kCsvRowsPerFile = 10000;
constexpr int kRowBuilderRows = 20000;

void Exec(TCConnexion& cnx, const QString& sql)
{
    try {
        cnx.Execute(sql);
    } catch (...) {
        Fail(sql + QStringLiteral(": ") + CurrentErrorMessage());
    }
}

// The statements sent so far: the server's count on MariaDB (less the statement that reads it),
// the program's own on Firebird.
class Statements {
public:
    explicit Statements(bool firebird) : m_firebird(firebird) {}
    quint64 Now() const
    {
        if (m_firebird)
            return gConnexion->StatementCount();
        quint64 n = 0;
        gConnexion->StreamRows(QStringLiteral("SHOW SESSION STATUS LIKE 'Questions'"), nullptr, [&](const TDbRow& row) {
            qint64 v = 0;
            if (row.ToInteger(1, v))
                n = static_cast<quint64>(v);
        });
        return n;
    }
    // Statements per 1,000 rows of `run`.
    double Per1000(int rows, const std::function<void()>& run) const
    {
        const quint64 before = Now();
        run();
        const quint64 after = Now();
        const double sent = static_cast<double>(after - before) - (m_firebird ? 0.0 : 1.0);
        return sent * 1000.0 / rows;
    }

private:
    bool m_firebird;
};

struct Line {
    Line(QString server, QString path, QString reference = QString(), double theirs = -1, double target = -1)
        : server(std::move(server)), path(std::move(path)), reference(std::move(reference)), theirs(theirs), target(target)
    {
    }
    QString server;
    QString path;
    QString reference;
    double theirs = -1;
    double target = -1; // the ratio not to exceed; -1: none
    double ours = -1;
    double statements = -1;
};

void PrintTable(const std::vector<Line>& lines)
{
    std::printf("\n%-9s %-34s %11s  %-32s %11s %7s %7s %5s %16s\n", "server", "path", "ours", "reference", "theirs",
                "ratio", "target", "met", "statements/1000");
    for (const Line& l : lines) {
        const double ratio = l.theirs > 0 && l.ours >= 0 ? l.ours / l.theirs : -1;
        const QString r = ratio < 0 ? QStringLiteral("-") : QString::number(ratio, 'f', 2) + QLatin1Char('x');
        const QString t = l.target < 0 ? QStringLiteral("-") : QStringLiteral("<=") + QString::number(l.target) + QLatin1Char('x');
        const QString met = l.target < 0 || ratio < 0 ? QStringLiteral("") : (ratio <= l.target ? QStringLiteral("yes") : QStringLiteral("NO"));
        const QString st = l.statements < 0 ? QStringLiteral("-") : QString::number(l.statements, 'f', 1);
        std::printf("%-9s %-34s %11s  %-32s %11s %7s %7s %5s %16s\n", qPrintable(l.server), qPrintable(l.path),
                    qPrintable(Ms(l.ours)), qPrintable(l.reference), qPrintable(Ms(l.theirs)), qPrintable(r),
                    qPrintable(t), qPrintable(met), qPrintable(st));
    }
    std::fflush(stdout);
}

// Fills the table with the fixture's rows, in one work (not timed).
void FillSyncTable(int rows)
{
    const QStringList columns = SyncColumns();
    const QString sql = QStringLiteral("INSERT INTO ") + kSyncTable + QStringLiteral(" (") + columns.join(QStringLiteral(", "))
                        + QStringLiteral(") VALUES (") + QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", "))
                        + QLatin1Char(')');
    std::vector<std::vector<QVariant>> batch;
    gConnexion->StartWork();
    for (int i = 1; i <= rows; ++i) {
        const QVariantList v = SyncRowValues(i);
        batch.emplace_back(v.begin(), v.end());
        if (batch.size() == 1000 || i == rows) {
            gConnexion->ExecBulk(sql, batch);
            batch.clear();
        }
    }
    gConnexion->CommitWork();
}

// The isql-fb script of the fixture's rows as INSERT statements in one transaction, into the
// table of the database it connects to.
void WriteFirebirdSyncScript(const QString& script, const QString& database, int rows)
{
    QFile out(script);
    if (!out.open(QIODevice::WriteOnly))
        Fail(QStringLiteral("cannot write ") + script);
    QTextStream ts(&out);
    ts << "CONNECT '" << database << "' USER 'SYSDBA' PASSWORD 'masterkey';\nSET TRANSACTION;\n";
    const QString head = QStringLiteral("INSERT INTO ") + kSyncTable + QStringLiteral(" (")
                         + SyncColumns().join(QStringLiteral(", ")) + QStringLiteral(") VALUES (");
    for (int i = 1; i <= rows; ++i) {
        QStringList texts;
        for (const QVariant& x : SyncRowValues(i))
            texts << (x.typeId() == QMetaType::QString ? QLatin1Char('\'') + x.toString() + QLatin1Char('\'') : x.toString());
        ts << head << texts.join(QStringLiteral(", ")) << ");\n";
    }
    ts << "COMMIT;\nQUIT;\n";
}

// The synchronisation of a loaded document's table, as the complete import runs it.
void Synchronise(const TCXmlTools& xml)
{
    TXmlNode table;
    if (!TCXmlTools::FindChild(xml.Root(), QStringLiteral("TABLE"), table))
        Fail(QStringLiteral("no TABLE element"));
    TListTrace trace;
    if (!TCXmlTools::SynchroniserTable(table, &trace, true))
        Fail(QStringLiteral("synchronisation failed"));
}

class ServerRun {
public:
    ServerRun(const Server& s, int rows, int repeat, const QString& work, std::vector<Line>& lines, const QString& only)
        : m_s(s), m_rows(rows), m_repeat(repeat), m_work(work), m_only(only), m_lines(lines), m_statements(s.firebird),
          m_name(s.firebird ? QStringLiteral("Firebird") : QStringLiteral("MariaDB"))
    {
    }

    void All()
    {
        Connect(m_s);
        for (const TTableDef* def : {FindTableDefinition(kSyncTable), &defCCAM_ACTES}) {
            try {
                CreateKnownTable(*gConnexion, *def);
            } catch (...) {
                Fail(CurrentErrorMessage());
            }
        }
        const auto wanted = [&](const char* part) { return m_only.isEmpty() || m_only == QLatin1String(part); };
        if (wanted("sync") || wanted("export")) {
            FillSyncTable(m_rows);
            ExportAndSynchronise(!wanted("export") || m_only.isEmpty());
        }
        if (wanted("csv"))
            CsvImport();
        if (wanted("builder"))
            RowBuilder();
        DestroyGlobalConnexion();
    }

private:
    double Best(const std::function<double()>& run) const { return bench::Best(m_repeat, run); }

    // Our path and the reference in turn, each taking the lead by turns, so that a change of load
    // on the machine falls on both alike: the best time of each.
    void Paired(Line& line, const std::function<double()>& ours, const std::function<double()>& theirs) const
    {
        line.ours = line.theirs = 1e30;
        for (int r = 0; r < m_repeat; ++r) {
            if (r % 2 == 0) {
                line.ours = std::min(line.ours, ours());
                line.theirs = std::min(line.theirs, theirs());
            } else {
                line.theirs = std::min(line.theirs, theirs());
                line.ours = std::min(line.ours, ours());
            }
        }
    }

    // Firebird collects the old versions of changed rows when a later statement reads them: a
    // full read before each timed run keeps that work out of it.
    void Settle(const QString& table) const { Count(table); }

    void ExportAndSynchronise(bool synchronise)
    {
        const QString file = QDir(m_work).filePath(m_name + QStringLiteral("_table.fmv"));
        Line exportLine(m_name, QStringLiteral("export to an FMV file"));
        const auto exportRun = [&] {
            return Seconds([&] {
                TCXmlTools xml;
                xml.WriteHeader(QStringLiteral("racine"), QStringLiteral("VAVUVEZ"), QStringLiteral("benchmark"),
                                QStringLiteral("SYNC"), QStringLiteral("BENCH"), QStringLiteral("1"));
                if (!xml.ExportTable(kSyncTable, true))
                    Fail(QStringLiteral("export failed"));
                xml.SaveToFile(file);
            });
        };
        if (m_s.firebird) {
            exportLine.ours = Best(exportRun);
        } else {
            exportLine.reference = QStringLiteral("mysqldump --xml");
            exportLine.target = 1.0;
            Paired(exportLine, exportRun, [&] {
                return Seconds([&] {
                    Tool(QStringLiteral("mysqldump"), MySqlClientArgs(m_s) << QStringLiteral("--xml") << m_s.database
                                                                          << kSyncTable,
                         QString(), QDir(m_work).filePath(QStringLiteral("dump.xml")));
                });
            });
        }
        exportLine.statements = m_statements.Per1000(m_rows, [&] {
            TCXmlTools xml;
            xml.ExportTable(kSyncTable, true);
        });
        m_lines.push_back(exportLine);
        // Its parts: the rows read alone (each value's text taken, nothing else), the TABLE
        // element built (rows read included), the file written.
        const QString select = QStringLiteral("SELECT * FROM ") + kSyncTable + QStringLiteral(" ORDER BY ")
                               + SyncColumns().first();
        Line reading(m_name, QStringLiteral("  (of which reading the rows)"));
        reading.ours = Best([&] {
            QString text;
            return Seconds([&] {
                gConnexion->StreamRows(select, nullptr, [&](const TDbRow& row) {
                    for (int i = 0; i < row.Count(); ++i) {
                        text.clear();
                        row.AppendText(i, text);
                    }
                });
            });
        });
        Line element(m_name, QStringLiteral("  (of which the TABLE element)"));
        element.ours = Best([&] {
            TCXmlTools xml;
            return Seconds([&] { xml.ExportTable(kSyncTable, true); });
        });
        Line writing(m_name, QStringLiteral("  (of which writing the file)"));
        {
            TCXmlTools xml;
            xml.ExportTable(kSyncTable, true);
            writing.ours = Best([&] { return Seconds([&] { xml.SaveToFile(file); }); });
        }
        m_lines.push_back(reading);
        m_lines.push_back(element);
        m_lines.push_back(writing);
        if (!synchronise)
            return;

        TCXmlTools loaded;
        Line load(m_name, QStringLiteral("  (loading that file)"));
        load.ours = Best([&] {
            TCXmlTools xml;
            return Seconds([&] { xml.LoadFromFile(file); });
        });
        loaded.LoadFromFile(file);

        // The server's tool on the same rows, into a second database.
        QString reference;
        std::function<double()> tool;
        QString toolDatabase;
        if (m_s.firebird) {
            reference = QStringLiteral("isql-fb INSERT script, one tx");
            const QString database = QDir(m_work).filePath(QStringLiteral("sync_tool.fdb"));
            const QString script = QDir(m_work).filePath(QStringLiteral("sync_tool.sql"));
            WriteFirebirdSyncScript(script, database, m_rows);
            tool = [this, database, script] {
                QFile::remove(database);
                FirebirdForcedWrites(database);
                CreateToolTable(database, *FindTableDefinition(kSyncTable));
                return Seconds([&] { Tool(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-i"), script}); });
            };
        } else {
            reference = QStringLiteral("mysql restore of mysqldump");
            const QString dump = QDir(m_work).filePath(QStringLiteral("dump.sql"));
            Tool(QStringLiteral("mysqldump"), MySqlClientArgs(m_s) << m_s.database << kSyncTable, QString(), dump);
            toolDatabase = m_s.database + QStringLiteral("_tool");
            MySqlAdmin(m_s, QStringLiteral("CREATE DATABASE %1 CHARACTER SET latin1").arg(toolDatabase));
            tool = [this, dump, toolDatabase] {
                return Seconds([&] { Tool(QStringLiteral("mysql"), MySqlClientArgs(m_s) << toolDatabase, dump); });
            };
        }

        Line empty(m_name, QStringLiteral("synchronisation into empty table"), reference, -1, m_s.firebird ? 0.5 : 2.0);
        Line full(m_name, QStringLiteral("synchronisation into full table"), reference, -1, m_s.firebird ? -1.0 : 3.0);
        Paired(empty, [&] {
            Exec(*gConnexion, QStringLiteral("DELETE FROM ") + kSyncTable);
            Settle(kSyncTable);
            return Seconds([&] { Synchronise(loaded); });
        }, tool);
        if (Count(kSyncTable) != m_rows)
            Fail(QStringLiteral("synchronisation into the empty table: wrong row count"));
        Exec(*gConnexion, QStringLiteral("DELETE FROM ") + kSyncTable);
        Settle(kSyncTable);
        empty.statements = m_statements.Per1000(m_rows, [&] { Synchronise(loaded); });
        Paired(full, [&] {
            Settle(kSyncTable);
            return Seconds([&] { Synchronise(loaded); });
        }, tool);
        full.statements = m_statements.Per1000(m_rows, [&] { Synchronise(loaded); });
        if (!toolDatabase.isEmpty())
            MySqlAdmin(m_s, QStringLiteral("DROP DATABASE %1").arg(toolDatabase));
        m_lines.push_back(load);
        m_lines.push_back(empty);
        m_lines.push_back(full);
    }

    // Creates the table of `definition` in a Firebird database through isql-fb.
    void CreateToolTable(const QString& database, const TTableDef& definition) const
    {
        const QString script = QDir(m_work).filePath(QStringLiteral("create_tool.sql"));
        QFile out(script);
        if (!out.open(QIODevice::WriteOnly))
            Fail(QStringLiteral("cannot write ") + script);
        out.write("CONNECT '" + database.toUtf8() + "' USER 'SYSDBA' PASSWORD 'masterkey';\n"
                  + TableCreationStatements(definition, true).join(QStringLiteral(";\n")).toUtf8() + ";\nCOMMIT;\nQUIT;\n");
        out.close();
        Tool(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-i"), script});
    }

    void CsvImport()
    {
        SetExeDirForTests(m_work);
        QDir(m_work).mkpath(QStringLiteral("script"));
        QStringList files;
        const int count = std::max(1, (m_rows + kCsvRowsPerFile - 1) / kCsvRowsPerFile);
        for (int i = 0; i < count; ++i) {
            files.append(QStringLiteral("ACTES_%1.CSV").arg(i + 1));
            WriteCsv(m_work + QStringLiteral("/script/") + files.last(), i * kCsvRowsPerFile,
                     std::min(m_rows, (i + 1) * kCsvRowsPerFile));
        }
        const QString table = QStringLiteral("CCAM_ACTES");
        TListTrace memo;
        const auto log = [&memo](const QString& text) { memo.Append(text); };
        const auto import = [&] {
            for (const QString& file : files)
                ImporterCSVFichier(&memo, table, file, false, log);
        };
        Line line(m_name, QStringLiteral("CSV import"));
        const auto importRun = [&] {
            Exec(*gConnexion, QStringLiteral("DELETE FROM ") + table);
            Settle(table);
            return Seconds(import);
        };

        if (m_s.firebird) {
            line.reference = QStringLiteral("isql-fb INSERT script, one tx");
            line.target = 0.5;
            const QString database = QDir(m_work).filePath(QStringLiteral("csv_tool.fdb"));
            const QString script = QDir(m_work).filePath(QStringLiteral("csv_tool.sql"));
            QByteArray text = "CONNECT '" + database.toUtf8() + "' USER 'SYSDBA' PASSWORD 'masterkey';\n"
                              "SET NAMES WIN1252;\nSET AUTODDL OFF;\nSET TRANSACTION;\n";
            for (const QString& file : files)
                text += FirebirdCsvScript(m_work + QStringLiteral("/script/") + file, table);
            text += "COMMIT;\nQUIT;\n";
            QFile out(script);
            if (!out.open(QIODevice::WriteOnly) || out.write(text) < 0)
                Fail(QStringLiteral("cannot write ") + script);
            out.close();
            Paired(line, importRun, [&] {
                QFile::remove(database);
                FirebirdForcedWrites(database);
                CreateToolTable(database, defCCAM_ACTES);
                return Seconds([&] { Tool(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-i"), script}); });
            });
        } else {
            line.reference = QStringLiteral("LOAD DATA LOCAL INFILE");
            line.target = 2.0;
            const QString bulk = QStringLiteral("K_ACTES");
            for (QString sql : TableCreationStatements(defCCAM_ACTES, false))
                Exec(*gConnexion, sql.replace(table, bulk));
            Paired(line, importRun, [&] {
                Exec(*gConnexion, QStringLiteral("DELETE FROM ") + bulk);
                return Seconds([&] {
                    for (const QString& file : files)
                        Tool(QStringLiteral("mariadb"), MySqlClientArgs(m_s) << QStringLiteral("--local-infile=1") << m_s.database
                                                                            << QStringLiteral("-e")
                                                                            << LoadDataSql(m_work + QStringLiteral("/script/") + file, bulk));
                });
            });
            if (Count(bulk) != m_rows)
                Fail(QStringLiteral("LOAD DATA: wrong row count"));
        }
        if (Count(table) != m_rows)
            Fail(QStringLiteral("CSV import: %1 rows, expected %2").arg(Count(table)).arg(m_rows));
        Exec(*gConnexion, QStringLiteral("DELETE FROM ") + table);
        Settle(table);
        // The processor time of the program during one more import: what is left of the time
        // is the server's (and, on Firebird, whose engine runs in the program, counted here).
        Line cpu(m_name, QStringLiteral("  (of which processor time here)"));
        const std::clock_t start = std::clock();
        line.statements = m_statements.Per1000(m_rows, import);
        cpu.ours = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        m_lines.push_back(line);
        m_lines.push_back(cpu);
    }

    // The row builder against a bare loop of the same prepared statement, one transaction each.
    void RowBuilder()
    {
        const int rows = std::min(m_rows, kRowBuilderRows);
        const QStringList columns = SyncColumns();
        // Two new tables of the same columns, emptied and settled before each run.
        const QString built = QStringLiteral("R_EVENEMENT");
        const QString bare = QStringLiteral("B_EVENEMENT");
        for (const QString& table : {built, bare})
            for (QString sql : TableCreationStatements(*FindTableDefinition(kSyncTable), m_s.firebird))
                Exec(*gConnexion, sql.replace(kSyncTable, table));
        const QString insert = QStringLiteral("INSERT INTO ") + bare + QStringLiteral(" (") + columns.join(QStringLiteral(", "))
                               + QStringLiteral(") VALUES (") + QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", "))
                               + QLatin1Char(')');
        std::unique_ptr<TCTable> t = TableTypeByName(gConnexion, kSyncTable);
        t->NomTable = built;
        t->InsertSQL.clear();
        t->AutoKey = false;
        Line line(m_name, QStringLiteral("row builder, one transaction"), QStringLiteral("bare prepared loop"), -1, 1.5);
        Paired(line, [&] {
            Exec(*gConnexion, QStringLiteral("DELETE FROM ") + built);
            Settle(built);
            return Seconds([&] {
                gConnexion->StartWork();
                for (int i = 1; i <= rows; ++i) {
                    const QVariantList v = SyncRowValues(i);
                    t->New();
                    for (int c = 0; c < v.size(); ++c)
                        t->FieldByIndex(c).Valeur = v[c];
                    t->Insert(true);
                }
                gConnexion->CommitWork();
            });
        }, [&] {
            Exec(*gConnexion, QStringLiteral("DELETE FROM ") + bare);
            Settle(bare);
            return Seconds([&] {
                gConnexion->StartWork();
                std::vector<QVariant> values;
                for (int i = 1; i <= rows; ++i) {
                    const QVariantList v = SyncRowValues(i);
                    values.assign(v.begin(), v.end());
                    gConnexion->ExecPrepared(insert, values);
                }
                gConnexion->CommitWork();
            });
        });
        line.path += QStringLiteral(" (%1 rows)").arg(rows);
        m_lines.push_back(line);
    }

    Server m_s;
    int m_rows;
    int m_repeat;
    QString m_work;
    QString m_only;
    std::vector<Line>& m_lines;
    Statements m_statements;
    QString m_name;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int rows = 100000;
    int repeat = 3;
    bool shared = false;
    QString only;
    QStringList servers{QStringLiteral("firebird"), QStringLiteral("mysql")};
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows") && i + 1 < args.size())
            rows = std::max(1000, args[++i].toInt());
        else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size())
            repeat = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--servers") && i + 1 < args.size())
            servers = args[++i].split(QLatin1Char(','));
        else if (args[i] == QLatin1String("--shared-mysql"))
            shared = true;
        else if (args[i] == QLatin1String("--only") && i + 1 < args.size())
            only = args[++i];
        else {
            std::fprintf(stderr, "usage: bench_exchange [--rows N] [--repeat R] [--servers firebird,mysql] [--shared-mysql] "
                                 "[--only export|sync|csv|builder]\n");
            return 2;
        }
    }
    PrintedPrompts prompts;
    SetPromptHandler(&prompts);
    std::vector<Line> lines;
    int status = 0;
    for (const QString& kind : servers) {
        QTemporaryDir work;
        std::optional<OwnMariaDb> own;
        Server s;
        try {
            if (kind == QLatin1String("firebird")) {
                s = FirebirdForcedWrites(QDir(work.path()).filePath(QStringLiteral("exchange.fdb")));
            } else {
                Server base;
                if (shared) {
                    base = SharedMySql();
                } else {
                    own.emplace(work.path());
                    base = own->server();
                }
                s = MySqlDatabase(base, QStringLiteral("zuvo_exchange_"));
            }
            ServerRun(s, rows, repeat, work.path(), lines, only).All();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_exchange (%s): %s\n", qPrintable(kind), e.what());
            status = 1;
        }
        DestroyGlobalConnexion();
        if (!s.firebird && !s.database.isEmpty()) {
            try {
                MySqlAdmin(s, QStringLiteral("DROP DATABASE IF EXISTS ") + s.database);
            } catch (const std::exception&) {
            }
        }
    }
    SetPromptHandler(nullptr);
    std::printf("%d rows, best of %d runs%s\n", rows, repeat,
                shared ? ", MariaDB: the shared server" : ", MariaDB: a server of its own, default settings");
    PrintTable(lines);
    return status != 0 ? status : (prompts.count == 0 ? 0 : 2);
}
