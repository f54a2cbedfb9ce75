#pragma once
// The system's one door to the database: Firebird through its client library (a database path
// without host opens the file through the embedded engine) or MySQL/MariaDB.

#include "CCnxParam.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class TDbSession;

// The current row of a read, straight from the client library's buffers; valid only while the
// read's callback runs.
class TDbRow {
public:
    virtual ~TDbRow() = default;
    virtual int Count() const = 0;
    virtual bool IsNull(int column) const = 0;
    // The value of an integer column (or of a text that holds an integer); false for any other
    // value and for Null.
    virtual bool ToInteger(int column, qint64& value) const = 0;
    // Appends the value's text as the export writes it (Null: nothing): integers and decimals
    // with every digit they have (regional decimal separator, no trailing zero after it),
    // floating-point numbers with the digits that give them back, dates and date-times in the
    // regional formats (a date-time at midnight without its time), texts decoded.
    virtual void AppendText(int column, QString& out) const = 0;
    // The same text without a copy when it is plain ASCII that needs no decoding (an integer):
    // true with `text` viewing it, valid until the next call on the row; false for any other
    // value and for Null (AppendText then gives the text).
    virtual bool AsciiText(int column, QLatin1StringView& text) const
    {
        Q_UNUSED(column);
        Q_UNUSED(text);
        return false;
    }
    // The text that AppendText gives for a text value, as its Windows-1252 bytes (the code page
    // of every file the system writes), without decoding it and encoding it again: true with
    // `bytes` viewing them, valid until the next call on the row; false for Null, for any value
    // that is not a text, and for a text that these bytes would not give back exactly (AppendText
    // then gives the text).
    virtual bool Cp1252Text(int column, QByteArrayView& bytes) const
    {
        Q_UNUSED(column);
        Q_UNUSED(bytes);
        return false;
    }
    // The value as result sets hold it: integers, numbers as double, texts, dates and times, bytes.
    virtual QVariant Value(int column) const = 0;
    // The value of an integer column, as Value holds it, without making the QVariant: false for a
    // column of any other type and for Null. (ToInteger also reads a text that holds an integer.)
    virtual bool IntegerValue(int column, qint64& value) const
    {
        const QVariant v = Value(column);
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            value = v.toLongLong();
            return true;
        default:
            return false;
        }
    }
    // The text of a text column (a text blob included), as Value holds it: false for a column of
    // any other type and for Null.
    virtual bool TextValue(int column, QString& text) const
    {
        QVariant v = Value(column);
        if (v.typeId() != QMetaType::QString)
            return false;
        text = std::move(*static_cast<QString*>(v.data()));
        return true;
    }
};

// One column value of the current row of a result set. Null reads as "" / 0 / 0.0.
class TField {
public:
    TField() = default;
    TField(QString name, QVariant value) : m_name(std::move(name)), m_value(std::move(value)) {}
    const QString& Name() const { return m_name; }
    const QVariant& Value() const { return m_value; }
    bool IsNull() const { return !m_value.isValid() || m_value.isNull(); }
    QString AsString() const;
    int AsInteger() const;      // a value that is not an integer raises EConvertError
    double AsFloat() const;
    QDateTime AsDateTime() const;

private:
    QString m_name;
    QVariant m_value;
};

// A read-only result set that its caller owns, positioned on its first row. Its rows are read
// whole when it is opened, so it stays valid across a reconnection and while other statements
// run. Texts are decoded (text BLOBs included) and fixed-length texts cut to their length.
class TRecordSet {
public:
    TRecordSet(QStringList fieldNames, std::vector<std::vector<QVariant>> rows);

    bool Eof() const { return m_row >= static_cast<int>(m_rows.size()); }
    void Next() { ++m_row; }
    void First() { m_row = 0; }
    int RecordCount() const { return static_cast<int>(m_rows.size()); }
    int RecNo() const { return m_row; }

    int FieldCount() const { return static_cast<int>(m_names.size()); }
    // The column names, in their order (shared: rows of one read keep one list).
    const QStringList& FieldNames() const { return m_names; }
    QString FieldName(int index) const;
    // Index of a column by name without regard to case; -1 when there is none.
    int FieldIndex(const QString& name) const;
    // Raises an Exception naming the column when the result set has none of that name.
    TField FieldByName(const QString& name) const;
    TField Field(int index) const;
    QVariant Value(int index) const;

private:
    QStringList m_names;
    std::vector<std::vector<QVariant>> m_rows;
    int m_row = 0;
};

