#pragma once
// Fresh, empty databases for tests, on both server kinds:
//  - Firebird: an embedded database file (WIN1252, asynchronous writes), copied from the template
//    that the test command prepares (ZUVO_TEST_FB_TEMPLATE), or created with isql-fb;
//  - MariaDB: a new latin1 database on the private server that the test command starts, on the
//    stock settings of Debian's server (table names case-sensitive, lower_case_table_names=0)
//    (ZUVO_TEST_MYSQL_HOST, default 127.0.0.1; ZUVO_TEST_MYSQL_PORT; user root without password
//    unless ZUVO_TEST_MYSQL_USER / ZUVO_TEST_MYSQL_PASSWORD say otherwise);
//  - MariaDB that finds table names whatever their case (lower_case_table_names=1, as a server
//    that serves a database brought from Windows runs): the second, smaller server that the test
//    command starts (ZUVO_TEST_MYSQL_LC1_HOST, ZUVO_TEST_MYSQL_LC1_PORT), for the suites about
//    table names;
//  - Firebird through a server: a database file (a copy of the template) in the folder that the
//    private Firebird server of the test command reads and writes (ZUVO_TEST_FB_SERVER_DIR),
//    reached through that server (ZUVO_TEST_FB_SERVER_HOST, ZUVO_TEST_FB_SERVER_PORT; user SYSDBA,
//    password ZUVO_TEST_FB_SERVER_PASSWORD), for the tests where several programs work on one
//    database at once (an embedded database is opened by a single process at a time).
// A missing server is a failure, never a silent skip.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <gtest/gtest.h>
#include <memory>
#include <string>

class TCConnexion;

enum class ServerKind { Firebird, MySQL, MySQLCaseless, FirebirdServer };

std::string ServerKindName(ServerKind kind);
void PrintTo(ServerKind kind, std::ostream* os);

// Runs isql-fb on a Firebird database file with `script` on its input (user SYSDBA); its output,
// or a failure of the test when it does not run.
QString RunIsql(const QString& database, const QByteArray& script);

struct TestDatabaseInfo {
    ServerKind kind = ServerKind::Firebird;
    QString host;     // empty for embedded Firebird
    int port = 0;
    QString name;     // Firebird: file path (as the server sees it); MySQL: database name
    QString user;
    QString password;
    // The DataBaseType text of a configuration for this server ("FireBird 2.0", "MySQL 4.0").
    QString DataBaseType() const;
    bool IsFirebird() const { return kind == ServerKind::Firebird || kind == ServerKind::FirebirdServer; }
    // Firebird: the name that a client attaches ("host/port:path" through a server, the path
    // otherwise).
    QString FirebirdAttachName() const;
};

// The same on a Firebird test database, embedded or through its server, with its user and
// password.
QString RunIsql(const TestDatabaseInfo& database, const QByteArray& script);

class TestDatabase {
public:
    // Firebird (embedded or through the server): a copy of the template, or, with
    // `firebirdCharset`, a new database file of that DEFAULT CHARACTER SET. Throws
    // std::runtime_error when it cannot.
    explicit TestDatabase(ServerKind kind, const QString& firebirdCharset = QString());
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const TestDatabaseInfo& Info() const { return m_info; }
    // Firebird's SQL, embedded or through the server.
    bool IsFirebird() const { return m_info.IsFirebird(); }

    // A connection of the test's own, independent of the system's, to set up and check data
    // (Firebird: attached without character set, texts as Windows-1252 bytes).
    TCConnexion& Raw();
    void CloseRaw();
    // Runs a statement on the raw connection; a failure fails the test (and returns false).
    bool Exec(const QString& sql);
    // First column of the first row, invalid QVariant when there is none.
    QVariant Scalar(const QString& sql);
    // All rows as texts joined by "|" (NULL shown as "<null>"), for compact comparisons.
    QStringList Rows(const QString& sql);

private:
    TestDatabaseInfo m_info;
    std::unique_ptr<TCConnexion> m_raw;
};

// Base of tests whose body runs on both server kinds.
class DbTest : public ::testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override;
    void TearDown() override;
    TestDatabase& Db() { return *m_db; }
    bool IsFirebird() const { return GetParam() == ServerKind::Firebird || GetParam() == ServerKind::FirebirdServer; }

private:
    std::unique_ptr<TestDatabase> m_db;
};

// The same on the three servers: Firebird, MariaDB on its stock settings and MariaDB with
// lower_case_table_names=1 (for what depends on how the server compares table names).
#define ZUVO_INSTANTIATE_DB_TEST_EVERY_CASE(Suite)                                                    \
    INSTANTIATE_TEST_SUITE_P(Servers, Suite,                                                           \
                             ::testing::Values(ServerKind::Firebird, ServerKind::MySQL,                \
                                               ServerKind::MySQLCaseless),                             \
                             [](const ::testing::TestParamInfo<ServerKind>& i) {                       \
                                 return ServerKindName(i.param);                                       \
                             })

#define ZUVO_INSTANTIATE_DB_TEST(Suite)                                                   \
    INSTANTIATE_TEST_SUITE_P(Servers, Suite,                                               \
                             ::testing::Values(ServerKind::Firebird, ServerKind::MySQL),   \
                             [](const ::testing::TestParamInfo<ServerKind>& i) {           \
                                 return ServerKindName(i.param);                           \
                             })
