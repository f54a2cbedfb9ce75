/*
 * Helpers shared by the database benchmarks: timing and formatting of results, external client
 * programs run through QProcess, and the setup of the server a run works on. Firebird files are
 * either created with isql-fb and then switched to asynchronous writes with gfix, or copied from a
 * template file. MariaDB databases are created either on a shared server or on a private mariadbd
 * that OwnMariaDb starts on a free loopback port and shuts down in its destructor. FillParams is
 * the one path by which connection settings reach a TCConnexion, whether the global one (Connect),
 * a second one (OtherConnection) or an admin one with no database (MySqlAdmin). Failures throw
 * std::runtime_error through Fail, so callers get an exception, never a return code.
 */
#include "BenchSupport.h"

#include "CConnexion.h"
#include "CTablesDef.h"
#include "SchemaBuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <cstdio>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

// Throwing rather than exiting lets destructors such as OwnMariaDb's run while the exception
// unwinds, so a failed run still stops its server.
void Fail(const QString& why) { throw std::runtime_error(why.toStdString()); }

void Out(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    // Flushing after every line makes each result show up as soon as it is measured, even when
    // stdout is a pipe and fully buffered.
    std::fflush(stdout);
}

double Seconds(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    // nsecsElapsed counts nanoseconds, so 250000000 ns gives 0.25 s.
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

double Best(int repeat, const std::function<double()>& run)
{
    // The first run happens outside the loop so the minimum starts from a real figure; with repeat
    // at 0 or 1 the function still runs exactly once.
    double best = run();
    for (int r = 1; r < repeat; ++r)
        best = std::min(best, run());
    return best;
}

QString Ms(double seconds)
{
    // Rounded to whole milliseconds: 0.1234 s gives "123 ms"; any negative value, used for a
    // figure not measured, gives "-".
    return seconds < 0 ? QStringLiteral("-") : QString::number(seconds * 1000.0, 'f', 0) + QStringLiteral(" ms");
}

QString Ratio(double a, double b)
{
    // Two decimals: a = 3 and b = 2 give "1.50x"; b at 0 or below gives "-" instead of a division
    // by zero.
    return b > 0 ? QString::number(a / b, 'f', 2) + QStringLiteral("x") : QStringLiteral("-");
}

int Count(const QString& table)
{
    std::unique_ptr<TRecordSet> rs;
    gConnexion->OpenRecordSet(QStringLiteral("SELECT COUNT(*) FROM ") + table, rs);
    // A null record set gives -1; otherwise the first field of the single row that COUNT(*)
    // returns is the row count.
    return rs ? rs->Field(0).AsInteger() : -1;
}

void CreateImportTables()
{
    // FindTableDefinition's result is dereferenced, so every name listed here must be one it
    // knows.
    for (const char* name : {"QUE_CLASSE_QUESTION", "QUE_QUESTION", "QUE_MODALITE", "QUE_QUESTIONNAIRE", "QUE_RESUME",
                             "QUE_TC_QUESTIONNAIRE_QUESTION", "WRK_SITE", "WRK_IMPORT"})
        CreateKnownTable(gConnexion->Database(), *FindTableDefinition(QString::fromLatin1(name)));
}

double PeakRssBytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // On Linux ru_maxrss is counted in kilobytes, hence the factor 1024.
    return u.ru_maxrss * 1024.0;
}

PromptAnswer PrintedPrompts::Ask(const PromptRequest& r)
{
    Out(QStringLiteral("  [prompt] ") + r.text.left(400));
    ++count;
    PromptAnswer a;
    // Yes/no and yes/no/cancel prompts get IDNO and every other kind gets IDOK; accepted stays
    // false, so a printed prompt never agrees to anything, and count lets the caller check how
    // many were asked.
    a.button = (r.options & (MB_APP_YESNO | MB_APP_YESNOCANCEL)) ? IDNO : IDOK;
    a.accepted = false;
    return a;
}

QString Run(const QString& program, const QStringList& args, const QByteArray& input)
{
    QProcess p;
    // Merged channels put whatever the program wrote to stderr into the error text returned below.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // A program missing from PATH ends here after 10 seconds, with an error text instead of an
    // exception.
    if (!p.waitForStarted(10000))
        return program + QStringLiteral(" did not start");
    p.write(input);
    // Closing the write channel gives the program end of file, so a script reader such as isql-fb
    // exits instead of waiting for more input.
    p.closeWriteChannel();
    // -1 waits with no time limit, since a large script may run for a long time.
    p.waitForFinished(-1);
    const QString out = QString::fromLocal8Bit(p.readAll());
    // A crash or a non-zero exit code both count as failure, with the whole merged output as the
    // reason.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + out;
    // isql-fb reports statement errors on its output and still exits with 0.
    if (out.contains(QLatin1String("Statement failed")) || out.contains(QLatin1String("SQLSTATE")))
        return program + QStringLiteral(": ") + out.left(2000);
    return QString();
}

