// The SQX script interpreter: line reading, directives, substitutions, each statement with its SQL,
// traces and messages, the early ends, and the named upgrade treatments; on Firebird and MariaDB.
#include "CConnexion.h"
#include "CScriptSQX.h"
#include "Regional.h"
#include "ScriptedPrompts.h"
#include "TestConnexion.h"
#include "Trace.h"
#include "WinTools.h"

#include <QGuiApplication>

#include <QRegularExpression>
#include <QTemporaryDir>

// Readable texts in failure messages.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Prompt texts compared verbatim with what the run shows; this one is shown when the connection is
// not active, with its two sentences joined without a line break.
const QString kNotConnected =
    QStringLiteral("La connexion avec le serveur n'est pas active !L'exécution du script est impossible !");
const QString kNoScript = QStringLiteral("Il n'y a aucun script a exécuter !L'exécution est impossible !");
// The last trace line of a run that reaches its end; a run cut short by a fatal error has no such
// line.
const QString kDone = QStringLiteral("Script SQL/SQX terminé");
// Shown when an EXIGE line asks for a version newer than the program's.
const QString kTooOld =
    QStringLiteral("Votre version de VodOrezave est trop ancienne pour utiliser ce patch.\r\nAucun traitement n'a "
                   "été appliqué.\r\n(ignorer le message suivant vous enjoingnant de reprendre une sauvegarde)");
// The routine name shown in the run's general failure window.
const QString kRunPlace = QStringLiteral("TCScriptSQX.ExecuteScriptEx");

// Shown when a statement reaches the end of the script before its ";" line. The number is the
// script's last line: Eof(3) for a three-line script.
QString Eof(int line) { return QStringLiteral("Fin de fichier inattendue ligne : ") + QString::number(line); }

QString RunFailure(const QString& message)
{
    // The full text of the general failure window: a fixed prefix, the message, then the routine.
    // RunFailure(QString()) gives just the prefix, for texts that end with server output.
    return BuildErrorWindowText(nullptr, QStringLiteral("Erreur pendant l'exécution du script SQL/SQX !\r\nMessage : ")
                                             + message,
                                kRunPlace);
}

QString SpecialFailed(const QString& name)
{
    // Shown after a named treatment fails, before the run stops.
    return QStringLiteral("ATTENTION : le traitement spécial ") + name + QStringLiteral("\r\nn'a pas été à son terme.");
}

// The trace lines without their "hh:nn - " prefix (a line without it fails the test).
QStringList Untimed(const TListTrace& trace)
{
    // Static, so the pattern is compiled once. It matches a prefix such as "07:05 - ".
    static const QRegularExpression prefix(QStringLiteral("^\\d\\d:\\d\\d - "));
    QStringList lines;
    for (const QString& line : trace.Lines()) {
        // EXPECT rather than ASSERT, so one bad line is reported and the remaining lines are still
        // collected.
        EXPECT_TRUE(prefix.match(line).hasMatch()) << line.toStdString();
        lines.append(QString(line).remove(prefix));
    }
    return lines;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Without a database

TEST(ScriptSQX, SetScriptEndsLinesAtCrLfAndCrLf)
{
    // A null connection is enough here: only the splitting of the text is checked.
    TCScriptSQX sqx(nullptr);
    // CRLF counts as one break, while a lone CR or LF is each a break. The empty line between two
    // LFs is kept, and the final break adds no empty line: six lines in all.
    sqx.SetScript(QStringLiteral("a\r\nb\rc\nd\n\ne\r\n"));
    EXPECT_EQ(sqx.Script, QStringList({"a", "b", "c", "d", "", "e"}));
    sqx.SetScript(QStringLiteral("seule"));
    EXPECT_EQ(sqx.Script, QStringList({"seule"}));
    // A null text gives no lines at all, not one empty line.
    sqx.SetScript(QString());
    EXPECT_TRUE(sqx.Script.isEmpty());
}

TEST(ScriptSQX, SubstitutionsMatchWholeWordsWithoutCaseInDefinitionOrder)
{
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QString>> defines;
        QString text;
        QString expected;
    };
    // Whole words only, in any case, where blanks, commas and tabs separate words; parentheses and
    // underscores are part of a word. Each definition is applied in turn to the result of the ones
    // before it. Examples: "K"→"un" then K→"deux" finds no K left; "K"→"K K" then K→"x" gives "x
    // x". An empty value leaves one blank, so "a VIDE b" has three blanks.
    const Case cases[] = {
        {"whole_word_any_case", {{"TBL", "T_X"}}, "CREATE TABLE TBL tbl Tbl", "CREATE TABLE T_X T_X T_X"},
        {"comma_tab_are_delimiters", {{"TBL", "T_X"}}, "a,TBL,b\tTBL", "a,T_X,b\tT_X"},
        {"parenthesis_underscore_are_not", {{"TBL", "T_X"}}, "TBL( (TBL TBL_2 XTBL", "TBL( (TBL TBL_2 XTBL"},
        {"earlier_definition_wins", {{"K", "un"}, {"K", "deux"}}, "K", "un"},
        {"chain_on_previous_result", {{"K", "K2"}, {"K2", "fin"}}, "K", "fin"},
        {"earlier_value_holding_the_key", {{"K", "K K"}, {"K", "x"}}, "K", "x x"},
        {"empty_value_is_a_blank", {{"VIDE", ""}}, "a VIDE b", "a   b"},
    };
    for (const Case& c : cases) {
        TCScriptSQX sqx(nullptr);
        for (const auto& [key, value] : c.defines)
            sqx.AddSubstitution(key, value);
        EXPECT_EQ(sqx.ApplySubstitutions(c.text), c.expected) << c.name;
    }
}

TEST(ScriptSQX, LogWritesTimeAndTextOnlyWithAMemo)
{
    // A fixed time of 07:05:41 gives the prefix "07:05": the seconds are dropped.
    SetNowForTests(QDateTime(QDate(2024, 3, 9), QTime(7, 5, 41)));
    TListTrace trace;
    TCScriptSQX::Log(&trace, QStringLiteral("bonjour"));
    // A null trace is accepted, and the text goes nowhere.
    TCScriptSQX::Log(nullptr, QStringLiteral("perdu"));
    // The real clock is restored so later tests are not stamped with the fixed time.
    SetNowForTests(std::nullopt);
    EXPECT_EQ(trace.Lines(), QStringList({"07:05 - bonjour"}));
}

TEST(ScriptSQX, VersionRequirementsAgainstTheProgramVersion)
{
    // The cases below hold only for this program version, so it is asserted first.
    ASSERT_EQ(GetFileVersionString(), QStringLiteral("8.0.5.19"));
    // A requirement must have exactly two numeric parts, and it passes when it does not exceed the
    // program's 8.0. "7.99" passes; "8.1" and "9.0" fail. A single "8", three parts like "8.0.5"
    // (even though they match the program), an empty text and non-digits all fail.
    const std::pair<const char*, bool> cases[] = {
        {"8.0", true}, {"7.9", true},  {"7.99", true},  {"0.0", true},  {"8.1", false},
        {"9.0", false}, {"8", false},  {"8.0.5", false}, {"", false},  {"A.0", false},
        {"8.X", false},
    };
    TCScriptSQX sqx(nullptr);
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(sqx.VerifierVersion(QString::fromLatin1(text)), expected) << text;
}

