// The row builder: statement texts, columns and values, and single rows inserted, updated and
// deleted on Firebird and MariaDB; the identifier check for names that come from files.
#include "AppNames.h"
#include "CConnexion.h"
#include "CTables.h"
#include "Errors.h"
#include "QtPrint.h"
#include "RowBatch.h"
#include "ScriptedPrompts.h"
#include "SqlIdentifier.h"
#include "TestConnexion.h"

#include <QRegularExpression>

// ---------------------------------------------------------------------------------------------
// Without a server

TEST(RowBuilder, InsertAndUpdateTexts)
{
    // The table is handed a local connection object, and none of the texts checked here reaches a
    // server; the server tests further down build TCTable from a name alone.
    TCConnexion cnx;
    TCTable t(QStringLiteral("T"), &cnx);
    // The first field added acts as the key: the expected texts show it in the INSERT column list,
    // but in the UPDATE only in the WHERE clause and never in SET.
    t.AddField(QStringLiteral("code_t"), tcInteger0, 0);
    t.AddField(QStringLiteral("a"), tcText5, QString());
    t.AddField(QStringLiteral("b"), tcInteger1, 0);
    // Traced for three fields: the names are joined by ", " between "( " and " )", each value is
    // bound as ":name", and the text ends with a space.
    t.BuildDefaultInsertString();
    EXPECT_EQ(t.InsertSQL, QStringLiteral("INSERT INTO T( code_t, a, b ) VALUES ( :code_t, :a, :b ) "));

    // ResetFields(true) marks every field for update, so both a and b appear in the next SET;
    // ResetFields(false) further down clears every mark.
    t.ResetFields(true);
    t.FieldByIndex(0).SetAsInteger(12);
    // The key's value goes into the WHERE clause as the literal 12, not as a parameter, while the
    // other columns stay bound; note the two spaces after SET.
    EXPECT_EQ(t.BuildUpdateString(), QStringLiteral("UPDATE T SET  a = :a, b = :b WHERE code_t = 12"));
    // Clearing AMettreAJour on one field drops just that column from SET, and the remaining
    // columns keep their order.
    t.FieldByName(QStringLiteral("a")).AMettreAJour = false;
    EXPECT_EQ(t.BuildUpdateString(), QStringLiteral("UPDATE T SET  b = :b WHERE code_t = 12"));

    t.ResetFields(false);
    t.FieldByIndex(0).AMettreAJour = true; // the key never counts
    // With no non-key field marked, the builder raises instead of writing an empty SET; the
    // message ends with the function name after a CRLF.
    EXPECT_EQ(RaisedMessage([&] { t.BuildUpdateString(); }),
              QStringLiteral("Appel a TCTable.Update sans champ à mettre à jour.\r\nFunc: TCTable.BuildUpdateString\r\n"));
    t.ResetFields(true);
    // A Null key cannot be turned into the WHERE literal, so building the text throws
    // EConvertError rather than writing NULL.
    t.FieldByIndex(0).Valeur = QVariant();
    EXPECT_THROW(t.BuildUpdateString(), EConvertError);
}

// Building an insert text for a table with no field is refused, and the message gives the field
// count of zero.
TEST(RowBuilder, InsertTextWithoutColumnIsAnInternalError)
{
    TCConnexion cnx;
    TCTable t(QStringLiteral("T"), &cnx);
    EXPECT_EQ(RaisedMessage([&] { t.BuildDefaultInsertString(); }),
              QStringLiteral("Erreur interne\r\nAppel à TCTable.BuildDefaultInsertString avec Champs.Count = 0\r\n"));
}

