// The connection: connecting with its retry question, the query retry after a lost connection,
// existence tests, generators, statements, quoting and dialects, works, and result sets; on
// Firebird and MariaDB.
#include "AppControl.h"
#include "CConnexion.h"
#include "Cp1252.h"
#include "DbSession.h"
#include "DbValues.h"
#include "CTables.h"
#include "Errors.h"
#include "ProgramRun.h"
#include "QtPrint.h"
#include "RowBatch.h"
#include "ScriptedPrompts.h"
#include "TestConnexion.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <map>

namespace {

const QString kConnectQuestionHead =
    QStringLiteral("Impossible de se connecter à la base de donnée.\r\nVérifiez que le serveur et votre "
                   "réseau sont bien en service\r\nou vérifiez vos paramètres de connexions.\r\n\r\n"
                   "Dernier message du serveur : \r\n");
const QString kConnectQuestionTail = QStringLiteral("\r\n\r\nVoulez-vous retentez la connexion ?");
const QString kOpenRecordSetBox = QStringLiteral("Erreur interne OpenRecordSet  : \r\n");

QString Missing(const TestDatabase& db)
{
    return db.IsFirebird() ? QStringLiteral("/nonexistent-folder/none.fdb") : QStringLiteral("zuvo_no_such_db");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Without a server

TEST(Connexion, QuotingAndNullDialects)
{
    TCConnexion cnx;
    cnx.TypeServeur = 1;
    EXPECT_EQ(cnx.QuotedStr(QStringLiteral("l'an"), true), QStringLiteral("'l''an'"));
    EXPECT_EQ(cnx.QuotedStr(QStringLiteral("C:\\new"), true), QStringLiteral("'C:\\new'"));
    EXPECT_EQ(cnx.QuotedStr(QStringLiteral("l'an"), false), QStringLiteral("l''an"));
    EXPECT_EQ(cnx.QuotedStr(QString(), true), QStringLiteral("''"));
    EXPECT_EQ(cnx.IsNullExpr(QStringLiteral("a.nom")), QStringLiteral("(a.nom IS NULL)"));
    cnx.TypeServeur = 3;
    EXPECT_EQ(cnx.QuotedStr(QStringLiteral("l'an"), true), QStringLiteral("'l\\'an'"));
    EXPECT_EQ(cnx.QuotedStr(QStringLiteral("C:\\new"), true), QStringLiteral("'C:\\\\new'"));
    EXPECT_EQ(cnx.QuotedStr(QStringLiteral("fin\\"), false), QStringLiteral("fin\\\\"));
    EXPECT_EQ(cnx.QuotedStr(QString(), true), QStringLiteral("''"));
    EXPECT_EQ(cnx.IsNullExpr(QStringLiteral("a.nom")), QStringLiteral("ISNULL(a.nom)"));
    EXPECT_EQ(cnx.GetQuoteChar(), QStringLiteral("'"));
}

TEST(Connexion, WithoutConnectionTablesRaiseAndOtherTestsAnswerNo)
{
    TCConnexion cnx;
    EXPECT_EQ(RaisedMessage([&] { cnx.TableExist(QStringLiteral("T")); }),
              QStringLiteral("Pas de connexion en cours\r\nFunc: TCConnexion.TableExist\r\n"));
    QStringList names;
    EXPECT_EQ(RaisedMessage([&] { cnx.GetTableNames(names); }),
              QStringLiteral("Pas de connexion en cours\r\nFunc: TCConnexion.GetTableNames\r\n"));
    EXPECT_FALSE(cnx.ColumnExist(QStringLiteral("T"), QStringLiteral("A")));
    EXPECT_FALSE(cnx.IndexExist(QStringLiteral("T"), QStringLiteral("I")));
    EXPECT_FALSE(cnx.GenerateurExist(QStringLiteral("G")));
    EXPECT_EQ(cnx.GenerateurGet(QStringLiteral("G"), 1), -1);
    EXPECT_FALSE(cnx.IsConnected());
}

TEST(Connexion, ServerKindProtocolAndPortChooseTheSettings)
{
    struct Case {
        const char* type;
        const char* protocol;
        const char* port;
        int typeServeur;
        int client; // 0 when connecting cannot work
        int expectedPort;
    };
    const Case cases[] = {
        {"FireBird 2.0", "", "", 1, 1, 3050},
        {"FireBird 2.0", "", "3051", 1, 1, 3051},
        {"FireBird 2.0", "", "30x", 1, 1, 3050},
        {"MySQL 4.0", "", "", 3, 3, 3306},
        {"MySQL 4.0", "", "33306", 3, 3, 33306},
        {"FireBird 2.0", "firebird-2.5", "", 1, 1, 3050},
        {"FireBird 2.0", "interbase-6", "", 1, 1, 3050},
        {"MySQL 4.0", "mysql-5", "", 3, 3, 3306},
        {"MySQL 4.0", "MariaDB-10", "", 3, 3, 3306},
        {"MySQL 4.0", "postgresql-8", "", 3, 0, 0},
        {"Oracle", "", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " / " + c.protocol + " / " + c.port);
        TCConnexion cnx;
        cnx.Param->DataBaseType = QString::fromUtf8(c.type);
        cnx.Param->Protocol = QString::fromUtf8(c.protocol);
        cnx.Param->Port = QString::fromUtf8(c.port);
        cnx.Param->DataBaseName = QStringLiteral("/nonexistent-folder/none.fdb");
        cnx.SetParams();
        EXPECT_EQ(cnx.TypeServeur, c.typeServeur);
        EXPECT_EQ(cnx.ClientKind(), c.client);
        if (c.client != 0) {
            EXPECT_EQ(cnx.ServerPort(), c.expectedPort);
        } else {
            EXPECT_FALSE(cnx.Connect(false));
            EXPECT_EQ(cnx.LastServerMessage(), *c.protocol ? QStringLiteral("Protocole de connexion non géré : ")
                                                                  + QString::fromUtf8(c.protocol)
                                                            : QStringLiteral("Type de base de données non géré : ")
                                                                  + QString::fromUtf8(c.type));
        }
    }
}

// What SELECT VERSION() answers tells whether a multi-row INSERT gives back its keys.
TEST(Connexion, ServersThatReturnTheKeysOfManyRows)
{
    const struct {
        const char* version;
        bool returns;
    } cases[] = {
        {"10.11.6-MariaDB-0+deb12u1", true}, {"10.5.0-MariaDB", true},     {"11.4.2-MariaDB-log", true},
        {"5.5.5-10.6.12-MariaDB", true},     {"10.4.32-MariaDB", false},   {"10.3.39-MariaDB-log", false},
        {"8.0.36", false},                   {"8.4.0-MySQL", false},       {"10.11", false},
        {"MariaDB", false},                  {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionReturnsKeysOfManyRows(QString::fromLatin1(c.version)), c.returns) << c.version;
}

TEST(RecordSet, FieldsByNameWithoutCaseByIndexAndNulls)
{
    TRecordSet rs({QStringLiteral("Code"), QStringLiteral("NOM")},
                  {{QVariant(1), QVariant(QStringLiteral("a"))}, {QVariant(2), QVariant()}});
    EXPECT_EQ(rs.FieldByName(QStringLiteral("code")).AsInteger(), 1);
    EXPECT_EQ(rs.FieldIndex(QStringLiteral("nom")), 1);
    EXPECT_EQ(rs.FieldIndex(QStringLiteral("autre")), -1);
    rs.Next();
    EXPECT_TRUE(rs.Field(1).IsNull());
    EXPECT_EQ(rs.Field(1).AsString(), QString());
    EXPECT_EQ(rs.Field(1).AsInteger(), 0);
    rs.Next();
    EXPECT_TRUE(rs.Eof());
    EXPECT_EQ(RaisedMessage([&] { rs.FieldByName(QStringLiteral("autre")); }),
              QStringLiteral("Champ 'autre' non trouvé"));
    TRecordSet text({QStringLiteral("X")}, {{QVariant(QStringLiteral("abc"))}});
    EXPECT_THROW(text.Field(0).AsInteger(), EConvertError);
}

// ---------------------------------------------------------------------------------------------
// Connecting

class ConnectTest : public DbTest {};

TEST_P(ConnectTest, RefusedConnectionAsksAndRetriesOnYes)
{
    TCConnexion cnx;
    FillConnexionParams(cnx, Db().Info());
    cnx.Param->DataBaseName = Missing(Db());
    cnx.SetParams();
    EXPECT_EQ(cnx.TypeServeur, IsFirebird() ? 1 : 3);
    ScriptedPrompts prompts;
    prompts.AnyBox(IDYES).AnyBox(IDNO);
    EXPECT_FALSE(cnx.Connect(true));
    ASSERT_EQ(prompts.Seen().size(), 2u);
    EXPECT_FALSE(cnx.LastServerMessage().isEmpty());
    for (const PromptRequest& r : prompts.Seen()) {
        EXPECT_EQ(r.text, kConnectQuestionHead + cnx.LastServerMessage() + kConnectQuestionTail);
        EXPECT_EQ(r.caption, QStringLiteral("ZuvoEchange"));
        EXPECT_EQ(r.options, MB_APP_YESNO | MB_APP_ICONEXCLAMATION);
    }
}

TEST_P(ConnectTest, RetrySucceedsOnceTheParametersAreRight)
{
    TCConnexion cnx;
    FillConnexionParams(cnx, Db().Info());
    cnx.Param->DataBaseName = Missing(Db());
    cnx.SetParams();
    ScriptedPrompts prompts;
    prompts.AnyBox(IDYES, [&](const PromptRequest&) {
        cnx.Param->DataBaseName = Db().Info().name;
        cnx.SetParams();
    });
    EXPECT_TRUE(cnx.Connect(true));
    EXPECT_TRUE(cnx.IsConnected());
}

TEST_P(ConnectTest, WithoutAskingAFailureIsOnlyAnswered)
{
    TCConnexion cnx;
    FillConnexionParams(cnx, Db().Info());
    cnx.Param->DataBaseName = Missing(Db());
    cnx.SetParams();
    ScriptedPrompts prompts; // no prompt expected
    EXPECT_FALSE(cnx.Connect(false));
    FillConnexionParams(cnx, Db().Info());
    cnx.SetParams();
    EXPECT_TRUE(cnx.Connect(false));
}

ZUVO_INSTANTIATE_DB_TEST(ConnectTest);

// ---------------------------------------------------------------------------------------------
// Connected

class ConnexionTest : public GlobalCnxTest {
protected:
    void MakeTable()
    {
        ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_ROWS (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(40))")));
        for (int i = 1; i <= 8; ++i)
            ASSERT_TRUE(Db().Exec(QStringLiteral("INSERT INTO T_ROWS (ID, S) VALUES (%1, %2)")
                                      .arg(i)
                                      .arg(i % 3 == 0 ? QStringLiteral("NULL") : QStringLiteral("'r%1'").arg(i))));
    }
    // The columns of T_ROWS in a row builder of that table, which keeps the keys it is given.
    static void RowsColumns(TCTable& t)
    {
        t.AutoKey = false;
        t.AddField(QStringLiteral("ID"), tcInteger0, 0);
        t.AddField(QStringLiteral("S"), tcText5, QString());
    }
    // The message of the database error that OpenRecordSet raises for `sql` (empty: none).
    static QString FailedQueryMessage(const QString& sql)
    {
        std::unique_ptr<TRecordSet> rs;
        try {
            gConnexion->OpenRecordSet(sql, rs);
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(rs, nullptr);
            return e.Message();
        }
        ADD_FAILURE() << "no error for " << sql.toStdString();
        return QString();
    }
    int Count(const QString& where = QString())
    {
        std::unique_ptr<TRecordSet> rs;
        gConnexion->OpenRecordSet(QStringLiteral("SELECT COUNT(*) AS N FROM T_ROWS ") + where, rs);
        return rs ? rs->FieldByName(QStringLiteral("n")).AsInteger() : -1;
    }
};

TEST_P(ConnexionTest, QueryWithoutRowGivesNoResultSet)
{
    MakeTable();
    std::unique_ptr<TRecordSet> rs = std::make_unique<TRecordSet>(QStringList(), std::vector<std::vector<QVariant>>());
    EXPECT_FALSE(gConnexion->OpenRecordSet(QStringLiteral("SELECT * FROM T_ROWS WHERE ID < 0"), rs));
    EXPECT_EQ(rs, nullptr);
    ASSERT_TRUE(gConnexion->OpenRecordSet(QStringLiteral("SELECT ID, S FROM T_ROWS ORDER BY ID"), rs));
    EXPECT_EQ(rs->RecordCount(), 8);
    EXPECT_EQ(rs->FieldByName(QStringLiteral("s")).AsString(), QStringLiteral("r1"));
}

TEST_P(ConnexionTest, RowLimitInEachDialect)
{
    MakeTable();
    std::unique_ptr<TRecordSet> rs;
    // Lower-case select and an ORDER BY: the limit goes after the first SELECT on Firebird and
    // after the whole statement on MySQL.
    ASSERT_TRUE(gConnexion->OpenRecordSet(QStringLiteral("select ID from T_ROWS order by ID desc"), rs, 5));
    EXPECT_EQ(rs->RecordCount(), 5);
    EXPECT_EQ(rs->Field(0).AsInteger(), 8);
    ASSERT_TRUE(gConnexion->OpenRecordSet(QStringLiteral("SELECT ID FROM T_ROWS"), rs, 0));
    EXPECT_EQ(rs->RecordCount(), 8);
    ASSERT_TRUE(gConnexion->OpenRecordSet(QStringLiteral("SELECT ID FROM T_ROWS"), rs, -1));
    EXPECT_EQ(rs->RecordCount(), 8);
}

TEST_P(ConnexionTest, IsNullExpressionWorksOnTheServer)
{
    MakeTable();
    EXPECT_EQ(Count(QStringLiteral("WHERE ") + gConnexion->IsNullExpr(QStringLiteral("S"))), 2);
}

TEST_P(ConnexionTest, LostConnectionIsRecoveredWithoutMessage)
{
    MakeTable();
    KillGlobalSession(Db());
    ScriptedPrompts prompts; // nothing may be shown
    std::unique_ptr<TRecordSet> rs;
    ASSERT_TRUE(gConnexion->OpenRecordSet(QStringLiteral("SELECT S FROM T_ROWS WHERE ID = 2"), rs));
    EXPECT_EQ(rs->Field(0).AsString(), QStringLiteral("r2"));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The connection is usable again for statements too.
    EXPECT_EQ(gConnexion->Execute(QStringLiteral("UPDATE T_ROWS SET S = 'x' WHERE ID = 1")), 1);
}

TEST_P(ConnexionTest, SecondFailureShowsBothMessagesAndRaises)
{
    MakeTable();
    KillGlobalSession(Db());
    ScriptedPrompts prompts;
    prompts.AnyBox(IDOK);
    const QString raised = FailedQueryMessage(QStringLiteral("SELECT * FROM NO_SUCH_TABLE"));
    const QStringList lines = raised.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 2) << raised.toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("no_such_table"), Qt::CaseInsensitive)) << raised.toStdString();
    EXPECT_NE(lines[0], lines[1]); // the first is the lost connection
    ASSERT_EQ(prompts.Seen().size(), 1u);
    EXPECT_EQ(prompts.Seen()[0].text, kOpenRecordSetBox + raised);
    EXPECT_EQ(prompts.Seen()[0].caption, QStringLiteral("ZuvoEchange"));
    EXPECT_EQ(prompts.Seen()[0].options, MB_APP_OK);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Count(), 8); // reconnected
}

