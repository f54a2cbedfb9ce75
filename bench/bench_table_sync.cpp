// Table export and synchronisation against the servers' own tools and a bare statement loop.
//
// For each server kind: a 10-column table (FTD_EVENEMENT) of N rows (100,000 by default) is
//  - exported to an FMV file (TABLE element and save), timed beside mysqldump --xml (MariaDB);
//  - synchronised from that file into the full table and into the emptied table, inside one
//    work, timed beside a bare loop of the same statements (one prepared statement a row, one
//    transaction) and beside the server's bulk tool (a mysql restore of a mysqldump; an isql-fb
//    script of INSERTs in one transaction).
// The memory of loading a large file is bench_fmv_load's.
//
// Usage: bench_table_sync [--rows N] [--repeat R] [--servers firebird,mysql]
// (R: runs of each measure, the best kept, 3 by default)
// MariaDB: ZUVO_TEST_MYSQL_HOST / _PORT / _USER / _PASSWORD / _SOCKET as for the tests. Firebird:
// an embedded database created in a temporary folder with the default forced writes.

#include "BenchSupport.h"
#include "CConnexion.h"
#include "CTablesDef.h"
#include "CTablesType.h"
#include "Errors.h"
#include "Prompt.h"
#include "SchemaBuilder.h"
#include "Trace.h"
#include "CXmlTools.h"
#include "TableFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <algorithm>
#include <functional>