class EDatabaseError;

// What a statement that the server refused meant to create, for TCConnexion::RefusedAsExisting.
enum class TExisting { Table, Index, Column, Generator, Key };

class TCConnexion {
public:
    TCConnexion();  // creates its parameters (TCCnxParam reads cnxregmode)
    ~TCConnexion();
    TCConnexion(const TCConnexion&) = delete;
    TCConnexion& operator=(const TCConnexion&) = delete;

    void SetParams();
    // What SetParams chose: the client library (1 Firebird, 3 MySQL, 0 none that can connect)
    // and the port.
    int ClientKind() const;
    int ServerPort() const;
    // The only way a connection that is not open opens: the user's answer to its question, or a
    // new start. One that Connect opened and that is lost since is opened again by the next
    // statement outside a work; one that Connect could not open (the user declined) or that
    // Disconnect closed on purpose (a database refused) stays closed, each statement failing
    // with "Pas de connexion à la base de données", until Connect is called again.
    bool Connect(bool ask);
    bool IsConnected() const;
    void Disconnect();

    // Tables are found without regard to case, by one rule (ListedTableName's) for the table
    // tests, the index and column tests; statements name a table as StoredTableName gives it.
    bool TableExist(const QString& name);
    // Whether the server tells table names apart by their case: MySQL with
    // lower_case_table_names=0 (the stock setting of a server on Linux), read once a connection
    // (true when it cannot be read). False on Firebird, which finds its unquoted names whatever
    // their case, and on a MySQL server set to 1 or 2.
    bool TellsTableCaseApart();
    // The name a statement must give the table `name`: on a server that tells case apart, the
    // name under which it stores the table, found without regard to case (the name as written
    // first, when the server holds it so); the name unchanged when there is no such table, and
    // on every other server, which finds the table whatever the case it is written in.
    QString StoredTableName(const QString& name);
    bool IndexExist(const QString& table, const QString& index);
    bool ColumnExist(const QString& table, const QString& column);
    void GetTableNames(QStringList& list);
    // The columns of a table that take Null and whose default is Null (so that an INSERT that
    // leaves one out stores Null in it), as the server names them; none when it cannot tell.
    QStringList ColumnsDefaultingToNull(const QString& table);
    // Whether a rollback undoes what was written to the table: false on MySQL for a table whose
    // engine keeps no transactions (MyISAM); true on Firebird and when the server cannot tell.
    bool TableKeepsTransactions(const QString& table);
    // Those of `tables` (each once, in their order, compared without regard to case) whose
    // changes a rollback cannot undo: on MySQL, the tables whose engine keeps no transactions;
    // none on Firebird. Raises when the server cannot tell.
    QStringList TablesWithoutTransactions(const QStringList& tables);
    bool GenerateurExist(const QString& name);
    int GenerateurGet(const QString& name, int step);