TEST(ScriptSQX, WithoutConnectionNothingRunsAndTheScriptIsEmptied)
{
    // A connection that was never opened.
    TCConnexion cnx;
    TCScriptSQX sqx(&cnx);
    sqx.SetScript(QStringLiteral("MESSAGE rien"));
    ScriptedPrompts prompts;
    prompts.Box(kNotConnected, QStringLiteral("ZuvoEchange"), IDOK);
    TListTrace trace;
    // Nothing runs: the box is shown, Succeeded stays false, nothing is traced, and the script is
    // emptied all the same.
    sqx.ExecuteScriptEx(QString(), &trace);
    EXPECT_FALSE(sqx.Succeeded);
    EXPECT_TRUE(sqx.Script.isEmpty());
    EXPECT_TRUE(trace.Lines().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// On a database

class ScriptTest : public GlobalCnxTest {
protected:
    // Runs `script` on the global connection; the trace without its times.
    QStringList Run(const QString& script)
    {
        TCScriptSQX sqx(gConnexion);
        sqx.SetScript(script);
        TListTrace trace;
        sqx.ExecuteScriptEx(QString(), &trace);
        // Copied before sqx goes out of scope, so the test can read them after Run returns.
        m_succeeded = sqx.Succeeded;
        m_failures = sqx.Failures;
        // Every run empties the script, whatever its outcome.
        EXPECT_TRUE(sqx.Script.isEmpty());
        // Every run restores the cursor it overrides, even when it ends early.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        return Untimed(trace);
    }
    bool Succeeded() const { return m_succeeded; }
    int Failures() const { return m_failures; }
    QString Key() const
    {
        // Firebird has no AUTO_INCREMENT; its keys rely on the generator that the script's CREATE
        // TABLE makes ("G" followed by the table name).
        return IsFirebird() ? QStringLiteral("INTEGER NOT NULL PRIMARY KEY")
                            : QStringLiteral("INTEGER NOT NULL AUTO_INCREMENT PRIMARY KEY");
    }
    bool Exists(const QString& table) { return gConnexion->TableExist(table); }

private:
    bool m_succeeded = false;
    int m_failures = 0;
};

TEST_P(ScriptTest, EmptyScriptAndCommentsOnly)
{
    {
        // Its own scope, so this prompt script is checked and discarded before the next one
        // starts.
        ScriptedPrompts prompts;
        prompts.Box(kNoScript);
        EXPECT_TRUE(Run(QString()).isEmpty());
        EXPECT_FALSE(Succeeded());
    }
    ScriptedPrompts prompts;
    // Lines starting with "*", blank or whitespace-only lines, and an #ENDIF without an #IF are
    // all skipped: only the end line is traced.
    EXPECT_EQ(Run(QStringLiteral("* un commentaire\n\n   \t\n** encore\n#ENDIF\n")), QStringList({kDone}));
    EXPECT_TRUE(Succeeded());
}

TEST_P(ScriptTest, MessagesDefinesAndComments)
{
    ScriptedPrompts prompts;
    const QStringList trace = Run(QStringLiteral(
        "MESSAGE   Début   du  patch * pas ceci\n"
        "message en minuscules\n"
        "#DEFINE NOM Dupont et fils encore\n"
        "#define SEUL\n"
        "MESSAGE Bonjour NOM, NOM_2 (NOM)\n"
        "MESSAGE [SEUL]SEUL|\n"
        "INCONNU MESSAGE pas tracé\n"
        "INSERTION MESSAGE non plus\n"
        "#MESSAGE avec un dièse\n"));
    // Traced examples: blanks between words collapse and text after "*" is dropped. The define's
    // value comes out as "Dupont et fils", without the line's last word. NOM_2 and (NOM) are other
    // words and stay. "[SEUL]SEUL|" is one word, so it is not SEUL. A keyword must open the line,
    // and INSERTION is not INSERT. "#MESSAGE" works like MESSAGE.
    EXPECT_EQ(trace, QStringList({"Début du patch", "en minuscules", "Bonjour Dupont et fils, NOM_2 (NOM)",
                                  "[SEUL]SEUL|", "avec un dièse", kDone}));
    EXPECT_TRUE(Succeeded());
}

TEST_P(ScriptTest, CreateTableWithGeneratorThenSecondRunSkipsIt)
{
    ScriptedPrompts prompts;
    // The keyword and the table name are written in lower case, with the name coming from a
    // #DEFINE. A "*" comment sits inside the statement, which ends at the line holding only ";".
    const QString script = QStringLiteral(
        "#DEFINE TBL T_SQX\n"
        "create table tbl (\n"
        "  code_sqx %1, * la clé\n"
        "  nom VARCHAR(20)\n"
        ")\n"
        ";\n").arg(Key());
    // The trace names the table after substitution, in capitals, and gives the statement's return
    // code.
    EXPECT_EQ(Run(script), QStringList({"Création de la table [T_SQX] avec retour=0", kDone}));
    EXPECT_TRUE(Succeeded());
    EXPECT_TRUE(Exists(QStringLiteral("T_SQX")));
    // Only Firebird gets a generator, named "G" followed by the table name: GT_SQX for T_SQX.
    EXPECT_EQ(gConnexion->GenerateurExist(QStringLiteral("GT_SQX")), IsFirebird());

    // A table that exists is not created again: one trace line, and no message.
    EXPECT_EQ(Run(script), QStringList({"La table T_SQX existe déjà.", kDone}));
    EXPECT_TRUE(Succeeded());
}

TEST_P(ScriptTest, CreateTableKeepsAnExistingGeneratorAndReportsAFailure)
{
    if (IsFirebird()) {
        // An existing generator shows that the create goes on to send the table statement, which
        // then fails on its unknown type.
        ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE GENERATOR GT_BAD")));
    }
    ScriptedPrompts prompts;
    prompts.AnyBox(IDOK);
    EXPECT_EQ(Run(QStringLiteral("CREATE TABLE T_BAD (\nnom TYPE_INCONNU\n)\n;\nMESSAGE après")),
              QStringList({"Création de la table [T_BAD] avec retour=-1", "après", kDone}));
    // A failed statement is reported by a box and a return code of -1, but the run goes on and
    // still counts as succeeded.
    EXPECT_TRUE(Succeeded());
    ASSERT_EQ(prompts.Seen().size(), 1u);
    EXPECT_TRUE(prompts.Seen()[0].text.startsWith(QStringLiteral("Erreur lors de la création de la table T_BAD\r\n")))
        << prompts.Seen()[0].text.toStdString();
    EXPECT_GT(prompts.Seen()[0].text.size(), 45);
    EXPECT_FALSE(Exists(QStringLiteral("T_BAD")));
}

TEST_P(ScriptTest, InnoDBOptionEndsCreateTableAsTheServerAccepts)
{
    gConnexion->Param->InnoDB = true;
    ScriptedPrompts prompts;
    // With the InnoDB option set, a created table gets the InnoDB engine on MariaDB. An "#IF
    // innodb" block, written in any case, is kept.
    EXPECT_EQ(Run(QStringLiteral("CREATE TABLE T_INNO (\ncode_inno INTEGER\n)\n;\n"
                                 "#IF innodb\nMESSAGE avec InnoDB\n#ENDIF\n")),
              QStringList({"Création de la table [T_INNO] avec retour=0", "avec InnoDB", kDone}));
    EXPECT_TRUE(Exists(QStringLiteral("T_INNO")));
    if (!IsFirebird()) {
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT ENGINE FROM information_schema.TABLES WHERE "
                                             "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'T_INNO'"))
                      .toString(),
                  QStringLiteral("InnoDB"));
    }
    // The option lives in the shared connection parameters, so it is reset here; with it off, the
    // same block is skipped.
    gConnexion->Param->InnoDB = false;
    EXPECT_EQ(Run(QStringLiteral("#IF INNODB\nMESSAGE avec InnoDB\n#ENDIF\nMESSAGE fin")),
              QStringList({"fin", kDone}));
}

TEST_P(ScriptTest, IndexesOnEachServer)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_IDX (code_idx INTEGER NOT NULL, nom VARCHAR(20))")));
    Db().CloseRaw();
    const QString script = QStringLiteral(
        "CREATE INDEX IX_NOM ON T_IDX\n"
        "(nom)\n"
        ";\n"
        "CREATE ASCENDING INDEX IX_ASC ON T_IDX (code_idx)\n"
        ";\n"
        "CREATE UNIQUE INDEX IX_U ON T_IDX (nom)\n"
        ";\n"
        "MESSAGE fin\n");
    {
        ScriptedPrompts prompts;
        const QString syntax = QStringLiteral("Erreur de Synaxe ligne 6\r\nCREATE UNIQUE INDEX IX_U ON T_IDX (nom)");
        // Firebird accepts the ASCENDING index, so its trace has both creations.
        if (IsFirebird()) {
            prompts.Plain(syntax);
            EXPECT_EQ(Run(script), QStringList({"Création de l'index IX_NOM sur table T_IDX en cours ...",
                                                "Création de l'index IX_NOM terminé.",
                                                "Création de l'index IX_ASC sur table T_IDX en cours ...",
                                                "Création de l'index IX_ASC terminé.", "Erreur de Synaxe ligne 6",
                                                "fin", kDone}));
        } else {
            // MariaDB knows no ASCENDING index: the statement is refused and the run goes on.
            prompts.AnyBox(IDOK).Plain(syntax);
            EXPECT_EQ(Run(script), QStringList({"Création de l'index IX_NOM sur table T_IDX en cours ...",
                                                "Création de l'index IX_NOM terminé.",
                                                "Création de l'index IX_ASC sur table T_IDX en cours ...",
                                                "Erreur lors de la création de l'index IX_ASC",
                                                "Erreur de Synaxe ligne 6", "fin", kDone}));
            EXPECT_TRUE(prompts.Seen()[0].text.startsWith(
                QStringLiteral("Erreur lors de la création de l'index IX_ASC\r\n")));
        }
        EXPECT_TRUE(Succeeded());
        EXPECT_TRUE(gConnexion->IndexExist(QStringLiteral("T_IDX"), QStringLiteral("IX_NOM")));
    }
    // Second run: the index that exists is passed over without a word.
    ScriptedPrompts prompts;
    // Every prompt gets a default answer, since only the absence of IX_NOM's creation line matters
    // on this run.
    prompts.SetFallback([](const PromptRequest&) { return PromptAnswer{}; });
    const QStringList again = Run(script);
    EXPECT_FALSE(again.contains(QStringLiteral("Création de l'index IX_NOM sur table T_IDX en cours ...")));
    EXPECT_TRUE(Succeeded());
}