TEST_P(ConnexionTest, InsideAWorkALostConnectionFailsBackWithoutReconnecting)
{
    MakeTable();
    gConnexion->StartWork();
    gConnexion->Execute(QStringLiteral("UPDATE T_ROWS SET S = 'w' WHERE ID = 1"));
    KillGlobalSession(Db());
    ScriptedPrompts prompts;
    // One attempt only, raised as the loss of the work, without the query's own box: the work's
    // owner reports it.
    const QString raised = FailedQueryMessage(QStringLiteral("SELECT * FROM T_ROWS"));
    EXPECT_TRUE(raised.startsWith(QString::fromUtf8("La connexion à la base de données a été perdue (serveur arrêté "
                                                    "ou connexion coupée) : le travail en cours a été perdu avec "
                                                    "elle.\r\nMessage du serveur : ")))
        << raised.toStdString();
    EXPECT_EQ(raised.count(QStringLiteral("\r\n")), 1);
    EXPECT_TRUE(prompts.Seen().empty());
    EXPECT_TRUE(gConnexion->InWork());
    EXPECT_TRUE(gConnexion->WorkLost());
    // Every later statement of the work fails at once with the same words, its commit too.
    EXPECT_EQ(RaisedMessage([] { gConnexion->Execute(QStringLiteral("UPDATE T_ROWS SET S = 'x' WHERE ID = 2")); }),
              raised);
    gConnexion->RollbackWork();
    EXPECT_FALSE(gConnexion->InWork());
    // Outside the work the next query reconnects by itself; the work's change is gone.
    EXPECT_EQ(Count(QStringLiteral("WHERE S = 'w'")), 0);
}

// A query that the server refuses inside a work (its connection standing) fails back at once, on
// the same connection: opening it again would end the work's transaction, and the work's later
// statements would be written outside it, beyond the reach of its rollback.
TEST_P(ConnexionTest, InsideAWorkARefusedQueryFailsBackAndTheWorkGoesOnInItsTransaction)
{
    MakeTable();
    const QString connectionId = IsFirebird() ? QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE")
                                              : QStringLiteral("SELECT CONNECTION_ID()");
    const auto connection = [&] {
        std::unique_ptr<TRecordSet> rs;
        return gConnexion->OpenRecordSet(connectionId, rs) ? rs->Field(0).AsString() : QString();
    };
    const QString before = connection();
    ASSERT_FALSE(before.isEmpty());
    gConnexion->StartWork();
    gConnexion->Execute(QStringLiteral("INSERT INTO T_ROWS (ID, S) VALUES (30, 'avant')"));
    {
        ScriptedPrompts prompts;
        prompts.AnyBox(IDOK);
        const QString raised = FailedQueryMessage(QStringLiteral("SELECT * FROM NO_SUCH_TABLE"));
        // One attempt: the server's message alone, shown once.
        EXPECT_TRUE(raised.contains(QStringLiteral("no_such_table"), Qt::CaseInsensitive)) << raised.toStdString();
        EXPECT_FALSE(raised.contains(QStringLiteral("\r\n"))) << raised.toStdString();
        ASSERT_EQ(prompts.Seen().size(), 1u);
        EXPECT_EQ(prompts.Seen()[0].text, kOpenRecordSetBox + raised);
    }
    EXPECT_TRUE(gConnexion->InWork());
    EXPECT_FALSE(gConnexion->WorkLost());
    EXPECT_EQ(connection(), before);
    gConnexion->Execute(QStringLiteral("INSERT INTO T_ROWS (ID, S) VALUES (31, 'apres')"));
    EXPECT_EQ(Count(QStringLiteral("WHERE ID >= 30")), 2);
    gConnexion->RollbackWork();
    EXPECT_EQ(Count(QStringLiteral("WHERE ID >= 30")), 0);
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT ID FROM T_ROWS WHERE ID >= 30")), QStringList());
}

// A row statement that fails on a lost connection: inside a work the error goes back at once and
// the connection is left alone (the work is the caller's to end); once the work has ended, the
// next statement opens the connection again first.
TEST_P(ConnexionTest, ALostConnectionIsOpenedAgainForARetryOnlyOutsideAWork)
{
    MakeTable();
    TCTable t(QStringLiteral("T_ROWS"));
    RowsColumns(t);
    const auto insert = [&](int id) {
        t.New();
        t.FieldByIndex(0).SetAsInteger(id);
        return t.Insert(true);
    };
    gConnexion->StartWork();
    ASSERT_TRUE(insert(20));
    KillGlobalSession(Db());
    EXPECT_THROW(insert(21), EDatabaseError);
    EXPECT_TRUE(gConnexion->InWork());
    gConnexion->RollbackWork();
    EXPECT_TRUE(gConnexion->WorkLost());

    EXPECT_TRUE(insert(22));
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT ID FROM T_ROWS WHERE ID >= 20")), QStringList({QStringLiteral("22")}));
}

// The server is still away when the row's statement fails, and back by the time the user answers
// "Oui": that retry goes through, without a second question.
TEST_P(ConnexionTest, ARetryAnsweredOnceTheServerIsBackGoesThrough)
{
    MakeTable();
    TCTable t(QStringLiteral("T_ROWS"));
    RowsColumns(t);
    bool away = true;
    gConnexion->SetFaultsForTests([&] { return away; }, {});
    KillGlobalSession(Db());
    ScriptedPrompts prompts;
    prompts.AnyBox(IDYES, [&](const PromptRequest&) { away = false; });
    t.New();
    t.FieldByIndex(0).SetAsInteger(30);
    t.FieldByIndex(1).SetAsString(QStringLiteral("après"));
    EXPECT_TRUE(t.Insert(false));
    ASSERT_EQ(prompts.Seen().size(), 1u);
    EXPECT_TRUE(prompts.Seen()[0].text.startsWith(QStringLiteral("Impossible de créer l'enregistrement dans la table T_ROWS\r\n")));
    EXPECT_TRUE(prompts.Seen()[0].text.endsWith(QStringLiteral("\r\nRé-essayer ?")));
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT ID FROM T_ROWS WHERE ID = 30")), QStringList({QStringLiteral("30")}));

    // While it stays away, each retry says why with the server's own word, not a bare "no connection".
    away = true;
    KillGlobalSession(Db());
    ScriptedPrompts still;
    still.AnyBox(IDYES).AnyBox(IDNO);
    t.New();
    t.FieldByIndex(0).SetAsInteger(31);
    EXPECT_THROW(t.Insert(false), EDatabaseError);
    ASSERT_EQ(still.Seen().size(), 2u);
    EXPECT_TRUE(still.Seen()[1].text.contains(QStringLiteral("Connexion refusée (essai)"))) << Describe(still.Seen()[1]);
    away = false;
    gConnexion->SetFaultsForTests({}, {});
}

// The table and column tests on a connection lost since the last statement (a server restarted, a
// connection ended after a long idle time): outside a work they open it again and answer, rather
// than taking the lost connection for a missing table (the element import then called the
// database "not up to date"); inside a work the error goes back to the work's owner.
TEST_P(ConnexionTest, TableTestsOpenALostConnectionAgainOutsideAWork)
{
    MakeTable();
    ScriptedPrompts prompts; // nothing may be shown
    const std::vector<std::pair<const char*, std::function<bool()>>> tests = {
        {"TableExist", [] { return gConnexion->TableExist(QStringLiteral("t_rows")); }},
        {"GetTableNames",
         [] {
             QStringList names;
             gConnexion->GetTableNames(names);
             return names.contains(QStringLiteral("T_ROWS"), Qt::CaseInsensitive);
         }},
        {"ColumnExist", [] { return gConnexion->ColumnExist(QStringLiteral("T_ROWS"), QStringLiteral("S")); }},
    };
    for (const auto& [name, test] : tests) {
        KillGlobalSession(Db());
        EXPECT_TRUE(test()) << name;
    }

    gConnexion->StartWork();
    KillGlobalSession(Db());
    EXPECT_THROW(gConnexion->TableExist(QStringLiteral("T_ROWS")), EDatabaseError);
    EXPECT_TRUE(gConnexion->InWork());
    gConnexion->RollbackWork();
    EXPECT_TRUE(gConnexion->TableExist(QStringLiteral("T_ROWS"))); // once the work is over

    // A server still away at the first try is found again once it is back.
    bool away = true;
    gConnexion->SetFaultsForTests([&] { return away; }, {});
    KillGlobalSession(Db());
    EXPECT_THROW(gConnexion->TableExist(QStringLiteral("T_ROWS")), Exception);
    away = false;
    EXPECT_TRUE(gConnexion->TableExist(QStringLiteral("T_ROWS")));
    gConnexion->SetFaultsForTests({}, {});
    EXPECT_TRUE(prompts.Seen().empty());
}

// A connection that the program closed on purpose (a database it refused) or that the user declined
// is not lost: no statement opens it again, even once the server would answer; each fails with
// "Pas de connexion" and nothing reaches the database. Only Connect opens it, as the user asks.
TEST_P(ConnexionTest, AConnectionClosedOnPurposeOrDeclinedIsOpenedByNothingButConnect)
{
    MakeTable();
    TCTable t(QStringLiteral("T_ROWS"));
    RowsColumns(t);
    int next = 100;
    // Each way a statement reaches the server; true when it did.
    const std::vector<std::pair<const char*, std::function<bool()>>> statements = {
        {"OpenRecordSet",
         [] {
             std::unique_ptr<TRecordSet> rs;
             return gConnexion->OpenRecordSet(QStringLiteral("SELECT ID FROM T_ROWS"), rs);
         }},
        {"Execute",
         [&] {
             return gConnexion->Execute(QStringLiteral("INSERT INTO T_ROWS (ID, S) VALUES (%1, 'x')").arg(++next)) == 1;
         }},
        {"Insert",
         [&] {
             t.New();
             t.FieldByIndex(0).SetAsInteger(++next);
             return t.Insert(true);
         }},
        {"StartWork",
         [] {
             gConnexion->StartWork();
             gConnexion->RollbackWork();
             return true;
         }},
        {"TableExist", [] { return gConnexion->TableExist(QStringLiteral("T_ROWS")); }},
        {"ColumnExist", [] { return gConnexion->ColumnExist(QStringLiteral("T_ROWS"), QStringLiteral("S")); }},
        {"ReconnectIfLost", [] { return gConnexion->ReconnectIfLost(); }},
    };
    bool away = false;
    gConnexion->SetFaultsForTests([&] { return away; }, {});
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"closed on purpose", [] { gConnexion->Disconnect(); }},
        {"declined while the server comes back",
         [&] {
             away = true;
             gConnexion->SetParams();
             ScriptedPrompts question;
             question.AnyBox(IDNO, [&](const PromptRequest&) { away = false; });
             EXPECT_FALSE(gConnexion->Connect(true));
         }},
    };
    for (const auto& [way, giveUp] : ways) {
        SCOPED_TRACE(way);
        const QString before = Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM T_ROWS")).toString();
        giveUp();
        ScriptedPrompts prompts;
        prompts.SetFallback([](const PromptRequest&) { return PromptAnswer{}; });
        for (const auto& [name, statement] : statements) {
            bool reached = false;
            QString error;
            try {
                reached = statement();
            } catch (...) {
                error = CurrentErrorMessage();
            }
            EXPECT_FALSE(reached) << name;
            EXPECT_FALSE(gConnexion->IsConnected()) << name;
            if (!error.isEmpty()) {
                EXPECT_TRUE(error.contains(QStringLiteral("Pas de connexion"))) << name << ": " << error.toStdString();
            }
        }
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM T_ROWS")).toString(), before);
        // The user's own retry opens it, and the statements then go through.
        EXPECT_TRUE(gConnexion->Connect(true));
        for (const auto& [name, statement] : statements)
            EXPECT_TRUE(statement()) << name;
    }
    gConnexion->SetFaultsForTests({}, {});
}