// A freshly built table has AutoKey set before any field is added.
TEST(RowBuilder, ColumnsValuesDefaultsAndSelection)
{
    TCConnexion cnx;
    TCTable t(QStringLiteral("GLB_GROUPE"), &cnx);
    EXPECT_TRUE(t.AutoKey);
    t.AddField(QStringLiteral("Code_Groupe"), tcInteger0, 0);
    // The third argument is the field's default: the field starts with it, and ResetFields puts it
    // back, as the check after the reset shows.
    t.AddField(QStringLiteral("court"), tcText50, QStringLiteral("def"));
    t.AddField(QStringLiteral("long"), tcText5, QVariant());
    EXPECT_EQ(t.FieldCount(), 3);
    EXPECT_EQ(t.FieldByIndex(1).Valeur.toString(), QStringLiteral("def"));
    // AddField leaves AMettreAJour false; only a reset with true marks a field.
    EXPECT_FALSE(t.FieldByIndex(1).AMettreAJour);
    // A QVariant() default leaves the field Null, and IsNull reports it.
    EXPECT_TRUE(t.FieldByIndex(2).IsNull());
    // FieldByName ignores case ("code_groupe" finds "Code_Groupe") and returns the very object
    // FieldByIndex gives, not a copy.
    EXPECT_EQ(&t.FieldByName(QStringLiteral("code_groupe")), &t.FieldByIndex(0));

    // Sixty characters go into both text fields: SetAsString cuts the tcText50 field to 50 and
    // keeps all 60 in the tcText5 field.
    const QString sixty = QString(60, QLatin1Char('x'));
    t.FieldByName(QStringLiteral("court")).SetAsString(sixty);
    t.FieldByName(QStringLiteral("long")).SetAsString(sixty);
    EXPECT_EQ(t.FieldByName(QStringLiteral("court")).Valeur.toString().size(), 50);
    EXPECT_EQ(t.FieldByName(QStringLiteral("long")).Valeur.toString(), sixty);

    // After this reset the defaults are back, "def" and Null, and even the Null field is marked
    // for update.
    t.ResetFields(true);
    EXPECT_EQ(t.FieldByIndex(1).Valeur.toString(), QStringLiteral("def"));
    EXPECT_TRUE(t.FieldByIndex(2).IsNull());
    EXPECT_TRUE(t.FieldByIndex(2).AMettreAJour);
    // GetAsInteger on a Null value raises EConvertError instead of returning zero.
    EXPECT_THROW(t.FieldByIndex(2).GetAsInteger(), EConvertError);
    // SetAsFloat also works on a text field; the stored value reads back as the double 2.5.
    t.FieldByIndex(1).SetAsFloat(2.5);
    EXPECT_EQ(t.FieldByIndex(1).Valeur.toDouble(), 2.5);

    // The index is checked at both ends: 3 equals FieldCount and -1 is below zero, and each
    // message names the index and the table.
    EXPECT_EQ(RaisedMessage([&] { t.FieldByIndex(3); }),
              QStringLiteral("Le champ n°3 n'existe pas dans la table GLB_GROUPE\r\nFunc: TCTable.FieldByIndex\r\n"));
    EXPECT_EQ(RaisedMessage([&] { t.FieldByIndex(-1); }),
              QStringLiteral("Le champ n°-1 n'existe pas dans la table GLB_GROUPE\r\nFunc: TCTable.FieldByIndex\r\n"));
    EXPECT_EQ(RaisedMessage([&] { t.FieldByName(QStringLiteral("nom")); }),
              QStringLiteral("Le champ nom n'a pas été défini dans la table GLB_GROUPE\r\nFunc: TCTable.FieldByName\r\n"));
}

