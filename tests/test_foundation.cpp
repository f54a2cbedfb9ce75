// The ground every later test stands on: the prompt seam, the end request, the trace, and fresh
// databases on both server kinds.
#include "AppControl.h"
#include "Prompt.h"
#include "ScriptedPrompts.h"
#include "TestDatabase.h"
#include "Trace.h"

#include "Errors.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

TEST(PromptSeam, AppMessageBoxCaptionAndAnswer)
{
    // The scripted boxes below expect this title as the caption wherever "*APP*" is passed.
    SetApplicationTitle(QStringLiteral("ZuvoEchange"));
    ScriptedPrompts prompts;
    prompts.Box(QStringLiteral("Question ?"), QStringLiteral("ZuvoEchange"), IDYES)
        .Box(QStringLiteral("Autre"), QStringLiteral("*app*"), IDOK);
    EXPECT_EQ(AppMessageBox(nullptr, QStringLiteral("Question ?"), QStringLiteral("*APP*"), 148), IDYES);
    // Only "*APP*" exactly stands for the title.
    EXPECT_EQ(AppMessageBox(nullptr, QStringLiteral("Autre"), QStringLiteral("*app*"), 1), IDOK);
    ASSERT_EQ(prompts.Seen().size(), 2u);
    // The options given to AppMessageBox reach the prompt as they are: 148 in, 148 seen.
    EXPECT_EQ(prompts.Seen()[0].options, 148);
}

TEST(PromptSeam, ErrorWindowTextWithAndWithoutOwner)
{
    QObject owner;
    owner.setObjectName(QStringLiteral("fMain"));
    // With no owner the module part is left out, which leaves "dans à l'emplacement" in the text.
    EXPECT_EQ(BuildErrorWindowText(nullptr, QStringLiteral("M"), QStringLiteral("TCConnexion.Execute")),
              QStringLiteral("Une erreur est survenue dans à l'emplacement <TCConnexion.Execute>\r\nM"));
    EXPECT_EQ(BuildErrorWindowText(&owner, QStringLiteral("M"), QStringLiteral("P")),
              QStringLiteral("Une erreur est survenue dans le module <fMain> à l'emplacement <P>\r\nM"));
}

TEST(PromptSeam, CriticalErrorRequestsEndAfterTheWindowCloses)
{
    ResetEndRequest();
    ScriptedPrompts prompts;
    // Starts true, so the test also fails if the error window's callback never runs.
    bool endedWhileShown = true;
    prompts.Expect({PromptKind::ErrorWindow, std::nullopt, std::nullopt, PromptAnswer{},
                    [&](const PromptRequest& r) {
                        // Read while the window is still shown: a critical error must not request
                        // the end before the window closes.
                        endedWhileShown = EndRequested();
                        EXPECT_TRUE(r.critical);
                    }});
    ShowError(nullptr, QStringLiteral("x"), QStringLiteral("p"), true);
    EXPECT_FALSE(endedWhileShown);
    EXPECT_TRUE(EndRequested());
    ResetEndRequest();
    // The non-critical call only needs some error window to be accepted; it must leave no end
    // request.
    prompts.AnyError();
    ShowError(nullptr, QStringLiteral("x"), QStringLiteral("p"), false);
    EXPECT_FALSE(EndRequested());
}

TEST(Trace, ReplaceAndRemoveLast)
{
    TListTrace t;
    // On an empty trace ReplaceLast adds the line, so the list holds "a" alone here.
    t.ReplaceLast(QStringLiteral("a"));
    t.Append(QStringLiteral("b"));
    t.ReplaceLast(QStringLiteral("c"));
    EXPECT_EQ(t.Lines(), QStringList({QStringLiteral("a"), QStringLiteral("c")}));
    t.RemoveLast();
    t.RemoveLast();
    // A third RemoveLast on an already empty trace must do nothing.
    t.RemoveLast();
    EXPECT_TRUE(t.Lines().isEmpty());
}

class FreshDatabase : public DbTest {};

TEST_P(FreshDatabase, IsEmptyWritableAndKeepsAccents)
{
    // ASSERT so that a failed CREATE stops the test before the INSERT runs against a missing
    // table.
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE T_SMOKE (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(20))")));
    ASSERT_TRUE(Db().Exec(QStringLiteral("INSERT INTO T_SMOKE (ID, S) VALUES (1, 'éœ€')")));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT S FROM T_SMOKE WHERE ID = 1")).toString(),
              QStringLiteral("éœ€"));
}

ZUVO_INSTANTIATE_DB_TEST(FreshDatabase);

// An error raised in a timer or slot is shown under the application title and the program goes
// on handling events.
TEST(EventBoundary, ErrorInATimerIsShownAndTheLoopGoesOn)
{
    SetApplicationTitle(QStringLiteral("ZuvoEchange"));
    ScriptedPrompts prompts;
    prompts.Box(QStringLiteral("panne"), QStringLiteral("ZuvoEchange"), IDOK);
    bool after = false;
    // Both timers are due at once; the first throws, and the second shows whether events are still
    // handled after it.
    QTimer::singleShot(0, [] { throw Exception(QStringLiteral("panne")); });
    QTimer::singleShot(0, [&] { after = true; });
    // Two passes of the event loop let the second timer run after the first one's exception has
    // been shown.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(after);
    ASSERT_EQ(prompts.Seen().size(), 1u);
    // The error box has only an OK button and the hand icon.
    EXPECT_EQ(prompts.Seen()[0].options, MB_APP_OK | MB_APP_ICONHAND);
}
