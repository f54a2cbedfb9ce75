#pragma once
// What the connection asks of a server's client library: one session (Firebird through
// libfbclient, MySQL/MariaDB through MariaDB Connector/C). Only CConnexion.cpp and the sessions
// use it; the rest of the system goes through TCConnexion and TCTable.
//
// Every failure is an EDatabaseError whose message is the server's own text, on one line.

#include "CConnexion.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

struct TDbConnectParams {
    QString host;     // empty: the embedded Firebird engine opens the database file
    int port = 0;
    QString database; // Firebird: the file; MySQL: the database name
    QString user;
    QString password;
    QString charset;  // Firebird: the attachment's character set (empty: NONE)
};

// The rows of a batch as a session sends them: each row's values, of which only those at the
// positions `keep` names (when it is set) go, in that order.
struct TBulkRows {
    std::vector<const std::vector<QVariant>*> rows;
    const std::vector<std::size_t>* keep = nullptr;
    std::size_t Count() const { return rows.size(); }
    std::size_t Width() const { return keep ? keep->size() : (rows.empty() ? 0 : rows.front()->size()); }
    const QVariant& At(std::size_t row, std::size_t k) const { return (*rows[row])[keep ? (*keep)[k] : k]; }
};

class TDbSession {
public:
    virtual ~TDbSession() = default;

    // Raises EDatabaseError with the server's message when the connection cannot be made.
    virtual void Open(const TDbConnectParams& params) = 0;
    // Ends the connection; never raises (a lost connection is simply dropped).
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Whether the connection still answers (one round trip).
    virtual bool Answers() = 0;

    // The work: statements between Begin and Commit/Rollback run in one transaction; outside
    // one each statement commits by itself. Rollback never raises.
    virtual void Begin() = 0;
    // A work that reads one state of the database for its whole life, the state of the moment it
    // begins (what others commit meanwhile stays unseen), and writes nothing.
    virtual void BeginSnapshot() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;

    // A statement without result (a query's rows are read and dropped): rows affected.
    virtual int Execute(const QString& sql) = 0;
    // A change of structure, in a transaction of its own on Firebird (its errors show at the
    // commit); never inside a work.
    virtual void ExecuteStructure(const QString& sql) = 0;
    // A statement kept prepared by its text, with positional values (an invalid QVariant is
    // Null): rows affected. A failure releases it.
    virtual int ExecPrepared(const QString& sql, const std::vector<QVariant>& values) = 0;
    // The same statement for many rows, sent together where the server allows it; inside a
    // work. Raises on the first failure, leaving the work to the caller.
    virtual void ExecBulk(const QString& sql, const TBulkRows& rows) = 0;
    virtual void ReleaseStatements() = 0;
    // The key that the last insert obtained from the server (MySQL); raises when there is none.
    virtual qint64 InsertedKey() = 0;
    // Whether InsertReturning is offered: the server gives back the keys of many rows inserted by
    // one statement (MariaDB 10.5 and later, as the server says of itself on connecting).
    virtual bool ReturnsKeysOfManyRows() const = 0;
    // Inserts the rows into `table` (their values in the order of `columns`), many in one
    // statement, and appends to `keys` the key the server generated in `keyColumn` for each row,
    // in the rows' order. Raises on the first failure (a failed statement leaves none of its rows).
    virtual void InsertReturning(const QString& table, const QStringList& columns, const QString& keyColumn,
                                 const TBulkRows& rows, std::vector<qint64>& keys) = 0;

    // Runs a query and hands each row over as it is read (the rows are not kept); returns the
    // number of rows.
    virtual int Read(const QString& sql, const std::function<void(const QStringList& names)>& columns,
                     const std::function<void(const TDbRow& row)>& row) = 0;

    // Every row of `table` in the order of `orderColumn`, as "SELECT * FROM table ORDER BY
    // orderColumn" hands them over; returns their number. The rows may come twice: `again` is
    // called before they all come again, those handed over so far to be forgotten (without
    // `again` they come once, or the read fails).
    virtual int ReadTable(const QString& table, const QString& orderColumn,
                          const std::function<void(const QStringList& names)>& columns,
                          const std::function<void(const TDbRow& row)>& row, const std::function<void()>& again) = 0;

    // The rows of "SELECT * FROM table" followed by `clause` (a WHERE clause, or nothing), as
    // Read hands them over, read the quickest way the server allows. `columns` may be called a
    // second time, before the rows all come again: those handed over so far are then to be
    // forgotten.
    virtual int ReadTableRows(const QString& table, const QString& clause,
                              const std::function<void(const QStringList& names)>& columns,
                              const std::function<void(const TDbRow& row)>& row)
    {
        return Read(QStringLiteral("SELECT * FROM ") + table + clause, columns, row);
    }

    // GEN_ID(name, step) (Firebird): the statement stays prepared and runs outside the work;
    // `found` false when it gives no row, value invalid for Null.
    virtual QVariant GeneratorValue(const QString& name, int step, bool& found) = 0;

    // Statements sent to the server since the session was created (round trips of the work).
    virtual quint64 StatementCount() const = 0;

    // The guard of the connection (see TCConnexion::TakeGuard), taken without waiting: true once
    // held, false when another connection holds it; raises on any other failure. `what` is the
    // server's own: MySQL the expression that names the lock, Firebird a query that selects the
    // rows to hold WITH LOCK in a transaction of the guard's own.
    virtual bool TryGuard(const QString& what) = 0;
    // Lets the guard go; never raises (a lost connection has let it go already).
    virtual void ReleaseGuard(const QString& what) = 0;
    // Whether the guard taken is still held (one round trip); never raises.
    virtual bool HoldsGuard(const QString& what) = 0;
    // Whether `error`, raised by this session, is the server's refusal of an object or a key that
    // is already there (TCConnexion::RefusedAsExisting).
    virtual bool RefusedAsExisting(const EDatabaseError& error, TExisting what) const = 0;
};

// Whether a server that describes itself by `version` (what SELECT VERSION() answers) returns the
// keys of the rows of a multi-row INSERT … RETURNING: MariaDB from 10.5; MySQL never.
bool VersionReturnsKeysOfManyRows(const QString& version);

std::unique_ptr<TDbSession> NewFirebirdSession();
std::unique_ptr<TDbSession> NewMySqlSession();
