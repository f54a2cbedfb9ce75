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

class QTemporaryDir;

namespace bench {

[[noreturn]] void Fail(const QString& why);

// Writes a line of results at once.
void Out(const QString& line);
// The seconds that `f` takes.
double Seconds(const std::function<void()>& f);

// Prompts are written out and answered with their default: a benchmark run shows none unless
// something fails, and then the text says what.
class PrintedPrompts final : public PromptHandler {
public:
    PromptAnswer Ask(const PromptRequest& r) override;
    int count = 0;
};

// Runs a program with `input` on its standard input; empty when it succeeds, else its output.
QString Run(const QString& program, const QStringList& args, const QByteArray& input = QByteArray());
// Runs a program reading the file `inputFile` (nothing when empty) and writing its standard
// output into `outputFile` (dropped when empty); empty when it succeeds, else its error output.
QString RunWithFiles(const QString& program, const QStringList& args, const QString& inputFile,
                     const QString& outputFile);

struct Server {
    bool firebird = true;
    QString host;
    int port = 0;
    QString database;
    QString user;
    QString password;
};

// A database file "bench.fdb" in `dir`.
Server FirebirdServer(const QTemporaryDir& dir);
// A database named `prefix` followed by the process id, created in latin1.
Server MySqlServer(const QString& prefix);
// Runs one statement on a connection of the benchmark's own, outside any database.
void MySqlAdmin(const Server& s, const QString& sql);
// The connection arguments of the mysql and mysqldump clients for the server.
QStringList MySqlClientArgs(const Server& s);
// Creates the global connection and opens it on the server.
void Connect(const Server& s);

} // namespace bench
