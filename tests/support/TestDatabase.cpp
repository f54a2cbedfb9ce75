/*
 * Creates a fresh database for each test on one of the server kinds and removes it afterwards.
 * Firebird databases are files. A local one is copied from a template made once per process (or
 * named by an environment variable), or is created with a given character set; a server one goes
 * into the server's shared folder. MySQL databases are created on servers whose host and port come
 * from environment variables. Names carry an atomic counter, plus the process id wherever a folder
 * or server is shared. The raw connection opens lazily, and Exec, Scalar and Rows turn errors into
 * non-fatal test failures.
 */
#include "TestDatabase.h"

#include "CConnexion.h"
#include "DbValues.h"
#include "Errors.h"
#include "TestConnexion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <stdexcept>

namespace {

// Atomic, so databases created from several threads still get distinct numbers.
std::atomic<int> counter{0};

QTemporaryDir& ProcessDir()
{
    // Created on first use and removed with its contents at process exit; QTemporaryDir replaces
    // the XXXXXX with a unique suffix.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zuvotest-XXXXXX"));
    return dir;
}

[[noreturn]] void Fail(const QString& why)
{
    // A std::runtime_error, so DbTest::SetUp can catch it and report its text as a test failure.
    throw std::runtime_error(why.toStdString());
}

bool RunTool(const QString& program, const QStringList& args, const QByteArray& input,
             QString* output)
{
    QProcess p;
    // stdout and stderr are merged, so the returned output includes the tool's error messages.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return false;
    p.write(input);
    // Closing stdin ends the script input, so the tool can finish.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    // Success needs a normal exit with code 0; a crash or a non-zero code gives false.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Creates an empty Firebird database file: WIN1252 unless told otherwise, asynchronous writes.
void CreateFirebirdFile(const QString& path, const QString& charset = QStringLiteral("WIN1252"))
{
    const QByteArray sql = "SET SQL DIALECT 3;\nCREATE DATABASE '" + path.toUtf8()
                           + "' USER 'SYSDBA' PASSWORD 'masterkey' PAGE_SIZE 8192 "
                             "DEFAULT CHARACTER SET " + charset.toLatin1() + ";\nCOMMIT;\nQUIT;\n";
    QString out;
    // The tool's exit alone is not trusted: the file must also exist afterwards.
    if (!RunTool(QStringLiteral("isql-fb"), {QStringLiteral("-q")}, sql, &out)
        || !QFile::exists(path))
        Fail(QStringLiteral("isql-fb could not create %1: %2").arg(path, out));
    // gfix then switches the new file to asynchronous writes.
    if (!RunTool(QStringLiteral("gfix"),
                 {QStringLiteral("-write"), QStringLiteral("async"), path,
                  QStringLiteral("-user"), QStringLiteral("SYSDBA")},
                 QByteArray(), &out))
        Fail(QStringLiteral("gfix -write async failed on %1: %2").arg(path, out));
}

QString FirebirdTemplate()
{
    // A template named in the environment takes precedence and must exist.
    const QString fromEnv = qEnvironmentVariable("ZUVO_TEST_FB_TEMPLATE");
    if (!fromEnv.isEmpty()) {
        if (!QFile::exists(fromEnv))
            Fail(QStringLiteral("ZUVO_TEST_FB_TEMPLATE names a missing file: ") + fromEnv);
        return fromEnv;
    }
    // made stays empty until a creation succeeds, so a failed creation throws again on the next
    // call instead of caching a bad path.
    static QString made;
    if (made.isEmpty()) {
        if (!ProcessDir().isValid())
            Fail(QStringLiteral("no temporary folder for test databases"));
        const QString path = ProcessDir().filePath(QStringLiteral("template.fdb"));
        CreateFirebirdFile(path);
        made = path;
    }
    return made;
}

// The value of a variable that the test command exports for its servers; a failure when it is
// not set.
QString ServerVariable(const char* name, const QString& server)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        Fail(QString::fromLatin1(name) + QStringLiteral(" is not set: run the tests through the README's test "
                                                        "command, which starts the ")
             + server);
    return value;
}

// A connection to `info`'s server as the system makes it, connected; `database` may be empty
// (MySQL: no database chosen).
std::unique_ptr<TCConnexion> Connection(const TestDatabaseInfo& info, const QString& database)
{
    auto cnx = std::make_unique<TCConnexion>();
    FillConnexionParams(*cnx, info);
    // DataBaseName is overridden after the fill, so an empty name reaches the server without
    // selecting a database.
    cnx->Param->DataBaseName = database;
    cnx->SetParams();
    if (!cnx->Connect(false))
        Fail(QStringLiteral("test connection failed: ") + cnx->LastServerMessage());
    return cnx;
}

// Runs one statement on a connection to the server outside any database.
void AdminMySql(const TestDatabaseInfo& info, const QString& sql)
{
    std::unique_ptr<TCConnexion> admin;
    try {
        admin = Connection(info, QString());
    } catch (const std::exception& e) {
        // Connection errors get the host and port added; errors from Execute propagate unchanged.
        Fail(QStringLiteral("MariaDB test server not reachable at %1:%2: %3")
                 .arg(info.host).arg(info.port).arg(QString::fromUtf8(e.what())));
    }
    admin->Execute(sql);
}

} // namespace