TEST_P(ScriptTest, InsertProbesTheKeyKeepsItsSignAndReportsTheOutcome)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_INS (code_ins INTEGER NOT NULL PRIMARY KEY, nom VARCHAR(10))")));
    Db().CloseRaw();
    // Each INSERT spans lines up to a lone ";". The key is the first value of VALUES, and the row
    // is inserted only when no row already has that key.
    const QString script = QStringLiteral(
        "INSERT INTO T_INS (code_ins, nom)\n"
        "VALUES (5, 'cinq')\n"
        ";\n"
        "INSERT INTO T_INS (code_ins,nom)\n"
        "VALUES (-5,\n"
        "'moins')\n"
        ";\n"
        "insert into T_INS (code_ins)\n"
        "values (7)\n"
        ";\n");
    ScriptedPrompts prompts;
    // The trace joins the statement's lines with single blanks, the ";" included; the continuation
    // lines are trimmed, and the minus sign of -5 is kept.
    EXPECT_EQ(Run(script),
              QStringList({"Ret : 1 pour : INSERT INTO T_INS (code_ins, nom) VALUES (5, 'cinq') ;",
                           "Ret : 1 pour : INSERT INTO T_INS (code_ins,nom) VALUES (-5, 'moins') ;",
                           "Ret : 1 pour : insert into T_INS (code_ins) values (7) ;", kDone}));
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT code_ins, nom FROM T_INS ORDER BY code_ins")),
              QStringList({"-5|moins", "5|cinq", "7|<null>"}));
    // Every key is there now: nothing is inserted, nothing traced.
    EXPECT_EQ(Run(script), QStringList({kDone}));
    EXPECT_TRUE(Succeeded());
}

TEST_P(ScriptTest, InsertFailureAndStarCuttingAQuotedValue)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_INS (code_ins INTEGER NOT NULL PRIMARY KEY, nom VARCHAR(10))")));
    Db().CloseRaw();
    ScriptedPrompts prompts;
    prompts.AnyBox(IDOK);
    // A "*" starts a comment even inside quotes: "'a*b')" is cut to "'a", the server refuses the
    // statement, a box is shown, and the run goes on with no row inserted.
    EXPECT_EQ(Run(QStringLiteral("INSERT INTO T_INS (code_ins, nom)\nVALUES (3, 'a*b')\n;\nMESSAGE suite")),
              QStringList({"Ret : -1 pour : INSERT INTO T_INS (code_ins, nom) VALUES (3, 'a ;", "suite", kDone}));
    EXPECT_TRUE(Succeeded());
    ASSERT_EQ(prompts.Seen().size(), 1u);
    EXPECT_TRUE(prompts.Seen()[0].text.startsWith(QStringLiteral("Erreur l'insertion dansla table T_INS\r\n")));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM T_INS")).toInt(), 0);
}

TEST_P(ScriptTest, InsertKeyThatIsNoIntegerEndsTheRun)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_INS (code_ins INTEGER NOT NULL PRIMARY KEY, nom VARCHAR(10))")));
    Db().CloseRaw();
    struct Case {
        QString script;
        QString message;
    };
    // A key that is not an integer ends the run through the general failure, without a trace. In
    // the one-line form, the ";" line is read as the VALUES line, so the key read is empty.
    const Case cases[] = {
        {QStringLiteral("INSERT INTO T_INS (code_ins, nom)\nVALUES ('abc', 'x')\n;\nMESSAGE jamais"),
         QStringLiteral("'abc' n'est pas une valeur entière correcte")},
        // Written on one line, its ";" line is taken for the values line.
        {QStringLiteral("INSERT INTO T_INS (code_ins, nom) VALUES (1, 'x')\n;\nMESSAGE jamais"),
         QStringLiteral("'' n'est pas une valeur entière correcte")},
    };
    for (const Case& c : cases) {
        ScriptedPrompts prompts;
        prompts.Error(RunFailure(c.message));
        EXPECT_TRUE(Run(c.script).isEmpty());
        EXPECT_FALSE(Succeeded());
    }
}

TEST_P(ScriptTest, AddFieldAbsentTableExistingColumnFailureAndMissingTerminator)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_ADD (code_add INTEGER)")));
    Db().CloseRaw();
    ScriptedPrompts prompts;
    // An ADDFIELD on an absent table is only traced, with no message, and the run goes on to the
    // next statement.
    const QString script = QStringLiteral(
        "ADDFIELD TO T_ABSENT\n"
        "inutile INTEGER\n"
        ";\n"
        "addfield to t_add\n"
        "libelle VARCHAR(30)\n"
        ";\n");
    EXPECT_EQ(Run(script), QStringList({"Impossible d'exécuter ALTER TABLE T_ABSENT Table absente.",
                                        "Création du champ libelle dans T_ADD avec retour=0", kDone}));
    EXPECT_TRUE(gConnexion->ColumnExist(QStringLiteral("T_ADD"), QStringLiteral("libelle")));
    // On the second run the column exists, so it is only traced as such.
    EXPECT_EQ(Run(script), QStringList({"Impossible d'exécuter ALTER TABLE T_ABSENT Table absente.",
                                        "Le champ libelle existe déjà dans la table T_ADD", kDone}));

    // Any plain message is accepted; only its start is checked afterwards.
    prompts.Expect({PromptKind::PlainMessage, std::nullopt, std::nullopt, PromptAnswer{}, {}});
    EXPECT_EQ(Run(QStringLiteral("ADDFIELD TO T_ADD\nautre TYPE_INCONNU\n;")),
              QStringList({"Création du champ autre dans T_ADD avec retour=-1", kDone}));
    EXPECT_TRUE(prompts.Seen().back().text.startsWith(
        QStringLiteral("Erreur lors de la création du champ autre dans la table T_ADD\r\n")));

    // A missing ";" ends the run with a box: nothing is traced, not even the end line, and the
    // column is not added.
    prompts.Box(Eof(3));
    EXPECT_TRUE(Run(QStringLiteral("ADDFIELD TO T_ADD\ndernier INTEGER\n* pas de fin")).isEmpty());
    EXPECT_FALSE(Succeeded());
    EXPECT_FALSE(gConnexion->ColumnExist(QStringLiteral("T_ADD"), QStringLiteral("dernier")));
}

// The statement the server receives is "ALTER TABLE", the table, "ADD", two blanks and the
// definition lines. MySQL's session profile keeps the text as received; Firebird's syntax error
// gives the column of its unknown token, which the two blanks place.
TEST_P(ScriptTest, AddFieldSendsTheStatementAsWritten)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_ADD (code_add INTEGER)")));
    Db().CloseRaw();
    ScriptedPrompts prompts;
    if (IsFirebird()) {
        prompts.Expect({PromptKind::PlainMessage, std::nullopt, std::nullopt, PromptAnswer{}, {}});
        // "@" is a token Firebird refuses; its position in the error shows the spacing of the
        // statement that was sent.
        EXPECT_EQ(Run(QStringLiteral("ADDFIELD TO T_ADD\n@libelle VARCHAR(30)\n;")),
                  QStringList({"Création du champ @libelle dans T_ADD avec retour=-1", kDone}));
        // "ALTER TABLE T_ADD ADD  @libelle": the token at column 24.
        EXPECT_TRUE(prompts.Seen().back().text.contains(QStringLiteral("line 1, column 24")))
            << prompts.Seen().back().text.toStdString();
        return;
    }
    // Session profiling makes the server list the statements it received.
    gConnexion->Execute(QStringLiteral("SET profiling = 1"), false);
    EXPECT_EQ(Run(QStringLiteral("ADDFIELD TO T_ADD\nlibelle VARCHAR(30)\n;")),
              QStringList({"Création du champ libelle dans T_ADD avec retour=0", kDone}));
    std::unique_ptr<TRecordSet> profiles;
    ASSERT_TRUE(gConnexion->OpenRecordSet(QStringLiteral("SHOW PROFILES"), profiles));
    QStringList alters;
    for (; !profiles->Eof(); profiles->Next()) {
        QString query = profiles->FieldByName(QStringLiteral("Query")).AsString();
        // Whether the connection sends the script's terminator is its own business.
        query.remove(QRegularExpression(QStringLiteral("\\s*;\\s*$")));
        // Only ALTER statements are kept; the run's existence probes are ignored.
        if (query.startsWith(QStringLiteral("ALTER")))
            alters.append(query);
    }
    EXPECT_EQ(alters, QStringList{QStringLiteral("ALTER TABLE T_ADD ADD  libelle VARCHAR(30)")});
}

