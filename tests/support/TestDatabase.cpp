#include "TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <atomic>
#include <stdexcept>

namespace {

std::atomic<int> counter{0};

QTemporaryDir& ProcessDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zuvotest-XXXXXX"));
    return dir;
}

[[noreturn]] void Fail(const QString& why)
{
    throw std::runtime_error(why.toStdString());
}

bool RunTool(const QString& program, const QStringList& args, const QByteArray& input,
             QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return false;
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Creates an empty Firebird database file: WIN1252, asynchronous writes.
void CreateFirebirdFile(const QString& path)
{
    const QByteArray sql = "SET SQL DIALECT 3;\nCREATE DATABASE '" + path.toUtf8()
                           + "' USER 'SYSDBA' PASSWORD 'masterkey' PAGE_SIZE 8192 "
                             "DEFAULT CHARACTER SET WIN1252;\nCOMMIT;\nQUIT;\n";
    QString out;
    if (!RunTool(QStringLiteral("isql-fb"), {QStringLiteral("-q")}, sql, &out)
        || !QFile::exists(path))
        Fail(QStringLiteral("isql-fb could not create %1: %2").arg(path, out));
    if (!RunTool(QStringLiteral("gfix"),
                 {QStringLiteral("-write"), QStringLiteral("async"), path,
                  QStringLiteral("-user"), QStringLiteral("SYSDBA")},
                 QByteArray(), &out))
        Fail(QStringLiteral("gfix -write async failed on %1: %2").arg(path, out));
}

QString FirebirdTemplate()
{
    const QString fromEnv = qEnvironmentVariable("ZUVO_TEST_FB_TEMPLATE");
    if (!fromEnv.isEmpty()) {
        if (!QFile::exists(fromEnv))
            Fail(QStringLiteral("ZUVO_TEST_FB_TEMPLATE names a missing file: ") + fromEnv);
        return fromEnv;
    }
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

QSqlDatabase AdminMySql(const TestDatabaseInfo& info)
{
    const QString name = QStringLiteral("zuvo_test_admin");
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    if (!db.isOpen()) {
        db.setHostName(info.host);
        db.setPort(info.port);
        db.setUserName(info.user);
        db.setPassword(info.password);
        if (!db.open())
            Fail(QStringLiteral("MariaDB test server not reachable at %1:%2: %3")
                     .arg(info.host).arg(info.port).arg(db.lastError().text()));
    }
    return db;
}

} // namespace

std::string ServerKindName(ServerKind kind)
{
    return kind == ServerKind::Firebird ? "Firebird" : "MySQL";
}

void PrintTo(ServerKind kind, std::ostream* os) { *os << ServerKindName(kind); }

QString TestDatabaseInfo::DataBaseType() const
{
    return kind == ServerKind::Firebird ? QStringLiteral("FireBird 2.0") : QStringLiteral("MySQL 4.0");
}

TestDatabase::TestDatabase(ServerKind kind)
{
    m_info.kind = kind;
    const int n = counter++;
    m_rawName = QStringLiteral("zuvo_test_raw_%1").arg(n);
    if (kind == ServerKind::Firebird) {
        const QString tmpl = FirebirdTemplate();
        if (!ProcessDir().isValid())
            Fail(QStringLiteral("no temporary folder for test databases"));
        m_info.name = ProcessDir().filePath(QStringLiteral("db%1.fdb").arg(n));
        QFile::remove(m_info.name);
        if (!QFile::copy(tmpl, m_info.name))
            Fail(QStringLiteral("cannot copy the Firebird template to ") + m_info.name);
        QFile::setPermissions(m_info.name, QFile::ReadOwner | QFile::WriteOwner
                                               | QFile::ReadGroup | QFile::WriteGroup);
        m_info.user = QStringLiteral("SYSDBA");
        m_info.password = QStringLiteral("masterkey");
        m_info.port = 3050;
    } else {
        const QString port = qEnvironmentVariable("ZUVO_TEST_MYSQL_PORT");
        if (port.isEmpty())
            Fail(QStringLiteral("ZUVO_TEST_MYSQL_PORT is not set: run the tests through the "
                                "README's test command, which starts the MariaDB test server"));
        m_info.host = qEnvironmentVariable("ZUVO_TEST_MYSQL_HOST", QStringLiteral("127.0.0.1"));
        m_info.port = port.toInt();
        m_info.user = qEnvironmentVariable("ZUVO_TEST_MYSQL_USER", QStringLiteral("root"));
        m_info.password = qEnvironmentVariable("ZUVO_TEST_MYSQL_PASSWORD");
        m_info.name = QStringLiteral("zt_%1_%2").arg(QCoreApplication::applicationPid()).arg(n);
        QSqlDatabase admin = AdminMySql(m_info);
        QSqlQuery q(admin);
        if (!q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_info.name))
            || !q.exec(QStringLiteral("CREATE DATABASE %1 CHARACTER SET latin1").arg(m_info.name)))
            Fail(QStringLiteral("cannot create the MariaDB test database: ") + q.lastError().text());
    }
}