namespace {

const QString& kTable = bench::kSyncTable;
const QStringList kColumns = bench::SyncColumns();

using bench::Ms;
using bench::Out;
using bench::PrintedPrompts;
using bench::Ratio;
using bench::Seconds;
using bench::Server;

[[noreturn]] void Die(const QString& why)
{
    std::fputs(("bench_table_sync: " + why + "\n").toUtf8().constData(), stderr);
    std::exit(1);
}


QVariantList RowValues(int i) { return bench::SyncRowValues(i); }

void Exec(const QString& sql)
{
    try {
        gConnexion->Execute(sql);
    } catch (...) {
        Die(sql + QStringLiteral(": ") + CurrentErrorMessage());
    }
}

int Count() { return bench::Count(kTable); }

// Firebird collects the old versions of changed rows when a later statement reads them: a full
// read before each timed run keeps that work out of whichever run comes next.
void Settle() { Count(); }

// One prepared statement executed once a row, in one transaction: the floor that the
// synchronisation is measured against.
void BareLoop(int rows, bool update)
{
    QStringList others = kColumns.mid(1);
    QString sql;
    if (update) {
        QStringList sets;
        for (const QString& c : others)
            sets << c + QStringLiteral(" = ?");
        sql = QStringLiteral("UPDATE ") + kTable + QStringLiteral(" SET ") + sets.join(QStringLiteral(", "))
              + QStringLiteral(" WHERE ") + kColumns.first() + QStringLiteral(" = ?");
    } else {
        sql = QStringLiteral("INSERT INTO ") + kTable + QStringLiteral(" (") + kColumns.join(QStringLiteral(", "))
              + QStringLiteral(") VALUES (") + QStringList(kColumns.size(), QStringLiteral("?")).join(QStringLiteral(", "))
              + QStringLiteral(")");
    }
    gConnexion->StartWork();
    {
        std::vector<QVariant> values;
        for (int i = 1; i <= rows; ++i) {
            const QVariantList v = RowValues(i);
            values.clear();
            if (update) {
                for (int c = 1; c < v.size(); ++c)
                    values.push_back(v[c]);
                values.push_back(v[0]);
            } else {
                for (int c = 0; c < v.size(); ++c)
                    values.push_back(v[c]);
            }
            try {
                gConnexion->ExecPrepared(sql, values);
            } catch (...) {
                Die(sql + QStringLiteral(": ") + CurrentErrorMessage());
            }
        }
    }
    gConnexion->CommitWork();
}

struct Figures {
    double bareInsert = 0, bareUpdate = 0, exportFile = 0, load = 0, syncFull = 0, syncEmpty = 0;
    double dumpXml = -1, toolBulk = -1;
    double readAlone = 0, buildElement = 0, saveFile = 0;
    qint64 fileSize = 0;
};

// The synchronisation of a loaded document's table inside one work, as the complete import runs
// it; the loading is timed on its own.
double Synchronise(const TCXmlTools& xml)
{
    TXmlNode table;
    if (!TCXmlTools::FindChild(xml.Root(), QStringLiteral("TABLE"), table))
        Die(QStringLiteral("no TABLE element"));
    TListTrace trace;
    return Seconds([&] {
        gConnexion->StartWork();
        if (!TCXmlTools::SynchroniserTable(table, &trace, true))
            Die(QStringLiteral("synchronisation failed"));
        gConnexion->CommitWork();
    });
}

Figures RunServer(bool firebird, int rows, int repeat, const QString& work)
{
    Figures f;
    Server s;
    Server tool;
    if (firebird) {
        // The default forced writes are kept: the benchmark measures what a real database does.
        s = bench::FirebirdForcedWrites(QDir(work).filePath(QStringLiteral("bench.fdb")));
    } else {
        s = bench::SharedMySql();
        s.socket = qEnvironmentVariable("ZUVO_TEST_MYSQL_SOCKET");
        tool = s;
        s.database = QStringLiteral("zuvo_bench_%1").arg(QCoreApplication::applicationPid());
        tool.database = s.database + QStringLiteral("_tool");
        for (const QString& database : {s.database, tool.database}) {
            bench::MySqlAdmin(s, QStringLiteral("DROP DATABASE IF EXISTS ") + database);
            bench::MySqlAdmin(s, QStringLiteral("CREATE DATABASE %1 CHARACTER SET latin1").arg(database));
        }
    }
    bench::Connect(s);
    const TTableDef* def = FindTableDefinition(kTable);
    try {
        CreateKnownTable(*gConnexion, *def);
    } catch (...) {
        Die(CurrentErrorMessage());
    }

    f.bareInsert = Seconds([&] { BareLoop(rows, false); });
    if (Count() != rows)
        Die(QStringLiteral("bare insert: wrong row count"));

    // Every figure is the best of `repeat` runs: the servers' timings (forced writes on Firebird)
    // vary from one run to the next far more than the code's own cost does.
    const QString file = QDir(work).filePath(QStringLiteral("table.fmv"));
    const auto best = [&](const std::function<double()>& run) { return bench::Best(repeat, run); };
    f.exportFile = best([&] {
        return Seconds([&] {
            TCXmlTools xml;
            xml.WriteHeader(QStringLiteral("racine"), QStringLiteral("VAVUVEZ"), QStringLiteral("benchmark"),
                            QStringLiteral("SYNC"), QStringLiteral("BENCH"), QStringLiteral("1"));
            if (!xml.ExportTable(kTable, true))
                Die(QStringLiteral("export failed"));
            xml.SaveToFile(file);
        });
    });
    f.fileSize = QFileInfo(file).size();
    // The export's parts: reading the rows alone (each value looked at, nothing else), the TABLE
    // element built from them, and the file written.
    const QString select = QStringLiteral("SELECT * FROM ") + kTable + QStringLiteral(" ORDER BY ") + kColumns.first();
    f.readAlone = best([&] {
        return Seconds([&] {
            qint64 values = 0;
            gConnexion->StreamRows(select, nullptr, [&](const TDbRow& row) {
                for (int i = 0; i < row.Count(); ++i)
                    values += row.IsNull(i) ? 0 : 1;
            });
            if (values != qint64(rows) * kColumns.size())
                Die(QStringLiteral("read alone: wrong value count"));
        });
    });
    f.buildElement = best([&] {
        TCXmlTools xml;
        return Seconds([&] { xml.ExportTable(kTable, true); });
    });
    {
        TCXmlTools xml;
        xml.ExportTable(kTable, true);
        f.saveFile = best([&] { return Seconds([&] { xml.SaveToFile(file); }); });
    }

    if (!firebird) {
        const QString xmlDump = QDir(work).filePath(QStringLiteral("dump.xml"));
        f.dumpXml = best([&] {
            return Seconds([&] {
                bench::Tool(QStringLiteral("mysqldump"),
                            bench::MySqlClientArgs(s) << QStringLiteral("--xml") << s.database << kTable,
                            QString(), xmlDump);
            });
        });
    }

    f.load = best([&] {
        TCXmlTools xml;
        return Seconds([&] { xml.LoadFromFile(file); });
    });
    TCXmlTools loaded;
    loaded.LoadFromFile(file);

    // Into the full table: every row is an update (the bare loop and the synchronisation take
    // turns, so that both meet rows of the same age).
    f.bareUpdate = 1e9;
    f.syncFull = 1e9;
    for (int r = 0; r < repeat; ++r) {
        Settle();
        f.bareUpdate = std::min(f.bareUpdate, Seconds([&] { BareLoop(rows, true); }));
        Settle();
        f.syncFull = std::min(f.syncFull, Synchronise(loaded));
    }

    // Into the emptied table: every row is an insert.
    f.bareInsert = 1e9;
    f.syncEmpty = 1e9;
    for (int r = 0; r < repeat; ++r) {
        Exec(QStringLiteral("DELETE FROM ") + kTable);
        Settle();
        f.bareInsert = std::min(f.bareInsert, Seconds([&] { BareLoop(rows, false); }));
        Exec(QStringLiteral("DELETE FROM ") + kTable);
        Settle();
        f.syncEmpty = std::min(f.syncEmpty, Synchronise(loaded));
        if (Count() != rows)
            Die(QStringLiteral("synchronisation into the empty table: wrong row count"));
    }
    DestroyGlobalConnexion();

    // The server's own bulk path on the same rows, into a second database.
    if (firebird) {
        tool = bench::FirebirdForcedWrites(QDir(work).filePath(QStringLiteral("tool.fdb")));
        CreateKnownTable(*bench::OtherConnection(tool), *def);
        const QString script = QDir(work).filePath(QStringLiteral("inserts.sql"));
        QFile out(script);
        if (!out.open(QIODevice::WriteOnly))
            Die(QStringLiteral("cannot write ") + script);
        QTextStream ts(&out);
        ts << "CONNECT '" << tool.database << "' USER 'SYSDBA' PASSWORD 'masterkey';\n"
           << "SET TRANSACTION;\n";
        for (int i = 1; i <= rows; ++i) {
            const QVariantList v = RowValues(i);
            QStringList texts;
            for (const QVariant& x : v)
                texts << (x.typeId() == QMetaType::QString ? QLatin1Char('\'') + x.toString() + QLatin1Char('\'')
                                                           : x.toString());
            ts << "INSERT INTO " << kTable << " (" << kColumns.join(QStringLiteral(", ")) << ") VALUES ("
               << texts.join(QStringLiteral(", ")) << ");\n";
        }
        ts << "COMMIT;\nQUIT;\n";
        ts.flush();
        out.close();
        f.toolBulk =
            Seconds([&] { bench::Tool(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-i"), script}); });
    } else {
        const QString sqlDump = QDir(work).filePath(QStringLiteral("dump.sql"));
        bench::Tool(QStringLiteral("mysqldump"), bench::MySqlClientArgs(s) << s.database << kTable, QString(),
                    sqlDump);
        f.toolBulk = Seconds(
            [&] { bench::Tool(QStringLiteral("mysql"), bench::MySqlClientArgs(tool) << tool.database, sqlDump); });
        for (const QString& database : {s.database, tool.database})
            bench::MySqlAdmin(s, QStringLiteral("DROP DATABASE IF EXISTS ") + database);
    }
    return f;
}

void Report(const QString& kind, int rows, const Figures& f)
{
    Out(QStringLiteral("== %1, %2 rows of %3 (10 columns)").arg(kind).arg(rows).arg(kTable));
    Out(QStringLiteral("  export to file       %1  (file %2 MB)").arg(Ms(f.exportFile)).arg(f.fileSize / 1e6, 0, 'f', 1));
    Out(QStringLiteral("    its parts: TABLE element %1 (of which reading the rows alone %2), file written %3")
            .arg(Ms(f.buildElement), Ms(f.readAlone), Ms(f.saveFile)));
    if (f.dumpXml >= 0)
        Out(QStringLiteral("  mysqldump --xml      %1  -> export ratio %2 (target <= 1.5x)")
                .arg(Ms(f.dumpXml), Ratio(f.exportFile, f.dumpXml)));
    Out(QStringLiteral("  load file            %1").arg(Ms(f.load)));
    Out(QStringLiteral("  sync into full       %1  bare UPDATE loop %2  -> ratio %3 (target <= 1.5x)")
            .arg(Ms(f.syncFull), Ms(f.bareUpdate), Ratio(f.syncFull, f.bareUpdate)));
    Out(QStringLiteral("  sync into empty      %1  bare INSERT loop %2  -> ratio %3 (target <= 1.5x)")
            .arg(Ms(f.syncEmpty), Ms(f.bareInsert), Ratio(f.syncEmpty, f.bareInsert)));
    Out(QStringLiteral("  server bulk tool     %1 (%2)  -> sync into empty / tool %3 (information)")
            .arg(Ms(f.toolBulk), kind == QLatin1String("firebird") ? QStringLiteral("isql-fb script, one transaction")
                                                                   : QStringLiteral("mysql restore of mysqldump"),
                 Ratio(f.syncEmpty, f.toolBulk)));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();

    int rows = 100000;
    int repeat = 3;
    QStringList servers{QStringLiteral("firebird"), QStringLiteral("mysql")};
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows") && i + 1 < args.size())
            rows = args[++i].toInt();
        else if (args[i] == QLatin1String("--servers") && i + 1 < args.size())
            servers = args[++i].split(QLatin1Char(','));
        else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size())
            repeat = std::max(1, args[++i].toInt());
        else
            Die(QStringLiteral("usage: bench_table_sync [--rows N] [--repeat R] [--servers firebird,mysql]"));
    }
    PrintedPrompts prompts;
    SetPromptHandler(&prompts);
    QTemporaryDir work;
    if (!work.isValid())
        Die(QStringLiteral("no temporary folder"));

    for (const QString& kind : servers) {
        try {
            Report(kind, rows, RunServer(kind == QLatin1String("firebird"), rows, repeat, work.path()));
        } catch (const std::exception& e) {
            Die(QString::fromUtf8(e.what()));
        }
    }
    SetPromptHandler(nullptr);
    return prompts.count == 0 ? 0 : 2;
}
