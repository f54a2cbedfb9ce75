#pragma once
// The system's own connection (gConnexion) on a test database, in one call.

#include "TestDatabase.h"

#include <QStringList>
#include <QVariant>
#include "Trace.h"

#include <functional>
#include <utility>
#include <utility>
#include <vector>

class TCConnexion;

// Fills the connection parameters of `cnx` from `info` (DataBaseType, Host, Port, DataBaseName,
// Login, PassWord); the caller applies them with SetParams.
void FillConnexionParams(TCConnexion& cnx, const TestDatabaseInfo& info);

// Creates the global connection (replacing any previous one), fills its parameters from `db`
// (DataBaseType, Host, Port, DataBaseName, Login, PassWord), applies them and connects without
// asking. A failed connection fails the test (returns false).
bool ConnectGlobalConnexion(const TestDatabase& db);

// Ends the global connection's session on the server from the test's own connection: KILL
// CONNECTION of its id on MySQL, back once the session is gone, its attachment deleted on
// Firebird (every other attachment of the test's database file is the program's).
void KillGlobalSession(TestDatabase& db);

// What a MySQL server receives from the program: the texts of the statements that its sessions
// on the test's database send (queries, and prepared statements as executed, their values in
// place), from the server's general log, on for the life of the object. The log is the server's
// own: one such object at a time on a server, the others wait for it.
class ServerStatementLog {
public:
    explicit ServerStatementLog(TestDatabase& db);
    ~ServerStatementLog();
    ServerStatementLog(const ServerStatementLog&) = delete;
    ServerStatementLog& operator=(const ServerStatementLog&) = delete;
    // The statements received since the log began, in their order.
    QStringList Statements();

private:
    TestDatabase& m_db;
    QStringList m_sessions;
};

// The message of the Exception that `f` raises; "<no error>" when it raises none.
QString RaisedMessage(const std::function<void()>& f);

// Creates a table that the dictionary knows (`table` as its definition names it) on the global
// connection's database. A failure fails the test.
void CreateGlobalTable(const char* table);

// Inserts one row through the registry's definition of the table on the global connection, with
// the keys it is given: values by column, the others at their defaults. A failure fails the test.
void InsertGlobalRow(const char* table, const std::vector<std::pair<const char*, QVariant>>& values);

// The rows of a query on the global connection as the system reads and renders them, columns
// joined by "|" and Null shown as "<null>" (the same text on both servers).
QStringList GlobalRows(const QString& sql);

// Base of tests whose body runs on both server kinds with gConnexion connected to a fresh
// database; the global connection is destroyed before the database.
class GlobalCnxTest : public DbTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A trace that runs `hook` once, when a line equal to `line` is written.
class HookedTrace final : public TTrace {
public:
    HookedTrace(QString line, std::function<void()> hook) : m_line(std::move(line)), m_hook(std::move(hook)) {}
    void Append(const QString& line) override
    {
        m_list.Append(line);
        Check(line);
    }
    void ReplaceLast(const QString& line) override
    {
        m_list.ReplaceLast(line);
        Check(line);
    }
    void RemoveLast() override { m_list.RemoveLast(); }
    QStringList Lines() const override { return m_list.Lines(); }

private:
    void Check(const QString& line)
    {
        if (m_hook && line == m_line)
            std::exchange(m_hook, nullptr)();
    }
    TListTrace m_list;
    QString m_line;
    std::function<void()> m_hook;
};
