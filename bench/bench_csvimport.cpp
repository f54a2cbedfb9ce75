// The CSV import of the "script" folder (ImporterCSVFichier, as the IMPORT statement runs it) timed
// against, on the same rows and the same server:
//  - a bare prepared INSERT loop that reads the same files, binds the same values, obtains each
//    key the same way (GEN_ID on Firebird, the insert id on MariaDB) and commits every 1,000
//    lines as the import does;
//  - the server's bulk path on the same files: LOAD DATA LOCAL INFILE through the mariadb client;
//    on Firebird an isql-fb script of INSERT statements in one transaction (written beforehand,
//    not timed).
// The rows are those of a CCAM_ACTES file (codes, short and long labels with accents, a date, an
// empty end date, integers). They come in files of 10,000 rows; for each file the bare loop and
// the import run in turn, first one then the other, so that neither profits from warming up or
// from a change of load on the machine. Prints rows per second and
// the ratios of the import's time to the bare loop's and to the bulk path's.
//
// Usage: bench_csvimport [rows] [firebird] [mysql]      (default: 100000 rows, both servers)
// Servers as bench_tctable: ZUVO_TEST_FB_TEMPLATE (else isql-fb creates the file) and the
// ZUVO_TEST_MYSQL_* variables (a database zuvo_csvbench_<pid> is created and dropped).
#include "BenchSupport.h"
#include "CsvFixture.h"
#include "CConnexion.h"
#include "CTablesPmsi.h"
#include "CsvImport.h"
#include "Errors.h"
#include "Prompt.h"
#include "SchemaBuilder.h"
#include "Trace.h"
#include "WinTools.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

using namespace bench;

void CreateTable(const Server& s, const QString& name)
{
    // The CCAM_ACTES columns under another name.
    for (QString sql : TableCreationStatements(defCCAM_ACTES, s.firebird)) {
        sql.replace(QStringLiteral("CCAM_ACTES"), name);
        gConnexion->Execute(sql);
    }
}

// Prompts are not expected: any is counted and answered with its default.
class CountingPrompts final : public PromptHandler {
public:
    PromptAnswer Ask(const PromptRequest& r) override
    {
        ++count;
        std::fprintf(stderr, "unexpected prompt: %s\n", qPrintable(r.text));
        PromptAnswer a;
        a.button = (r.options & MB_APP_YESNO) ? IDNO : IDOK;
        a.accepted = false;
        return a;
    }
    int count = 0;
};

// The bare loop over one file: read, split, bind by position, insert, commit every 1,000 lines.
void BareFile(bool firebird, const QString& path, const QString& table)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read ") + path);
    QString insertSql = QStringLiteral("INSERT INTO %1 (code_acte, %2) VALUES (?").arg(table, CsvColumnList());
    for (int i = 0; i < kCsvColumnCount; ++i)
        insertSql += QStringLiteral(", ?");
    insertSql += QLatin1Char(')');
    const QString generator = QStringLiteral("G") + table;
    const auto begin = [&] { gConnexion->StartWork(); };
    const auto commit = [&] { gConnexion->CommitWork(); };
    std::vector<QVariant> row(static_cast<std::size_t>(kCsvColumnCount) + 1);
    QStringDecoder decode("windows-1252");
    f.readLine(); // the names
    begin();
    int line = 1;
    while (!f.atEnd()) {
        QString text = decode.decode(f.readLine());
        ++line;
        if (line % 1000 == 0) {
            commit();
            begin();
        }
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        const QStringList values = text.split(QLatin1Char(';'));
        if (values.size() < kCsvColumnCount)
            Fail(QStringLiteral("bare loop: short line %1").arg(line));
        QVariant key;
        if (firebird)
            key = gConnexion->GenerateurGet(generator, 1);
        row[0] = key;
        for (int c = 0; c < kCsvColumnCount; ++c) {
            const QString& v = values.at(c);
            QVariant value;
            switch (kCsvColumns[c].kind) {
            case Kind::Text:
                value = v;
                break;
            case Kind::Integer: {
                bool ok = false;
                const int n = v.toInt(&ok);
                if (ok)
                    value = n;
                break;
            }
            case Kind::Date: {
                const QDate d = QDate::fromString(v, QStringLiteral("dd/MM/yyyy"));
                if (d.isValid())
                    value = d;
                break;
            }
            }
            row[static_cast<std::size_t>(c) + 1] = value;
        }
        if (gConnexion->ExecPrepared(insertSql, row) != 1)
            Fail(QStringLiteral("bare loop, line %1 not inserted").arg(line));
        if ((firebird ? key.toInt() : gConnexion->InsertedKey()) <= 0)
            Fail(QStringLiteral("bare loop: no key on line %1").arg(line));
    }
    commit();
}

struct Times {
    qint64 importNs = 0;
    qint64 bareNs = 0;
    qint64 bulkNs = 0;
};