TestDatabase::~TestDatabase()
{
    CloseRaw();
    if (m_info.kind == ServerKind::Firebird) {
        QFile::remove(m_info.name);
    } else {
        try {
            QSqlDatabase admin = AdminMySql(m_info);
            QSqlQuery q(admin);
            q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_info.name));
        } catch (const std::exception&) {
        }
    }
}

QSqlDatabase TestDatabase::Raw()
{
    if (QSqlDatabase::contains(m_rawName)) {
        QSqlDatabase db = QSqlDatabase::database(m_rawName, false);
        if (db.isOpen())
            return db;
    }
    QSqlDatabase db = QSqlDatabase::contains(m_rawName)
                          ? QSqlDatabase::database(m_rawName, false)
                          : QSqlDatabase::addDatabase(m_info.kind == ServerKind::Firebird
                                                          ? QStringLiteral("QIBASE")
                                                          : QStringLiteral("QMYSQL"),
                                                      m_rawName);
    db.setHostName(m_info.host);
    if (m_info.kind == ServerKind::MySQL)
        db.setPort(m_info.port);
    db.setDatabaseName(m_info.name);
    db.setUserName(m_info.user);
    db.setPassword(m_info.password);
    if (!db.open())
        Fail(QStringLiteral("test connection failed: ") + db.lastError().text());
    return db;
}

void TestDatabase::CloseRaw()
{
    if (QSqlDatabase::contains(m_rawName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_rawName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_rawName);
    }
}

bool TestDatabase::Exec(const QString& sql)
{
    QSqlQuery q(Raw());
    if (!q.exec(sql) || q.lastError().isValid()) {
        ADD_FAILURE() << "statement failed: " << sql.toStdString() << "\n  "
                      << q.lastError().text().toStdString();
        return false;
    }
    return true;
}

QVariant TestDatabase::Scalar(const QString& sql)
{
    QSqlQuery q(Raw());
    if (!q.exec(sql)) {
        ADD_FAILURE() << "query failed: " << sql.toStdString() << "\n  "
                      << q.lastError().text().toStdString();
        return QVariant();
    }
    return q.next() ? q.value(0) : QVariant();
}

QStringList TestDatabase::Rows(const QString& sql)
{
    QStringList rows;
    QSqlQuery q(Raw());
    if (!q.exec(sql)) {
        ADD_FAILURE() << "query failed: " << sql.toStdString() << "\n  "
                      << q.lastError().text().toStdString();
        return rows;
    }
    while (q.next()) {
        QStringList cols;
        for (int i = 0; i < q.record().count(); ++i) {
            const QVariant v = q.value(i);
            cols.append(v.isNull() ? QStringLiteral("<null>") : v.toString());
        }
        rows.append(cols.join(QLatin1Char('|')));
    }
    return rows;
}

void DbTest::SetUp()
{
    try {
        m_db = std::make_unique<TestDatabase>(GetParam());
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
}

void DbTest::TearDown() { m_db.reset(); }
