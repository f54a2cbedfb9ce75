// The demonstration database: its schema and content hold together, and the program starts on it
// as the README says (supervisor password, then the database identifier at the first start).
#include "AppControl.h"
#include "CConnexion.h"
#include "CScriptSQX.h"
#include "CTablesDef.h"
#include "CTablesGlobale.h"
#include "DemoDatabase.h"
#include "Main.h"
#include "ProgramRun.h"
#include "QtPrint.h"
#include "ScriptedPrompts.h"
#include "TestConnexion.h"
#include "Trace.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolBox>
#include <gtest/gtest.h>

namespace {

class Demo : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(ConnectGlobalConnexion(Db()));
        ASSERT_FALSE(demo::HasSchema());
        demo::CreateSchema();
        demo::FillContent();
        ASSERT_TRUE(demo::HasSchema());
        DestroyGlobalConnexion();
    }
    void TearDown() override
    {
        DestroyGlobalConnexion();
        ResetEndRequest();
        DbTest::TearDown();
    }
    int Count(const QString& sql) { return Db().Scalar(sql).toInt(); }
};

} // namespace

TEST_P(Demo, SchemaAndContentHoldTogether)
{
    for (const TTableDef* table : AllTableDefinitions())
        EXPECT_TRUE(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table->Name()).isValid())
            << table->NomTable;

    // A supervisor, a physicians' group that is the default group.
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT mot_passe_medecin FROM GLB_MEDECIN WHERE nom = 'SUPERVISEUR'")),
              QStringList{demo::kSupervisorPassword});
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM OPT_PARAM_MEDECIN o JOIN GLB_GROUPE g "
                                   "ON g.code_groupe = o.valeur_num WHERE o.mnemonique = 'GroupeReferant' "
                                   "AND o.code_medecin = -1 AND g.est_medecin = -1")),
              1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM OPT_PARAM_MEDECIN WHERE mnemonique = 'SIGNATURE_BASE'")), 0);

    // Questions in existing classes; answer choices only for answer-choice questions.
    EXPECT_GE(Count(QStringLiteral("SELECT COUNT(*) FROM QUE_CLASSE_QUESTION")), 2);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM QUE_QUESTION q WHERE NOT EXISTS (SELECT 1 FROM "
                                   "QUE_CLASSE_QUESTION c WHERE c.code_classe_question = q.code_classe_question)")),
              0);
    EXPECT_GE(Count(QStringLiteral("SELECT COUNT(*) FROM QUE_MODALITE")), 3);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM QUE_MODALITE m JOIN QUE_QUESTION q ON "
                                   "q.code_question = m.code_question WHERE q.type_question <> 2")),
              0);
    // Links and summary rules of existing questionnaires and questions.
    EXPECT_GE(Count(QStringLiteral("SELECT COUNT(*) FROM QUE_QUESTIONNAIRE")), 2);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM QUE_TC_QUESTIONNAIRE_QUESTION l WHERE NOT EXISTS "
                                   "(SELECT 1 FROM QUE_QUESTION q WHERE q.code_question = l.code_question) "
                                   "OR NOT EXISTS (SELECT 1 FROM QUE_QUESTIONNAIRE n WHERE "
                                   "n.code_questionnaire = l.code_questionnaire)")),
              0);
    EXPECT_GE(Count(QStringLiteral("SELECT COUNT(*) FROM QUE_RESUME")), 2);

    // Every code the incidences hold names a question linked to the questionnaire it names, and
    // every answer-choice reference an answer choice of that question's kind.
    QStringList incidences = Db().Rows(QStringLiteral(
        "SELECT incidence_active FROM QUE_TC_QUESTIONNAIRE_QUESTION WHERE incidence_active IS NOT NULL"));
    incidences += Db().Rows(QStringLiteral("SELECT incidence FROM QUE_RESUME"));
    incidences += Db().Rows(QStringLiteral("SELECT incidence_comp FROM QUE_RESUME WHERE incidence_comp IS NOT NULL"));
    ASSERT_GE(incidences.size(), 4);
    const QRegularExpression question(QStringLiteral("\\{Q(\\d+)\\.(\\d+):[^}]*\\}"));
    const QRegularExpression choice(QStringLiteral("`(\\d+)"));
    int codes = 0;
    for (const QString& text : incidences) {
        for (auto m = question.globalMatch(text); m.hasNext();) {
            const auto match = m.next();
            ++codes;
            EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM QUE_TC_QUESTIONNAIRE_QUESTION WHERE "
                                           "code_question = %1 AND code_questionnaire = %2")
                                .arg(match.captured(1), match.captured(2))),
                      1)
                << text.toStdString();
        }
        for (auto m = choice.globalMatch(text); m.hasNext();)
            EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM QUE_MODALITE WHERE code_modalite = ")
                            + m.next().captured(1)),
                      1)
                << text.toStdString();
    }
    EXPECT_GE(codes, 4);
}