    // True with a result set positioned on its first row; false with none when there is no row.
    bool OpenRecordSet(const QString& sql, std::unique_ptr<TRecordSet>& out, int rowLimit = 0);
    bool OpenRecordSetByKey(const QString& table, const QString& keyColumn, int key,
                            std::unique_ptr<TRecordSet>& out);
    bool OpenRecordSetByKeyStr(const QString& table, const QString& keyColumn,
                               const QString& key, std::unique_ptr<TRecordSet>& out);
    // Runs a query and hands its rows over one at a time, values converted as OpenRecordSet
    // converts them, keeping none: for reads too large to hold whole (a table's export).
    // `columns` gets the column names before the first row. A failure raises EDatabaseError,
    // without retry or message. Returns the number of rows.
    int ReadRows(const QString& sql, const std::function<void(const QStringList& names)>& columns,
                 const std::function<void(std::vector<QVariant>& values)>& row);
    // The same, each row handed over as the client library holds it (no value converted until
    // asked for). No other statement may run on the connection from inside `row`.
    int StreamRows(const QString& sql, const std::function<void(const QStringList& names)>& columns,
                   const std::function<void(const TDbRow& row)>& row);
    // The same with OpenRecordSet's handling of a failure of the server: outside a work, one more
    // try after reconnecting (`columns` is called again before the rows of that try, so that the
    // caller drops what it kept of the first), then the message "Erreur interne OpenRecordSet"
    // and the error raised. What `columns` or `row` raise reaches the caller as it is.
    int StreamRecordSet(const QString& sql, const std::function<void(const QStringList& names)>& columns,
                        const std::function<void(const TDbRow& row)>& row);
    // The rows of "SELECT * FROM table" followed by `clause` (a WHERE clause, or nothing), handed
    // over as StreamRecordSet hands them, with its handling of a failure, read the quickest way
    // the server allows: `columns` may also be called again before the rows all come again (the
    // caller then drops what it kept of the first time).
    int StreamTableRecordSet(const QString& table, const QString& clause,
                             const std::function<void(const QStringList& names)>& columns,
                             const std::function<void(const TDbRow& row)>& row);
    // Every row of a table in the order of a column, handed over as StreamRows does and as
    // "SELECT * FROM table ORDER BY column" gives them, read the quickest way the server allows.
    // The rows may come twice: `again` is then called before they all come again, those handed
    // over so far to be forgotten. A failure raises EDatabaseError, without retry or message.
    int StreamTable(const QString& table, const QString& orderColumn,
                    const std::function<void(const QStringList& names)>& columns,
                    const std::function<void(const TDbRow& row)>& row, const std::function<void()>& again);
    // Runs a statement without result; returns the number of rows affected (0 for a change of
    // structure). A statement the server refuses, at execution or at its commit, raises
    // EDatabaseError with the server's message; on Firebird a change of structure runs in a
    // transaction of its own that is rolled back when its commit fails. A change of structure
    // inside a work raises an Exception: it cannot be part of it (MySQL would commit the work).
    int Execute(const QString& sql, bool ownTransaction = false);
    // Whether the server refused a statement, by its error code, because what it creates is
    // already there: a table, index, column or generator of that name, or (Key) a row holding
    // the same value of a unique key, whichever key that is. False for any other refusal and
    // for a failure that carries no code of the server.
    bool RefusedAsExisting(const EDatabaseError& error, TExisting what) const;

    QString GetQuoteChar() const { return QStringLiteral("'"); }
    QString QuotedStr(const QString& text, bool addQuotes = true) const;
    QString IsNullExpr(const QString& column) const;

    // The brackets placed around database work; they do nothing while NoTransaction is set,
    // which it always is.
    int BeginTransaction(const QString& label);
    void Commit(int handle);
    void Rollback(int handle);

    // Real transactions of our own, for work that must be all-or-nothing or that groups its
    // commits. Nested calls count; the outermost commit or rollback ends the transaction. A
    // rollback at an inner level dooms the work: the outermost CommitWork then rolls back and
    // raises. While one is open, a failed query is not retried by reconnecting (that would drop
    // the work silently): its error reaches the caller. CommitWork raises EDatabaseError when the
    // server refuses the commit; RollbackWork never raises.
    void StartWork();
    // A work that only reads, and reads one state of the database for its whole life: what
    // other connections commit while it is open stays unseen (a snapshot). Ended by CommitWork
    // or RollbackWork like any work; inside a work already open it is that work, as it is.
    void StartSnapshot();
    void CommitWork();
    void RollbackWork();
    bool InWork() const;
    // Whether the connection was lost during the work open now (or, when none is open, during
    // the last one): a statement of the work failed and the server no longer answered. The
    // server has then rolled the work back, so nothing of it can be retried or kept: every later
    // statement of the work, its commit included, raises at once the text of WorkLostMessage(),
    // and the next statement after the work opens the connection again.
    bool WorkLost() const;
    QString WorkLostMessage() const;