void Tool(const QString& program, const QStringList& args, const QString& inputFile, const QString& outputFile)
{
    QProcess p;
    // With a file path, standard input or output goes straight to that file, so large scripts and
    // dumps never pass through this process's memory.
    if (!inputFile.isEmpty())
        p.setStandardInputFile(inputFile);
    if (!outputFile.isEmpty())
        p.setStandardOutputFile(outputFile);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        Fail(program + QStringLiteral(" did not start"));
    p.waitForFinished(-1);
    // Standard output is read only when it was not redirected to outputFile; standard error is
    // always part of the text.
    const QString out = QString::fromLocal8Bit(p.readAllStandardError())
                        + (outputFile.isEmpty() ? QString::fromLocal8Bit(p.readAllStandardOutput()) : QString());
    // Unlike Run, only "Statement failed" is searched for here, not SQLSTATE.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || out.contains(QLatin1String("Statement failed")))
        Fail(program + QStringLiteral(": ") + out.left(2000));
}

Server FirebirdServer(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("bench.fdb"));
    // Without the template variable the database is created and switched to asynchronous writes;
    // with it, the template file is copied and used as it stands.
    const QString tmpl = qEnvironmentVariable("ZUVO_TEST_FB_TEMPLATE");
    if (tmpl.isEmpty()) {
        Server s = FirebirdForcedWrites(path);
        // gfix -write async turns off forced writes, so a commit does not wait for the disk.
        const QString error = Run(QStringLiteral("gfix"), {QStringLiteral("-write"), QStringLiteral("async"), s.database,
                                                           QStringLiteral("-user"), QStringLiteral("SYSDBA")});
        if (!error.isEmpty())
            Fail(error);
        return s;
    }
    Server s;
    s.database = path;
    s.user = QStringLiteral("SYSDBA");
    s.password = QStringLiteral("masterkey");
    if (!QFile::copy(tmpl, s.database))
        Fail(QStringLiteral("cannot copy ") + tmpl);
    // Owner read and write make the copy writable whatever permissions the template file had.
    QFile::setPermissions(s.database, QFile::ReadOwner | QFile::WriteOwner);
    return s;
}

namespace {

void FillParams(TCConnexion& cnx, const Server& s, const QString& database)
{
    TCCnxParam& p = *cnx.Param;
    // s.firebird alone chooses between the two database type strings.
    p.DataBaseType = s.firebird ? QStringLiteral("FireBird 2.0") : QStringLiteral("MySQL 4.0");
    p.Host = s.host;
    // A port of 0 or below leaves Port empty, as it is for an embedded Firebird file.
    p.Port = s.port > 0 ? QString::number(s.port) : QString();
    p.DataBaseName = database;
    p.Login = s.user;
    p.PassWord = s.password;
    // SetParams comes after every field is filled and before Connect, which uses them.
    cnx.SetParams();
    if (!cnx.Connect(false))
        Fail(QStringLiteral("connection failed: ") + cnx.LastServerMessage());
}

} // namespace

