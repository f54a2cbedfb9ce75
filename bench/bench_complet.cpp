// The complete transfer of the parameter set on its 16 tables, 200,000 rows in all by default
// (texts with accents and line breaks, dates, date-times, numbers, from the test's row maker):
//  - the export to a transfer file (every table read in one transaction, then the file written);
//  - the import of that file (loading, then the update-or-insert pass and the deletion pass in one
//    transaction) into an empty database, then again into the database it has just filled (every
//    row then an update of equal values);
//  - on Firebird, the bare fetch of the same SELECTs through the client library (FirebirdFetch.h,
//    its runs taking turns with the export's): the export as a multiple of it;
//  - on MariaDB, mysqldump of the same tables (its runs taking turns with the export's) and the
//    mysql client's restore of that dump into an empty database, with the ratios of the export and
//    of the import into the empty database to them; at the end, the export on Firebird as a
//    multiple of its bare fetch and, for information, of the export on MariaDB, and the export on
//    MariaDB as a multiple of mysqldump;
//  - the import with its journal shown in a memo (the import window's, on the offscreen platform
//    unless another is set) into a database whose every table holds a row with a key above the
//    file's, so that each row of the file writes "Recréation enregistrement pk = N", against the
//    same import into the same database without those lines (no journal): the ratio must stay at
//    most 1.5, a journal line costing the same however long the journal is; and, for
//    information, the import with its memo into the emptied database, which writes no such line.
// Each figure is the best of R runs (3 by default); the databases are new, on the servers the
// tests use (an embedded Firebird file with asynchronous writes, the MariaDB test server).
//
// Usage: bench_complet [--rows N] [--repeat R] [--servers firebird,mysql] [--export-only]
#include "BenchSupport.h"
#include "CConnexion.h"
#include "CTables.h"
#include "CTablesType.h"
#include "CTablesDef.h"
#include "CXmlTools.h"
#include "CompletTransfer.h"
#include "Errors.h"
#include "FirebirdFetch.h"
#include "MemoTrace.h"
#include "Prompt.h"
#include "SchemaBuilder.h"
#include "TableRows.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace {

using namespace bench;

QStringList SchemaTables()
{
    return complet::TablesParametrage() + QStringList{QStringLiteral("QUE_RESUME_GENERE"), QStringLiteral("OPT_PARAM_MEDECIN")};
}

// Creates the tables on the server and leaves the global connection open on it.
void Prepare(const Server& s)
{
    Connect(s);
    for (const QString& table : SchemaTables())
        for (const QString& sql : TableCreationStatements(*FindTableDefinition(table), s.firebird))
            gConnexion->Execute(sql);
}

void Export(const QString& file)
{
    complet::TExportRequest request;
    request.FileName = file;
    request.Signature = QStringLiteral("BENCH");
    request.Tables = complet::TablesParametrage();
    TCXmlTools document;
    const complet::TExportResult result = complet::Exporter(document, request, {});
    if (result.Issue != complet::TExportIssue::Done)
        Fail(QStringLiteral("export failed: ") + result.Table + QLatin1Char(' ') + result.Error);
}

// Loads the file and imports it, its journal into `journal` (may be null); the two times.
std::pair<double, double> Import(const QString& file, TTrace* journal = nullptr)
{
    TCXmlTools document;
    const double load = Seconds([&] { document.LoadFromFile(file); });
    QString failure;
    bool done = false;
    const double import = Seconds([&] { done = complet::Importer(document.Root(), file, false, journal, failure); });
    if (!done)
        Fail(QStringLiteral("import failed: ") + failure);
    return {load, import};
}

// The import of `file` with its journal in a new memo shown as the import window shows it; the
// import's seconds and the number of journal lines.
std::pair<double, int> ImportIntoMemo(const QString& file)
{
    QPlainTextEdit memo;
    memo.setReadOnly(true);
    memo.resize(700, 300);
    memo.show();
    QApplication::processEvents();
    TMemoTrace journal(&memo);
    journal.SetBoundedRate(true); // as the import window shows it
    const double seconds = Import(file, &journal).second;
    return {seconds, static_cast<int>(journal.Lines().size())};
}

// The export's best time on each server, the bare fetch's and mysqldump's, for the comparison
// printed at the end.
double gExportFirebird = -1;
double gExportMariaDb = -1;
double gFetch = -1;
double gDump = -1;