    // Statements kept prepared by their final text, for the row builder: a run of rows of one
    // shape prepares once. They are released before any change of structure (on Firebird a
    // prepared statement holds its table in use), at the end of a work and on reconnection.
    // ExecPrepared runs one with its positional values (an invalid QVariant is Null) and returns
    // the number of rows affected. A failure raises EDatabaseError with the server's message,
    // after releasing the statement and, outside a work, opening the connection again when it
    // was lost: a retry then prepares the statement anew on the new connection. Inside a work
    // the connection is left as it is (opening it again would drop the work without a word).
    int ExecPrepared(const QString& sql, const std::vector<QVariant>& values);
    void ReleaseStatements();
    // The key the server gave to the row that the last ExecPrepared inserted (MySQL). Raises
    // EDatabaseError or EConvertError.
    int InsertedKey();
    // The same statement for many rows at once (the rows of a batch: see TRowBatch), in the
    // work that must be open: one round trip where the server allows it. Raises on a failure,
    // leaving the work to the caller.
    void ExecBulk(const QString& sql, const std::vector<std::vector<QVariant>>& rows);
    // The same without copying the rows: only the values at the positions `keep` names (all
    // when it is null), in that order.
    void ExecBulk(const QString& sql, const std::vector<const std::vector<QVariant>*>& rows,
                  const std::vector<std::size_t>* keep);
    // Whether the server gives back the keys of many rows inserted at once (InsertReturningKeys):
    // MariaDB from 10.5, as the server says of itself when the connection opens; never Firebird
    // (its keys come from generators, before the rows) nor MySQL.
    bool ReturnsKeysOfManyRows() const;
    // Inserts the rows into `table`, many to a statement, each row's values being those at the
    // positions `keep` names (all when it is null) in the order of `columns`; returns the key the
    // server generated in `keyColumn` for each row, in the rows' order. Raises EDatabaseError on
    // the first failure (a statement that fails leaves none of its rows; those of the statements
    // before stay, for the caller's work to keep or undo).
    std::vector<qint64> InsertReturningKeys(const QString& table, const QStringList& columns,
                                            const QString& keyColumn,
                                            const std::vector<const std::vector<QVariant>*>& rows,
                                            const std::vector<std::size_t>* keep = nullptr);
    // Tests only: the connection answers as a server without InsertReturningKeys would.
    void RefuseReturningKeysForTests(bool refused);
    // The guard of the jobs that read or rewrite the parameter set as a whole (the complete
    // export and import, the element import and the registration of its source site): on one
    // database one connection at a time holds it, whichever workstation it comes from. It lives
    // with the connection, so that a program killed while it holds it locks no one out: the
    // server lets it go when the connection ends (MySQL: a named lock of the database; Firebird:
    // the row of the database identifier, held by a transaction of the guard's own). Nested
    // takes count; the outermost release lets it go.
    // TakeGuard: true once held; false when another connection still holds it after `waitMs`
    // (meanwhile the windows repaint, and nothing the user does goes through). Raises
    // EDatabaseError when the server cannot be asked.
    bool TakeGuard(int waitMs = -1); // -1: GuardWait()
    void ReleaseGuard();
    // Whether the guard taken here is still held: false once the connection was lost or opened
    // again since (the server let the guard go with it), and when none was taken.
    bool HoldsGuard();
    // Whether a take of the guard is not let go yet (held or lost since).
    bool GuardTaken() const;
    // How long a job waits for the guard before it gives up: long enough for another
    // workstation's short step (a site being registered), not for its whole job.
    static constexpr int kGuardWait = 3000;
    static int GuardWait();
    // Tests only: another wait (a negative one gives kGuardWait back).
    static void SetGuardWaitForTests(int waitMs);
    // The reason a job gives when another workstation holds the guard.
    static QString GuardBusyText();

    // Outside a work: when the connection that Connect opened no longer answers, opens it again
    // (never one declined or closed on purpose). Whether it stands.
    bool ReconnectIfLost();
    // The last server message of a failed connection attempt.
    QString LastServerMessage() const;
    // Statements sent to the server since the connection object was created (for benchmarks).
    quint64 StatementCount() const;
    // Tests only: `refuseOpen` answering true makes opening the connection fail as an unreachable
    // server would; `afterCommit` runs once a work's commit has gone through (to lose the
    // connection at the moment the commit's answer would come back); `beforeCommit` runs just
    // before a work's commit is sent (to lose the connection before the server commits).
    void SetFaultsForTests(std::function<bool()> refuseOpen, std::function<void()> afterCommit,
                           std::function<void()> beforeCommit = {});
    // Tests only: `hook` runs with each statement's text just before Execute sends it (to have
    // another connection change the database between a caller's check and its statement).
    void SetBeforeExecuteForTests(std::function<void(const QString& sql)> hook);

    bool NoTransaction = true;
    int TypeServeur = 0; // 0 unknown, 1 Firebird, 3 MySQL
    std::unique_ptr<TCCnxParam> Param;