// A work that lost its connection is over once rolled back: the snapshot that the complete export
// reads in, opened next, finds the connection again and reads, as a work opened next does.
TEST_P(ConnexionTest, ASnapshotOpenedAfterALostWorkReads)
{
    MakeTable();
    for (const bool snapshot : {false, true}) {
        gConnexion->StartWork();
        KillGlobalSession(Db());
        EXPECT_THROW(gConnexion->Execute(QStringLiteral("UPDATE T_ROWS SET S = 'w' WHERE ID = 1")), EDatabaseError);
        gConnexion->RollbackWork();
        ASSERT_TRUE(gConnexion->WorkLost());

        ScriptedPrompts prompts; // nothing may be shown
        if (snapshot)
            gConnexion->StartSnapshot();
        else
            gConnexion->StartWork();
        EXPECT_FALSE(gConnexion->WorkLost()) << snapshot;
        EXPECT_EQ(Count(), 8) << snapshot;
        gConnexion->RollbackWork();
        EXPECT_TRUE(prompts.Seen().empty()) << snapshot;
    }
}

TEST_P(ConnexionTest, WorksCommitRollBackAndNest)
{
    MakeTable();
    gConnexion->StartWork();
    gConnexion->Execute(QStringLiteral("DELETE FROM T_ROWS WHERE ID = 1"));
    gConnexion->RollbackWork();
    EXPECT_EQ(Count(), 8);

    gConnexion->StartWork();
    gConnexion->Execute(QStringLiteral("DELETE FROM T_ROWS WHERE ID = 1"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM T_ROWS")).toInt(), 8); // not committed yet
    gConnexion->CommitWork();
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM T_ROWS")).toInt(), 7);

    // An inner rollback dooms the work: the outer commit rolls back and says so.
    gConnexion->StartWork();
    gConnexion->Execute(QStringLiteral("DELETE FROM T_ROWS WHERE ID = 2"));
    gConnexion->StartWork();
    gConnexion->RollbackWork();
    EXPECT_THROW(gConnexion->CommitWork(), EDatabaseError);
    EXPECT_FALSE(gConnexion->InWork());
    EXPECT_EQ(Count(), 7);
}

TEST_P(ConnexionTest, StructureChangeInsideAWorkIsRefused)
{
    gConnexion->StartWork();
    EXPECT_THROW(gConnexion->Execute(QStringLiteral("CREATE TABLE T_IN_WORK (A INTEGER)")), Exception);
    gConnexion->RollbackWork();
    EXPECT_FALSE(gConnexion->TableExist(QStringLiteral("T_IN_WORK")));
}

TEST_P(ConnexionTest, ExistenceTestsIgnoreCaseAndPatterns)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE wrk_site (code_site INTEGER NOT NULL PRIMARY KEY, "
                                         "nom VARCHAR(20), AXB INTEGER)")));
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE INDEX IDX_SITE_NOM ON wrk_site (nom)")));
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE UNIQUE INDEX UNQ_SITE_AXB ON wrk_site (AXB)")));
    EXPECT_TRUE(gConnexion->TableExist(QStringLiteral("WRK_SITE")));
    EXPECT_TRUE(gConnexion->TableExist(QStringLiteral("Wrk_Site")));
    EXPECT_FALSE(gConnexion->TableExist(QStringLiteral("WRK_SIT")));
    EXPECT_TRUE(gConnexion->ColumnExist(QStringLiteral("wrk_site"), QStringLiteral("Code_Site")));
    EXPECT_TRUE(gConnexion->ColumnExist(QStringLiteral("WRK_SITE"), QStringLiteral("axb")));
    EXPECT_FALSE(gConnexion->ColumnExist(QStringLiteral("wrk_site"), QStringLiteral("A_B")));
    EXPECT_FALSE(gConnexion->ColumnExist(QStringLiteral("wrk_site"), QStringLiteral("code")));
    EXPECT_TRUE(gConnexion->IndexExist(QStringLiteral("wrk_site"), QStringLiteral("idx_site_nom")));
    EXPECT_TRUE(gConnexion->IndexExist(QStringLiteral("WRK_SITE"), QStringLiteral("Unq_Site_Axb")));
    EXPECT_FALSE(gConnexion->IndexExist(QStringLiteral("wrk_site"), QStringLiteral("idx_site")));
    QStringList names{QStringLiteral("kept")};
    gConnexion->GetTableNames(names);
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[0], QStringLiteral("kept"));
    EXPECT_EQ(names[1].toUpper(), QStringLiteral("WRK_SITE"));
}

// How the server compares table names is its own: MariaDB on Linux tells case apart
// (lower_case_table_names=0), one set up for a database brought from Windows does not (1), and
// Firebird keeps unquoted names in capitals. Whatever the case a table is stored and asked in,
// it is found, and a statement that names it as StoredTableName gives reaches it.
class TableNamesTest : public GlobalCnxTest {};

TEST_P(TableNamesTest, ATableIsFoundAndReachedWhateverCaseItIsStoredAndAskedIn)
{
    const struct {
        const char* name;
        QString created; // as the statement that made it wrote it
        QString asked;
    } cases[] = {
        {"stored_small_asked_capitals", QStringLiteral("t_case"), QStringLiteral("T_CASE")},
        {"stored_capitals_asked_small", QStringLiteral("T_CASE"), QStringLiteral("t_case")},
        {"stored_mixed_asked_mixed_otherwise", QStringLiteral("T_Case"), QStringLiteral("t_cASE")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE ") + c.created
                              + QStringLiteral(" (code_case INTEGER NOT NULL PRIMARY KEY, nom_x VARCHAR(20))")));
        ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE INDEX IDX_CASE_NOM ON ") + c.created + QStringLiteral(" (nom_x)")));
        ASSERT_TRUE(Db().Exec(QStringLiteral("INSERT INTO ") + c.created + QStringLiteral(" VALUES (1, 'un')")));

        EXPECT_TRUE(gConnexion->TableExist(c.asked));
        EXPECT_TRUE(gConnexion->ColumnExist(c.asked, QStringLiteral("NOM_X")));
        EXPECT_FALSE(gConnexion->ColumnExist(c.asked, QStringLiteral("nom")));
        EXPECT_TRUE(gConnexion->IndexExist(c.asked, QStringLiteral("idx_case_nom")));
        EXPECT_FALSE(gConnexion->IndexExist(c.asked, QStringLiteral("idx_case")));

        QStringList listed;
        gConnexion->GetTableNames(listed);
        ASSERT_EQ(listed.size(), 1);
        const QString stored = gConnexion->StoredTableName(c.asked);
        switch (GetParam()) {
        case ServerKind::Firebird:
        case ServerKind::FirebirdServer:
            EXPECT_EQ(stored, c.asked); // found whatever the case: left as asked
            EXPECT_EQ(listed[0], QStringLiteral("T_CASE"));
            break;
        case ServerKind::MySQL:
            EXPECT_EQ(stored, c.created);
            EXPECT_EQ(listed[0], c.created);
            break;
        case ServerKind::MySQLCaseless:
            EXPECT_EQ(stored, c.asked); // found whatever the case: left as asked
            EXPECT_EQ(listed[0], QStringLiteral("t_case"));
            break;
        }
        std::unique_ptr<TRecordSet> rs;
        ASSERT_TRUE(gConnexion->OpenRecordSet(QStringLiteral("SELECT nom_x FROM ") + stored, rs));
        EXPECT_EQ(rs->Field(0).AsString(), QStringLiteral("un"));
        rs.reset();
        // What the server's dictionary says of the table is found whatever the case it is asked in.
        EXPECT_EQ(gConnexion->ColumnsDefaultingToNull(c.asked).join(QLatin1Char(',')).toUpper(), QStringLiteral("NOM_X"));
        if (GetParam() != ServerKind::Firebird) {
            gConnexion->Execute(QStringLiteral("ALTER TABLE ") + stored + QStringLiteral(" ENGINE=MyISAM"));
            EXPECT_FALSE(gConnexion->TableKeepsTransactions(c.asked));
        }

        // Gone, then made again under another case by this connection: found as it is now.
        gConnexion->Execute(QStringLiteral("DROP TABLE ") + stored);
        EXPECT_FALSE(gConnexion->TableExist(c.asked));
        EXPECT_EQ(gConnexion->StoredTableName(c.asked), c.asked);
        gConnexion->Execute(QStringLiteral("CREATE TABLE ") + c.asked + QStringLiteral(" (code_case INTEGER)"));
        const QString again = gConnexion->StoredTableName(c.created);
        EXPECT_EQ(again, GetParam() == ServerKind::MySQL ? c.asked : c.created);
        EXPECT_EQ(gConnexion->Execute(QStringLiteral("INSERT INTO ") + again + QStringLiteral(" VALUES (2)")), 1);
        gConnexion->Execute(QStringLiteral("DROP TABLE ") + again);
    }
}

// The names the connection keeps are those of the moment: a change of structure made through it
// makes it forget them, and a table made meanwhile by another program is found when asked for.
TEST_P(TableNamesTest, TheNamesKeptFollowTheChangesOfStructure)
{
    EXPECT_EQ(gConnexion->TellsTableCaseApart(), GetParam() == ServerKind::MySQL);
    const bool lookedUp = GetParam() == ServerKind::MySQL;
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE t_re (a INTEGER)")));
    ASSERT_EQ(gConnexion->StoredTableName(QStringLiteral("T_RE")), lookedUp ? "t_re" : "T_RE");

    // Dropped and made again in capitals through the connection: the name kept before is gone.
    gConnexion->Execute(QStringLiteral("DROP TABLE t_re"));
    gConnexion->Execute(QStringLiteral("CREATE TABLE T_RE (b INTEGER)"));
    const QString now = gConnexion->StoredTableName(QStringLiteral("t_re"));
    EXPECT_EQ(now, lookedUp ? "T_RE" : "t_re");
    EXPECT_EQ(gConnexion->Execute(QStringLiteral("INSERT INTO ") + now + QStringLiteral(" (b) VALUES (1)")), 1);

    // Made by another connection after the names were read: read again when asked for.
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_AUTRE (c INTEGER)")));
    const QString other = gConnexion->StoredTableName(QStringLiteral("t_autre"));
    EXPECT_EQ(other, lookedUp ? "T_AUTRE" : "t_autre");
    EXPECT_EQ(gConnexion->Execute(QStringLiteral("INSERT INTO ") + other + QStringLiteral(" (c) VALUES (2)")), 1);
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT c FROM T_AUTRE")), QStringList({"2"}));
}

ZUVO_INSTANTIATE_DB_TEST_EVERY_CASE(TableNamesTest);

// On a server that tells case apart (MariaDB's stock settings; the others hold one such table),
// two tables may differ by their case alone: the one named as asked is the one found.
class TableNamesCaseSensitiveTest : public GlobalCnxTest {};

TEST_P(TableNamesCaseSensitiveTest, TheTableNamedExactlyWinsOverOneInAnotherCase)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE t_two (a INTEGER)")));
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_TWO (b INTEGER)")));
    EXPECT_EQ(gConnexion->StoredTableName(QStringLiteral("t_two")), QStringLiteral("t_two"));
    EXPECT_EQ(gConnexion->StoredTableName(QStringLiteral("T_TWO")), QStringLiteral("T_TWO"));
    EXPECT_TRUE(gConnexion->ColumnExist(QStringLiteral("t_two"), QStringLiteral("a")));
    EXPECT_FALSE(gConnexion->ColumnExist(QStringLiteral("t_two"), QStringLiteral("b")));
    EXPECT_TRUE(gConnexion->ColumnExist(QStringLiteral("T_TWO"), QStringLiteral("b")));
}

INSTANTIATE_TEST_SUITE_P(Servers, TableNamesCaseSensitiveTest, ::testing::Values(ServerKind::MySQL),
                         [](const ::testing::TestParamInfo<ServerKind>& i) { return ServerKindName(i.param); });

TEST_P(ConnexionTest, GeneratorsOnFirebirdOnly)
{
    if (IsFirebird()) {
        ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE GENERATOR GT_ONE")));
        EXPECT_TRUE(gConnexion->GenerateurExist(QStringLiteral("gt_one")));
        EXPECT_FALSE(gConnexion->GenerateurExist(QStringLiteral("GT_TWO")));
        EXPECT_EQ(gConnexion->GenerateurGet(QStringLiteral("GT_ONE"), 1), 1);
        EXPECT_EQ(gConnexion->GenerateurGet(QStringLiteral("GT_ONE"), 1), 2);
        EXPECT_EQ(gConnexion->GenerateurGet(QStringLiteral("GT_ONE"), 10), 12);
        const QString error = RaisedMessage([] { gConnexion->GenerateurGet(QStringLiteral("GT_NONE"), 1); });
        EXPECT_TRUE(error.startsWith(QStringLiteral("Erreur 0 lors de la demande de générateur : GT_NONE\r\n")))
            << error.toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral("Func: TCConnexion.GenerateurGet\r\n"))) << error.toStdString();
    } else {
        EXPECT_FALSE(gConnexion->GenerateurExist(QStringLiteral("GT_ONE")));
        EXPECT_EQ(gConnexion->GenerateurGet(QStringLiteral("GT_ONE"), 1), -1);
    }
}

