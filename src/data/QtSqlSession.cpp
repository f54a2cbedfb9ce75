// MySQL through QtSql's QMYSQL driver.

#include "DbSession.h"

#include "DbValues.h"
#include "Errors.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>
#include <unordered_map>

namespace {

// The cap on cached prepared statements. When it is reached, the whole cache is emptied and not
// trimmed.
constexpr std::size_t kMaxStatements = 64;
// Numbers the sessions so that each QSqlDatabase connection gets its own name, even when sessions
// are created on different threads.
std::atomic<int> sessionCounter{0};

// Gives a fixed text when the driver reports an error with no text, so an exception message is
// never empty.
QString ErrorText(const QSqlError& error)
{
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("Erreur inconnue de la base de données") : text;
}

// A view of one result row. It holds a reference to the caller's vector, so the vector must
// outlive it, and the row shows whatever the vector holds at the time of each call.
class QueryRow final : public TDbRow {
public:
    explicit QueryRow(const std::vector<QVariant>& values) : m_values(values) {}
    int Count() const override { return static_cast<int>(m_values.size()); }
    bool IsNull(int i) const override { return VarIsNull(At(i)); }
    // Accepts the integer types, and strings after trimming (" 42 " gives 42). Null values,
    // doubles and any other type give false.
    bool ToInteger(int i, qint64& value) const override
    {
        const QVariant& v = At(i);
        if (VarIsNull(v))
            return false;
        bool ok = false;
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            value = v.toLongLong(&ok);
            return ok;
        case QMetaType::QString:
            value = v.toString().trimmed().toLongLong(&ok);
            return ok;
        default:
            return false;
        }
    }
    void AppendText(int i, QString& out) const override { out.append(VarToText(At(i))); }
    QVariant Value(int i) const override { return At(i); }

private:
    // Every accessor goes through this check, so a bad index throws instead of reading past the
    // vector.
    const QVariant& At(int i) const
    {
        if (i < 0 || i >= Count())
            throw Exception(QStringLiteral("Index de liste hors limites (%1)").arg(i));
        return m_values[static_cast<std::size_t>(i)];
    }
    const std::vector<QVariant>& m_values;
};

class QtSqlSession final : public TDbSession {
public:
    ~QtSqlSession() override { Close(); }