TEST_P(ScriptTest, DropTable)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_DROP (code_drop INTEGER)")));
    Db().CloseRaw();
    ScriptedPrompts prompts;
    // The name in lower case is traced in capitals. The second drop finds no table, traces that,
    // and still reports it as dropped.
    EXPECT_EQ(Run(QStringLiteral("drop table t_drop\n;\nDROP TABLE T_DROP\n;")),
              QStringList({"Début suppression de la table : T_DROP", "Table T_DROP supprimée.",
                           "Début suppression de la table : T_DROP", "La table T_DROP n'existe déjà plus.",
                           "Table T_DROP supprimée.", kDone}));
    EXPECT_TRUE(Succeeded());
    EXPECT_FALSE(Exists(QStringLiteral("T_DROP")));

    const QString syntax = QStringLiteral("Erreur de Syntaxe ligne (sur instruction DROP) : 2");
    prompts.Plain(syntax);
    EXPECT_EQ(Run(QStringLiteral("* vue\nDROP VIEW V_X\n;\nMESSAGE jamais")), QStringList({syntax}));
    EXPECT_FALSE(Succeeded());

    // Here a missing ";" gives a plain message that is also traced, not a box as with ADDFIELD.
    prompts.Plain(Eof(2));
    EXPECT_EQ(Run(QStringLiteral("DROP TABLE T_DROP\nMESSAGE pas une fin")), QStringList({Eof(2)}));
    EXPECT_FALSE(Succeeded());
}

TEST_P(ScriptTest, TableThatSurvivesItsDropEndsTheRun)
{
    // A table that another one refers to cannot be dropped on either server.
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_PARENT (code_parent INTEGER NOT NULL PRIMARY KEY)")));
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_ENFANT (code_enfant INTEGER NOT NULL PRIMARY KEY, "
                                         "code_parent INTEGER, FOREIGN KEY (code_parent) REFERENCES "
                                         "T_PARENT (code_parent))")));
    Db().CloseRaw();
    ScriptedPrompts prompts;
    // The server's refusal comes first as a plain message, then the general plain message. The
    // table still exists after the DROP, which ends the run.
    prompts.Expect({PromptKind::PlainMessage, std::nullopt, std::nullopt, PromptAnswer{}, {}})
        .Plain(QStringLiteral("Erreur inattendue. Consulter le Journal"));
    EXPECT_EQ(Run(QStringLiteral("DROP TABLE T_PARENT\n;\nMESSAGE jamais")),
              QStringList({"Début suppression de la table : T_PARENT",
                           "La Table T_PARENT continue d'exister après un DROP."}));
    EXPECT_FALSE(Succeeded());
    EXPECT_TRUE(prompts.Seen()[0].text.startsWith(
        QStringLiteral("Erreur lors de la tentative de suppression de la tableT_PARENT\r\n")));
    EXPECT_TRUE(Exists(QStringLiteral("T_PARENT")));
}

TEST_P(ScriptTest, IfBlocksKeptForTheServerAndSkippedLinesCounted)
{
    ScriptedPrompts prompts;
    // Server names in #IF are matched without regard to case; MariaDB goes by "MySQL".
    const QString server = IsFirebird() ? QStringLiteral("Firebird") : QStringLiteral("MySQL");
    const QString other = IsFirebird() ? QStringLiteral("mysql") : QStringLiteral("firebird");
    prompts.Plain(QStringLiteral("Erreur de Synaxe ligne 10\r\nCREATE VIEW V"));
    EXPECT_EQ(Run(QStringLiteral("#IF ") + other + QStringLiteral("\n"
                                 "MESSAGE autre serveur\n"
                                 "#ENDIF * commentaire: ne ferme pas\n"
                                 "MESSAGE toujours sauté\n"
                                 "  #endif  \n"
                                 "#IF   ") + server + QStringLiteral("\n"
                                 "MESSAGE ce serveur\n"
                                 "#ENDIF\n"
                                 "#ENDIF\n"
                                 "CREATE VIEW V\n"
                                 ";\n"
                                 "#IF ") + other + QStringLiteral("\n"
                                 "MESSAGE jusqu'à la fin\n"
                                 "DROP VIEW X\n")),
              QStringList({"ce serveur", "Erreur de Synaxe ligne 10", kDone}));
    EXPECT_TRUE(Succeeded());
}

TEST_P(ScriptTest, ModeAndImportLinesAndAbsentTable)
{
    ScriptedPrompts prompts;
    // MODE DATE with its ";" passes silently, and an unknown MODE skips its lines up to ";".
    // IMPORT into an absent table is only traced.
    EXPECT_EQ(Run(QStringLiteral("MODE DATE AAAAMMJJ\n;\nMODE AUTRE\nligne ignorée\n;\n"
                                 "IMPORT INTO CCAM_ABSENTE fichier.csv\n;\nMESSAGE fin")),
              QStringList({"Impossible d'exécuter IMPORT INTO CCAM_ABSENTE Table absente.", "fin", kDone}));
    EXPECT_TRUE(Succeeded());
    // Without its ";", MODE DATE ends the run with a box and no trace.
    prompts.Box(Eof(2));
    EXPECT_TRUE(Run(QStringLiteral("MODE DATE AAAAMMJJ\nMESSAGE pas une fin")).isEmpty());
    EXPECT_FALSE(Succeeded());
}

TEST_P(ScriptTest, ExigeStopsAPatchBeforeItChangesAnything)
{
    ScriptedPrompts prompts;
    // A passing EXIGE needs no ";": the lone ";" line after the first one is skipped, and the run
    // goes on.
    EXPECT_EQ(Run(QStringLiteral("EXIGE 8.0\n;\nEXIGE 7.9\nMESSAGE passé")), QStringList({"passé", kDone}));
    for (const char* required : {"8.1", "8", "8.0.5"}) {
        // A failing EXIGE stops the run before the CREATE: only the box is shown, and nothing is
        // traced.
        prompts.Box(kTooOld);
        EXPECT_TRUE(Run(QStringLiteral("EXIGE %1\nCREATE TABLE T_JAMAIS (\nc INTEGER\n)\n;").arg(required)).isEmpty())
            << required;
        EXPECT_FALSE(Succeeded());
    }
    EXPECT_FALSE(Exists(QStringLiteral("T_JAMAIS")));
}

TEST_P(ScriptTest, UnterminatedCreateEndsTheRun)
{
    ScriptedPrompts prompts;
    // Messages are shown with the normal cursor, not the run's hourglass.
    PromptAnswer ok;
    // ") ;" is not a lone terminator, so the statement reaches the end of the script. The callback
    // checks the cursor at the moment the box is shown.
    prompts.Expect({PromptKind::MessageBox, Eof(3), QStringLiteral("ZuvoEchange"), ok,
                    [](const PromptRequest&) { EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr); }});
    EXPECT_TRUE(Run(QStringLiteral("CREATE TABLE T_FIN (\nc INTEGER\n) ;")).isEmpty());
    EXPECT_FALSE(Succeeded());
    EXPECT_FALSE(Exists(QStringLiteral("T_FIN")));
    // An unsupported CREATE is reported as a syntax error, and the statement is still read up to a
    // ";". With none, the run ends on the end-of-file message.
    prompts.Plain(QStringLiteral("Erreur de Synaxe ligne 1\r\nCREATE VIEW V")).Plain(Eof(2));
    EXPECT_EQ(Run(QStringLiteral("CREATE VIEW V\nAS SELECT 1")), QStringList({"Erreur de Synaxe ligne 1"}));
    EXPECT_FALSE(Succeeded());
}

