/*
 * Connects the program's global connection to a test database, and inspects or disturbs its
 * sessions from the test's separate raw connection. FillConnexionParams copies a TestDatabaseInfo
 * into a connection's parameters, ConnectGlobalConnexion applies it to gConnexion, and
 * GlobalCnxTest wraps that around DbTest's per-test database. On MySQL, ServerStatementLog and
 * KillGlobalSession take the program's sessions to be every session on the test database except
 * the one running the query. Both therefore report a failure when no such session is open yet.
 */
#include "TestConnexion.h"

#include "CConnexion.h"
#include "CTablesDef.h"
#include "CTablesType.h"
#include "DbValues.h"
#include "Errors.h"
#include "SchemaBuilder.h"

#include <QElapsedTimer>
#include <QThread>

void FillConnexionParams(TCConnexion& cnx, const TestDatabaseInfo& info)
{
    TCCnxParam& p = *cnx.Param;
    p.DataBaseType = info.DataBaseType();
    p.Host = info.host;
    p.Port = QString::number(info.port);
    p.DataBaseName = info.name;
    p.Login = info.user;
    p.PassWord = info.password;
}

namespace {
// The query of the program's sessions on the test's MySQL database (all but the test's own).
QString ProgramSessions(TestDatabase& db)
{
    // CONNECTION_ID() is the session running this query, which is the test's raw connection, so
    // that session is excluded.
    return QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '%1' AND ID <> CONNECTION_ID()")
        .arg(db.Info().name);
}
} // namespace

ServerStatementLog::ServerStatementLog(TestDatabase& db) : m_db(db)
{
    EXPECT_FALSE(db.IsFirebird()) << "no statement log on Firebird";
    // GET_LOCK waits up to 600 seconds and returns 1 once held. It serialises users of the
    // server-wide general log across test processes.
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT GET_LOCK('zuvo_general_log', 600)")).toInt(), 1);
    // The session list is fixed here, so a session the program opens later is not in Statements'
    // filter.
    m_sessions = db.Rows(ProgramSessions(db));
    EXPECT_FALSE(m_sessions.isEmpty()) << "no session of the program to follow";
    // With log_output set to TABLE, the log goes to mysql.general_log, which Statements reads.
    db.Exec(QStringLiteral("SET GLOBAL log_output = 'TABLE'"));
    db.Exec(QStringLiteral("SET GLOBAL general_log = ON"));
}

ServerStatementLog::~ServerStatementLog()
{
    // Logging is switched off and the table emptied before the lock is released, so the next
    // holder starts from an empty log.
    m_db.Exec(QStringLiteral("SET GLOBAL general_log = OFF"));
    m_db.Exec(QStringLiteral("TRUNCATE TABLE mysql.general_log"));
    m_db.Scalar(QStringLiteral("SELECT RELEASE_LOCK('zuvo_general_log')"));
}

QStringList ServerStatementLog::Statements()
{
    // With no session the IN list would be empty and the SQL invalid, so nothing is queried.
    if (m_sessions.isEmpty())
        return {};
    // Only Query and Execute entries are kept; other command types, such as connects, are left
    // out.
    return m_db.Rows(QStringLiteral("SELECT CONVERT(argument USING utf8mb4) FROM mysql.general_log WHERE thread_id IN (")
                     + m_sessions.join(QLatin1Char(','))
                     + QStringLiteral(") AND command_type IN ('Query', 'Execute')"));
}