// A run of keys: each value is taken from the generator when it is asked for, never ahead of
// time (what another statement takes in between comes between two keys), past the statement's
// first thousand values too, and the generator can still be dropped at once afterwards.
TEST_P(ConnexionTest, GeneratorValuesAreTakenOneAtATimeWhenAskedFor)
{
    if (!IsFirebird())
        return; // no generator on MySQL
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE GENERATOR GT_KEYS")));
    const auto current = [] {
        std::unique_ptr<TRecordSet> rs;
        EXPECT_TRUE(gConnexion->OpenRecordSet(QStringLiteral("SELECT GEN_ID(GT_KEYS, 0) FROM RDB$DATABASE"), rs));
        return rs ? rs->Field(0).AsInteger() : -1;
    };
    EXPECT_EQ(gConnexion->GenerateurGet(QStringLiteral("GT_KEYS"), 1), 1);
    EXPECT_EQ(gConnexion->GenerateurGet(QStringLiteral("GT_KEYS"), 1), 2);
    EXPECT_EQ(current(), 2);
    std::unique_ptr<TRecordSet> rs;
    ASSERT_TRUE(gConnexion->OpenRecordSet(QStringLiteral("SELECT GEN_ID(GT_KEYS, 100) FROM RDB$DATABASE"), rs));
    EXPECT_EQ(gConnexion->GenerateurGet(QStringLiteral("GT_KEYS"), 1), 103);
    EXPECT_EQ(gConnexion->GenerateurGet(QStringLiteral("GT_KEYS"), 0), 103);
    int last = 0;
    const quint64 before = gConnexion->StatementCount();
    for (int i = 0; i < 2100; ++i)
        last = gConnexion->GenerateurGet(QStringLiteral("GT_KEYS"), 1);
    EXPECT_EQ(last, 2203);
    // The embedded engine recognised as such: a cursor opened per thousand values, not a
    // statement per value.
    EXPECT_LE(gConnexion->StatementCount() - before, 5u);
    EXPECT_EQ(current(), 2203);
    gConnexion->Execute(QStringLiteral("DROP GENERATOR GT_KEYS"));
    EXPECT_FALSE(gConnexion->GenerateurExist(QStringLiteral("GT_KEYS")));
}

TEST_P(ConnexionTest, ExecuteCountsRowsAndRaisesTheServerError)
{
    MakeTable();
    EXPECT_EQ(gConnexion->Execute(QStringLiteral("UPDATE T_ROWS SET S = 'same' WHERE ID <= 3")), 3);
    // Rows matched, not rows changed, on both servers.
    EXPECT_EQ(gConnexion->Execute(QStringLiteral("UPDATE T_ROWS SET S = 'same' WHERE ID <= 3"), true), 3);
    EXPECT_THROW(gConnexion->Execute(QStringLiteral("UPDATE NO_SUCH_TABLE SET A = 1")), EDatabaseError);
    EXPECT_THROW(gConnexion->Execute(QStringLiteral("CREATE TABLE T_ROWS (A INTEGER)")), EDatabaseError);
    EXPECT_EQ(gConnexion->Execute(QStringLiteral("CREATE TABLE T_NEW (A INTEGER)")), 0);
    EXPECT_TRUE(gConnexion->TableExist(QStringLiteral("T_NEW")));
}

TEST_P(ConnexionTest, QuotedTextsReachTheServerUnchanged)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_Q (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(40))")));
    const QStringList texts = {QStringLiteral("l'été"), QStringLiteral("C:\\new\\x"), QStringLiteral("fin\\"),
                               QStringLiteral("a''b\\'c"), QString(), QStringLiteral("œ€’")};
    for (int i = 0; i < texts.size(); ++i)
        gConnexion->Execute(QStringLiteral("INSERT INTO T_Q (ID, S) VALUES (%1, ").arg(i)
                            + gConnexion->QuotedStr(texts[i], true) + QStringLiteral(")"));
    for (int i = 0; i < texts.size(); ++i) {
        std::unique_ptr<TRecordSet> rs;
        ASSERT_TRUE(gConnexion->OpenRecordSetByKey(QStringLiteral("T_Q"), QStringLiteral("ID"), i, rs));
        EXPECT_EQ(rs->FieldByName(QStringLiteral("S")).AsString(), texts[i]) << i;
    }
}

TEST_P(ConnexionTest, KeyTextIsQuoted)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_K (NOM VARCHAR(20) NOT NULL PRIMARY KEY, N INTEGER)")));
    ASSERT_TRUE(Db().Exec(QStringLiteral("INSERT INTO T_K (NOM, N) VALUES ('l''an', 7)")));
    ScriptedPrompts prompts; // the apostrophe makes no invalid statement
    std::unique_ptr<TRecordSet> rs;
    ASSERT_TRUE(gConnexion->OpenRecordSetByKeyStr(QStringLiteral("T_K"), QStringLiteral("NOM"),
                                                  QStringLiteral("l'an"), rs));
    EXPECT_EQ(rs->FieldByName(QStringLiteral("N")).AsInteger(), 7);
    EXPECT_FALSE(gConnexion->OpenRecordSetByKeyStr(QStringLiteral("T_K"), QStringLiteral("NOM"),
                                                   QStringLiteral("x' OR '1'='1"), rs));
    EXPECT_EQ(rs, nullptr);
}

TEST_P(ConnexionTest, TextsAreDecodedAndFixedLengthTextsCut)
{
    const QString blob = IsFirebird() ? QStringLiteral("BLOB SUB_TYPE TEXT") : QStringLiteral("TEXT");
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_TXT (ID INTEGER NOT NULL PRIMARY KEY, "
                                         "V VARCHAR(20), C CHAR(5), B %1, D DATE, F DOUBLE PRECISION)")
                              .arg(blob)));
    gConnexion->Execute(QStringLiteral("INSERT INTO T_TXT (ID, V, C, B, D, F) VALUES "
                                       "(1, 'é œ € ’', 'é€', 'Texte long : é œ € ’', '2024-03-05', 1.5)"));
    std::unique_ptr<TRecordSet> rs;
    ASSERT_TRUE(gConnexion->OpenRecordSet(QStringLiteral("SELECT * FROM T_TXT"), rs));
    EXPECT_EQ(rs->FieldByName(QStringLiteral("V")).AsString(), QStringLiteral("é œ € ’"));
    EXPECT_EQ(rs->FieldByName(QStringLiteral("B")).Value().typeId(), QMetaType::QString);
    EXPECT_EQ(rs->FieldByName(QStringLiteral("B")).AsString(), QStringLiteral("Texte long : é œ € ’"));
    // CHAR(n) keeps its n characters on Firebird; MySQL gives it without trailing blanks.
    EXPECT_EQ(rs->FieldByName(QStringLiteral("C")).AsString(),
              IsFirebird() ? QStringLiteral("é€   ") : QStringLiteral("é€"));
    EXPECT_EQ(rs->FieldByName(QStringLiteral("D")).AsDateTime().date(), QDate(2024, 3, 5));
    EXPECT_DOUBLE_EQ(rs->FieldByName(QStringLiteral("F")).AsFloat(), 1.5);
    EXPECT_EQ(rs->FieldByName(QStringLiteral("F")).AsString(), QStringLiteral("1,5"));
}

// Rows read for the export give every digit their numbers have in the database (decimals exact,
// big integers whole, floating point numbers with the digits that read back the same value),
// with the regional decimal comma and no trailing zero after it; the same text on both servers.
// Their dates and date-times are the regional texts, the text their values give.
TEST_P(ConnexionTest, RowsGiveEveryDigitOfTheirNumbers)
{
    // M keeps its milliseconds on both servers.
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_NUM (ID INTEGER NOT NULL PRIMARY KEY, D NUMERIC(18,4), "
                                         "G BIGINT, F DOUBLE PRECISION, T DATE, S TIMESTAMP, M %1)")
                              .arg(IsFirebird() ? QStringLiteral("TIMESTAMP") : QStringLiteral("DATETIME(3)"))));
    struct Row {
        const char* values; // as written in the INSERT
        const char* text;   // as the export renders it, columns joined by "|"
    };
    const Row rows[] = {
        {"1, 12345678901234.5678, 9007199254740993, 0.1, '2024-03-05', '2024-03-05 10:20:30', NULL",
         "1|12345678901234,5678|9007199254740993|0,1|05/03/2024|05/03/2024 10:20:30|"},
        {"2, -0.0050, -9223372036854775807, 0.30000000000000004, '1999-12-31', '2024-03-06 00:00:00', "
         "'2024-03-06 00:00:00.000'",
         "2|-0,005|-9223372036854775807|0,30000000000000004|31/12/1999|06/03/2024|06/03/2024"},
        {"3, 12.5000, 0, 1e20, NULL, NULL, NULL", "3|12,5|0|1E20|||"},
        {"4, 3, 7, -12.5, NULL, NULL, NULL", "4|3|7|-12,5|||"},
        // Four digits of year whatever the year.
        {"5, NULL, NULL, NULL, '0099-01-02', NULL, NULL", "5||||02/01/0099||"},
        // The time of day on the 24-hour clock whenever it is not exactly midnight, a second or a
        // millisecond past it too; milliseconds are not written.
        {"6, NULL, NULL, NULL, NULL, '2024-06-01 23:00:00', '2024-06-01 23:00:00.250'",
         "6|||||01/06/2024 23:00:00|01/06/2024 23:00:00"},
        {"7, NULL, NULL, NULL, NULL, '2024-06-01 00:00:30', '2024-06-01 00:00:00.500'",
         "7|||||01/06/2024 00:00:30|01/06/2024 00:00:00"},
    };
    for (const Row& r : rows)
        ASSERT_TRUE(Db().Exec(QStringLiteral("INSERT INTO T_NUM (ID, D, G, F, T, S, M) VALUES (%1)").arg(QString::fromLatin1(r.values))));
    QStringList texts;
    gConnexion->StreamRows(QStringLiteral("SELECT * FROM T_NUM ORDER BY ID"), nullptr, [&](const TDbRow& row) {
        QStringList cols;
        for (int i = 0; i < row.Count(); ++i) {
            QString text;
            row.AppendText(i, text);
            cols << text;
            // A date's value gives the same text as the row does (the record sets' text).
            if (i >= 4) {
                EXPECT_EQ(VarToText(row.Value(i)), text) << i;
            }
        }
        texts << cols.join(QLatin1Char('|'));
    });
    QStringList expected;
    for (const Row& r : rows)
        expected << QString::fromLatin1(r.text);
    EXPECT_EQ(texts, expected);
}

namespace {

// The same double, every digit of both shown when they differ.
::testing::AssertionResult SameDouble(double read, double want)
{
    if (read == want)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "read " << QString::number(read, 'g', 17).toStdString() << ", not "
                                         << QString::number(want, 'g', 17).toStdString();
}

} // namespace