std::string ServerKindName(ServerKind kind)
{
    switch (kind) {
    case ServerKind::Firebird:
        return "Firebird";
    case ServerKind::MySQL:
        return "MySQL";
    case ServerKind::MySQLCaseless:
        return "MySQLCaseless";
    case ServerKind::FirebirdServer:
        return "FirebirdServer";
    }
    return "?";
}

void PrintTo(ServerKind kind, std::ostream* os) { *os << ServerKindName(kind); }

QString TestDatabaseInfo::DataBaseType() const
{
    // Every non-Firebird kind, including the caseless one, uses the MySQL type.
    return IsFirebird() ? QStringLiteral("FireBird 2.0") : QStringLiteral("MySQL 4.0");
}

QString TestDatabaseInfo::FirebirdAttachName() const
{
    // An empty host gives the file name alone, for local access; otherwise the name is
    // host/port:file. Example: host h, port 3050 and file /d/db1.fdb give h/3050:/d/db1.fdb.
    if (host.isEmpty())
        return name;
    return host + QLatin1Char('/') + QString::number(port) + QLatin1Char(':') + name;
}

QString RunIsql(const QString& database, const QByteArray& script)
{
    QString out;
    if (!RunTool(QStringLiteral("isql-fb"),
                 {QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("SYSDBA"), QStringLiteral("-p"),
                  QStringLiteral("masterkey"), database},
                 script, &out))
        ADD_FAILURE() << "isql-fb failed: " << out.toStdString();
    return out;
}

QString RunIsql(const TestDatabaseInfo& database, const QByteArray& script)
{
    QString out;
    if (!RunTool(QStringLiteral("isql-fb"),
                 {QStringLiteral("-q"), QStringLiteral("-u"), database.user, QStringLiteral("-p"), database.password,
                  database.FirebirdAttachName()},
                 script, &out))
        ADD_FAILURE() << "isql-fb failed on " << database.FirebirdAttachName().toStdString() << ": "
                      << out.toStdString();
    return out;
}