void MySqlAdmin(const Server& s, const QString& sql)
{
    TCConnexion admin;
    // An empty database name lets statements such as CREATE DATABASE run before the database
    // exists.
    FillParams(admin, s, QString());
    try {
        admin.Execute(sql);
    } catch (const std::exception& e) {
        // The failing statement is put in front of the driver's message so the output shows which
        // statement failed.
        Fail(sql + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

namespace {

// A TCP port of 127.0.0.1 that nothing listens on.
int FreePort()
{
    // Binding to port 0 lets the kernel pick an unused port, read back with getsockname; the
    // socket is closed again so mariadbd can bind that port.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    // A port still at 0 means socket, bind or getsockname failed.
    if (port == 0)
        Fail(QStringLiteral("no free port"));
    return port;
}

bool Answers(const QString& socket)
{
    QProcess p;
    p.start(QStringLiteral("mariadb-admin"),
            {QStringLiteral("--no-defaults"), QStringLiteral("-S"), socket, QStringLiteral("-uroot"), QStringLiteral("ping")});
    // A ping over the Unix socket counts only when it ends normally with exit code 0 within 10
    // seconds.
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

OwnMariaDb::OwnMariaDb(const QString& folder) : m_folder(folder)
{
    const QString data = folder + QStringLiteral("/mysql");
    m_socket = folder + QStringLiteral("/mysql.sock");
    m_port = FreePort();
    QDir().mkpath(data);
    // mariadb-install-db must create the system tables in the data folder before mariadbd can
    // start on it; normal root authentication matches the empty password that server() hands out.
    const QString error = Run(QStringLiteral("mariadb-install-db"),
                              {QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + data, QStringLiteral("--user=root"),
                               QStringLiteral("--auth-root-authentication-method=normal")});
    if (!error.isEmpty())
        Fail(error.left(2000));
    // Nothing but what a run needs: the server's own defaults stand (durability included).
    if (!QProcess::startDetached(QStringLiteral("mariadbd"),
                                 {QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + data,
                                  QStringLiteral("--socket=") + m_socket, QStringLiteral("--port=") + QString::number(m_port),
                                  QStringLiteral("--bind-address=127.0.0.1"), QStringLiteral("--user=root"),
                                  // As Debian's server runs: table names case-sensitive, utf8mb4.
                                  QStringLiteral("--character-set-server=utf8mb4"),
                                  QStringLiteral("--log-error=") + folder + QStringLiteral("/mysqld.err")},
                                 QString(), &m_pid))
        Fail(QStringLiteral("mariadbd did not start"));
    // Polls up to 150 times with 200 ms pauses, so about 30 seconds plus the time each ping takes.
    for (int i = 0; i < 150 && !Answers(m_socket); ++i)
        QThread::msleep(200);
    // One last ping after the loop, so a server that came up during the final pause still counts.
    if (!Answers(m_socket))
        Fail(QStringLiteral("the benchmark's MariaDB server does not answer"));
}

OwnMariaDb::~OwnMariaDb()
{
    // Shutdown goes through the same socket the constructor pinged, and waits up to 60 seconds for
    // the server to stop.
    QProcess p;
    p.start(QStringLiteral("mariadb-admin"),
            {QStringLiteral("--no-defaults"), QStringLiteral("-S"), m_socket, QStringLiteral("-uroot"), QStringLiteral("shutdown")});
    p.waitForFinished(60000);
}

Server OwnMariaDb::server() const
{
    Server s;
    s.firebird = false;
    s.host = QStringLiteral("127.0.0.1");
    s.port = m_port;
    s.user = QStringLiteral("root");
    return s;
}

Server MySqlDatabase(const Server& server, const QString& prefix)
{
    Server s = server;
    // The process id suffix keeps runs on the same server apart: prefix "bench_" with pid 4242
    // gives "bench_4242".
    s.database = prefix + QString::number(QCoreApplication::applicationPid());
    MySqlAdmin(s, QStringLiteral("CREATE DATABASE %1 CHARACTER SET latin1").arg(s.database));
    return s;
}

Server FirebirdForcedWrites(const QString& path)
{
    Server s;
    s.database = path;
    s.user = QStringLiteral("SYSDBA");
    s.password = QStringLiteral("masterkey");
    // Dialect 3, 8192-byte pages and WIN1252 by default; COMMIT and QUIT end the script so that
    // isql-fb exits.
    const QByteArray sql = "SET SQL DIALECT 3;\nCREATE DATABASE '" + path.toUtf8()
                           + "' USER 'SYSDBA' PASSWORD 'masterkey' PAGE_SIZE 8192 "
                             "DEFAULT CHARACTER SET WIN1252;\nCOMMIT;\nQUIT;\n";
    // -q keeps isql-fb quiet, so its output holds little besides errors for Run to look for.
    const QString error = Run(QStringLiteral("isql-fb"), {QStringLiteral("-q")}, sql);
    if (!error.isEmpty())
        Fail(error);
    return s;
}

QStringList MySqlClientArgs(const Server& s)
{
    QStringList a{QStringLiteral("--no-defaults")};
    // Without a socket, --protocol=TCP keeps the client from using its default local socket even
    // for a local host.
    if (s.socket.isEmpty())
        a << QStringLiteral("--protocol=TCP") << QStringLiteral("-h") + s.host << QStringLiteral("-P") + QString::number(s.port);
    else
        a << QStringLiteral("-S") + s.socket;
    a << QStringLiteral("-u") + s.user;
    // The password follows -p with no space, as the client expects; an empty password leaves -p
    // out, since -p alone makes the client ask for one.
    if (!s.password.isEmpty())
        a << QStringLiteral("-p") + s.password;
    return a;
}

Server SharedMySql()
{
    Server s;
    s.firebird = false;
    s.host = qEnvironmentVariable("ZUVO_TEST_MYSQL_HOST", QStringLiteral("127.0.0.1"));
    s.port = qEnvironmentVariable("ZUVO_TEST_MYSQL_PORT", QStringLiteral("3306")).toInt();
    s.user = qEnvironmentVariable("ZUVO_TEST_MYSQL_USER", QStringLiteral("root"));
    s.password = qEnvironmentVariable("ZUVO_TEST_MYSQL_PASSWORD");
    return s;
}

// Builds a new database on the shared server, so the database name is set and MySqlAdmin has
// already run CREATE DATABASE.
Server MySqlServer(const QString& prefix) { return MySqlDatabase(SharedMySql(), prefix); }

void Connect(const Server& s)
{
    // The global connection must exist before FillParams dereferences gConnexion.
    CreateGlobalConnexion();
    FillParams(*gConnexion, s, s.database);
}

std::unique_ptr<TCConnexion> OtherConnection(const Server& s)
{
    // The caller owns this connection; it is separate from gConnexion and opened on the same
    // database.
    auto cnx = std::make_unique<TCConnexion>();
    FillParams(*cnx, s, s.database);
    return cnx;
}

} // namespace bench