// A NUMERIC or DECIMAL column with decimals is read as its number, never as the integer that holds
// it on the server (12.5 in a NUMERIC(18,4) is 125000 on Firebird): in a result set, and in the
// rows of every read, whose integer and plain-text shortcuts are left to integers; a whole
// NUMERIC(18,0) keeps its digits. Columns held in 16, 32 and 64 bits on Firebird. The value is the
// double nearest the number, whose integer may be past the doubles' exact ones (2^53) on either
// side of zero; the text has every digit. Reads outside a work, inside one and inside a snapshot.
TEST_P(ConnexionTest, DecimalColumnsAreReadAsTheirNumbersNeverAsTheirIntegers)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_DEC (ID INTEGER NOT NULL PRIMARY KEY, A NUMERIC(18,4), "
                                         "B NUMERIC(9,2), C DECIMAL(15,3), D NUMERIC(4,1), E NUMERIC(18,0), "
                                         "F NUMERIC(18,2))")));
    constexpr int kWhole = 5; // E, read as an integer on Firebird
    struct Row {
        const char* values; // as written in the INSERT, the first its ID (1, 2, ...)
        double numbers[6];
        const char* text; // as the export renders it
    };
    const Row rows[] = {
        {"1, 12.5, -1234567.89, 0.001, -2.5, 900719925474099, 0.01",
         {12.5, -1234567.89, 0.001, -2.5, 900719925474099.0, 0.01},
         "12,5|-1234567,89|0,001|-2,5|900719925474099|0,01"},
        {"2, -0.0625, 0.05, 123456789012.345, 999.9, -7, -99.5",
         {-0.0625, 0.05, 123456789012.345, 999.9, -7, -99.5},
         "-0,0625|0,05|123456789012,345|999,9|-7|-99,5"},
        {"3, 7, 100, -3, 1, 0, 0", {7, 100, -3, 1, 0, 0}, "7|100|-3|1|0|0"},
        // Integers beyond the doubles' exact ones. 12345678901234567 (F) is no double: divided
        // as one it ends a unit of the last place away from 123456789012345.67.
        {"4, 12345678901234.5678, 9999999.99, 999999999999.999, -999.9, -999999999999999999, 123456789012345.67",
         {12345678901234.5678, 9999999.99, 999999999999.999, -999.9, -999999999999999999.0, 123456789012345.67},
         "12345678901234,5678|9999999,99|999999999999,999|-999,9|-999999999999999999|123456789012345,67"},
        {"5, -12345678901234.5678, -9999999.99, -999999999999.999, 999.9, 999999999999999999, -123456789012345.67",
         {-12345678901234.5678, -9999999.99, -999999999999.999, 999.9, 999999999999999999.0, -123456789012345.67},
         "-12345678901234,5678|-9999999,99|-999999999999,999|999,9|999999999999999999|-123456789012345,67"},
    };
    for (const Row& r : rows)
        ASSERT_TRUE(Db().Exec(QStringLiteral("INSERT INTO T_DEC VALUES (%1)").arg(QString::fromLatin1(r.values))));
    Db().CloseRaw();

    // A row's numbers as its ID names them.
    const auto numbersOf = [&](const QVariant& id) -> const double* {
        const int n = id.toInt();
        if (n < 1 || n > static_cast<int>(std::size(rows))) {
            ADD_FAILURE() << "row " << n;
            return nullptr;
        }
        return rows[n - 1].numbers;
    };
    // Each column of a read's row, checked against the row's own text and value; the texts.
    const auto check = [&](const TDbRow& row) {
        QStringList texts;
        const double* numbers = numbersOf(row.Value(0));
        for (int i = 1; i < row.Count(); ++i) {
            SCOPED_TRACE(std::to_string(row.Value(0).toInt()) + " column " + std::to_string(i));
            QString text;
            row.AppendText(i, text);
            texts << text;
            const QVariant value = row.Value(i);
            const bool whole = value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong;
            if (i != kWhole) {
                EXPECT_EQ(value.typeId(), QMetaType::Double);
            }
            if (numbers) {
                EXPECT_TRUE(SameDouble(value.toDouble(), numbers[i - 1]));
            }
            qint64 integer = 0;
            EXPECT_EQ(row.IntegerValue(i, integer), whole);
            if (whole) {
                EXPECT_EQ(integer, value.toLongLong());
            }
            EXPECT_EQ(row.ToInteger(i, integer), whole);
            QLatin1StringView ascii;
            if (row.AsciiText(i, ascii)) {
                EXPECT_EQ(QString(ascii), text);
            }
        }
        return texts.join(QLatin1Char('|'));
    };
    QStringList expected;
    for (const Row& r : rows)
        expected << QString::fromLatin1(r.text);
    const QString sql = QStringLiteral("SELECT * FROM T_DEC ORDER BY ID");
    const auto readEveryWay = [&] {
        QStringList streamed, recordSet, table, tableRecordSet;
        gConnexion->StreamRows(sql, nullptr, [&](const TDbRow& row) { streamed << check(row); });
        EXPECT_EQ(streamed, expected);
        gConnexion->StreamRecordSet(sql, [&](const QStringList&) { recordSet.clear(); },
                                    [&](const TDbRow& row) { recordSet << check(row); });
        EXPECT_EQ(recordSet, expected);
        gConnexion->StreamTable(QStringLiteral("T_DEC"), QStringLiteral("ID"), nullptr,
                                [&](const TDbRow& row) { table << check(row); }, [&] { table.clear(); });
        EXPECT_EQ(table, expected);
        gConnexion->StreamTableRecordSet(
            QStringLiteral("T_DEC"), QStringLiteral(" ORDER BY ID"), [&](const QStringList&) { tableRecordSet.clear(); },
            [&](const TDbRow& row) { tableRecordSet << check(row); });
        EXPECT_EQ(tableRecordSet, expected);

        int count = 0;
        gConnexion->ReadRows(sql, nullptr, [&](std::vector<QVariant>& values) {
            ++count;
            ASSERT_EQ(values.size(), 7u);
            const double* numbers = numbersOf(values[0]);
            ASSERT_NE(numbers, nullptr);
            for (int i = 1; i <= 6; ++i) {
                SCOPED_TRACE(std::to_string(values[0].toInt()) + " column " + std::to_string(i));
                EXPECT_TRUE(SameDouble(values[static_cast<std::size_t>(i)].toDouble(), numbers[i - 1]));
            }
        });
        EXPECT_EQ(count, static_cast<int>(std::size(rows)));

        std::unique_ptr<TRecordSet> rs;
        ASSERT_TRUE(gConnexion->OpenRecordSet(sql, rs));
        for (const Row& r : rows) {
            ASSERT_FALSE(rs->Eof());
            for (int i = 1; i <= 6; ++i) {
                SCOPED_TRACE(std::string(r.values) + " column " + std::to_string(i));
                EXPECT_TRUE(SameDouble(rs->Value(i).toDouble(), r.numbers[i - 1]));
                if (i != kWhole) {
                    EXPECT_EQ(rs->Value(i).typeId(), QMetaType::Double);
                }
            }
            rs->Next();
        }
    };
    {
        SCOPED_TRACE("outside a work");
        readEveryWay();
    }
    {
        SCOPED_TRACE("inside a work");
        gConnexion->StartWork();
        readEveryWay();
        gConnexion->RollbackWork();
    }
    {
        SCOPED_TRACE("inside a snapshot");
        gConnexion->StartSnapshot();
        readEveryWay();
        gConnexion->CommitWork();
    }
}

// Rows written in a batch keep their Nulls whatever the columns' defaults: a column whose default
// is another value gets Null, as the row says, and columns Null in every row change nothing.
TEST_P(ConnexionTest, BatchedRowsKeepTheirNullsWhateverTheDefaults)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_DEF (ID INTEGER NOT NULL PRIMARY KEY, D INTEGER DEFAULT 7, "
                                         "N INTEGER, S VARCHAR(10) DEFAULT 'x', M VARCHAR(10))")));
    TCTable t(QStringLiteral("T_DEF"));
    t.AutoKey = false;
    t.AddField(QStringLiteral("ID"), tcInteger0, 0);
    t.AddField(QStringLiteral("D"), tcInteger0, QVariant());
    t.AddField(QStringLiteral("N"), tcInteger0, QVariant());
    t.AddField(QStringLiteral("S"), tcText5, QVariant());
    t.AddField(QStringLiteral("M"), tcText5, QVariant());
    const auto write = [&](const std::vector<std::vector<QVariant>>& rows) {
        TRowBatch batch(gConnexion);
        t.Batch = &batch;
        for (const std::vector<QVariant>& row : rows) {
            t.New();
            for (std::size_t c = 0; c < row.size(); ++c)
                t.FieldByIndex(static_cast<int>(c)).Valeur = row[c];
            EXPECT_TRUE(t.Insert(true));
        }
        EXPECT_TRUE(batch.Flush());
        t.Batch = nullptr;
    };
    // Only the columns that take Null and have no other default may be left out of an INSERT.
    QStringList leftOut = gConnexion->ColumnsDefaultingToNull(QStringLiteral("t_def"));
    for (QString& name : leftOut)
        name = name.toUpper();
    leftOut.sort();
    EXPECT_EQ(leftOut, QStringList({QStringLiteral("M"), QStringLiteral("N")}));
    const QVariant null;
    write({{1, null, null, null, null}, {2, null, 4, null, QStringLiteral("b")}, {3, null, null, null, null}});
    write({{4, null, null, null, null}});
    write({{5, 3, 4, QStringLiteral("a"), QStringLiteral("b")}, {6, null, null, null, null}});
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT ID, D, N, S, M FROM T_DEF ORDER BY ID")),
              QStringList({QStringLiteral("1|<null>|<null>|<null>|<null>"), QStringLiteral("2|<null>|4|<null>|b"),
                           QStringLiteral("3|<null>|<null>|<null>|<null>"), QStringLiteral("4|<null>|<null>|<null>|<null>"),
                           QStringLiteral("5|3|4|a|b"), QStringLiteral("6|<null>|<null>|<null>|<null>")}));
}

// Long texts go whole into a text column of any length, alone and in a batch: short ones, one of
// the most a text parameter holds, and longer ones.
TEST_P(ConnexionTest, LongTextsGoWholeIntoLongTextColumns)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_LONG (ID INTEGER NOT NULL PRIMARY KEY, B %1)")
                              .arg(IsFirebird() ? QStringLiteral("BLOB SUB_TYPE TEXT") : QStringLiteral("LONGTEXT"))));
    TCTable t(QStringLiteral("T_LONG"));
    t.AutoKey = false;
    t.AddField(QStringLiteral("ID"), tcInteger0, 0);
    t.AddField(QStringLiteral("B"), tcLongText6, QString());
    const QString piece = QStringLiteral("é€ l'œil ; ");
    const auto text = [&](int length) { return piece.repeated(length / piece.size() + 1).left(length); };
    const int lengths[] = {0, 10, 32765, 32766, 100000};
    TRowBatch batch(gConnexion);
    for (const bool batched : {false, true}) {
        t.Batch = batched ? &batch : nullptr;
        for (const int length : lengths) {
            t.New();
            t.FieldByIndex(0).SetAsInteger(length + (batched ? 1000000 : 0));
            t.FieldByIndex(1).SetAsString(text(length));
            ASSERT_TRUE(t.Insert(true));
        }
    }
    ASSERT_TRUE(batch.Flush());
    for (const bool batched : {false, true})
        for (const int length : lengths) {
            std::unique_ptr<TRecordSet> rs;
            ASSERT_TRUE(gConnexion->OpenRecordSetByKey(QStringLiteral("T_LONG"), QStringLiteral("ID"),
                                                       length + (batched ? 1000000 : 0), rs));
            EXPECT_EQ(rs->Field(1).AsString(), text(length)) << length << (batched ? " in a batch" : "");
        }
    // Firebird gets a long text a segment of bytes at a time: a character of two units that
    // straddles two segments is one character outside the code page, written as one '?'.
    if (IsFirebird()) {
        const QString wide = QString(32767, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F600") + QString(100, QLatin1Char('b'));
        t.Batch = nullptr;
        t.New();
        t.FieldByIndex(0).SetAsInteger(7);
        t.FieldByIndex(1).SetAsString(wide);
        ASSERT_TRUE(t.Insert(true));
        std::unique_ptr<TRecordSet> rs;
        ASSERT_TRUE(gConnexion->OpenRecordSetByKey(QStringLiteral("T_LONG"), QStringLiteral("ID"), 7, rs));
        EXPECT_EQ(rs->Field(1).AsString(), QString(32767, QLatin1Char('a')) + QLatin1Char('?') + QString(100, QLatin1Char('b')));
    }
}

TEST_P(ConnexionTest, StructureChangesReleaseTheKeptStatements)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_DROP (CODE INTEGER NOT NULL PRIMARY KEY, NOM VARCHAR(20))")));
    TCTable t(QStringLiteral("T_DROP"));
    t.AutoKey = false;
    t.AddField(QStringLiteral("CODE"), tcInteger0, 0);
    t.AddField(QStringLiteral("NOM"), tcText5, QString());
    t.New();
    t.FieldByIndex(0).SetAsInteger(1);
    ASSERT_TRUE(t.Insert(true));
    // On Firebird the kept INSERT holds the table in use; it is released first. (The test's own
    // connection, which created the table, would hold it too: it is closed.)
    Db().CloseRaw();
    gConnexion->Execute(QStringLiteral("DROP TABLE T_DROP"));
    EXPECT_FALSE(gConnexion->TableExist(QStringLiteral("T_DROP")));
}

// ---------------------------------------------------------------------------------------------
// A failed batch inside a work of the caller's

// Inside a work that the caller opened (as the complete import opens one around its tables), a
// batch whose later row fails goes back to where it began before it replays its rows one at a
// time: every good row is stored once, the failing row alone reaches the handler, and the work
// stays open for the caller to commit. The first table has no key, so that a row sent twice
// would be stored twice rather than refused; its rows go in a statement of their own before
// the failing one.
TEST_P(ConnexionTest, AFailedBatchInsideAWorkStoresEachGoodRowOnce)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_FREE (ID INTEGER, S VARCHAR(10))")));
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_KEYED (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(10))")));
    ASSERT_TRUE(Db().Exec(QStringLiteral("INSERT INTO T_KEYED (ID, S) VALUES (9, 'avant')")));
    Db().CloseRaw();
    const auto define = [](const char* name) {
        auto t = std::make_unique<TCTable>(QString::fromLatin1(name));
        t->AutoKey = false;
        t->AddField(QStringLiteral("ID"), tcInteger0, 0);
        t->AddField(QStringLiteral("S"), tcText5, QString());
        return t;
    };
    const std::unique_ptr<TCTable> unkeyed = define("T_FREE");
    const std::unique_ptr<TCTable> keyed = define("T_KEYED");
    const auto queue = [](TCTable& t, int id, const char* s) {
        t.New();
        t.FieldByIndex(0).SetAsInteger(id);
        t.FieldByIndex(1).SetAsString(QString::fromLatin1(s));
        EXPECT_TRUE(t.Insert(true));
    };

    gConnexion->StartWork();
    int failures = 0;
    {
        TRowBatch batch(gConnexion);
        unkeyed->Batch = &batch;
        keyed->Batch = &batch;
        QStringList seen;
        batch.SetRowHandler([&] {
            ++failures;
            return true;
        });
        queue(*unkeyed, 1, "a");
        queue(*unkeyed, 2, "b");
        queue(*keyed, 1, "c");
        batch.Defer([&] { seen << QStringLiteral("after c"); });
        queue(*keyed, 9, "doublon"); // refused: the key is taken
        queue(*keyed, 3, "d");
        EXPECT_EQ(batch.Pending(), 5);
        EXPECT_TRUE(batch.Flush());
        EXPECT_FALSE(batch.Stopped());
        EXPECT_EQ(seen, QStringList({QStringLiteral("after c")}));
        unkeyed->Batch = nullptr;
        keyed->Batch = nullptr;
    }
    EXPECT_EQ(failures, 1);
    ASSERT_TRUE(gConnexion->InWork());
    const QStringList freeRows = {QStringLiteral("1|a"), QStringLiteral("2|b")};
    const QStringList keyedRows = {QStringLiteral("1|c"), QStringLiteral("3|d"), QStringLiteral("9|avant")};
    // Seen inside the work, then once it is committed.
    EXPECT_EQ(GlobalRows(QStringLiteral("SELECT ID, S FROM T_FREE ORDER BY ID")), freeRows);
    EXPECT_EQ(GlobalRows(QStringLiteral("SELECT ID, S FROM T_KEYED ORDER BY ID")), keyedRows);
    gConnexion->CommitWork();
    EXPECT_FALSE(gConnexion->InWork());
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT ID, S FROM T_FREE ORDER BY ID")), freeRows);
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT ID, S FROM T_KEYED ORDER BY ID")), keyedRows);
}