void KillGlobalSession(TestDatabase& db)
{
    // Deleting rows from MON$ATTACHMENTS ends those attachments. The test's own attachment and
    // system attachments (non-zero flag) are kept.
    if (db.IsFirebird()) {
        // An attachment that ends meanwhile is simply not found by the delete.
        db.Exec(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                               "AND MON$SYSTEM_FLAG = 0"));
        return;
    }
    // The program's sessions on this database; the test's own is left alone. A session killed
    // before still shows (as "Killed") until its thread has ended: it is not the one to end.
    const QString sessions = ProgramSessions(db);
    const QStringList ids = db.Rows(sessions + QStringLiteral(" AND COMMAND <> 'Killed'"));
    if (ids.isEmpty())
        ADD_FAILURE() << "no session of the program to end";
    for (const QString& id : ids) {
        try {
            // Raw() is called directly rather than Exec, so the error text can be examined instead
            // of always failing.
            db.Raw().Execute(QStringLiteral("KILL CONNECTION ") + id);
        } catch (const Exception& e) {
            // Ended by itself between the list and the kill: gone, as wanted.
            if (!e.Message().contains(QStringLiteral("Unknown thread id")))
                ADD_FAILURE() << "KILL CONNECTION " << id.toStdString() << ": " << e.Message().toStdString();
        }
    }
    // Back only once they are gone, so that the next kill finds the program's new session alone.
    if (ids.isEmpty())
        return;
    // The wait re-queries only the ids just killed, every 2 ms, for up to 10 s.
    const QString killed = sessions + QStringLiteral(" AND ID IN (") + ids.join(QLatin1Char(',')) + QLatin1Char(')');
    QElapsedTimer waited;
    waited.start();
    while (!db.Rows(killed).isEmpty()) {
        if (waited.elapsed() > 10000) {
            ADD_FAILURE() << "the killed sessions " << ids.join(QLatin1Char(',')).toStdString() << " are still there";
            return;
        }
        QThread::msleep(2);
    }
}

QString RaisedMessage(const std::function<void()>& f)
{
    // Only Exception is caught; any other exception propagates to the test.
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

bool ConnectGlobalConnexion(const TestDatabase& db)
{
    CreateGlobalConnexion();
    const TestDatabaseInfo& info = db.Info();
    FillConnexionParams(*gConnexion, info);
    // The parameters must be filled before SetParams applies them; Connect(false) connects without
    // asking the user.
    gConnexion->SetParams();
    if (!gConnexion->Connect(false)) {
        ADD_FAILURE() << "gConnexion could not connect to " << info.name.toStdString() << ": "
                      << gConnexion->LastServerMessage().toStdString();
        return false;
    }
    return true;
}

void CreateGlobalTable(const char* table)
{
    const TTableDef* def = FindTableDefinition(QString::fromLatin1(table));
    // ASSERT_* and FAIL only return from this helper, so callers need HasFatalFailure to stop.
    ASSERT_NE(def, nullptr) << table;
    try {
        CreateKnownTable(*gConnexion, *def);
    } catch (...) {
        // catch (...) turns any exception, not only Exception, into a failure carrying the current
        // error message.
        FAIL() << CurrentErrorMessage().toStdString();
    }
}

void InsertGlobalRow(const char* table, const std::vector<std::pair<const char*, QVariant>>& values)
{
    std::unique_ptr<TCTable> t = TableTypeByName(gConnexion, QString::fromLatin1(table));
    ASSERT_TRUE(t) << table;
    // With AutoKey off, the key values the caller passes are kept instead of generated ones.
    t->AutoKey = false;
    t->New();
    for (const auto& [column, value] : values)
        t->FieldByName(QString::fromLatin1(column)).Valeur = value;
    ASSERT_TRUE(t->Insert(true)) << table;
}

void GlobalCnxTest::SetUp()
{
    DbTest::SetUp();
    // A failed database setup leaves nothing to connect to, so the connection step is skipped.
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(ConnectGlobalConnexion(Db()));
}

void GlobalCnxTest::TearDown()
{
    // The global connection goes first because DbTest::TearDown drops the database it is attached
    // to.
    DestroyGlobalConnexion();
    DbTest::TearDown();
}

QStringList GlobalRows(const QString& sql)
{
    QStringList rows;
    std::unique_ptr<TRecordSet> rs;
    // A query that fails to open gives an empty list, the same as a query with no rows.
    if (!gConnexion->OpenRecordSet(sql, rs))
        return rows;
    for (; !rs->Eof(); rs->Next()) {
        QStringList cols;
        for (int i = 0; i < rs->FieldCount(); ++i)
            cols << (VarIsNull(rs->Value(i)) ? QStringLiteral("<null>") : VarToText(rs->Value(i)));
        rows << cols.join(QLatin1Char('|'));
    }
    return rows;
}