TestDatabase::TestDatabase(ServerKind kind, const QString& firebirdCharset)
{
    m_info.kind = kind;
    const int n = counter++;
    if (m_info.IsFirebird()) {
        if (kind == ServerKind::FirebirdServer) {
            // The folder is the server's, shared by every test program that runs meanwhile.
            const QString server = QStringLiteral("Firebird test server");
            const QString folder = ServerVariable("ZUVO_TEST_FB_SERVER_DIR", server);
            m_info.host = ServerVariable("ZUVO_TEST_FB_SERVER_HOST", server);
            m_info.port = ServerVariable("ZUVO_TEST_FB_SERVER_PORT", server).toInt();
            m_info.password = ServerVariable("ZUVO_TEST_FB_SERVER_PASSWORD", server);
            if (!QDir(folder).exists())
                Fail(QStringLiteral("ZUVO_TEST_FB_SERVER_DIR names a missing folder: ") + folder);
            // The process id is added because other test programs share this folder; the counter
            // alone could collide.
            m_info.name = QDir(folder).filePath(
                QStringLiteral("db%1_%2.fdb").arg(QCoreApplication::applicationPid()).arg(n));
        } else {
            if (!ProcessDir().isValid())
                Fail(QStringLiteral("no temporary folder for test databases"));
            // Only this process uses this folder, so the counter is enough.
            m_info.name = ProcessDir().filePath(QStringLiteral("db%1.fdb").arg(n));
            m_info.password = QStringLiteral("masterkey");
            m_info.port = 3050;
        }
        // Any leftover file is removed first, because QFile::copy and CREATE DATABASE both refuse
        // an existing target.
        QFile::remove(m_info.name);
        // A given character set gets a newly created file; otherwise the shared template is
        // copied.
        if (!firebirdCharset.isEmpty())
            CreateFirebirdFile(m_info.name, firebirdCharset);
        else if (!QFile::copy(FirebirdTemplate(), m_info.name))
            Fail(QStringLiteral("cannot copy the Firebird template to ") + m_info.name);
        QFile::setPermissions(m_info.name, QFile::ReadOwner | QFile::WriteOwner
                                               | QFile::ReadGroup | QFile::WriteGroup);
        m_info.user = QStringLiteral("SYSDBA");
    } else {
        // The caseless kind reads its own port and host variables. The port must be set, while the
        // host defaults to 127.0.0.1.
        const char* portVariable =
            kind == ServerKind::MySQLCaseless ? "ZUVO_TEST_MYSQL_LC1_PORT" : "ZUVO_TEST_MYSQL_PORT";
        const QString port = qEnvironmentVariable(portVariable);
        if (port.isEmpty())
            Fail(QString::fromLatin1(portVariable)
                 + QStringLiteral(" is not set: run the tests through the README's test command, which "
                                  "starts the MariaDB test servers"));
        m_info.host = qEnvironmentVariable(kind == ServerKind::MySQLCaseless ? "ZUVO_TEST_MYSQL_LC1_HOST"
                                                                             : "ZUVO_TEST_MYSQL_HOST",
                                           QStringLiteral("127.0.0.1"));
        m_info.port = port.toInt();
        m_info.user = qEnvironmentVariable("ZUVO_TEST_MYSQL_USER", QStringLiteral("root"));
        m_info.password = qEnvironmentVariable("ZUVO_TEST_MYSQL_PASSWORD");
        // Named zt_<pid>_<n>, so processes sharing a server do not collide.
        m_info.name = QStringLiteral("zt_%1_%2").arg(QCoreApplication::applicationPid()).arg(n);
        try {
            // Dropped first in case an earlier run with the same process id left it behind.
            AdminMySql(m_info, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_info.name));
            AdminMySql(m_info, QStringLiteral("CREATE DATABASE %1 CHARACTER SET latin1").arg(m_info.name));
        } catch (const Exception& e) {
            Fail(QStringLiteral("cannot create the MariaDB test database: ") + e.Message());
        }
    }
}

TestDatabase::~TestDatabase()
{
    // The raw connection is closed before the file is deleted or the database dropped, so it is
    // not left attached to the database being removed.
    CloseRaw();
    if (m_info.IsFirebird()) {
        QFile::remove(m_info.name);
    } else {
        // Errors are swallowed so the destructor never throws.
        try {
            AdminMySql(m_info, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_info.name));
        } catch (const std::exception&) {
        }
    }
}

TCConnexion& TestDatabase::Raw()
{
    // Opened on first use, and opened again whenever it is no longer connected.
    if (!m_raw || !m_raw->IsConnected())
        m_raw = Connection(m_info, m_info.name);
    return *m_raw;
}

void TestDatabase::CloseRaw() { m_raw.reset(); }

bool TestDatabase::Exec(const QString& sql)
{
    try {
        Raw().Execute(sql);
        return true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "statement failed: " << sql.toStdString() << "\n  " << e.what();
        return false;
    }
}

QVariant TestDatabase::Scalar(const QString& sql)
{
    QVariant value;
    // Only the first column of the first row is kept; with no row, the result is a null QVariant.
    bool first = true;
    try {
        Raw().StreamRows(sql, nullptr, [&](const TDbRow& row) {
            if (first)
                value = row.Value(0);
            first = false;
        });
    } catch (const std::exception& e) {
        ADD_FAILURE() << "query failed: " << sql.toStdString() << "\n  " << e.what();
    }
    return value;
}

QStringList TestDatabase::Rows(const QString& sql)
{
    QStringList rows;
    try {
        Raw().StreamRows(sql, nullptr, [&](const TDbRow& row) {
            QStringList cols;
            for (int i = 0; i < row.Count(); ++i) {
                const QVariant v = row.Value(i);
                // Columns are joined by | with Null shown as <null>, as in GlobalRows, but
                // rendered with QVariant::toString.
                cols.append(VarIsNull(v) ? QStringLiteral("<null>") : v.toString());
            }
            rows.append(cols.join(QLatin1Char('|')));
        });
    } catch (const std::exception& e) {
        ADD_FAILURE() << "query failed: " << sql.toStdString() << "\n  " << e.what();
    }
    return rows;
}

void DbTest::SetUp()
{
    try {
        // Construction errors, such as an unset server variable or a failed create, end this test
        // with a fatal failure and leave m_db null.
        m_db = std::make_unique<TestDatabase>(GetParam());
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
}

// Resetting destroys the database, which GlobalCnxTest relies on happening after its connection is
// gone.
void DbTest::TearDown() { m_db.reset(); }