// Many rows inserted at once, each given back its key: on MariaDB (10.5 and later, which the test
// server is), in statements of a bounded size; Firebird takes its keys from generators.
TEST_P(ConnexionTest, KeysOfManyRowsInsertedAtOnce)
{
    EXPECT_EQ(gConnexion->ReturnsKeysOfManyRows(), !IsFirebird());
    if (IsFirebird())
        return;
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_KEYS (ID INTEGER NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                                         "S VARCHAR(20), D DOUBLE, W DATETIME)")));
    ASSERT_TRUE(Db().Exec(QStringLiteral("INSERT INTO T_KEYS (ID) VALUES (500)")));
    const QStringList columns{QStringLiteral("S"), QStringLiteral("D"), QStringLiteral("W")};
    // More rows than one statement takes; texts, Nulls, numbers and moments.
    std::vector<std::vector<QVariant>> rows;
    for (int i = 0; i < 2345; ++i)
        rows.push_back({i % 7 == 0 ? QVariant() : QVariant(QStringLiteral("é€ n°%1").arg(i)), QVariant(i / 3.0),
                        QVariant(QDateTime(QDate(2024, 1, 1).addDays(i), QTime(10, i % 60, 5)))});
    std::vector<const std::vector<QVariant>*> pointers;
    for (const auto& row : rows)
        pointers.push_back(&row);
    const quint64 before = gConnexion->StatementCount();
    const std::vector<qint64> keys =
        gConnexion->InsertReturningKeys(QStringLiteral("T_KEYS"), columns, QStringLiteral("ID"), pointers);
    EXPECT_LE(gConnexion->StatementCount() - before, 6u);
    ASSERT_EQ(keys.size(), rows.size());
    std::map<qint64, QString> stored;
    for (const QString& row : Db().Rows(QStringLiteral("SELECT ID, S, D, W FROM T_KEYS WHERE ID > 500")))
        stored[row.section(QLatin1Char('|'), 0, 0).toLongLong()] = row.section(QLatin1Char('|'), 1);
    ASSERT_EQ(stored.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto found = stored.find(keys[i]);
        ASSERT_NE(found, stored.end()) << i;
        const QStringList values = found->second.split(QLatin1Char('|'));
        ASSERT_EQ(values.size(), 3) << found->second.toStdString();
        EXPECT_EQ(values[0], i % 7 == 0 ? QStringLiteral("<null>") : QStringLiteral("é€ n°%1").arg(i)) << i;
        EXPECT_EQ(values[1].toDouble(), i / 3.0) << i;
        EXPECT_EQ(values[2], rows[i][2].toDateTime().toString(Qt::ISODateWithMs)) << i;
    }

    // A statement that fails leaves none of its rows; those of the statements before it stay in
    // the work until it ends.
    rows[1200][0] = QStringLiteral("texte bien trop long pour la colonne");
    const auto count = [] {
        std::unique_ptr<TRecordSet> rs;
        gConnexion->OpenRecordSet(QStringLiteral("SELECT COUNT(*) FROM T_KEYS"), rs);
        return rs ? rs->Field(0).AsInteger() : -1;
    };
    gConnexion->StartWork();
    EXPECT_THROW(gConnexion->InsertReturningKeys(QStringLiteral("T_KEYS"), columns, QStringLiteral("ID"), pointers),
                 EDatabaseError);
    EXPECT_EQ(count(), 1 + 2345 + 1000);
    gConnexion->RollbackWork();
    EXPECT_EQ(count(), 1 + 2345);

    // A test may have the connection answer as an older server would.
    gConnexion->RefuseReturningKeysForTests(true);
    EXPECT_FALSE(gConnexion->ReturnsKeysOfManyRows());
    gConnexion->RefuseReturningKeysForTests(false);
    EXPECT_TRUE(gConnexion->ReturnsKeysOfManyRows());
}

ZUVO_INSTANTIATE_DB_TEST(ConnexionTest);

// A table read whole gives the rows a plain query gives, whatever the length of its texts, read in
// a transaction of its own as in the snapshot that the complete export reads in. On Firebird the
// texts are read cast where they fit: past the room given, the rows come again from the first
// (said once, before they do) and the table is read with its blobs from then on.
TEST_P(ConnexionTest, TablesReadWholeWhateverTheLengthOfTheirTexts)
{
    const QString text = IsFirebird() ? QStringLiteral("BLOB SUB_TYPE TEXT") : QStringLiteral("LONGTEXT");
    const QString longText = QStringLiteral("é€ ").repeated(3000);
    const struct {
        const char* name;
        int longRow; // the row (1 to 5) whose text is long; 0 for none
        int again;   // times the rows come again on Firebird
    } cases[] = {{"short", 0, 0}, {"longInTheMiddle", 3, 1}, {"longFirst", 1, 0}};
    const auto render = [](const TDbRow& r) {
        QString line;
        for (int i = 0; i < r.Count(); ++i) {
            line += QLatin1Char('|') + (r.IsNull(i) ? QStringLiteral("<null>") : QString());
            r.AppendText(i, line);
        }
        return line;
    };
    for (const bool snapshot : {false, true})
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (snapshot ? " in a snapshot" : ""));
        const QString table =
            QStringLiteral("T_TEXTS_") + QString::fromLatin1(c.name).toUpper() + (snapshot ? QStringLiteral("_S") : QString());
        ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE %1 (ID INTEGER NOT NULL PRIMARY KEY, A %2, N INTEGER, B %2)")
                                  .arg(table, text)));
        TCTable t(table);
        t.AutoKey = false;
        t.AddField(QStringLiteral("ID"), tcInteger0, 0);
        t.AddField(QStringLiteral("A"), tcLongText6, QVariant());
        t.AddField(QStringLiteral("N"), tcInteger0, QVariant());
        t.AddField(QStringLiteral("B"), tcLongText6, QVariant());
        const QVariant texts[] = {QStringLiteral(""), QVariant(), QStringLiteral("court é\r\nœ"), QStringLiteral("x")};
        for (int id = 5; id >= 1; --id) {
            t.New();
            t.FieldByIndex(0).SetAsInteger(id);
            t.FieldByIndex(1).Valeur = id == c.longRow ? QVariant(longText) : texts[id % 4];
            t.FieldByIndex(2).SetAsInteger(id * 10);
            t.FieldByIndex(3).Valeur = texts[(id + 1) % 4];
            ASSERT_TRUE(t.Insert(true));
        }
        QStringList plain;
        gConnexion->StreamRows(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY ID"), {},
                               [&](const TDbRow& r) { plain << render(r); });
        ASSERT_EQ(plain.size(), 5);
        if (snapshot)
            gConnexion->StartSnapshot();
        for (int pass = 0; pass < 2; ++pass) {
            QStringList names;
            QStringList whole;
            int again = 0;
            const int count = gConnexion->StreamTable(
                table, QStringLiteral("ID"), [&](const QStringList& n) { names = n; },
                [&](const TDbRow& r) { whole << render(r); },
                [&] {
                    ++again;
                    whole.clear();
                });
            EXPECT_EQ(whole, plain) << pass;
            EXPECT_EQ(count, 5);
            EXPECT_EQ(names.join(QLatin1Char(',')).toUpper(), QStringLiteral("ID,A,N,B"));
            EXPECT_EQ(again, IsFirebird() && pass == 0 ? c.again : 0) << pass;
        }
        if (snapshot) {
            EXPECT_TRUE(gConnexion->InWork());
            gConnexion->RollbackWork();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The desktop's end (a termination signal, noted as MarkDesktopEnd notes it) reaching the
// connection at each of its points: a statement, a row of a long read, a work's commit. Each is
// guarded on its own, the signal coming at any of them.

class DesktopEndGuardTest : public ConnexionTest {
protected:
    void SetUp() override
    {
        ResetEndRequest();
        ConnexionTest::SetUp();
    }
    // The end is forgotten whatever the test did: the next tests of the program run as usual.
    void TearDown() override
    {
        ResetEndRequest();
        ConnexionTest::TearDown();
    }
};

// Once the end is noted, nothing reaches the server: neither a statement outside a work (which
// would be committed at once), nor a query, nor the beginning of a work.
TEST_P(DesktopEndGuardTest, NoStatementReachesTheServerAfterTheEnd)
{
    MakeTable();
    const std::vector<std::pair<const char*, std::function<void()>>> statements = {
        {"Execute", [] { gConnexion->Execute(QStringLiteral("INSERT INTO T_ROWS (ID, S) VALUES (50, 'fin')")); }},
        {"ExecPrepared",
         [] {
             gConnexion->ExecPrepared(QStringLiteral("INSERT INTO T_ROWS (ID, S) VALUES (?, ?)"),
                                      {QVariant(51), QVariant(QStringLiteral("fin"))});
         }},
        {"OpenRecordSet",
         [] {
             std::unique_ptr<TRecordSet> rs;
             gConnexion->OpenRecordSet(QStringLiteral("SELECT * FROM T_ROWS"), rs);
         }},
        {"StartWork", [] { gConnexion->StartWork(); }},
    };
    ScriptedPrompts prompts; // nothing may be shown
    for (const auto& [name, statement] : statements) {
        SCOPED_TRACE(name);
        const quint64 before = gConnexion->StatementCount();
        MarkDesktopEnd();
        EXPECT_THROW(statement(), EProgramEnding);
        EXPECT_EQ(gConnexion->StatementCount(), before);
        EXPECT_FALSE(gConnexion->InWork());
        ResetEndRequest();
        while (gConnexion->InWork())
            gConnexion->RollbackWork();
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM T_ROWS")).toInt(), 8);
    }
    EXPECT_TRUE(prompts.Seen().empty());
}

// The end noted while the rows of a long read come (a table's export): the read stops at the next
// row and raises the end, rather than handing over the rest of the table.
TEST_P(DesktopEndGuardTest, ALongReadStopsAtTheRowAfterTheEnd)
{
    MakeTable();
    const QString sql = QStringLiteral("SELECT ID, S FROM T_ROWS ORDER BY ID");
    int rows = 0;
    // Each row counted; the end noted at the first.
    const auto row = [&rows] {
        if (++rows == 1)
            MarkDesktopEnd();
    };
    const std::vector<std::pair<const char*, std::function<void()>>> reads = {
        {"StreamRows", [&] { gConnexion->StreamRows(sql, {}, [&](const TDbRow&) { row(); }); }},
        {"ReadRows", [&] { gConnexion->ReadRows(sql, {}, [&](std::vector<QVariant>&) { row(); }); }},
        {"StreamTable",
         [&] {
             gConnexion->StreamTable(QStringLiteral("T_ROWS"), QStringLiteral("ID"), {},
                                     [&](const TDbRow&) { row(); }, {});
         }},
        {"StreamRecordSet",
         [&] { gConnexion->StreamRecordSet(sql, [](const QStringList&) {}, [&](const TDbRow&) { row(); }); }},
        {"StreamTableRecordSet",
         [&] {
             gConnexion->StreamTableRecordSet(QStringLiteral("T_ROWS"), QString(), [](const QStringList&) {},
                                              [&](const TDbRow&) { row(); });
         }},
    };
    for (const auto& [name, read] : reads) {
        SCOPED_TRACE(name);
        rows = 0;
        EXPECT_THROW(read(), EProgramEnding);
        EXPECT_EQ(rows, 1);
        ResetEndRequest();
        // The read left halfway leaves the connection as it was.
        EXPECT_EQ(Count(), 8);
    }
}

// The end noted between a work's last statement and its commit: the commit rolls the work back
// and says the program is ending. Nothing of the work stays on the connection, neither its rows
// nor its transaction, which the connection's next work would otherwise commit with its own.
TEST_P(DesktopEndGuardTest, ACommitAfterTheEndRollsTheWorkBack)
{
    MakeTable();
    gConnexion->StartWork();
    gConnexion->Execute(QStringLiteral("INSERT INTO T_ROWS (ID, S) VALUES (40, 'fin')"));
    gConnexion->Execute(QStringLiteral("DELETE FROM T_ROWS WHERE ID = 1"));
    MarkDesktopEnd();
    EXPECT_THROW(gConnexion->CommitWork(), EProgramEnding);
    EXPECT_FALSE(gConnexion->InWork());
    ResetEndRequest();

    EXPECT_EQ(GlobalRows(QStringLiteral("SELECT ID FROM T_ROWS WHERE ID = 1 OR ID >= 40 ORDER BY ID")),
              QStringList({QStringLiteral("1")}));
    gConnexion->StartWork();
    gConnexion->Execute(QStringLiteral("INSERT INTO T_ROWS (ID, S) VALUES (41, 'apres')"));
    gConnexion->CommitWork();
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT ID FROM T_ROWS WHERE ID = 1 OR ID >= 40 ORDER BY ID")),
              QStringList({QStringLiteral("1"), QStringLiteral("41")}));
}

ZUVO_INSTANTIATE_DB_TEST(DesktopEndGuardTest);

// ---------------------------------------------------------------------------------------------
// The guard of the parameter set's jobs: one connection at a time on a database, whichever program
// it belongs to (here the test's own connection stands for another workstation's program), let
// go by the server with the connection.