// By these cases a name passes when it starts with an ASCII letter or underscore and goes on with
// letters, digits, underscores or "$"; empty names, a leading digit, spaces, punctuation, quotes
// and accented letters all fail.
TEST(SqlIdentifier, OnlyPlainNamesPass)
{
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {{"WRK_SITE", true},  {"code_x1", true},   {"_x", true},      {"RDB$X", true},
                          {"", false},         {"1abc", false},     {"a b", false},    {"a;DROP", false},
                          {"nom'", false},     {"a-b", false},      {"été", false},    {"\"T\"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsValidIdentifier(QString::fromUtf8(c.name)), c.valid) << c.name;
    // CheckTableName and CheckColumnName raise rather than return false; section(..., 0, 0) keeps
    // only the text before the first CRLF, so just the first line of the message is compared.
    EXPECT_NO_THROW(CheckTableName(QStringLiteral("QUE_QUESTION")));
    EXPECT_EQ(RaisedMessage([] { CheckTableName(QStringLiteral("T; DROP TABLE X")); }).section(QStringLiteral("\r\n"), 0, 0),
              QStringLiteral("Nom de table refusé : \"T; DROP TABLE X\""));
    EXPECT_EQ(RaisedMessage([] { CheckColumnName(QStringLiteral("T"), QStringLiteral("a)")); }).section(QStringLiteral("\r\n"), 0, 0),
              QStringLiteral("Nom de colonne refusé : \"a)\" dans la table T"));
}

// ---------------------------------------------------------------------------------------------
// On the servers

class RowBuilderTest : public GlobalCnxTest {
protected:
    // Creates T_ROW with a plain integer key on Firebird and an AUTO_INCREMENT key otherwise, plus
    // the text, integer, long-text, date, date-time and double columns the tests write to.
    void SetUp() override
    {
        GlobalCnxTest::SetUp();
        // If the base SetUp failed fatally, stop here so that no statement is sent.
        if (HasFatalFailure())
            return;
        const QString key = IsFirebird() ? QStringLiteral("INTEGER NOT NULL PRIMARY KEY")
                                         : QStringLiteral("INTEGER NOT NULL AUTO_INCREMENT PRIMARY KEY");
        const QString blob = IsFirebird() ? QStringLiteral("BLOB SUB_TYPE TEXT") : QStringLiteral("TEXT");
        ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_ROW (code_row %1, nom VARCHAR(60), prenom VARCHAR(60), "
                                             "code INTEGER, code_x INTEGER, memo %2, jour DATE, moment %3, "
                                             "taux DOUBLE PRECISION)")
                                  .arg(key, blob, IsFirebird() ? QStringLiteral("TIMESTAMP") : QStringLiteral("DATETIME"))));
        // On Firebird new keys come from a generator named GT_ plus the table name, which is the
        // pattern the missing-generator test shows with GT_NOGEN for T_NOGEN.
        if (IsFirebird()) {
            ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE GENERATOR GT_ROW")));
        }
    }

    // The table is named in lower case although the server table was created as T_ROW; the fields
    // follow the column order with the key first, and the insert text is built once, here.
    std::unique_ptr<TCTable> Table()
    {
        auto t = std::make_unique<TCTable>(QStringLiteral("t_row"));
        t->AddField(QStringLiteral("code_row"), tcInteger0, 0);
        t->AddField(QStringLiteral("nom"), tcText50, QString());
        t->AddField(QStringLiteral("prenom"), tcText5, QString());
        t->AddField(QStringLiteral("code"), tcInteger1, QVariant());
        t->AddField(QStringLiteral("code_x"), tcInteger12, 0);
        t->AddField(QStringLiteral("memo"), tcLongText6, QString());
        t->AddField(QStringLiteral("jour"), tcDate, QVariant());
        t->AddField(QStringLiteral("moment"), tcDateTime, QVariant());
        t->AddField(QStringLiteral("taux"), tcFloat, QVariant());
        t->BuildDefaultInsertString();
        return t;
    }

    // Returns the table's rows as texts ordered by key; the expected lists show columns joined by
    // "|", Null as "<null>" and an empty text as nothing.
    QStringList Rows(const QString& columns = QStringLiteral("code_row, nom, prenom, code, code_x"))
    {
        return Db().Rows(QStringLiteral("SELECT %1 FROM T_ROW ORDER BY code_row").arg(columns));
    }

    // New() prepares a fresh row with every field back at its default; the key returned is read
    // from field 0 after Insert, so it is the key the insert produced.
    int InsertRow(TCTable& t, const QString& nom)
    {
        t.New();
        t.FieldByName(QStringLiteral("nom")).SetAsString(nom);
        EXPECT_TRUE(t.Insert());
        return t.FieldByIndex(0).GetAsInteger();
    }
};

