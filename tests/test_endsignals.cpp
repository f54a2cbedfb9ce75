// A termination signal from the system is the desktop's end: noted at once, whatever the main
// thread is doing (so that the next statement of a work is refused), then acted on by the main
// loop, which ends every loop under way, an open dialog's included. (The program's whole end on
// a signal, at every point, is tested from outside in test_desktopend.) A real message box open at
// the signal answers as its Escape key would.
#include "AppControl.h"
#include "Application.h"
#include "EndSignals.h"
#include "Prompt.h"
#include "QtPrompts.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class EndSignals : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ResetEndRequest(); }
    void TearDown() override
    {
        SetEndRequestHook({});
        ResetEndRequest();
    }
};

// Lets the main loop run until `done` holds, for at most five seconds.
template <class F>
bool RunUntil(F done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace

TEST_P(EndSignals, NotedAtOnceThenTheEndIsRequestedByTheLoop)
{
    TEndSignals watcher;
    ::raise(GetParam());
    // Before the loop has run: a work's next statement would already be refused.
    EXPECT_TRUE(DesktopEndRequested());
    EXPECT_TRUE(RunUntil([] { return EndRequested(); }));
    // Nothing is shown any more: a box gets the answer of its Escape key.
    EXPECT_EQ(AppMessageBox(nullptr, QStringLiteral("Continuer ?"), QStringLiteral("*APP*"), MB_APP_YESNO), IDNO);
    EXPECT_EQ(AppMessageBox(nullptr, QStringLiteral("Continuer ?"), QStringLiteral("*APP*"), MB_APP_YESNOCANCEL),
              IDCANCEL);
    EXPECT_THROW(CheckDesktopEnd(), EProgramEnding);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST_F(EndSignals, TheOpenDialogEndsAsCancelledAndTheRoutineUnderItGoesOn)
{
    SetEndRequestHook(&ScheduleEndCheck);
    TEndSignals watcher;
    QDialog dialog;
    bool shownWhenSignalled = false;
    QTimer::singleShot(50, [&] {
        shownWhenSignalled = dialog.isVisible();
        ::raise(SIGTERM);
    });
    // Never reached when the signal does its work: a dialog left open would fail the test.
    QTimer::singleShot(5000, &dialog, &QDialog::accept);
    const int result = dialog.exec();
    EXPECT_TRUE(shownWhenSignalled);
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(EndRequested());
    // The loops were told to end; a main loop run now ends at once and makes the next ones wait
    // again, as a new run of the program would.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// A real box open at the signal ends without a click, and the routine that asked gets what the
// box's Escape key answers, not its default button: "Oui" would say yes for a user who is gone.
TEST_F(EndSignals, TheOpenMessageBoxAnswersAsItsEscapeKey)
{
    const struct {
        int options;
        const char* defaultButton; // shown on the box, never the answer
        int answer;
    } cases[] = {
        {MB_APP_YESNO, "&Oui", IDNO},
        {MB_APP_YESNOCANCEL, "&Oui", IDCANCEL},
        {MB_APP_OKCANCEL, "OK", IDCANCEL},
    };
    QtPromptHandler realDialogs;
    PromptHandler* previous = SetPromptHandler(&realDialogs);
    SetEndRequestHook(&ScheduleEndCheck);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        ResetEndRequest();
        TEndSignals watcher;
        QString shownDefault;
        bool closedByTheTest = false;
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            shownDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
            // Never reached when the signal does its work: a box left open would fail the test.
            QTimer::singleShot(5000, box, [&closedByTheTest, b = QPointer<QMessageBox>(box)] {
                closedByTheTest = true;
                b->done(0);
            });
            ::raise(SIGTERM);
        });
        const int answer = AppMessageBox(nullptr, QStringLiteral("Continuer ?"), QStringLiteral("*APP*"), c.options);
        EXPECT_EQ(shownDefault, QString::fromLatin1(c.defaultButton));
        EXPECT_FALSE(closedByTheTest);
        EXPECT_TRUE(DesktopEndRequested());
        EXPECT_EQ(answer, c.answer);
        // The loops were told to end: a main loop run now makes the next box wait again.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    SetPromptHandler(previous);
}

TEST_F(EndSignals, TheProgramsOwnEndLetsTheWorkGoOn)
{
    // Asked by the program (a critical error closed, "&Quitter"): the routine goes on to its end.
    RequestEnd();
    EXPECT_FALSE(DesktopEndRequested());
    EXPECT_NO_THROW(CheckDesktopEnd());
}