void Measure(bool firebird, int rows, int repeat, bool exportOnly)
{
    const QStringList tables = complet::TablesParametrage();
    QTemporaryDir sourceDir;
    QTemporaryDir targetDir;
    QTemporaryDir work;
    const Server source = firebird ? FirebirdServer(sourceDir) : MySqlServer(QStringLiteral("zuvo_complet_src_"));
    Server target;
    Server restored;
    const auto dropAll = [&] {
        DestroyGlobalConnexion();
        if (!firebird)
            for (const Server* s : {&source, static_cast<const Server*>(&target), static_cast<const Server*>(&restored)})
                if (!s->database.isEmpty())
                    MySqlAdmin(*s, QStringLiteral("DROP DATABASE IF EXISTS ") + s->database);
    };
    try {
        Prepare(source);
        const double fill = Seconds([&] {
            for (int t = 0; t < tables.size(); ++t) {
                const int first = static_cast<int>(qint64(rows) * t / tables.size());
                const int last = static_cast<int>(qint64(rows) * (t + 1) / tables.size());
                demo::FillRows(tables.at(t), first + 1, last - first, 1);
            }
        });
        const QString file = work.filePath(QStringLiteral("transfert.FMV"));
        // The export takes turns with the reference of its server, the best of each kept: on
        // Firebird the bare fetch of the same SELECTs, on an attachment of its own made
        // beforehand (the export's connection is open too); on MariaDB mysqldump of the same
        // tables, under the names they were created with.
        std::unique_ptr<FirebirdFetch> fetch;
        if (firebird) {
            QStringList keys;
            for (const QString& table : tables)
                keys << TableTypeByName(gConnexion, table)->FieldByIndex(0).Nom;
            fetch = std::make_unique<FirebirdFetch>(source);
            fetch->Describe(tables, keys);
        }
        const QString dump = work.filePath(QStringLiteral("dump.sql"));
        double exportTime = 1e9;
        double referenceTime = 1e9;
        const auto reference = [&] {
            double seconds = 0;
            if (firebird) {
                qint64 fetched = 0;
                seconds = Seconds([&] { fetched = fetch->Fetch(); });
                if (fetched != rows)
                    Fail(QStringLiteral("bare fetch: %1 rows, %2 expected").arg(fetched).arg(rows));
            } else {
                seconds = Seconds(
                    [&] { Tool(QStringLiteral("mysqldump"), MySqlClientArgs(source) << source.database << tables, QString(), dump); });
            }
            referenceTime = std::min(referenceTime, seconds);
        };
        for (int r = 0; r < repeat; ++r) {
            // Each side goes first every other run.
            if (r % 2)
                reference();
            exportTime = std::min(exportTime, Seconds([&] { Export(file); }));
            if (r % 2 == 0)
                reference();
        }
        fetch.reset();
        (firebird ? gExportFirebird : gExportMariaDb) = exportTime;
        (firebird ? gFetch : gDump) = referenceTime;
        const qint64 size = QFileInfo(file).size();
        const auto printExport = [&] {
            Out(QStringLiteral("  export to file                     %1  (file %2 MB, %3 rows/s)")
                    .arg(Ms(exportTime))
                    .arg(size / 1e6, 0, 'f', 1)
                    .arg(rows / exportTime, 0, 'f', 0));
            if (firebird)
                Out(QStringLiteral("  bare fetch of the same SELECTs     %1  -> export / bare fetch %2 (target 1.5 at most)")
                        .arg(Ms(referenceTime), Ratio(exportTime, referenceTime)));
        };
        if (exportOnly) {
            Out(QStringLiteral("== %1, %2 rows in %3 tables").arg(firebird ? QStringLiteral("firebird") : QStringLiteral("mysql"))
                    .arg(rows)
                    .arg(tables.size()));
            printExport();
            if (!firebird)
                Out(QStringLiteral("  mysqldump of the 16 tables         %1  -> export / mysqldump %2 (target 1.0 at most)")
                        .arg(Ms(referenceTime), Ratio(exportTime, referenceTime)));
            dropAll();
            return;
        }

        target = firebird ? FirebirdServer(targetDir) : MySqlServer(QStringLiteral("zuvo_complet_dst_"));
        Prepare(target);
        // Into the empty database: every row inserted. Emptied again before each further run.
        double loadTime = 1e9;
        double emptyTime = 1e9;
        for (int r = 0; r < repeat; ++r) {
            if (r > 0)
                for (const QString& table : tables)
                    gConnexion->Execute(QStringLiteral("DELETE FROM ") + table);
            const auto [load, imp] = Import(file);
            loadTime = std::min(loadTime, load);
            emptyTime = std::min(emptyTime, imp);
        }
        // Into the database it has just filled: every row an update of equal values.
        const double identicalTime = Best(repeat, [&] { return Import(file).second; });

        // The journal in a memo, into a database whose every table holds one row of a key above
        // the file's: each row of the file is a recreation and writes its line. The same import
        // without a journal, into the same database, is the reference; for information, the
        // import with its memo into the emptied database (no such line; rows below a higher key
        // also cost the servers more to insert). The runs alternate, the best of each is kept.
        const auto emptyTarget = [&](bool highKeys) {
            for (const QString& table : tables) {
                gConnexion->Execute(QStringLiteral("DELETE FROM ") + table);
                if (highKeys)
                    demo::FillRows(table, rows + 1000, 1, 2);
            }
        };
        int plainLines = 0;
        int recreationLines = 0;
        double plainJournal = 1e9;
        double recreationJournal = 1e9;
        double recreationAlone = 1e9;
        for (int r = 0; r < repeat; ++r) {
            emptyTarget(true);
            const auto [recreation, recreationCount] = ImportIntoMemo(file);
            recreationJournal = std::min(recreationJournal, recreation);
            recreationLines = recreationCount;
            emptyTarget(true);
            recreationAlone = std::min(recreationAlone, Import(file).second);
            emptyTarget(false);
            const auto [plain, plainCount] = ImportIntoMemo(file);
            plainJournal = std::min(plainJournal, plain);
            plainLines = plainCount;
        }

        Out(QStringLiteral("== %1, %2 rows in %3 tables").arg(firebird ? QStringLiteral("firebird") : QStringLiteral("mysql"))
                .arg(rows)
                .arg(tables.size()));
        Out(QStringLiteral("  filling the source (row builder)   %1").arg(Ms(fill)));
        printExport();
        Out(QStringLiteral("  load file                          %1").arg(Ms(loadTime)));
        Out(QStringLiteral("  import into empty database         %1  (%2 rows/s)").arg(Ms(emptyTime)).arg(rows / emptyTime, 0, 'f', 0));
        Out(QStringLiteral("  import into identical database     %1  (%2 rows/s)")
                .arg(Ms(identicalTime))
                .arg(rows / identicalTime, 0, 'f', 0));
        Out(QStringLiteral("  import, a journal line a row        %1  (%2 lines in a memo)  -> / without journal %3 "
                           "(target 1.5)")
                .arg(Ms(recreationJournal))
                .arg(recreationLines)
                .arg(Ratio(recreationJournal, recreationAlone)));
        Out(QStringLiteral("    the same without journal         %1").arg(Ms(recreationAlone)));
        Out(QStringLiteral("    no such line, journal in a memo  %1  (%2 lines)  -> ratio to it %3 (information)")
                .arg(Ms(plainJournal))
                .arg(plainLines)
                .arg(Ratio(recreationJournal, plainJournal)));

        if (!firebird) {
            DestroyGlobalConnexion();
            restored = MySqlServer(QStringLiteral("zuvo_complet_dump_"));
            const double restoreTime = Best(repeat, [&] {
                return Seconds([&] { Tool(QStringLiteral("mysql"), MySqlClientArgs(restored) << restored.database, dump); });
            });
            Out(QStringLiteral("  mysqldump of the 16 tables         %1  -> export / mysqldump %2 (target 1.0 at most)")
                    .arg(Ms(referenceTime), Ratio(exportTime, referenceTime)));
            Out(QStringLiteral("  mysql restore into empty database  %1  -> (load + import into empty) / restore %2 (information)")
                    .arg(Ms(restoreTime), Ratio(loadTime + emptyTime, restoreTime)));
        }
    } catch (...) {
        const QString message = CurrentErrorMessage();
        dropAll();
        Fail(message);
    }
    dropAll();
}

} // namespace