// Three inserts give keys 1, 2 and 3 on both servers.
TEST_P(RowBuilderTest, NewKeysComeFromTheGeneratorOrTheServer)
{
    auto t = Table();
    EXPECT_EQ(InsertRow(*t, QStringLiteral("un")), 1);
    // On MySQL a key set by the user is replaced by NULL: the server gives the next one.
    t->New();
    // Only on MySQL is a key of 40 set by hand; the server replaces it, and the row still gets 2.
    if (!IsFirebird())
        t->FieldByIndex(0).SetAsInteger(40);
    ASSERT_TRUE(t->Insert());
    EXPECT_EQ(t->FieldByIndex(0).GetAsInteger(), 2);
    EXPECT_EQ(InsertRow(*t, QStringLiteral("trois")), 3);
    EXPECT_EQ(Rows(QStringLiteral("code_row, nom")),
              QStringList({QStringLiteral("1|un"), QStringLiteral("2|"), QStringLiteral("3|trois")}));
    // Afterwards Firebird's generator stands at 3, one value per row, and on MySQL LAST_INSERT_ID
    // on the same connection also gives 3.
    std::unique_ptr<TRecordSet> rs;
    if (IsFirebird()) {
        EXPECT_EQ(gConnexion->GenerateurGet(QStringLiteral("GT_ROW"), 0), 3); // one value a row
    } else {
        ASSERT_TRUE(gConnexion->OpenRecordSet(QStringLiteral("SELECT LAST_INSERT_ID() AS NewCode"), rs));
        EXPECT_EQ(rs->Field(0).AsInteger(), 3);
    }
}

TEST_P(RowBuilderTest, WithoutAutoKeyTheUsersKeyIsWritten)
{
    auto t = Table();
    // With AutoKey off, the key set by the user is written as given and the generator is never
    // read, so it stays at 0.
    t->AutoKey = false;
    t->New();
    t->FieldByIndex(0).SetAsInteger(77);
    ASSERT_TRUE(t->Insert());
    EXPECT_EQ(t->FieldByIndex(0).GetAsInteger(), 77);
    EXPECT_EQ(Rows(QStringLiteral("code_row")), QStringList({QStringLiteral("77")}));
    if (IsFirebird()) {
        EXPECT_EQ(gConnexion->GenerateurGet(QStringLiteral("GT_ROW"), 0), 0); // not read
    }
}

// Setting Valeur to QVariant() sends NULL, while a field left at its empty-string default is
// written as an empty text.
TEST_P(RowBuilderTest, NullsBecomeNullEmptyTextsStayEmpty)
{
    auto t = Table();
    t->New();
    t->FieldByName(QStringLiteral("code")).Valeur = QVariant(); // :code is NULL, :code_x stays
    t->FieldByName(QStringLiteral("code_x")).SetAsInteger(5);
    t->FieldByName(QStringLiteral("prenom")).Valeur = QVariant();
    ASSERT_TRUE(t->Insert());
    t->New();
    t->FieldByName(QStringLiteral("code")).SetAsInteger(4);
    t->FieldByName(QStringLiteral("code_x")).Valeur = QVariant();
    ASSERT_TRUE(t->Insert());
    // Traced: row 1 is key 1, nom "" (default), prenom and code Null, code_x 5; row 2 is key 2,
    // nom "", prenom "" because New() restored its default, code 4, code_x Null.
    EXPECT_EQ(Rows(), QStringList({QStringLiteral("1||<null>|<null>|5"), QStringLiteral("2|||4|<null>")}));
}

// A hand-written InsertSQL names only four columns, two of them as :NOM and :CODE in upper case;
// the lower-case fields still bind to them, and code, Null by default, goes in as NULL.
TEST_P(RowBuilderTest, NullSubstitutionMatchesAParameterWrittenInAnotherCase)
{
    auto t = Table();
    t->InsertSQL = QStringLiteral("INSERT INTO T_ROW( code_row, nom, code, code_x ) VALUES ( :code_row, :NOM, :CODE, :code_x ) ");
    t->AutoKey = false;
    t->New();
    t->FieldByIndex(0).SetAsInteger(9);
    t->FieldByName(QStringLiteral("nom")).SetAsString(QStringLiteral("n"));
    t->FieldByName(QStringLiteral("code_x")).SetAsInteger(1);
    ASSERT_TRUE(t->Insert());
    EXPECT_EQ(Rows(), QStringList({QStringLiteral("9|n|<null>|<null>|1")}));
}