TEST_P(ScriptTest, ScriptFileReplacesTheLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("patch.sqx"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Single-byte text; the expected trace shows it read as "été".
    f.write("MESSAGE fichier \xe9t\xe9\r\n");
    f.close();
    TCScriptSQX sqx(gConnexion);
    sqx.SetScript(QStringLiteral("MESSAGE texte"));
    TListTrace trace;
    // The file's lines replace the "MESSAGE texte" set above.
    sqx.ExecuteScriptEx(path, &trace);
    EXPECT_EQ(Untimed(trace), QStringList({"fichier été", kDone}));
    // A missing file leaves the lines as they are: here none, after the run.
    ScriptedPrompts prompts;
    // A missing file leaves the lines as they are; the previous run emptied them, so the no-script
    // box follows.
    prompts.Box(kNoScript);
    sqx.ExecuteScriptEx(dir.filePath(QStringLiteral("absent.sqx")), &trace);
    EXPECT_FALSE(sqx.Succeeded);
}

// Another workstation applies the same patch at the same moment: it makes the table, generator,
// index, column or row between this run's check and its statement, which the server then refuses.
// What is there now is passed over as what was there at the check, with the same trace and no
// message; a refusal for another reason stays a failed statement, reported.
TEST_P(ScriptTest, WhatAnotherWorkstationMadeSinceTheCheckIsPassedOver)
{
    struct Case {
        const char* name;
        bool firebirdOnly;
        QStringList before;  // made before the run, from the test's own connection
        QString script;      // followed by "MESSAGE fin"
        QString beaten;      // the start of the statement that the other workstation beats
        QString other;       // what the other one runs just before it is sent
        QStringList trace;   // the trace before "fin"
        std::optional<PromptKind> failure; // the kind of the failure's message, none when passed over
        QString message;     // the start of that message
    };
    const QString key = Key();
    const Case cases[] = {
        {"table", false, {},
         QStringLiteral("CREATE TABLE T_R1 (\ncode_r1 %1,\nnom VARCHAR(20)\n)\n;").arg(key),
         QStringLiteral("CREATE TABLE T_R1"), QStringLiteral("CREATE TABLE T_R1 (code_r1 %1, nom VARCHAR(20))").arg(key),
         {"La table T_R1 existe déjà."}, std::nullopt, {}},
        {"generator", true, {}, QStringLiteral("CREATE TABLE T_R2 (\ncode_r2 INTEGER\n)\n;"),
         QStringLiteral("CREATE GENERATOR GT_R2"), QStringLiteral("CREATE GENERATOR GT_R2"),
         {"Création de la table [T_R2] avec retour=0"}, std::nullopt, {}},
        {"index", false, {"CREATE TABLE T_R3 (code_r3 INTEGER, nom VARCHAR(20))"},
         QStringLiteral("CREATE INDEX IX_R3 ON T_R3\n(nom)\n;"), QStringLiteral("CREATE INDEX IX_R3"),
         QStringLiteral("CREATE INDEX IX_R3 ON T_R3 (nom)"), {}, std::nullopt, {}},
        {"column", false, {"CREATE TABLE T_R4 (code_r4 INTEGER)"},
         QStringLiteral("ADDFIELD TO T_R4\nlibelle VARCHAR(30)\n;"), QStringLiteral("ALTER TABLE T_R4"),
         QStringLiteral("ALTER TABLE T_R4 ADD libelle VARCHAR(30)"),
         {"Le champ libelle existe déjà dans la table T_R4"}, std::nullopt, {}},
        {"row", false, {"CREATE TABLE T_R5 (code_r5 INTEGER NOT NULL PRIMARY KEY, nom VARCHAR(20))"},
         QStringLiteral("INSERT INTO T_R5 (code_r5, nom)\nVALUES (7, 'sept')\n;"), QStringLiteral("INSERT INTO T_R5"),
         QStringLiteral("INSERT INTO T_R5 (code_r5, nom) VALUES (7, 'autre')"), {}, std::nullopt, {}},
        // The other row took the value of another unique column: the row of key 7 is not there.
        {"row_refused_for_another_key", false,
         {"CREATE TABLE T_R6 (code_r6 INTEGER NOT NULL PRIMARY KEY, nom VARCHAR(20) NOT NULL UNIQUE)"},
         QStringLiteral("INSERT INTO T_R6 (code_r6, nom)\nVALUES (7, 'sept')\n;"), QStringLiteral("INSERT INTO T_R6"),
         QStringLiteral("INSERT INTO T_R6 (code_r6, nom) VALUES (8, 'sept')"),
         {"Ret : -1 pour : INSERT INTO T_R6 (code_r6, nom) VALUES (7, 'sept') ;"}, PromptKind::MessageBox,
         QStringLiteral("Erreur l'insertion dansla table T_R6\r\n")},
        // Refused for its definition, though the column is there now.
        {"column_refused_for_its_definition", false, {"CREATE TABLE T_R7 (code_r7 INTEGER)"},
         QStringLiteral("ADDFIELD TO T_R7\nlibelle TYPE_INCONNU\n;"), QStringLiteral("ALTER TABLE T_R7"),
         QStringLiteral("ALTER TABLE T_R7 ADD libelle VARCHAR(30)"),
         {"Création du champ libelle dans T_R7 avec retour=-1"}, PromptKind::PlainMessage,
         QStringLiteral("Erreur lors de la création du champ libelle dans la table T_R7\r\n")},
        {"table_refused_for_its_definition", false, {}, QStringLiteral("CREATE TABLE T_R8 (\nnom VARCHAR(20),\n)\n;"),
         QStringLiteral("CREATE TABLE T_R8"), QStringLiteral("CREATE TABLE T_R8 (nom VARCHAR(20))"),
         {"Création de la table [T_R8] avec retour=-1"}, PromptKind::MessageBox,
         QStringLiteral("Erreur lors de la création de la table T_R8\r\n")},
    };
    for (const Case& c : cases) {
        if (c.firebirdOnly && !IsFirebird())
            continue;
        SCOPED_TRACE(c.name);
        for (const QString& sql : c.before)
            ASSERT_TRUE(Db().Exec(sql));
        Db().CloseRaw();
        bool beaten = false;
        // The hook runs before each statement the connection sends. On the first one that starts
        // with c.beaten, it makes the object through the test's own connection, once.
        gConnexion->SetBeforeExecuteForTests([&](const QString& sql) {
            if (beaten || !sql.startsWith(c.beaten))
                return;
            beaten = true;
            EXPECT_TRUE(Db().Exec(c.other));
            Db().CloseRaw();
        });
        ScriptedPrompts prompts;
        // Only the two refusals for another reason expect a message, and only its kind is
        // scripted.
        if (c.failure)
            prompts.Expect({*c.failure, std::nullopt, std::nullopt, PromptAnswer{}, {}});
        EXPECT_EQ(Run(c.script + QStringLiteral("\nMESSAGE fin")), c.trace + QStringList({"fin", kDone}));
        // The hook is cleared before the next case and after the loop, so later runs are not
        // intercepted.
        gConnexion->SetBeforeExecuteForTests(nullptr);
        EXPECT_TRUE(beaten);
        EXPECT_TRUE(Succeeded());
        // Failures counts refused statements: one for a real refusal, none when the refusal is
        // passed over.
        EXPECT_EQ(Failures(), c.failure ? 1 : 0);
        // Guarded, so that a missing prompt gives one failure here and not an out-of-range access.
        if (c.failure && !prompts.Seen().empty()) {
            EXPECT_TRUE(prompts.Seen()[0].text.startsWith(c.message)) << prompts.Seen()[0].text.toStdString();
        }
    }
}

ZUVO_INSTANTIATE_DB_TEST(ScriptTest);

namespace {
// Scripts that name a table in another case than the server stores it, on every server (MariaDB
// on Linux tells table names apart by their case).
class ScriptTableCase : public ScriptTest {};

// The five pairs cover a table created by the script in either case, and one made first and named
// in another case, mixed case included.
const struct TableCase {
    const char* name;
    const char* madeBefore; // the table as the test makes it before the script; none: the script does
    const char* script;     // how the script names it
} kTableCases[] = {
    {"made_by_the_script_in_capitals", nullptr, "T_SQX"},
    {"made_by_the_script_in_small_letters", nullptr, "t_sqx"},
    {"made_in_capitals_named_in_small_letters", "T_SQX", "t_sqx"},
    {"made_in_small_letters_named_in_capitals", "t_sqx", "T_SQX"},
    {"made_in_small_letters_named_mixed", "t_sqx", "T_Sqx"},
};
} // namespace

TEST_P(ScriptTableCase, EveryStatementFindsTheTableWhateverCaseTheScriptNamesItIn)
{
    for (const TableCase& c : kTableCases) {
        SCOPED_TRACE(c.name);
        const QString named = QString::fromLatin1(c.script);
        if (c.madeBefore) {
            // Made first with the same columns, so the script's CREATE finds it and skips.
            ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE ") + QString::fromLatin1(c.madeBefore)
                                  + QStringLiteral(" (code_sqx ") + Key() + QStringLiteral(", nom VARCHAR(20))")));
            if (IsFirebird()) {
                // On Firebird the generator is made with the table, as the script's create would
                // have done.
                ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE GENERATOR GT_SQX")));
            }
            Db().CloseRaw();
        }
        const QString script = QStringLiteral("create table ") + named + QStringLiteral(" (\ncode_sqx ") + Key()
                               + QStringLiteral(",\nnom VARCHAR(20)\n)\n;\n"
                                                "CREATE INDEX IX_SQX_NOM ON ")
                               + named + QStringLiteral(" (nom)\n;\nINSERT INTO ") + named
                               + QStringLiteral(" (code_sqx, nom)\nVALUES (1, 'un')\n;\nADDFIELD INTO ") + named
                               + QStringLiteral("\nNOTE VARCHAR(10)\n;\nMESSAGE fin\n");
        {
            ScriptedPrompts prompts; // none expected
            const QStringList trace = Run(script);
            EXPECT_TRUE(Succeeded());
            EXPECT_EQ(trace.last(), kDone);
            // The trace names the table in capitals, whatever case the script used.
            EXPECT_TRUE(trace.contains(QStringLiteral("Création du champ NOTE dans T_SQX avec retour=0")))
                << trace.join(QLatin1Char('\n')).toStdString();
            for (const QString& line : trace)
                EXPECT_FALSE(line.startsWith(QStringLiteral("Erreur"))) << line.toStdString();
        }
        // The SELECT must use the name as the server stores it, since MariaDB on Linux may tell
        // the cases apart.
        const QString stored = gConnexion->StoredTableName(QStringLiteral("T_SQX"));
        EXPECT_EQ(Db().Rows(QStringLiteral("SELECT code_sqx, nom, note FROM ") + stored), QStringList({"1|un|<null>"}));
        EXPECT_TRUE(gConnexion->IndexExist(named, QStringLiteral("IX_SQX_NOM")));
        Db().CloseRaw();
        {
            // Again: the table, its index, its row and its field are there; nothing is done.
            ScriptedPrompts prompts;
            const QStringList trace = Run(script);
            EXPECT_TRUE(Succeeded());
            // The table and the column are traced as existing, while the index and the insert are
            // passed over without a line.
            EXPECT_EQ(trace, QStringList({"La table T_SQX existe déjà.", "Le champ NOTE existe déjà dans la table T_SQX",
                                          "fin", kDone}));
        }
        {
            ScriptedPrompts prompts;
            EXPECT_EQ(Run(QStringLiteral("DROP TABLE ") + named + QStringLiteral("\n;\n")),
                      QStringList({"Début suppression de la table : T_SQX", "Table T_SQX supprimée.", kDone}));
            EXPECT_TRUE(Succeeded());
        }
        // The script's DROP removed the table, whatever case it was named in.
        EXPECT_FALSE(gConnexion->TableExist(QStringLiteral("T_SQX")));
        if (IsFirebird())
            Db().Exec(QStringLiteral("DROP GENERATOR GT_SQX"));
        Db().CloseRaw();
    }
}