class GuardTest : public GlobalCnxTest {
protected:
    void SetUp() override
    {
        GlobalCnxTest::SetUp();
        if (HasFatalFailure())
            return;
        // Every database that the jobs run on carries its identifier.
        CreateGlobalTable("OPT_PARAM_MEDECIN");
        gConnexion->Execute(QStringLiteral("INSERT INTO OPT_PARAM_MEDECIN (code_param_medecin, mnemonique, code_medecin, "
                                           "valeur_num, valeur_chaine) VALUES (1, 'SIGNATURE_BASE', -1, 0, 'BASE_TEST')"));
    }
    void TearDown() override
    {
        TCConnexion::SetGuardWaitForTests(-1);
        GlobalCnxTest::TearDown();
    }
    TCConnexion& Other() { return Db().Raw(); }
};

TEST_P(GuardTest, OneConnectionHoldsItAtATime)
{
    ASSERT_TRUE(Other().TakeGuard(0));
    EXPECT_TRUE(Other().HoldsGuard());
    EXPECT_FALSE(gConnexion->TakeGuard(0));
    EXPECT_FALSE(gConnexion->HoldsGuard());
    EXPECT_FALSE(gConnexion->GuardTaken());
    // Waiting is no way round it while the other keeps it.
    EXPECT_FALSE(gConnexion->TakeGuard(300));
    Other().ReleaseGuard();
    EXPECT_FALSE(Other().HoldsGuard());

    ASSERT_TRUE(gConnexion->TakeGuard(0));
    EXPECT_TRUE(gConnexion->HoldsGuard());
    // Taken again by its holder (a job inside a job): it is let go by the outermost release only.
    ASSERT_TRUE(gConnexion->TakeGuard(0));
    gConnexion->ReleaseGuard();
    EXPECT_TRUE(gConnexion->HoldsGuard());
    EXPECT_FALSE(Other().TakeGuard(0));
    // The works of the holder, committed or rolled back, keep it; they write the other options.
    for (const bool commit : {true, false}) {
        gConnexion->StartWork();
        gConnexion->Execute(QStringLiteral("INSERT INTO OPT_PARAM_MEDECIN (code_param_medecin, mnemonique, code_medecin, "
                                           "valeur_num) VALUES (2, 'VERROU_MODALITE', -1, -1)"));
        gConnexion->Execute(QStringLiteral("UPDATE OPT_PARAM_MEDECIN SET valeur_num = 0 WHERE code_param_medecin = 2"));
        if (commit)
            gConnexion->CommitWork();
        else
            gConnexion->RollbackWork();
        EXPECT_TRUE(gConnexion->HoldsGuard());
        EXPECT_FALSE(Other().TakeGuard(0));
        gConnexion->Execute(QStringLiteral("DELETE FROM OPT_PARAM_MEDECIN WHERE code_param_medecin = 2"));
    }
    gConnexion->ReleaseGuard();
    EXPECT_TRUE(Other().TakeGuard(0));
    Other().ReleaseGuard();
}

// A program whose connection ends while it holds the guard (killed, its network gone) locks no
// one out: the server lets the guard go. The program that lost it knows it, even once its
// connection is opened again.
TEST_P(GuardTest, TheServerLetsItGoWithTheConnection)
{
    ASSERT_TRUE(gConnexion->TakeGuard(0));
    ASSERT_FALSE(Other().TakeGuard(0));
    KillGlobalSession(Db());
    TCConnexion::SetGuardWaitForTests(10000);
    EXPECT_TRUE(Other().TakeGuard(-1));
    EXPECT_FALSE(gConnexion->HoldsGuard());
    // The next statement opens the connection again: the guard is not held for all that.
    ASSERT_TRUE(gConnexion->ReconnectIfLost());
    EXPECT_TRUE(gConnexion->GuardTaken());
    EXPECT_FALSE(gConnexion->HoldsGuard());
    Other().ReleaseGuard();
    EXPECT_FALSE(gConnexion->HoldsGuard());
    gConnexion->ReleaseGuard();
    EXPECT_FALSE(gConnexion->GuardTaken());
    EXPECT_TRUE(gConnexion->TakeGuard(0));
    gConnexion->ReleaseGuard();

    // A connection closed by its program lets it go as well.
    ASSERT_TRUE(Other().TakeGuard(0));
    Other().Disconnect();
    EXPECT_TRUE(gConnexion->TakeGuard(-1));
    gConnexion->ReleaseGuard();
}

// Through a Firebird server too, where two programs may open one database.
INSTANTIATE_TEST_SUITE_P(Servers, GuardTest,
                         ::testing::Values(ServerKind::Firebird, ServerKind::MySQL, ServerKind::FirebirdServer),
                         [](const ::testing::TestParamInfo<ServerKind>& i) { return ServerKindName(i.param); });

// Every MySQL session keeps explicit zeros in AUTO_INCREMENT columns, beside the server's own
// modes (strictness included), also once a lost connection has been opened again.
TEST(ConnexionMySQL, SessionModeAddsExplicitZerosToTheServersModes)
{
    TestDatabase db(ServerKind::MySQL);
    ASSERT_TRUE(ConnectGlobalConnexion(db));
    const QStringList server = db.Scalar(QStringLiteral("SELECT @@GLOBAL.sql_mode")).toString().split(QLatin1Char(','));
    ASSERT_TRUE(server.contains(QStringLiteral("STRICT_TRANS_TABLES")));
    const auto sessionModes = [] {
        std::unique_ptr<TRecordSet> rs;
        EXPECT_TRUE(gConnexion->OpenRecordSet(QStringLiteral("SELECT @@SESSION.sql_mode AS m"), rs));
        return rs ? rs->Field(0).AsString().split(QLatin1Char(',')) : QStringList();
    };
    QStringList expected = server;
    expected.append(QStringLiteral("NO_AUTO_VALUE_ON_ZERO"));
    expected.sort();
    QStringList modes = sessionModes();
    modes.sort();
    EXPECT_EQ(modes, expected);
    KillGlobalSession(db);
    modes = sessionModes();
    modes.sort();
    EXPECT_EQ(modes, expected);
    ASSERT_TRUE(db.Exec(QStringLiteral("CREATE TABLE T_Z (ID INTEGER NOT NULL AUTO_INCREMENT PRIMARY KEY)")));
    gConnexion->Execute(QStringLiteral("INSERT INTO T_Z (ID) VALUES (0)"));
    EXPECT_EQ(db.Rows(QStringLiteral("SELECT ID FROM T_Z")), QStringList({QStringLiteral("0")}));
    DestroyGlobalConnexion();
}

// Texts written through the row builder and read back are exact on a database of each default
// character set; the bytes stored (seen by isql-fb, not through the program) are those of the
// records application's Windows-1252 code page, or of UTF-8 in a UTF8 database.
TEST(ConnexionFirebird, TextsAreExactInEachCharacterSet)
{
    struct Case {
        const char* name;
        const char* database; // DEFAULT CHARACTER SET
        const char* charset;  // Charset of the configuration
        bool utf8Bytes;
        bool definedOnly;     // the five bytes the code page leaves undefined cannot go through
    };
    const Case cases[] = {
        {"none_without_charset", "NONE", "", false, false},
        {"none", "NONE", "NONE", false, false},
        {"win1252", "WIN1252", "WIN1252", false, false},
        {"utf8", "UTF8", "UTF8", true, false},
        // The server turns the attachment's UTF-8 into the column's code page.
        {"win1252_through_utf8", "WIN1252", "UTF8", false, true},
    };
    const QString usual = QStringLiteral("é œ € ÿ");
    const auto hex = [](const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex().toUpper()); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every character of the code page but NUL.
        QString range;
        for (int b = 1; b < 256; ++b)
            if (!c.definedOnly || (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D))
                range += QChar(Cp1252ToUnicode(static_cast<unsigned char>(b)));
        TestDatabase db(ServerKind::Firebird, QString::fromLatin1(c.database));
        ASSERT_TRUE(db.Exec(QStringLiteral("CREATE TABLE T_CS (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(300), "
                                           "C CHAR(4), B BLOB SUB_TYPE TEXT)")));
        db.CloseRaw();
        CreateGlobalConnexion();
        FillConnexionParams(*gConnexion, db.Info());
        gConnexion->Param->Charset = QString::fromLatin1(c.charset);
        gConnexion->SetParams();
        ASSERT_TRUE(gConnexion->Connect(false)) << gConnexion->LastServerMessage().toStdString();
        TCTable t(QStringLiteral("T_CS"));
        t.AutoKey = false;
        t.AddField(QStringLiteral("ID"), tcInteger0, 0);
        t.AddField(QStringLiteral("S"), tcText5, QString());
        t.AddField(QStringLiteral("C"), tcText5, QString());
        t.AddField(QStringLiteral("B"), tcLongText6, QString());
        const QStringList texts = {usual, range};
        for (int id = 0; id < texts.size(); ++id) {
            t.New();
            t.FieldByIndex(0).SetAsInteger(id);
            t.FieldByIndex(1).SetAsString(texts[id]);
            t.FieldByIndex(2).SetAsString(texts[id].left(2));
            t.FieldByIndex(3).SetAsString(texts[id]);
            ASSERT_TRUE(t.Insert(true));
        }
        for (int id = 0; id < texts.size(); ++id) {
            std::unique_ptr<TRecordSet> rs;
            ASSERT_TRUE(gConnexion->OpenRecordSetByKey(QStringLiteral("T_CS"), QStringLiteral("ID"), id, rs));
            EXPECT_EQ(rs->FieldByName(QStringLiteral("S")).AsString(), texts[id]);
            EXPECT_EQ(rs->FieldByName(QStringLiteral("C")).AsString(), texts[id].left(2) + QStringLiteral("  "));
            EXPECT_EQ(rs->FieldByName(QStringLiteral("B")).AsString(), texts[id]);
        }
        // Read as a whole table (its text blob cast by the engine), the texts are the same.
        QStringList whole;
        gConnexion->StreamTable(
            QStringLiteral("T_CS"), QStringLiteral("ID"), {},
            [&](const TDbRow& r) { whole << r.Value(1).toString() + QLatin1Char('|') + r.Value(3).toString(); },
            [&] { whole.clear(); });
        EXPECT_EQ(whole, QStringList({texts[0] + QLatin1Char('|') + texts[0], texts[1] + QLatin1Char('|') + texts[1]}));
        DestroyGlobalConnexion();
        const QString out = RunIsql(db.Info().name,
                                    "SET LIST ON;\nSELECT ID, CAST(S AS VARCHAR(1200) CHARACTER SET OCTETS) AS S_BYTES, "
                                    "CAST(CAST(B AS VARCHAR(1200)) AS VARCHAR(1200) CHARACTER SET OCTETS) AS B_BYTES "
                                    "FROM T_CS ORDER BY ID;\n");
        for (const QString& text : texts) {
            const QString bytes = hex(c.utf8Bytes ? text.toUtf8() : Cp1252Encode(text));
            EXPECT_EQ(out.count(QRegularExpression(QStringLiteral("_BYTES +") + bytes + QStringLiteral("\\s"))), 2)
                << "expected " << bytes.toStdString() << " in\n" << out.toStdString();
        }
    }
}

// On MySQL every character of the Windows-1252 code page goes into a latin1 column as its own
// byte and comes back unchanged; a utf8 column holds it in UTF-8 (bytes seen by the server's HEX).
TEST(ConnexionMySQL, TextsAreExactInLatin1AndUtf8Columns)
{
    TestDatabase db(ServerKind::MySQL);
    ASSERT_TRUE(db.Exec(QStringLiteral("CREATE TABLE T_CS (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(300), "
                                       "B LONGTEXT, U VARCHAR(300) CHARACTER SET utf8mb4) CHARACTER SET latin1")));
    ASSERT_TRUE(ConnectGlobalConnexion(db));
    QString range;
    for (int b = 1; b < 256; ++b)
        range += QChar(Cp1252ToUnicode(static_cast<unsigned char>(b)));
    const QStringList texts = {QStringLiteral("é œ € ÿ"), range};
    TCTable t(QStringLiteral("T_CS"));
    t.AutoKey = false;
    t.AddField(QStringLiteral("ID"), tcInteger0, 0);
    t.AddField(QStringLiteral("S"), tcText5, QString());
    t.AddField(QStringLiteral("B"), tcLongText6, QString());
    t.AddField(QStringLiteral("U"), tcText5, QString());
    for (int id = 0; id < texts.size(); ++id) {
        t.New();
        t.FieldByIndex(0).SetAsInteger(id);
        for (int c = 1; c <= 3; ++c)
            t.FieldByIndex(c).SetAsString(texts[id]);
        ASSERT_TRUE(t.Insert(true));
    }
    for (int id = 0; id < texts.size(); ++id) {
        SCOPED_TRACE(id);
        std::unique_ptr<TRecordSet> rs;
        ASSERT_TRUE(gConnexion->OpenRecordSetByKey(QStringLiteral("T_CS"), QStringLiteral("ID"), id, rs));
        for (const char* column : {"S", "B", "U"})
            EXPECT_EQ(rs->FieldByName(QString::fromLatin1(column)).AsString(), texts[id]) << column;
        const QString bytes = QString::fromLatin1(Cp1252Encode(texts[id]).toHex().toUpper());
        const QString utf8 = QString::fromLatin1(texts[id].toUtf8().toHex().toUpper());
        EXPECT_EQ(db.Rows(QStringLiteral("SELECT HEX(S), HEX(B), HEX(U) FROM T_CS WHERE ID = %1").arg(id)),
                  QStringList({bytes + QLatin1Char('|') + bytes + QLatin1Char('|') + utf8}));
    }
    DestroyGlobalConnexion();
}