TEST_P(RowBuilderTest, TextsDatesAndNumbersAreStoredAsGiven)
{
    auto t = Table();
    t->New();
    // Accented letters, typographic signs, an apostrophe and a backslash must come back unchanged
    // from both servers, in a short text and in a long text.
    const QString accents = QStringLiteral("é œ € ’ à l'œil \\n");
    // The 55 characters in nom come back as 50, cut by the tcText50 field before the insert.
    t->FieldByName(QStringLiteral("nom")).SetAsString(QString(55, QLatin1Char('n')));
    t->FieldByName(QStringLiteral("prenom")).SetAsString(accents);
    t->FieldByName(QStringLiteral("memo")).SetAsString(accents + QString(3000, QLatin1Char('m')));
    t->FieldByName(QStringLiteral("jour")).Valeur = QDate(2024, 2, 29);
    // moment is given as day-first text and reads back as 5 March at 10:20:30.
    t->FieldByName(QStringLiteral("moment")).Valeur = QStringLiteral("05/03/2024 10:20:30");
    t->FieldByName(QStringLiteral("taux")).SetAsFloat(12.25);
    ASSERT_TRUE(t->Insert());
    std::unique_ptr<TRecordSet> rs;
    ASSERT_TRUE(gConnexion->OpenRecordSetByKey(QStringLiteral("T_ROW"), QStringLiteral("code_row"), 1, rs));
    EXPECT_EQ(rs->FieldByName(QStringLiteral("nom")).AsString(), QString(50, QLatin1Char('n')));
    EXPECT_EQ(rs->FieldByName(QStringLiteral("prenom")).AsString(), accents);
    EXPECT_EQ(rs->FieldByName(QStringLiteral("memo")).AsString(), accents + QString(3000, QLatin1Char('m')));
    EXPECT_EQ(rs->FieldByName(QStringLiteral("jour")).AsDateTime().date(), QDate(2024, 2, 29));
    EXPECT_EQ(rs->FieldByName(QStringLiteral("moment")).AsDateTime(), QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30)));
    EXPECT_DOUBLE_EQ(rs->FieldByName(QStringLiteral("taux")).AsFloat(), 12.25);
}

// A value that cannot be bound as an integer raises the conversion message straight to the caller,
// no retry is asked, and no row is written.
TEST_P(RowBuilderTest, ValuesThatDoNotConvertReachTheCaller)
{
    auto t = Table();
    t->New();
    t->FieldByName(QStringLiteral("code")).SetAsString(QStringLiteral("abc"));
    ScriptedPrompts prompts; // no retry question for a value that cannot be bound
    EXPECT_EQ(RaisedMessage([&] { t->Insert(); }), QStringLiteral("'abc' n'est pas une valeur entière correcte"));
    EXPECT_TRUE(Rows().isEmpty());
}

TEST_P(RowBuilderTest, UpdateWritesTheNamedOrSelectedColumns)
{
    auto t = Table();
    InsertRow(*t, QStringLiteral("nom1"));
    // After ResetFields(true), Update with a list writes only the fields it names; the list is
    // split on ";" and the spaces are trimmed, so " nom;  prenom " gives nom and prenom.
    t->ResetFields(true);
    t->FieldByIndex(0).SetAsInteger(1);
    t->FieldByName(QStringLiteral("nom")).SetAsString(QStringLiteral("N"));
    t->FieldByName(QStringLiteral("prenom")).SetAsString(QStringLiteral("P"));
    t->FieldByName(QStringLiteral("code_x")).SetAsInteger(8); // not named: left alone
    EXPECT_TRUE(t->Update(QStringLiteral(" nom;  prenom ")));
    // code_x stays 0 on the server although it is 8 in memory, and afterwards only the named
    // fields are still marked: the list replaced the earlier selection.
    EXPECT_EQ(Rows(), QStringList({QStringLiteral("1|N|P|<null>|0")}));
    EXPECT_TRUE(t->FieldByName(QStringLiteral("nom")).AMettreAJour);
    EXPECT_FALSE(t->FieldByName(QStringLiteral("code_x")).AMettreAJour);

    // An empty list keeps the selection of the last reset: every column, Nulls included.
    t->ResetFields(true);
    t->FieldByIndex(0).SetAsInteger(1);
    t->FieldByName(QStringLiteral("code_x")).SetAsInteger(8);
    // With every field marked, nom is written as NULL, prenom as its empty default, code as Null
    // and code_x as 8.
    t->FieldByName(QStringLiteral("nom")).Valeur = QVariant();
    EXPECT_TRUE(t->Update());
    EXPECT_EQ(Rows(), QStringList({QStringLiteral("1|<null>||<null>|8")}));
    // The same values again, and a key that no longer exists, both count as success.
    EXPECT_TRUE(t->Update());
    t->FieldByIndex(0).SetAsInteger(99);
    EXPECT_TRUE(t->Update());
    // A name in the list that is not a field goes through FieldByName and raises its message.
    EXPECT_EQ(RaisedMessage([&] { t->Update(QStringLiteral("inconnu")); }),
              QStringLiteral("Le champ inconnu n'a pas été défini dans la table t_row\r\nFunc: TCTable.FieldByName\r\n"));
}