// Where the server finds a table whatever the case it is named in (Firebird, MySQL with
// lower_case_table_names=1), the statements and the trace name it as the script writes it; where
// it tells case apart (MySQL's stock setting) they name it as the server stores it.
TEST_P(ScriptTableCase, StatementsAndTraceNameTheTableAsWrittenUnlessTheServerTellsCaseApart)
{
    for (const TableCase& c : kTableCases) {
        SCOPED_TRACE(c.name);
        const QString named = QString::fromLatin1(c.script);
        if (c.madeBefore) {
            ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE ") + QString::fromLatin1(c.madeBefore)
                                  + QStringLiteral(" (CODE INTEGER NOT NULL PRIMARY KEY, LIB VARCHAR(40))")));
            Db().CloseRaw();
        }
        // As a statement names the table: as stored on the server that tells case apart, as
        // written elsewhere (ADDFIELD and DROP write it in capitals).
        const QString stored = GetParam() == ServerKind::MySQL && c.madeBefore ? QString::fromLatin1(c.madeBefore) : named;
        // ALTER and DROP name the table in capitals, except on MySQL, where they use the stored
        // name.
        const QString capitals = GetParam() == ServerKind::MySQL ? stored : named.toUpper();
        std::unique_ptr<ServerStatementLog> log;
        // Only MySQL/MariaDB has a statement log to check.
        if (!IsFirebird())
            log = std::make_unique<ServerStatementLog>(Db());
        const QString script = QStringLiteral("CREATE TABLE ") + named
                               + QStringLiteral(" (\nCODE INTEGER NOT NULL,\nLIB VARCHAR(40),\nPRIMARY KEY (CODE)\n)\n;\n"
                                                "CREATE INDEX IDX_SQX_LIB ON ")
                               + named + QStringLiteral(" (LIB)\n;\nINSERT INTO ") + named
                               + QStringLiteral(" (CODE, LIB)\nVALUES (1, 'un')\n;\nADDFIELD INTO ") + named
                               + QStringLiteral("\nNOTE VARCHAR(20)\n;\nDROP TABLE ") + named + QStringLiteral("\n;\n");
        ScriptedPrompts prompts; // none expected
        const QStringList trace = Run(script);
        EXPECT_TRUE(Succeeded());
        // The insert names the table as stored, in the trace too.
        const QString insert = QStringLiteral("INSERT INTO ") + stored + QStringLiteral(" (CODE, LIB) VALUES (1, 'un') ;");
        EXPECT_EQ(trace, QStringList({c.madeBefore ? QStringLiteral("La table T_SQX existe déjà.")
                                                   : QStringLiteral("Création de la table [T_SQX] avec retour=0"),
                                      QStringLiteral("Création de l'index IDX_SQX_LIB sur table T_SQX en cours ..."),
                                      QStringLiteral("Création de l'index IDX_SQX_LIB terminé."),
                                      QStringLiteral("Ret : 1 pour : ") + insert,
                                      QStringLiteral("Création du champ NOTE dans T_SQX avec retour=0"),
                                      QStringLiteral("Début suppression de la table : T_SQX"),
                                      QStringLiteral("Table T_SQX supprimée."), kDone}));
        if (log) {
            // What the server received that names the table, its dictionary's questions apart.
            QStringList received;
            // The filter keeps statements about this table, and drops the interpreter's queries on
            // information_schema.
            for (const QString& statement : log->Statements())
                if (statement.contains(QStringLiteral("sqx"), Qt::CaseInsensitive)
                    && !statement.contains(QStringLiteral("information_schema"), Qt::CaseInsensitive))
                    received.append(statement);
            // (The server's log drops the final " ;" of a statement.)
            QStringList expected;
            // With no table made first, the CREATE reaches the server with its lines joined by
            // single blanks.
            if (!c.madeBefore)
                expected.append(QStringLiteral("CREATE TABLE ") + named
                                + QStringLiteral(" ( CODE INTEGER NOT NULL, LIB VARCHAR(40), PRIMARY KEY (CODE) )"));
            // The insert is preceded by its key probe. chopped(2) drops the " ;" that the server's
            // log leaves out.
            expected += {QStringLiteral("CREATE INDEX IDX_SQX_LIB ON ") + stored + QStringLiteral(" (LIB)"),
                         QStringLiteral("SELECT * FROM ") + stored + QStringLiteral(" WHERE CODE = 1"),
                         insert.chopped(2),
                         QStringLiteral("ALTER TABLE ") + capitals + QStringLiteral(" ADD  NOTE VARCHAR(20)"),
                         QStringLiteral("DROP TABLE ") + capitals};
            EXPECT_EQ(received, expected);
        }
    }
}

ZUVO_INSTANTIATE_DB_TEST_EVERY_CASE(ScriptTableCase);

TEST_P(ScriptTest, FailedExistenceQueryEndsTheRunThroughTheGeneralFailure)
{
    ScriptedPrompts prompts;
    prompts.AnyBox(IDOK).AnyError();
    // The key probe on an absent table fails: the connection shows its OpenRecordSet box, then the
    // general failure ends the run with no trace.
    EXPECT_TRUE(Run(QStringLiteral("INSERT INTO T_ABSENTE (code_abs, nom)\nVALUES (1, 'x')\n;\nMESSAGE jamais")).isEmpty());
    EXPECT_FALSE(Succeeded());
    ASSERT_EQ(prompts.Seen().size(), 2u);
    EXPECT_TRUE(prompts.Seen()[0].text.startsWith(QStringLiteral("Erreur interne OpenRecordSet  : \r\n")));
    // Only the prefix is compared, since the server's text follows the message.
    EXPECT_TRUE(prompts.Seen()[1].text.startsWith(RunFailure(QString()))) << prompts.Seen()[1].text.toStdString();
}