    // The connection itself, for code that was written when it handed out its driver's
    // connection (CreateKnownTable(gConnexion->Database(), ...)).
    TCConnexion& Database() { return *this; }

private:
    using TSessionRead = std::function<int(const std::function<void(const QStringList&)>& columns,
                                           const std::function<void(const TDbRow&)>& row)>;
    // A read of the session with StreamRecordSet's handling of a failure.
    int StreamRetried(const TSessionRead& read, const std::function<void(const QStringList& names)>& columns,
                      const std::function<void(const TDbRow& row)>& row);
    // Runs `read` with the handling of a failure that OpenRecordSet gives (see there); an error
    // is passed on untouched once `*callerFailed` is true.
    void ReadRetried(const std::function<void()>& read, const bool* callerFailed);
    // After a failed statement outside a work: when the connection no longer answers, it is
    // closed and opened again (errors ignored; the next statement reports them).
    void ReopenIfLost();
    // Before a statement outside a work: a connection lost and not opened again since is opened
    // now; raises EDatabaseError with the server's message when it still cannot be.
    void OpenIfLost();
    // Closes and opens the connection again; false when it cannot be opened.
    bool Reopen();
    // StartWork and StartSnapshot: the outermost opens the transaction, on a connection opened
    // again first when the last work lost it.
    void BeginWork(bool snapshot);
    // After a failed statement inside a work: when the connection no longer answers, the work is
    // marked lost and the failure raised again as the loss of the work (WorkLostMessage).
    void CheckWorkAfterFailure();
    // The end of a work that lost its connection: the next statement opens the connection again.
    void EndLostWork();
    // IsConnected, once a connection lost and not opened again since has had one more try
    // (outside a work): a server back after a restart is found again.
    bool ConnectedAfterLoss();
    // The names that a metadata query lists. A connection found lost since the last statement (a
    // server restarted, a connection ended after a long idle time) is opened again outside a
    // work and the question asked once more: a lost connection must not read as a missing table.
    QStringList ReadMetadataNames(const QString& sql);
    // The name under which the server lists the table `name`, found without regard to case (the
    // name as written first), from the list kept since the last change of structure, read again
    // on a miss; what the metadata queries of a MySQL server must compare with. The name
    // unchanged on Firebird and when no such table is listed.
    QString ListedTableName(const QString& name);
    TDbSession& Session();

    struct Impl;
    std::unique_ptr<Impl> d;
};

extern TCConnexion* gConnexion;

// The guard of the connection for a scope: taken by Take, let go when the scope ends.
class TGuardHold {
public:
    explicit TGuardHold(TCConnexion& connexion) : m_connexion(connexion) {}
    ~TGuardHold() { Release(); }
    TGuardHold(const TGuardHold&) = delete;
    TGuardHold& operator=(const TGuardHold&) = delete;
    // TCConnexion::TakeGuard; raises as it does.
    bool Take(int waitMs = -1)
    {
        if (!m_taken)
            m_taken = m_connexion.TakeGuard(waitMs);
        return m_taken;
    }
    void Release()
    {
        if (m_taken)
            m_connexion.ReleaseGuard();
        m_taken = false;
    }

private:
    TCConnexion& m_connexion;
    bool m_taken = false;
};

// The entry of `names` (tables as a server lists them) that stands for the table `name`, the rule
// of the connection's lookups: the name as written when it is listed so, else the first listed in another
// case; empty when none is.
QString FindStoredTableName(const QStringList& names, const QString& name);

// The embedded Firebird engine takes SIGINT and SIGTERM for itself: it would shut its attachments
// down under the statement running ("connection shutdown"). While `takeOver` holds it refuses
// such a shutdown and the signal is the desktop's end (MarkDesktopEnd), which the program acts on:
// the work under way rolled back, the program ends by itself. For the program's own run, which
// installs its signal handlers before any connection.
void TakeOverEngineSignals(bool takeOver);
// Shuts the database client libraries down in order once the program has finished with them
// (the embedded engine's threads). Nothing can connect afterwards in the same process.
void ShutDownDatabaseClients();

// Creates the global connection (with its parameters) at program start; replaces any previous one.
void CreateGlobalConnexion();
void DestroyGlobalConnexion();