TEST_P(RowBuilderTest, UpdateFailureIsShownOnceUnlessSilent)
{
    auto t = Table();
    InsertRow(*t, QStringLiteral("nom1"));
    t->ResetFields(false);
    t->FieldByIndex(0).SetAsInteger(1);
    // prenom is VARCHAR(60) on the server; 70 characters pass the tcText5 field uncut, so the
    // server rejects them.
    t->FieldByName(QStringLiteral("prenom")).SetAsString(QString(70, QLatin1Char('p'))); // too long
    ScriptedPrompts prompts;
    prompts.AnyBox(IDOK);
    // One box names the table and the caption is checked; then EDatabaseError is thrown.
    EXPECT_THROW(t->Update(QStringLiteral("prenom")), EDatabaseError);
    ASSERT_EQ(prompts.Seen().size(), 1u);
    EXPECT_TRUE(prompts.Seen()[0].text.startsWith(
        QStringLiteral("Impossible de mettre à jour l'enregistrement dans la table t_row\r\n")));
    EXPECT_EQ(prompts.Seen()[0].caption, QStringLiteral("ZuvoEchange"));
    // With the silent flag the same failure throws without a box, so the count stays at 1.
    EXPECT_THROW(t->Update(QStringLiteral("prenom"), true), EDatabaseError);
    EXPECT_EQ(prompts.Seen().size(), 1u);
}

TEST_P(RowBuilderTest, InsertFailureAsksToRetry)
{
    auto t = Table();
    t->AutoKey = false;
    // A row with key 5 already exists, so inserting key 5 again fails on the server.
    ASSERT_TRUE(Db().Exec(QStringLiteral("INSERT INTO T_ROW (code_row, nom) VALUES (5, 'avant')")));
    t->New();
    t->FieldByIndex(0).SetAsInteger(5);
    t->FieldByName(QStringLiteral("nom")).SetAsString(QStringLiteral("après"));

    ScriptedPrompts prompts;
    // Yes after the conflicting row has gone: the same row goes in.
    prompts.AnyBox(IDYES, [&](const PromptRequest&) {
        Db().Exec(QStringLiteral("DELETE FROM T_ROW WHERE code_row = 5"));
    });
    EXPECT_TRUE(t->Insert());
    ASSERT_EQ(prompts.Seen().size(), 1u);
    const PromptRequest& asked = prompts.Seen()[0];
    EXPECT_TRUE(asked.text.startsWith(QStringLiteral("Impossible de créer l'enregistrement dans la table t_row\r\n")));
    EXPECT_TRUE(asked.text.endsWith(QStringLiteral("\r\nRé-essayer ?")));
    // The question uses the application's Yes/No options and the application title as caption.
    EXPECT_EQ(asked.options, MB_APP_YESNO);
    EXPECT_EQ(asked.caption, gAppNames->AppTitle);
    EXPECT_EQ(Rows(QStringLiteral("code_row, nom")), QStringList({QStringLiteral("5|après")}));

    // No: the error reaches the caller.
    prompts.AnyBox(IDNO);
    EXPECT_THROW(t->Insert(), EDatabaseError);
    // Silent: no question.
    EXPECT_THROW(t->Insert(true), EDatabaseError);
    EXPECT_EQ(prompts.Seen().size(), 2u);
}