// Each "#DEFINE A A A A" applies to the previous one's result, so a line triples at each one: past
// 1 Mo once substituted, the line is refused through the run's general failure, which names it.
TEST_P(ScriptTest, ALineThatSubstitutionsBlowUpIsRefusedAndNamed)
{
    const auto defines = [](int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QStringLiteral("#DEFINE A A A A\n");
        return text;
    };
    // The limit is stated in the message; the line number is that of the refused line.
    const QString refused = QStringLiteral(" du script dépasse 1 Mo une fois les substitutions (#DEFINE) appliquées : "
                                           "elle n'est pas exécutée.");
    const struct {
        const char* name;
        QString script;
        int refusedLine; // 0: the run goes to its end
    } cases[] = {
        // 3^11 words of one letter: about 350 000 characters, a line that still runs.
        {"under_the_limit", defines(11) + QStringLiteral("MESSAGE A\nMESSAGE fin"), 0},
        {"first_past_the_limit", defines(12) + QStringLiteral("MESSAGE A\nMESSAGE jamais"), 13},
        // The 514-byte patch that asked for 4 GB.
        {"seventeen_definitions", defines(17) + QStringLiteral("MESSAGE A\nMESSAGE jamais"), 18},
        // A statement's continuation line is refused the same way.
        {"continuation_line", defines(13) + QStringLiteral("CREATE TABLE T_BOMBE (\n* x\nA\n)\n;"), 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompts prompts;
        if (c.refusedLine > 0)
            prompts.Error(RunFailure(QStringLiteral("La ligne ") + QString::number(c.refusedLine) + refused));
        const QStringList trace = Run(c.script);
        EXPECT_EQ(Succeeded(), c.refusedLine == 0);
        if (c.refusedLine == 0) {
            ASSERT_EQ(trace.size(), 3);
            // The MESSAGE line comes out fully expanded: 177147 "A"s with blanks between them.
            EXPECT_EQ(trace[0].size(), 2 * 177147 - 1);
            EXPECT_EQ(trace[1], QStringLiteral("fin"));
        } else {
            // Nothing is traced once a line is refused, not even the end line.
            EXPECT_TRUE(trace.isEmpty()) << trace.size();
        }
    }
    // The CREATE whose continuation line was refused never reaches the server.
    EXPECT_FALSE(Exists(QStringLiteral("T_BOMBE")));
}

// ---------------------------------------------------------------------------------------------
// Named upgrade treatments

class SpecialTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        if (HasFatalFailure())
            return;
        // A long text column: BLOB SUB_TYPE TEXT on Firebird, TEXT on MySQL.
        const QString text = IsFirebird() ? QStringLiteral("BLOB SUB_TYPE TEXT") : QStringLiteral("TEXT");
        // These are the tables the named treatments read and alter; each test starts with them
        // empty.
        for (const QString& sql : {
                 QStringLiteral("CREATE TABLE GLB_PATIENT (code_patient INTEGER NOT NULL PRIMARY KEY, nom VARCHAR(50))"),
                 QStringLiteral("CREATE TABLE FTD_FORMULAIRE (code_formulaire INTEGER NOT NULL PRIMARY KEY, "
                                "type_page INTEGER, macro_date_debut %1)").arg(text),
                 QStringLiteral("CREATE TABLE FTD_ELEMENT (code_element INTEGER NOT NULL PRIMARY KEY, "
                                "code_formulaire INTEGER, type_element INTEGER, macro_date_debut %1, "
                                "macro_date_fin %1, macro_comp1 %1, macro_comp2 %1)").arg(text),
                 QStringLiteral("CREATE TABLE RCT_TYPE_RECETTE (code_type_recette INTEGER NOT NULL PRIMARY KEY, "
                                "libelle VARCHAR(50), inactif INTEGER, ordre INTEGER, solde_recette INTEGER)"),
                 QStringLiteral("CREATE TABLE RCT_CLE_ACTE (code_cle_acte INTEGER NOT NULL PRIMARY KEY, "
                                "libelle VARCHAR(20))"),
                 QStringLiteral("CREATE TABLE RCT_LIGNE_RECETTE (code_ligne INTEGER NOT NULL PRIMARY KEY, "
                                "code_cle_acte INTEGER, cle_acte VARCHAR(20))"),
                 QStringLiteral("CREATE TABLE RCT_LIGNE_TYPE (code_ligne INTEGER NOT NULL PRIMARY KEY, "
                                "code_cle_acte INTEGER, cle_acte VARCHAR(20))"),
             })
            ASSERT_TRUE(Db().Exec(sql));
        Db().CloseRaw();
    }
    void Level(const QString& tableOrColumn)
    {
        // Each call adds one marker of the database level. macro_representation is a column, so it
        // comes with a table that holds it. An empty name adds nothing.
        if (tableOrColumn == QLatin1String("macro_representation")) {
            ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE FTD_SOUS_EVENEMENT (code_sous INTEGER, "
                                                 "macro_representation VARCHAR(10))")));
        } else if (!tableOrColumn.isEmpty()) {
            ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE %1 (code_x INTEGER)").arg(tableOrColumn)));
        }
        Db().CloseRaw();
    }
    QStringList Special(const QString& name) { return Run(QStringLiteral("SPECIAL ") + name); }
    // The trace of a treatment judged not needed: the analysis line, the "not needed" line, then
    // the end.
    QStringList NotNeeded(const QString& name)
    {
        return {QStringLiteral("Analyse en vue de la procédure %1 ...").arg(name),
                QStringLiteral("La procédure %1 n'est pas nécessaire").arg(name), kDone};
    }
};

TEST_P(SpecialTest, ElMcompNeededOnlyAtLevel56)
{
    struct Case {
        const char* level;   // what makes the level
        bool needed;
    };
    // The markers accumulate over the loop. The treatment is needed only after PAR_INCIDENCE and
    // before the macro_representation column; the later level reads as not needed again.
    const Case cases[] = {{"", false}, {"OPT_PARAM_CDOS", false}, {"REF_ALLERGIE", false},
                          {"PAR_INCIDENCE", true}, {"macro_representation", false}};
    ASSERT_TRUE(Db().Exec(QStringLiteral("INSERT INTO FTD_FORMULAIRE VALUES (1, 1, 'f')")));
    ASSERT_TRUE(Db().Exec(QStringLiteral("INSERT INTO FTD_FORMULAIRE VALUES (2, 0, 'f')")));
    // The rows test each condition of the move: element type 0, form of page type 1, a non-empty
    // start macro and an empty first complement.
    for (const char* row : {"10, 1, 0, 'debut', 'fin', NULL, NULL",  // moved
                            "11, 1, 0, '', 'fin', NULL, NULL",       // no start macro
                            "12, 1, 1, 'debut', 'fin', NULL, NULL",  // not of type 0
                            "13, 2, 0, 'debut', 'fin', NULL, NULL",  // form of another page type
                            "14, 1, 0, 'debut', 'fin', 'c1', NULL",  // a complement already there
                            "15, 1, 0, 'd2', NULL, NULL, NULL"})     // moved, its Null end too
        ASSERT_TRUE(Db().Exec(QStringLiteral("INSERT INTO FTD_ELEMENT VALUES (%1)").arg(QLatin1String(row))));
    Db().CloseRaw();
    // The levels accumulate: each test that holds overrides the ones before it.
    for (const Case& c : cases) {
        Level(QString::fromLatin1(c.level));
        // Kept so that a "not needed" run can be shown to leave the rows untouched.
        const QStringList before = Db().Rows(QStringLiteral("SELECT * FROM FTD_ELEMENT ORDER BY code_element"));
        Db().CloseRaw();
        ScriptedPrompts prompts;
        if (!c.needed) {
            // Written in lower case: the name is upper-cased before it is traced.
            EXPECT_EQ(Run(QStringLiteral("special el_mcomp")), NotNeeded(QStringLiteral("EL_MCOMP"))) << c.level;
            EXPECT_EQ(Db().Rows(QStringLiteral("SELECT * FROM FTD_ELEMENT ORDER BY code_element")), before);
            Db().CloseRaw();
            continue;
        }
        EXPECT_EQ(Special(QStringLiteral("EL_MCOMP")),
                  QStringList({"Analyse en vue de la procédure EL_MCOMP ...",
                               "La procédure EL_MCOMP a été appliqué avec succès.", kDone}));
        // Rows 10 and 15 move their start and end macros into the two complements and keep empty
        // strings, so row 15's Null end becomes empty while its second complement stays Null. Rows
        // 11 to 14 each fail one condition and keep their values.
        EXPECT_EQ(Db().Rows(QStringLiteral("SELECT * FROM FTD_ELEMENT ORDER BY code_element")),
                  QStringList({"10|1|0|||debut|fin", "11|1|0||fin|<null>|<null>", "12|1|1|debut|fin|<null>|<null>",
                               "13|2|0|debut|fin|<null>|<null>", "14|1|0|debut|fin|c1|<null>",
                               "15|1|0|||d2|<null>"}));
        // The level still marks the treatment as needed, so it runs again; it reports success and
        // has nothing left to move.
        Db().CloseRaw();
        // Done: a second run finds nothing more to move.
        EXPECT_EQ(Special(QStringLiteral("EL_MCOMP")),
                  QStringList({"Analyse en vue de la procédure EL_MCOMP ...",
                               "La procédure EL_MCOMP a été appliqué avec succès.", kDone}));
    }
}

TEST_P(SpecialTest, ElMcompFailureNamesTheStage)
{
    Level(QStringLiteral("PAR_INCIDENCE"));
    // With FTD_ELEMENT gone, the treatment's query fails: the connection box comes first, then the
    // treatment's error window, then the failure box.
    ASSERT_TRUE(Db().Exec(QStringLiteral("DROP TABLE FTD_ELEMENT")));
    Db().CloseRaw();
    ScriptedPrompts prompts;
    prompts.AnyBox(IDOK).AnyError().Box(SpecialFailed(QStringLiteral("EL_MCOMP")));
    EXPECT_EQ(Special(QStringLiteral("EL_MCOMP")), QStringList({"Analyse en vue de la procédure EL_MCOMP ...",
                                                               "La procédure EL_MCOMP a échouée."}));
    EXPECT_FALSE(Succeeded());
    // Only the prefix is compared, since the server's text follows "message : ".
    EXPECT_TRUE(prompts.Seen()[1].text.startsWith(BuildErrorWindowText(
        nullptr, QStringLiteral("Erreur lors du traitement spécial EL_COMP.\r\nmessage : "),
        QStringLiteral("TCScriptSQX.TraitementEL_COMP"))));
}