void Measure(const Server& s, const QString& exeDir, const QStringList& files, int rows)
{
    const QString importTable = QStringLiteral("CCAM_ACTES");
    const QString bareTable = QStringLiteral("B_ACTES");
    const QString bulkTable = QStringLiteral("K_ACTES");
    for (const QString& t : {importTable, bareTable, bulkTable})
        CreateTable(s, t);

    CountingPrompts prompts;
    PromptHandler* previous = SetPromptHandler(&prompts);
    TListTrace memo;
    const auto log = [&memo](const QString& text) { memo.Append(text); };
    Times t;
    QElapsedTimer timer;
    const auto runBare = [&](int i) {
        timer.start();
        BareFile(s.firebird, exeDir + QStringLiteral("/script/") + files[i], bareTable);
        t.bareNs += timer.nsecsElapsed();
    };
    const auto runImport = [&](int i) {
        timer.start();
        ImporterCSVFichier(&memo, importTable, files[i], false, log);
        t.importNs += timer.nsecsElapsed();
    };
    // Alternating order, file by file: a change of load on the machine falls on both alike.
    for (int i = 0; i < files.size(); ++i) {
        if (i % 2 == 0) {
            runBare(i);
            runImport(i);
        } else {
            runImport(i);
            runBare(i);
        }
    }
    SetPromptHandler(previous);
    if (prompts.count > 0)
        Fail(QStringLiteral("the import asked %1 questions").arg(prompts.count));
    if (Count(importTable) != rows || Count(bareTable) != rows)
        Fail(QStringLiteral("imported %1 rows, bare loop %2, expected %3")
                 .arg(Count(importTable))
                 .arg(Count(bareTable))
                 .arg(rows));

    if (s.firebird) {
        QByteArray script = "SET NAMES WIN1252;\nSET AUTODDL OFF;\nSET TRANSACTION;\n";
        for (const QString& file : files)
            script += FirebirdCsvScript(exeDir + QStringLiteral("/script/") + file, bulkTable);
        script += "COMMIT;\nQUIT;\n";
        const QString scriptPath = exeDir + QStringLiteral("/bulk.sql");
        QFile out(scriptPath);
        if (!out.open(QIODevice::WriteOnly) || out.write(script) < 0)
            Fail(QStringLiteral("cannot write ") + scriptPath);
        out.close();
        // The embedded engine lets one process at a time open the file.
        DestroyGlobalConnexion();
        timer.start();
        const QString error = Run(QStringLiteral("isql-fb"),
                                  {QStringLiteral("-q"), QStringLiteral("-user"), s.user, QStringLiteral("-password"),
                                   s.password, QStringLiteral("-i"), scriptPath, s.database});
        t.bulkNs = timer.nsecsElapsed();
        if (!error.isEmpty())
            Fail(error);
        Connect(s);
    } else {
        timer.start();
        for (const QString& file : files) {
            const QString sql = LoadDataSql(exeDir + QStringLiteral("/script/") + file, bulkTable);
            const QString error = Run(QStringLiteral("mariadb"),
                                      {QStringLiteral("--no-defaults"), QStringLiteral("--local-infile=1"),
                                       QStringLiteral("-h"), s.host, QStringLiteral("-P"), QString::number(s.port),
                                       QStringLiteral("-u"), s.user, QStringLiteral("--password=") + s.password,
                                       s.database, QStringLiteral("-e"), sql});
            if (!error.isEmpty())
                Fail(error);
        }
        t.bulkNs = timer.nsecsElapsed();
    }
    if (Count(bulkTable) != rows)
        Fail(QStringLiteral("bulk path: %1 rows, expected %2").arg(Count(bulkTable)).arg(rows));

    const auto rate = [rows](qint64 ns) { return rows / (static_cast<double>(ns) / 1e9); };
    std::printf("%-9s %7d rows   import %8.0f rows/s   bare loop %8.0f rows/s   %-8s %9.0f rows/s   "
                "import/bare %.2f   import/bulk %.1f\n",
                s.firebird ? "Firebird" : "MariaDB", rows, rate(t.importNs), rate(t.bareNs),
                s.firebird ? "isql-fb" : "LOAD", rate(t.bulkNs),
                static_cast<double>(t.importNs) / static_cast<double>(t.bareNs),
                static_cast<double>(t.importNs) / static_cast<double>(t.bulkNs));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rows = 100000;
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
            std::fprintf(stderr, "usage: bench_csvimport [rows] [firebird] [mysql]\n");
            return 2;
        }
    }
    if (!firebird && !mysql)
        firebird = mysql = true;

    QTemporaryDir dir;
    // The program folder the import reads its "script" folder from.
    SetExeDirForTests(dir.path());
    QDir(dir.path()).mkdir(QStringLiteral("script"));
    // Files of 10,000 rows (at least two files).
    const int fileCount = std::max(2, rows / 10000);
    QStringList files;
    for (int i = 0; i < fileCount; ++i) {
        files.append(QStringLiteral("ACTES_%1.CSV").arg(i + 1));
        WriteCsv(dir.filePath(QStringLiteral("script/") + files.last()), static_cast<int>(qint64(rows) * i / fileCount),
                 static_cast<int>(qint64(rows) * (i + 1) / fileCount));
    }

    int status = 0;
    for (const bool fb : {true, false}) {
        if ((fb && !firebird) || (!fb && !mysql))
            continue;
        Server s;
        try {
            s = fb ? FirebirdServer(dir) : MySqlServer(QStringLiteral("zuvo_csvbench_"));
            Connect(s);
            Measure(s, dir.path(), files, rows);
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