TEST_P(RowBuilderTest, DeleteOneRowOrSayWhy)
{
    auto t = Table();
    InsertRow(*t, QStringLiteral("a"));
    InsertRow(*t, QStringLiteral("b"));
    ScriptedPrompts prompts;
    // Delete(1) removes one row; Delete(42, true, true) finds no row, and with the third argument
    // that is accepted without a box or an error.
    t->Delete(1);
    t->Delete(42, true, true); // tolerant: nothing to delete is fine
    EXPECT_EQ(Rows(QStringLiteral("code_row")), QStringList({QStringLiteral("2")}));

    // With only the second argument, a count other than 1 shows this box with the key and the
    // table, then raises the text that follows the box's first line.
    prompts.Box(QStringLiteral("Erreur survenu au DELETE de la clé 42 sur table : t_row\r\n"
                               "Le résultat de l'effacement de l'enregistrement est différent de 1.\r\n"),
                QStringLiteral("ZuvoEchange"), IDOK);
    EXPECT_EQ(RaisedMessage([&] { t->Delete(42, true); }),
              QStringLiteral("Le résultat de l'effacement de l'enregistrement est différent de 1.\r\n"));
}

TEST_P(RowBuilderTest, KeptStatementsSurviveWorks)
{
    // One table object inserts through commit, rollback, no open work and a further commit: "b" is
    // rolled back and every later insert still works.
    auto t = Table();
    gConnexion->StartWork();
    InsertRow(*t, QStringLiteral("a"));
    gConnexion->CommitWork();
    gConnexion->StartWork();
    InsertRow(*t, QStringLiteral("b"));
    gConnexion->RollbackWork();
    InsertRow(*t, QStringLiteral("c"));
    gConnexion->StartWork();
    InsertRow(*t, QStringLiteral("d"));
    gConnexion->CommitWork();
    EXPECT_EQ(Rows(QStringLiteral("nom")), QStringList({QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));
}

TEST_P(RowBuilderTest, MissingGeneratorIsReported)
{
    // Only Firebird reads a generator in New(), so only there is the missing one reported.
    if (!IsFirebird())
        return; // no generator on MySQL
    TCTable t(QStringLiteral("T_NOGEN"));
    t.AddField(QStringLiteral("code"), tcInteger0, 0);
    // New() on a table whose generator GT_NOGEN does not exist raises GenerateurGet's error; only
    // the start of the message is checked.
    const QString error = RaisedMessage([&] { t.New(); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("Erreur à l'appel de GenerateurGet : \r\nErreur 0 lors de la demande "
                                                "de générateur : GT_NOGEN\r\n")))
        << error.toStdString();
}

// Names that the identifier check lets through, "$" included, are bound like any other.
TEST_P(RowBuilderTest, ColumnNamesWithDollarAreBound)
{
    // Column names with "$" pass the identifier check, as the RDB$X case shows, so they go into
    // the INSERT and UPDATE texts like any other name.
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_DOLLAR (CODE INTEGER NOT NULL PRIMARY KEY, "
                                         "NOM$COURT VARCHAR(20), N$ INTEGER)")));
    TCTable t(QStringLiteral("T_DOLLAR"));
    t.AutoKey = false;
    t.AddField(QStringLiteral("CODE"), tcInteger0, 0);
    t.AddField(QStringLiteral("NOM$COURT"), tcText5, QString());
    t.AddField(QStringLiteral("N$"), tcInteger1, 0);
    t.New();
    t.FieldByIndex(0).SetAsInteger(1);
    t.FieldByIndex(1).SetAsString(QStringLiteral("un"));
    t.FieldByIndex(2).SetAsInteger(7);
    ASSERT_TRUE(t.Insert(true));
    t.FieldByIndex(1).SetAsString(QStringLiteral("deux"));
    ASSERT_TRUE(t.Update(QStringLiteral("NOM$COURT"), true));
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT CODE, NOM$COURT, N$ FROM T_DOLLAR")),
              QStringList({QStringLiteral("1|deux|7")}));
}

ZUVO_INSTANTIATE_DB_TEST(RowBuilderTest);

// The row builder's statements name the table as the dictionary writes it where the server finds
// it whatever its case (Firebird, MySQL with lower_case_table_names=1), and as the server stores
// it where it tells case apart (MySQL's stock setting): rows one at a time and in a batch.
class RowBuilderTableCase : public GlobalCnxTest {};