// A table read whole gives each value as a query gives it, column by column and in every form a
// row hands it over (the bytes for the file, the text, the value), whatever the character set of
// its texts: latin1 (every byte of the code page), UTF-8 beyond the code page, binary, and a
// character set the rows do not take as it comes; a query after it gets its texts as before.
TEST(ConnexionMySQL, ATableReadWholeGivesWhatAQueryGivesInEachCharacterSet)
{
    TestDatabase db(ServerKind::MySQL);
    QByteArray every;
    for (int b = 1; b < 256; ++b)
        every += char(b);
    const QString range = Cp1252Decode(every);
    const QString beyond = QString::fromUtf8("é Ω ő 😀 € \r\n[x]");
    const QString threeBytes = QString::fromUtf8("é Ω ő € \r\n[x]"); // what utf8mb3 holds
    ASSERT_TRUE(db.Exec(QStringLiteral("CREATE TABLE T_RAW (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(300), B LONGTEXT, "
                                       "U VARCHAR(300) CHARACTER SET utf8mb4, W TEXT CHARACTER SET utf8mb3, "
                                       "Y LONGBLOB, N DECIMAL(12,3), F DOUBLE, D DATE, T DATETIME) CHARACTER SET latin1")));
    ASSERT_TRUE(db.Exec(QStringLiteral("CREATE TABLE T_GREEK (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(30), "
                                       "G VARCHAR(30) CHARACTER SET greek) CHARACTER SET latin1")));
    ASSERT_TRUE(ConnectGlobalConnexion(db));
    gConnexion->ExecPrepared(QStringLiteral("INSERT INTO T_RAW VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                             {1, range, range, beyond, threeBytes, every, 1234.5, 0.1, QDate(2024, 2, 29),
                              QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58))});
    gConnexion->ExecPrepared(QStringLiteral("INSERT INTO T_RAW VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                             {2, QString(), QString(""), QVariant(), QString("x"), QVariant(), QVariant(), QVariant(),
                              QVariant(), QVariant()});
    gConnexion->Execute(QStringLiteral("INSERT INTO T_GREEK VALUES (1, 'é', 'abc'), (2, NULL, NULL)"));
    gConnexion->Execute(QStringLiteral("UPDATE T_GREEK SET G = CONVERT(_utf8mb4 'αβγ' USING greek) WHERE ID = 1"));
    const auto render = [](const TDbRow& r) {
        QStringList line;
        for (int i = 0; i < r.Count(); ++i) {
            QString text;
            r.AppendText(i, text);
            QByteArrayView bytes;
            const QVariant value = r.Value(i);
            line << QStringLiteral("%1/%2/%3/%4/%5")
                        .arg(r.IsNull(i))
                        .arg(text, QString::fromLatin1(value.typeName()), value.toString(),
                             r.Cp1252Text(i, bytes) ? QString::fromLatin1(bytes.toByteArray().toHex()) : QStringLiteral("-"));
        }
        return line.join(QLatin1Char('|'));
    };
    for (const char* table : {"T_RAW", "T_GREEK"}) {
        SCOPED_TRACE(table);
        const QString name = QString::fromLatin1(table);
        QStringList whole;
        QStringList names;
        EXPECT_EQ(gConnexion->StreamTable(name, QStringLiteral("ID"), [&](const QStringList& n) { names = n; },
                                          [&](const TDbRow& r) { whole << render(r); }, {}),
                  2);
        QStringList plain;
        QStringList plainNames;
        gConnexion->StreamRows(QStringLiteral("SELECT * FROM ") + name + QStringLiteral(" ORDER BY ID"),
                               [&](const QStringList& n) { plainNames = n; }, [&](const TDbRow& r) { plain << render(r); });
        EXPECT_EQ(whole, plain);
        EXPECT_EQ(names, plainNames);
    }
    std::unique_ptr<TRecordSet> rs;
    ASSERT_TRUE(gConnexion->OpenRecordSetByKey(QStringLiteral("T_RAW"), QStringLiteral("ID"), 1, rs));
    EXPECT_EQ(rs->FieldByName(QStringLiteral("S")).AsString(), range);
    EXPECT_EQ(rs->FieldByName(QStringLiteral("U")).AsString(), beyond);
    ASSERT_TRUE(gConnexion->OpenRecordSetByKey(QStringLiteral("T_GREEK"), QStringLiteral("ID"), 1, rs));
    EXPECT_EQ(rs->FieldByName(QStringLiteral("G")).AsString(), QString::fromUtf8("αβγ"));
    DestroyGlobalConnexion();
}

// A change of structure whose commit fails on Firebird (the table is in use by another
// attachment) raises, and leaves no open transaction behind: the same change succeeds once the
// table is free.
TEST(ConnexionFirebird, FailedCommitOfAStructureChangeIsReportedAndEnded)
{
    TestDatabase db(ServerKind::Firebird);
    ASSERT_TRUE(db.Exec(QStringLiteral("CREATE TABLE T_USED (A INTEGER)")));
    ASSERT_TRUE(ConnectGlobalConnexion(db));
    {
        // An insert not committed yet holds the table.
        TCConnexion& holder = db.Raw();
        holder.StartWork();
        holder.Execute(QStringLiteral("INSERT INTO T_USED (A) VALUES (1)"));
        try {
            gConnexion->Execute(QStringLiteral("DROP TABLE T_USED"));
            ADD_FAILURE() << "the drop of a table in use succeeded";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("in use"))) << e.Message().toStdString();
        }
        EXPECT_TRUE(gConnexion->TableExist(QStringLiteral("T_USED")));
    }
    db.CloseRaw();
    gConnexion->Execute(QStringLiteral("DROP TABLE T_USED"));
    EXPECT_FALSE(gConnexion->TableExist(QStringLiteral("T_USED")));
    gConnexion->Execute(QStringLiteral("CREATE TABLE T_AFTER (A INTEGER)"));
    EXPECT_TRUE(gConnexion->TableExist(QStringLiteral("T_AFTER")));
    DestroyGlobalConnexion();
}

// A generator value read for a new key leaves no transaction open that the server would count
// as active (such a transaction makes it keep every old record version for as long as it
// lasts); the generator statement stays usable after a change of structure and a lost
// connection.
TEST(ConnexionFirebird, GeneratorValuesHoldNoTransactionOpen)
{
    TestDatabase db(ServerKind::Firebird);
    ASSERT_TRUE(db.Exec(QStringLiteral("CREATE GENERATOR GT_P")));
    ASSERT_TRUE(db.Exec(QStringLiteral("CREATE TABLE T_P (CODE INTEGER NOT NULL PRIMARY KEY, NOM VARCHAR(10))")));
    ASSERT_TRUE(ConnectGlobalConnexion(db));
    // Transactions of the program's attachment other than read-only read-committed ones.
    const auto held = [&] {
        return db.Rows(QStringLiteral("SELECT t.MON$TRANSACTION_ID FROM MON$TRANSACTIONS t "
                                      "JOIN MON$ATTACHMENTS a ON a.MON$ATTACHMENT_ID = t.MON$ATTACHMENT_ID "
                                      "WHERE a.MON$SYSTEM_FLAG = 0 AND t.MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                                      "AND NOT (t.MON$READ_ONLY = 1 AND t.MON$ISOLATION_MODE IN (2, 3))"));
    };
    EXPECT_EQ(gConnexion->GenerateurGet(QStringLiteral("GT_P"), 1), 1);
    EXPECT_EQ(held(), QStringList());
    TCTable t(QStringLiteral("t_p"));
    t.AddField(QStringLiteral("CODE"), tcInteger0, 0);
    t.AddField(QStringLiteral("NOM"), tcText5, QString());
    t.New();
    EXPECT_EQ(t.FieldByIndex(0).GetAsInteger(), 2);
    ASSERT_TRUE(t.Insert(true));
    EXPECT_EQ(held(), QStringList());

    // A change of structure on the generator releases the kept statement first.
    db.CloseRaw();
    gConnexion->Execute(QStringLiteral("SET GENERATOR GT_P TO 40"));
    EXPECT_EQ(gConnexion->GenerateurGet(QStringLiteral("GT_P"), 1), 41);

    // A lost connection: the statement fails once (the generator's error), then works again
    // once the connection is back.
    KillGlobalSession(db);
    EXPECT_TRUE(RaisedMessage([] { gConnexion->GenerateurGet(QStringLiteral("GT_P"), 1); })
                    .startsWith(QStringLiteral("Erreur 0 lors de la demande de générateur : GT_P\r\n")));
    std::unique_ptr<TRecordSet> rs;
    ASSERT_TRUE(gConnexion->OpenRecordSet(QStringLiteral("SELECT COUNT(*) FROM T_P"), rs)); // reconnects
    EXPECT_EQ(gConnexion->GenerateurGet(QStringLiteral("GT_P"), 1), 42);
    DestroyGlobalConnexion();
}

// ---------------------------------------------------------------------------------------------
// Firebird through a server: several programs on one database at once

namespace {

// The attachments of user programs on the database of `db`'s connection that came through the
// network (an embedded attachment has no remote protocol).
int RemoteAttachments(TestDatabase& db)
{
    return db.Scalar(QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0 "
                                    "AND MON$REMOTE_PROTOCOL IS NOT NULL"))
        .toInt();
}

} // namespace

// The program's own configuration (Host, Port, DataBaseName, Login, PassWord) takes its
// connection to the database through the server.
TEST(ConnexionFirebirdServer, TheProgramsConfigurationReachesTheDatabaseThroughTheServer)
{
    TestDatabase db(ServerKind::FirebirdServer);
    ASSERT_TRUE(db.Exec(QStringLiteral("CREATE TABLE T_CFG (A INTEGER)")));
    ASSERT_TRUE(db.Exec(QStringLiteral("INSERT INTO T_CFG (A) VALUES (7)")));
    TestConfiguration config;
    config.ForDatabase(db.Info());
    ScriptedPrompts prompts;
    CreateGlobalConnexion();
    gConnexion->Param->Charger(false);
    EXPECT_EQ(gConnexion->Param->Host, db.Info().host);
    EXPECT_EQ(gConnexion->Param->Port, QString::number(db.Info().port));
    gConnexion->SetParams();
    ASSERT_TRUE(gConnexion->Connect(false)) << gConnexion->LastServerMessage().toStdString();
    EXPECT_EQ(GlobalRows(QStringLiteral("SELECT A FROM T_CFG")), QStringList{QStringLiteral("7")});
    EXPECT_EQ(GlobalRows(QStringLiteral("SELECT TRIM(MON$REMOTE_PROTOCOL) FROM MON$ATTACHMENTS "
                                        "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION")),
              QStringList{QStringLiteral("TCPv4")});
    DestroyGlobalConnexion();
}

// Two connections open on one database at once, both through the server: each sees what the
// other committed, and not what it has yet to commit.
TEST(ConnexionFirebirdServer, TwoConnectionsSeeEachOthersCommittedRows)
{
    TestDatabase db(ServerKind::FirebirdServer);
    ASSERT_TRUE(db.Exec(QStringLiteral("CREATE TABLE T_ROWS (A INTEGER, B VARCHAR(10))")));
    ASSERT_TRUE(ConnectGlobalConnexion(db));
    EXPECT_EQ(RemoteAttachments(db), 2);
    const QString rows = QStringLiteral("SELECT A, B FROM T_ROWS ORDER BY A");

    ASSERT_TRUE(db.Exec(QStringLiteral("INSERT INTO T_ROWS (A, B) VALUES (1, 'test')")));
    EXPECT_EQ(GlobalRows(rows), QStringList{QStringLiteral("1|test")});
    gConnexion->Execute(QStringLiteral("INSERT INTO T_ROWS (A, B) VALUES (2, 'programme')"));
    EXPECT_EQ(db.Rows(rows), (QStringList{QStringLiteral("1|test"), QStringLiteral("2|programme")}));

    gConnexion->StartWork();
    gConnexion->Execute(QStringLiteral("INSERT INTO T_ROWS (A, B) VALUES (3, 'en cours')"));
    EXPECT_EQ(db.Rows(rows).size(), 2);
    gConnexion->CommitWork();
    EXPECT_EQ(db.Rows(rows).size(), 3);
    DestroyGlobalConnexion();
}

// Another process (isql-fb) opens the database while the test's connection holds it open, reads
// what the test committed and writes what the test then reads: through the server, where the
// embedded engine refuses a second process.
TEST(ConnexionFirebirdServer, AnotherProcessOpensTheDatabaseWhileTheTestHoldsIt)
{
    const struct {
        ServerKind kind;
        bool opened;
    } cases[] = {
        {ServerKind::Firebird, false},
        {ServerKind::FirebirdServer, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ServerKindName(c.kind));
        TestDatabase db(c.kind);
        ASSERT_TRUE(db.Exec(QStringLiteral("CREATE TABLE T_SHARED (A INTEGER)")));
        ASSERT_TRUE(db.Exec(QStringLiteral("INSERT INTO T_SHARED (A) VALUES (1)")));

        QProcess isql;
        isql.setProcessChannelMode(QProcess::MergedChannels);
        isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-bail"), QStringLiteral("-u"),
                                               db.Info().user, QStringLiteral("-p"), db.Info().password,
                                               db.Info().FirebirdAttachName()});
        ASSERT_TRUE(isql.waitForStarted(10000));
        isql.write("SELECT 'lus=' || COUNT(*) FROM T_SHARED;\nINSERT INTO T_SHARED (A) VALUES (2);\nCOMMIT;\n");
        isql.closeWriteChannel();
        ASSERT_TRUE(isql.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(isql.readAll());
        EXPECT_EQ(isql.exitStatus() == QProcess::NormalExit && isql.exitCode() == 0, c.opened) << out.toStdString();
        EXPECT_EQ(out.contains(QStringLiteral("lus=1")), c.opened) << out.toStdString();
        EXPECT_EQ(db.Scalar(QStringLiteral("SELECT COUNT(*) FROM T_SHARED")).toInt(), c.opened ? 2 : 1);
    }
}