    // Any earlier connection is closed first, because the same connection name is reused for each
    // open.
    void Open(const TDbConnectParams& params) override
    {
        Close();
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_name);
        m_db.setHostName(params.host);
        m_db.setPort(params.port);
        m_db.setDatabaseName(params.database);
        m_db.setUserName(params.user);
        m_db.setPassword(params.password);
        // Updates count the rows they match, as on Firebird, rather than the rows they change.
        m_db.setConnectOptions(QStringLiteral("CLIENT_FOUND_ROWS"));
        // On failure the message is taken before Close, which drops the connection and its error.
        if (!m_db.open()) {
            const QString message = ErrorText(m_db.lastError());
            Close();
            throw EDatabaseError(message);
        }
        // An explicit 0 in an AUTO_INCREMENT column must stay 0 (rows keep the keys they are
        // given, the key 0 included): the session's sql_mode gets NO_AUTO_VALUE_ON_ZERO beside
        // the server's own modes. A session that cannot be set up that way is closed: it would
        // renumber such rows without a word.
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("SET SESSION sql_mode = TRIM(BOTH ',' FROM "
                                   "CONCAT(@@SESSION.sql_mode, ',NO_AUTO_VALUE_ON_ZERO'))"))) {
            const QString message = ErrorText(q.lastError());
            Close();
            throw EDatabaseError(message);
        }
    }

    // The cached queries are dropped before removeDatabase, and m_db is reset to an empty handle,
    // so that no query or handle still uses the connection when its name is removed.
    void Close() override
    {
        m_statements.clear();
        if (m_db.isValid()) {
            m_db.close();
            m_db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
        }
        m_work = false;
    }

    bool IsOpen() const override { return m_db.isValid() && m_db.isOpen(); }

    // Checks the connection with a trivial query. Any failure gives false and is not raised.
    bool Answers() override
    {
        if (!IsOpen())
            return false;
        QSqlQuery probe(m_db);
        return probe.exec(QStringLiteral("SELECT 1")) && !probe.lastError().isValid();
    }

    void Begin() override
    {
        if (!m_db.transaction())
            throw EDatabaseError(ErrorText(m_db.lastError()));
        m_work = true;
    }

    // A failed commit is followed by a rollback, and the commit's error is the one thrown.
    void Commit() override
    {
        m_work = false;
        if (!m_db.commit()) {
            const QString error = ErrorText(m_db.lastError());
            m_db.rollback();
            throw EDatabaseError(error);
        }
    }

    // Does nothing on a closed session and never throws.
    void Rollback() override
    {
        m_work = false;
        if (IsOpen())
            m_db.rollback();
    }

    // Runs one unprepared statement. Select statements return 0; others return the affected row
    // count, which counts matched rows because of CLIENT_FOUND_ROWS.
    int Execute(const QString& sql) override
    {
        QSqlQuery q(m_db);
        ++m_count;
        if (!q.exec(sql) || q.lastError().isValid())
            throw EDatabaseError(ErrorText(q.lastError()));
        return q.isSelect() ? 0 : q.numRowsAffected();
    }

    // Empties the statement cache before running the statement, so later ExecPrepared calls
    // prepare their statements again.
    void ExecuteStructure(const QString& sql) override
    {
        m_statements.clear();
        Execute(sql);
    }

    // Prepared statements are cached by their SQL text and reused with new positional bindings.
    int ExecPrepared(const QString& sql, const std::vector<QVariant>& values) override
    {
        try {
            auto found = m_statements.find(sql);
            if (found == m_statements.end()) {
                if (m_statements.size() >= kMaxStatements)
                    m_statements.clear();
                auto q = std::make_unique<QSqlQuery>(m_db);
                q->setForwardOnly(true);
                if (!q->prepare(sql))
                    throw EDatabaseError(ErrorText(q->lastError()));
                found = m_statements.emplace(sql, std::move(q)).first;
            }
            QSqlQuery& query = *found->second;
            for (std::size_t i = 0; i < values.size(); ++i)
                query.bindValue(static_cast<int>(i), values[i]);
            ++m_count;
            if (!query.exec() || query.lastError().isValid())
                throw EDatabaseError(ErrorText(query.lastError()));
            m_lastInsertId = query.lastInsertId();
            return query.numRowsAffected();
        } catch (...) {
            m_statements.erase(sql);
            m_lastInsertId = QVariant();
            throw;
        }
    }

    // One execution per row, in order. The first failure throws, and rows already executed stay
    // executed.
    void ExecBulk(const QString& sql, const std::vector<std::vector<QVariant>>& rows) override
    {
        for (const std::vector<QVariant>& values : rows)
            ExecPrepared(sql, values);
    }

    // Empties the statement cache.
    void ReleaseStatements() override { m_statements.clear(); }

    // Uses the key recorded by the last ExecPrepared when there is one. Otherwise it asks the
    // server with an extra query.
    qint64 InsertedKey() override
    {
        if (!VarIsNull(m_lastInsertId))
            return m_lastInsertId.toLongLong();
        // The library gives nothing when the insert generated no value; the server's function
        // then answers what it has kept for this connection.
        QSqlQuery q(m_db);
        ++m_count;
        if (!q.exec(QStringLiteral("SELECT LAST_INSERT_ID() as NewCode")) || q.lastError().isValid())
            throw EDatabaseError(ErrorText(q.lastError()));
        if (!q.next())
            throw EDatabaseError(QStringLiteral("Aucune valeur de LAST_INSERT_ID()"));
        return VarToInteger(q.value(0));
    }

    // Runs a query forward-only, reports the column names once, then calls each once per row. It
    // returns the number of rows.
    int Read(const QString& sql, const std::function<void(const QStringList& names)>& columns,
             const std::function<void(const TDbRow& row)>& each) override
    {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        // Decimal and floating-point columns come back as double.
        q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        ++m_count;
        if (!q.exec(sql) || q.lastError().isValid())
            throw EDatabaseError(ErrorText(q.lastError()));
        const QSqlRecord record = q.record();
        const int count = record.count();
        QStringList names;
        for (int i = 0; i < count; ++i)
            names.append(record.fieldName(i));
        if (columns)
            columns(names);
        int rows = 0;
        std::vector<QVariant> values;
        // Built once and bound to values, which is refilled for every row, so each callback sees
        // the current row only.
        const QueryRow row(values);
        while (q.next()) {
            values.clear();
            for (int i = 0; i < count; ++i) {
                QVariant v = q.value(i);
                // Non-null byte-array values are decoded as UTF-8 text.
                if (!VarIsNull(v) && v.typeId() == QMetaType::QByteArray)
                    v = QString::fromUtf8(v.toByteArray());
                values.push_back(std::move(v));
            }
            ++rows;
            each(row);
        }
        // An error during fetching ends the loop like the end of the rows, so it is checked here.
        if (q.lastError().isValid())
            throw EDatabaseError(ErrorText(q.lastError()));
        return rows;
    }

    // Always reports that nothing was found, whatever name is given.
    QVariant GeneratorValue(const QString&, bool& found) override
    {
        found = false;
        return QVariant();
    }

    // Counts statements run through Execute, ExecPrepared, InsertedKey's query and Read, including
    // those that failed. The Open setup and Answers probe queries are not counted.
    quint64 StatementCount() const override { return m_count; }

private:
    QString m_name = QStringLiteral("zuvo_mysql_%1").arg(sessionCounter++);
    QSqlDatabase m_db;
    bool m_work = false;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> m_statements;
    QVariant m_lastInsertId;
    quint64 m_count = 0;
};

} // namespace

// Each call gives a new session with its own connection name; it is not opened yet.
std::unique_ptr<TDbSession> NewMySqlSession() { return std::make_unique<QtSqlSession>(); }