TEST_P(RowBuilderTableCase, StatementsNameTheTableAsWrittenUnlessTheServerTellsCaseApart)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_ROWC (code_row %1, nom VARCHAR(60))")
                              .arg(IsFirebird() ? QStringLiteral("INTEGER NOT NULL PRIMARY KEY")
                                                : QStringLiteral("INTEGER NOT NULL AUTO_INCREMENT PRIMARY KEY"))));
    if (IsFirebird()) {
        ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE GENERATOR GT_ROWC")));
    }
    // Matches the table name as a whole word in any case, so each logged statement's spelling of
    // it can be compared with named.
    static const QRegularExpression tableWord(QStringLiteral("\\bt_rowc\\b"), QRegularExpression::CaseInsensitiveOption);
    int rows = 0;
    // Each pass writes the table name in a different case; the rows accumulate across passes.
    for (const QString& written : {QStringLiteral("T_ROWC"), QStringLiteral("t_rowc")}) {
        SCOPED_TRACE(written.toStdString());
        // For ServerKind::MySQL the statements must carry T_ROWC, as in CREATE TABLE, whichever
        // case was written; for the other kinds the written case is expected.
        const QString named = GetParam() == ServerKind::MySQL ? QStringLiteral("T_ROWC") : written;
        std::unique_ptr<ServerStatementLog> log;
        // Only non-Firebird servers keep a statement log; on Firebird just the InsertSQL text and
        // the row counts are checked.
        if (!IsFirebird())
            log = std::make_unique<ServerStatementLog>(Db());

        TCTable t(written);
        t.AddField(QStringLiteral("code_row"), tcInteger0, 0);
        t.AddField(QStringLiteral("nom"), tcText50, QString());
        t.BuildDefaultInsertString();
        EXPECT_TRUE(t.InsertSQL.startsWith(QStringLiteral("INSERT INTO ") + named + QStringLiteral("( "))) << t.InsertSQL.toStdString();
        t.New();
        t.FieldByName(QStringLiteral("nom")).SetAsString(QStringLiteral("seul"));
        ASSERT_TRUE(t.Insert());
        const int key = t.FieldByIndex(0).GetAsInteger();
        t.ResetFields(true);
        t.FieldByIndex(0).SetAsInteger(key);
        t.FieldByName(QStringLiteral("nom")).SetAsString(QStringLiteral("changé"));
        ASSERT_TRUE(t.Update());
        {
            // While Batch points at it, the inserts and the update go through TRowBatch and are
            // sent by Flush; Batch is set back to nullptr before the batch goes out of scope.
            TRowBatch batch(gConnexion);
            t.Batch = &batch;
            for (const char* nom : {"lot1", "lot2"}) {
                t.New();
                t.FieldByName(QStringLiteral("nom")).SetAsString(QString::fromLatin1(nom));
                EXPECT_TRUE(t.Insert(true));
            }
            t.ResetFields(true);
            t.FieldByIndex(0).SetAsInteger(key);
            t.FieldByName(QStringLiteral("nom")).SetAsString(QStringLiteral("relu"));
            EXPECT_TRUE(t.Update());
            EXPECT_TRUE(batch.Flush());
            t.Batch = nullptr;
        }
        // Only the row inserted on its own is deleted; the two batch rows stay, so the count rises
        // by two each pass, to 2 and then to 4.
        t.Delete(key, true);
        rows += 2;
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM T_ROWC")).toInt(), rows);

        // information_schema queries and statements that do not mention the table are skipped;
        // every other mention must be spelled as named, and the kinds seen must be exactly DELETE,
        // INSERT and UPDATE.
        if (log) {
            QStringList kinds;
            for (const QString& statement : log->Statements()) {
                if (statement.contains(QStringLiteral("information_schema"), Qt::CaseInsensitive))
                    continue;
                auto words = tableWord.globalMatch(statement);
                if (!words.hasNext())
                    continue;
                while (words.hasNext())
                    EXPECT_EQ(words.next().captured(), named) << statement.toStdString();
                kinds.append(statement.section(QLatin1Char(' '), 0, 0).toUpper());
            }
            kinds.removeDuplicates();
            kinds.sort();
            EXPECT_EQ(kinds, QStringList({"DELETE", "INSERT", "UPDATE"}));
        }
    }
}

ZUVO_INSTANTIATE_DB_TEST_EVERY_CASE(RowBuilderTableCase);