TEST_P(SpecialTest, GlbPat61AddsItsColumnsOnce)
{
    ScriptedPrompts prompts;
    EXPECT_EQ(Special(QStringLiteral("GLBPAT_61")),
              QStringList({"Analyse en vue de la procédure GLBPAT_61 ...",
                           "Lancement de procédure GLBPAT_61 (peut durer plusieurs minutes).",
                           "La procédure GLBPAT_61 a été appliqué avec succès.", kDone}));
    // Each of the nine columns exists after the run.
    for (const char* column : {"adresse_conjoint", "cp_conjoint", "ville_conjoint", "sv_tp", "sv_empreinte",
                               "sv_noamc", "sv_adherent", "sv_amc_dtdebut", "sv_amc_dtfin"})
        EXPECT_TRUE(gConnexion->ColumnExist(QStringLiteral("GLB_PATIENT"), QString::fromLatin1(column))) << column;
    // A long text and a date-time value are accepted in the new columns. Now that the columns
    // exist, the next run judges the treatment not needed.
    ASSERT_TRUE(Db().Exec(QStringLiteral("INSERT INTO GLB_PATIENT (code_patient, sv_empreinte, sv_amc_dtfin) "
                                         "VALUES (1, 'une longue empreinte', '2024-03-09 10:11:12')")));
    Db().CloseRaw();
    EXPECT_EQ(Special(QStringLiteral("GLBPAT_61")), NotNeeded(QStringLiteral("GLBPAT_61")));
}

TEST_P(SpecialTest, GlbPat61FailureEndsTheScript)
{
    // One of its columns already exists, so its ALTER fails. The error window and the failure box
    // follow, and the run stops before MESSAGE.
    ASSERT_TRUE(Db().Exec(QStringLiteral("ALTER TABLE GLB_PATIENT ADD sv_tp INTEGER")));
    Db().CloseRaw();
    ScriptedPrompts prompts;
    prompts.AnyError().Box(SpecialFailed(QStringLiteral("GLBPAT_61")));
    EXPECT_EQ(Run(QStringLiteral("SPECIAL GLBPAT_61\nMESSAGE jamais")),
              QStringList({"Analyse en vue de la procédure GLBPAT_61 ...",
                           "Lancement de procédure GLBPAT_61 (peut durer plusieurs minutes).",
                           "La procédure GLBPAT_61 a échouée."}));
    EXPECT_FALSE(Succeeded());
    EXPECT_TRUE(prompts.Seen()[0].text.startsWith(BuildErrorWindowText(
        nullptr, QStringLiteral("Erreur lors du traitement spécial GLBPAT_61.\r\nmessage : "),
        QStringLiteral("TCScriptSQX.TraitementGLBPAT_61"))));
}

TEST_P(SpecialTest, MajDb70AddsColumnsTheFseTypeAndCopiesMatchingLabels)
{
    for (const QString& sql : {QStringLiteral("INSERT INTO RCT_CLE_ACTE VALUES (1, 'C')"),
                               QStringLiteral("INSERT INTO RCT_CLE_ACTE VALUES (2, 'V')"),
                               QStringLiteral("INSERT INTO RCT_LIGNE_RECETTE VALUES (1, 1, NULL)"),
                               QStringLiteral("INSERT INTO RCT_LIGNE_RECETTE VALUES (2, 9, 'garde')"),
                               QStringLiteral("INSERT INTO RCT_LIGNE_TYPE VALUES (1, 2, 'ancien')"),
                               QStringLiteral("INSERT INTO RCT_LIGNE_TYPE VALUES (2, NULL, 'garde')")})
        ASSERT_TRUE(Db().Exec(sql));
    Db().CloseRaw();
    ScriptedPrompts prompts;
    // The treatment adds the patient columns, inserts the FSE receipt type, and copies labels from
    // RCT_CLE_ACTE into the lines whose key code matches.
    EXPECT_EQ(Special(QStringLiteral("MAJDB_70")),
              QStringList({"Analyse en vue de la procédure MAJDB_70 ...",
                           "Lancement de procédure MAJDB_70 (peut durer plusieurs minutes).",
                           "La procédure MAJDB_70 a été appliqué avec succès.", kDone}));
    for (const char* column : {"date_naissance_lunaire", "sv_rang", "dernier_medecin", "sv_nom", "sv_prenom",
                               "sv_qualite"})
        EXPECT_TRUE(gConnexion->ColumnExist(QStringLiteral("GLB_PATIENT"), QString::fromLatin1(column))) << column;
    // The inserted type row, with its code, label, inactive flag, order and balance.
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT * FROM RCT_TYPE_RECETTE")), QStringList({"999999|FSE|0|999999|0"}));
    // Rows without a matching key keep their label on both servers.
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT code_ligne, cle_acte FROM RCT_LIGNE_RECETTE ORDER BY code_ligne")),
              QStringList({"1|C", "2|garde"}));
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT code_ligne, cle_acte FROM RCT_LIGNE_TYPE ORDER BY code_ligne")),
              QStringList({"1|V", "2|garde"}));
    Db().CloseRaw();
    // Once done, the treatment is judged not needed.
    EXPECT_EQ(Special(QStringLiteral("MAJDB_70")), NotNeeded(QStringLiteral("MAJDB_70")));
}

TEST_P(SpecialTest, MajDb70FailingInsertKeepsTheColumnsAndIsNotRetried)
{
    // An existing type 999999 makes the treatment's insert fail.
    ASSERT_TRUE(Db().Exec(QStringLiteral("INSERT INTO RCT_TYPE_RECETTE VALUES (999999, 'AUTRE', 0, 1, 0)")));
    ASSERT_TRUE(Db().Exec(QStringLiteral("INSERT INTO RCT_CLE_ACTE VALUES (1, 'C')")));
    ASSERT_TRUE(Db().Exec(QStringLiteral("INSERT INTO RCT_LIGNE_RECETTE VALUES (1, 1, NULL)")));
    Db().CloseRaw();
    ScriptedPrompts prompts;
    prompts.AnyError().Box(SpecialFailed(QStringLiteral("MAJDB_70")));
    EXPECT_EQ(Special(QStringLiteral("MAJDB_70")),
              QStringList({"Analyse en vue de la procédure MAJDB_70 ...",
                           "Lancement de procédure MAJDB_70 (peut durer plusieurs minutes).",
                           "La procédure MAJDB_70 a échouée."}));
    EXPECT_TRUE(prompts.Seen()[0].text.startsWith(BuildErrorWindowText(
        nullptr, QStringLiteral("Erreur lors du traitement spécial GLBPAT_70.\r\nmessage : "),
        QStringLiteral("TCScriptSQX.TraitementGLBPAT_70"))));
    // Columns added before the failed insert stay, and the labels are not copied: the line's label
    // is still Null.
    EXPECT_TRUE(gConnexion->ColumnExist(QStringLiteral("GLB_PATIENT"), QStringLiteral("sv_qualite")));
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT cle_acte FROM RCT_LIGNE_RECETTE")), QStringList({"<null>"}));
    Db().CloseRaw();
    // The treatment now reads as not needed, so a failed run is never retried.
    EXPECT_EQ(Special(QStringLiteral("MAJDB_70")), NotNeeded(QStringLiteral("MAJDB_70")));
}

TEST_P(SpecialTest, UnknownNameAndProbeError)
{
    ScriptedPrompts prompts;
    prompts
        .Box(QStringLiteral("Le traitement spécial INCONNU\r\nn'est pas reconnu par cette version de VodOrezave."),
             QStringLiteral("ZuvoEchange"), IDOK)
        .Box(SpecialFailed(QStringLiteral("INCONNU")));
    // An unknown name is upper-cased, reported by its own box, then by the failure box; the trace
    // holds only the analysis line.
    EXPECT_EQ(Run(QStringLiteral("SPECIAL inconnu\nMESSAGE jamais")),
              QStringList({"Analyse en vue de la procédure INCONNU ..."}));
    EXPECT_FALSE(Succeeded());

    // An error while probing: the stage reached so far is named.
    Level(QStringLiteral("REF_ALLERGIE"));
    TCScriptSQX sqx(gConnexion);
    // With the connection closed, the first probe (TableExist) fails before any stage is named,
    // hence the empty "etape".
    gConnexion->Disconnect();
    prompts.Error(BuildErrorWindowText(
        nullptr,
        QStringLiteral("Erreur lors de l'application d'un traitement spécial\r\ntraitement : EL_MCOMP\r\netape : "
                       "\r\nerr : Pas de connexion en cours\r\nFunc: TCConnexion.TableExist\r\n"),
        QStringLiteral("TCScriptSQX.TraitementSpecial")));
    // Called directly with a null trace: it returns false after its error window.
    EXPECT_FALSE(sqx.TraitementSpecial(QStringLiteral("EL_MCOMP"), nullptr));
}

ZUVO_INSTANTIATE_DB_TEST(SpecialTest);