TEST_P(Demo, ProgramStartsOnIt)
{
    TestConfiguration config;
    config.ForDatabase(Db().Info());
    ScriptedPrompts prompts;
    ModalScript windows;
    windows.On(QStringLiteral("fSuperPass"), dialogs::Password(demo::kSupervisorPassword))
        .On(QStringLiteral("fSignatureBase"), dialogs::Identify(QStringLiteral("CABINET_DEMO_ANGERS")));
    QString signature;
    bool sideBar = false;
    windows.AtEnd([&](TfMain& main) {
        signature = main.SignatureBase;
        sideBar = main.findChild<QToolBox*>(QStringLiteral("outBar"))->isEnabled();
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(windows.StillRunning());
    EXPECT_EQ(signature, QStringLiteral("CABINET_DEMO_ANGERS"));
    EXPECT_TRUE(sideBar);
}

// The named treatments of the patches apply to the demo, as to a records database from before
// the upgrades they make: GLB_PATIENT without the columns they add, the receipt tables that the
// program does not know, and the table that places the database at the level that needs EL_MCOMP.
TEST_P(Demo, EveryNamedTreatmentAppliesToIt)
{
    const QStringList added{"adresse_conjoint", "cp_conjoint", "ville_conjoint", "sv_tp", "sv_empreinte",
                            "sv_noamc", "sv_adherent", "sv_amc_dtdebut", "sv_amc_dtfin",
                            "date_naissance_lunaire", "sv_rang", "dernier_medecin", "sv_nom", "sv_prenom",
                            "sv_qualite"};
    for (const QString& column : added)
        ASSERT_TRUE(Db().Exec(QStringLiteral("ALTER TABLE GLB_PATIENT DROP ") + column));
    const QString text = QStringLiteral("VARCHAR(50)");
    for (const QString& sql :
         {QStringLiteral("CREATE TABLE PAR_INCIDENCE (code_incidence INTEGER)"),
          QStringLiteral("CREATE TABLE RCT_CLE_ACTE (CODE_CLE_ACTE INTEGER, LIBELLE %1)").arg(text),
          QStringLiteral("CREATE TABLE RCT_LIGNE_RECETTE (CODE_LIGNE INTEGER, CODE_CLE_ACTE INTEGER, CLE_ACTE %1)")
              .arg(text),
          QStringLiteral("CREATE TABLE RCT_LIGNE_TYPE (CODE_LIGNE INTEGER, CODE_CLE_ACTE INTEGER, CLE_ACTE %1)")
              .arg(text)})
        ASSERT_TRUE(Db().Exec(sql));
    Db().CloseRaw();
    ASSERT_TRUE(ConnectGlobalConnexion(Db()));
    ScriptedPrompts prompts; // none: every treatment goes through
    TCScriptSQX sqx(gConnexion);
    sqx.SetScript(QStringLiteral("SPECIAL GLBPAT_61\nSPECIAL MAJDB_70\nSPECIAL EL_MCOMP"));
    TListTrace trace;
    sqx.ExecuteScriptEx(QString(), &trace);
    EXPECT_TRUE(sqx.Succeeded) << trace.Lines().join(QLatin1Char('\n')).toStdString();
    for (const QString& column : added)
        EXPECT_TRUE(gConnexion->ColumnExist(QStringLiteral("GLB_PATIENT"), column)) << column.toStdString();
    // The table's definition writes every one of its columns again.
    TCTGlb_Patient patient;
    patient.New();
    for (int i = 1; i < patient.FieldCount(); ++i) {
        TCChamp& field = patient.FieldByIndex(i);
        if (field.TypeChamp >= tcText50 && field.TypeChamp <= tcLongText8)
            field.SetAsString(QStringLiteral("texte"));
    }
    EXPECT_TRUE(patient.Insert(false));
}

ZUVO_INSTANTIATE_DB_TEST(Demo);

namespace {

// The demo tool as scripts/make-demo.sh runs it, on an empty database.
class DemoTool : public DbTest {
protected:
    struct Run {
        int status = -1;
        QString out;
        QString err;
    };

    // The tool on the test's server with `database` and the extra arguments.
    Run Tool(const QString& database, const QStringList& extra = {})
    {
        const TestDatabaseInfo& info = Db().Info();
        QStringList args{QStringLiteral("--type"), info.DataBaseType(), QStringLiteral("--database"), database,
                         QStringLiteral("--user"), info.user, QStringLiteral("--password"), info.password};
        if (!info.host.isEmpty())
            args << QStringLiteral("--host") << info.host << QStringLiteral("--port") << QString::number(info.port);
        QProcess tool;
        tool.start(QStringLiteral(ZUVO_MAKEDEMO), args + extra);
        Run run;
        if (!tool.waitForFinished(120000)) {
            ADD_FAILURE() << "zuvomakedemo did not finish: " << tool.errorString().toStdString();
            return run;
        }
        run.status = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        run.out = QString::fromLocal8Bit(tool.readAllStandardOutput());
        run.err = QString::fromLocal8Bit(tool.readAllStandardError());
        return run;
    }
};

} // namespace

// The last line names the database that the tool made: on Firebird the final file, which the
// database filled under a temporary name becomes once complete, never the temporary name.
TEST_P(DemoTool, NamesTheDatabaseItMade)
{
    Db().CloseRaw();
    if (IsFirebird()) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString part = dir.filePath(QStringLiteral("demo.fdb.part"));
        const QString made = dir.filePath(QStringLiteral("demo.fdb"));
        ASSERT_TRUE(QFile::copy(Db().Info().name, part));
        Run run = Tool(part, {QStringLiteral("--rename-to"), made});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("zuvomakedemo: ") + made + QStringLiteral(" filled\n"));
        EXPECT_FALSE(QFile::exists(part));
        ASSERT_TRUE(QFile::exists(made));
        // The file under its final name is the filled database.
        run = Tool(made);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("zuvomakedemo: ") + made
                               + QStringLiteral(" already holds the demonstration tables; left alone\n"));

        // A database already under the final name is never replaced: the temporary one stays, for
        // the script to remove, and the tool fails.
        ASSERT_TRUE(QFile::copy(Db().Info().name, part));
        run = Tool(part, {QStringLiteral("--rename-to"), made});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, QString());
        EXPECT_EQ(run.err, QStringLiteral("zuvomakedemo: the database is complete, but ") + part
                               + QStringLiteral(" cannot be renamed to ") + made + QStringLiteral("\n"));
        EXPECT_TRUE(QFile::exists(part));
    } else {
        // A server's database has no file to rename.
        Run run = Tool(Db().Info().name, {QStringLiteral("--rename-to"), QStringLiteral("/tmp/demo.fdb")});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, QStringLiteral("zuvomakedemo: --rename-to names a file: it needs a Firebird database "
                                          "without --host\n"));
        run = Tool(Db().Info().name);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("zuvomakedemo: ") + Db().Info().name + QStringLiteral(" filled\n"));
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM GLB_MEDECIN")).toInt(), 3);
    }
}

