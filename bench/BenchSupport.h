#pragma once
// What the database benchmarks share: a failure that ends the run, a program run with its input,
// and the server a run works on (an embedded Firebird file or a new MariaDB database) with the
// global connection opened on it.
//
// Firebird: a file copied from ZUVO_TEST_FB_TEMPLATE when it is set, else created with isql-fb
// (asynchronous writes either way). MariaDB: a new database on the server that
// ZUVO_TEST_MYSQL_HOST / ZUVO_TEST_MYSQL_PORT / ZUVO_TEST_MYSQL_USER / ZUVO_TEST_MYSQL_PASSWORD
// name (the test variables); the benchmark drops it at the end.

#include "Prompt.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include <memory>

class QTemporaryDir;
class TCConnexion;

namespace bench {

[[noreturn]] void Fail(const QString& why);

// Writes a line of results at once.
void Out(const QString& line);
// The seconds that `f` takes.
double Seconds(const std::function<void()>& f);
// The best (least) of `repeat` runs of `run`, which returns its seconds: the servers' timings
// vary from one run to the next far more than the code's own cost does.
double Best(int repeat, const std::function<double()>& run);
// Seconds as whole milliseconds ("-" for a figure not measured, below 0).
QString Ms(double seconds);
// a / b as "1.23x" ("-" when b is not above 0).
QString Ratio(double a, double b);
// The rows of `table` on the global connection (-1 when the count cannot be read).
int Count(const QString& table);
// The tables the element import reads and writes, created on the global connection's database.
void CreateImportTables();
// The process's peak resident memory so far, in bytes.
double PeakRssBytes();

// Prompts are written out and answered with their default: a benchmark run shows none unless
// something fails, and then the text says what.
class PrintedPrompts final : public PromptHandler {
public:
    PromptAnswer Ask(const PromptRequest& r) override;
    int count = 0;
};

// Runs a program with `input` on its standard input; empty when it succeeds, else its output.
QString Run(const QString& program, const QStringList& args, const QByteArray& input = QByteArray());
// Runs a client program reading the file `inputFile` (nothing when empty) and writing its
// standard output into `outputFile` (kept for the error text when empty); fails (Fail) when it
// does not succeed, isql-fb's "Statement failed" included.
void Tool(const QString& program, const QStringList& args, const QString& inputFile = QString(),
          const QString& outputFile = QString());

struct Server {
    bool firebird = true;
    QString host;
    int port = 0;
    QString database;
    QString user;
    QString password;
    // MariaDB: the clients (MySqlClientArgs) go through this socket instead of TCP when it is set.
    QString socket;
};

// A database file "bench.fdb" in `dir`.
Server FirebirdServer(const QTemporaryDir& dir);
// The MariaDB server that the test variables name, with an empty database name.
Server SharedMySql();
// A database named `prefix` followed by the process id, created in latin1 on that server.
Server MySqlServer(const QString& prefix);
// Runs one statement on a connection of the benchmark's own, outside any database.
void MySqlAdmin(const Server& s, const QString& sql);
// A MariaDB server of the benchmark's own, with the server's default settings (its durability
// included: a commit is on disk when it returns), on a free port of 127.0.0.1 with its data in
// `folder`; stopped when the object goes.
class OwnMariaDb {
public:
    explicit OwnMariaDb(const QString& folder);
    ~OwnMariaDb();
    OwnMariaDb(const OwnMariaDb&) = delete;
    OwnMariaDb& operator=(const OwnMariaDb&) = delete;
    // The server, with an empty database name.
    Server server() const;
    QString Socket() const { return m_socket; }

private:
    QString m_folder;
    QString m_socket;
    int m_port = 0;
    qint64 m_pid = 0;
};

// A database named `prefix` followed by the process id, created in latin1 on the server `s`
// names (host, port, user, password).
Server MySqlDatabase(const Server& s, const QString& prefix);
// A new embedded Firebird database file at `path` (WIN1252, the default forced writes).
Server FirebirdForcedWrites(const QString& path);

// The connection arguments of the mysql and mysqldump clients for the server.
QStringList MySqlClientArgs(const Server& s);
// Creates the global connection and opens it on the server.
void Connect(const Server& s);
// A second connection of the benchmark's own to the server.
std::unique_ptr<TCConnexion> OtherConnection(const Server& s);

} // namespace bench