int main(int argc, char** argv)
{
    // The journal's memo needs a window system; without one, the offscreen platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    int rows = 200000;
    int repeat = 3;
    QStringList servers{QStringLiteral("firebird"), QStringLiteral("mysql")};
    bool exportOnly = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows") && i + 1 < args.size())
            rows = std::max(16, args[++i].toInt());
        else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size())
            repeat = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--servers") && i + 1 < args.size())
            servers = args[++i].split(QLatin1Char(','));
        else if (args[i] == QLatin1String("--export-only"))
            exportOnly = true;
        else {
            std::fprintf(stderr, "usage: bench_complet [--rows N] [--repeat R] [--servers firebird,mysql] [--export-only]\n");
            return 2;
        }
    }
    PrintedPrompts prompts;
    SetPromptHandler(&prompts);
    int status = 0;
    for (const QString& kind : servers) {
        try {
            Measure(kind == QLatin1String("firebird"), rows, repeat, exportOnly);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_complet: %s\n", e.what());
            status = 1;
        }
    }
    if (gExportFirebird > 0)
        Out(QStringLiteral("export on Firebird: %1, bare fetch %2 -> %3 (target 1.5 at most)")
                .arg(Ms(gExportFirebird), Ms(gFetch), Ratio(gExportFirebird, gFetch)));
    if (gExportMariaDb > 0)
        Out(QStringLiteral("export on MariaDB:  %1, mysqldump %2 -> %3 (target 1.0 at most)")
                .arg(Ms(gExportMariaDb), Ms(gDump), Ratio(gExportMariaDb, gDump)));
    if (gExportFirebird > 0 && gExportMariaDb > 0)
        Out(QStringLiteral("export on Firebird / on MariaDB: %1 (information)").arg(Ratio(gExportFirebird, gExportMariaDb)));
    SetPromptHandler(nullptr);
    return status != 0 ? status : (prompts.count == 0 ? 0 : 2);
}