ZUVO_INSTANTIATE_DB_TEST(DemoTool);

namespace {
class DemoToolTableCase : public DemoTool {};
} // namespace

// A database holding the users' table in small letters: a server that tells case apart cannot
// serve it to the program, so the tool neither fills it nor takes it for a filled one.
TEST_P(DemoToolTableCase, ADatabaseTheServerHoldsUnderOtherNamesIsRefused)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE glb_medecin (code_medecin INTEGER NOT NULL PRIMARY KEY)")));
    Db().CloseRaw();
    const Run run = Tool(Db().Info().name);
    if (GetParam() == ServerKind::MySQL) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, QString());
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("zuvomakedemo: La base de données ") + Db().Info().name
                                       + QStringLiteral(" ne peut pas être utilisée sur ce serveur MySQL : ses "
                                                        "tables y sont enregistrées en minuscules (glb_medecin)")))
            << run.err.toStdString();
        QStringList tables;
        Db().Raw().GetTableNames(tables);
        EXPECT_EQ(tables, QStringList({QStringLiteral("glb_medecin")}));
    } else {
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("zuvomakedemo: ") + Db().Info().name
                               + QStringLiteral(" already holds the demonstration tables; left alone\n"));
    }
}

ZUVO_INSTANTIATE_DB_TEST_EVERY_CASE(DemoToolTableCase);
