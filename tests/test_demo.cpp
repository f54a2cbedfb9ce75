// The demonstration database: its schema and content hold together, and the program starts on it
// as the README says (supervisor password, then the database identifier at the first start).
#include "AppControl.h"
#include "CConnexion.h"
#include "CTablesDef.h"
#include "DemoDatabase.h"
#include "Main.h"
#include "ProgramRun.h"
#include "QtPrint.h"
#include "ScriptedPrompts.h"
#include "TestConnexion.h"

#include <QRegularExpression>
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

ZUVO_INSTANTIATE_DB_TEST(Demo);
