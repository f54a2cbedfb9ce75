// A termination signal from the system ends the program through its own end: the open dialog is
// cancelled as by Escape, and the end is requested for the main loop to act on.
#include "AppControl.h"
#include "EndSignals.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

class EndSignals : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ResetEndRequest(); }
    void TearDown() override { ResetEndRequest(); }
};

TEST_P(EndSignals, CancelTheOpenDialogAndRequestTheEnd)
{
    TEndSignals watcher;
    QDialog dialog;
    bool shownWhenSignalled = false;
    QTimer::singleShot(50, [&] {
        shownWhenSignalled = dialog.isVisible();
        ::raise(GetParam());
    });
    // Never reached when the signal does its work: a dialog left open would fail the test.
    QTimer::singleShot(5000, &dialog, &QDialog::accept);
    const int result = dialog.exec();
    EXPECT_TRUE(shownWhenSignalled);
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(EndRequested());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST(EndSignalsIdle, RequestTheEndWithNothingOpen)
{
    ResetEndRequest();
    TEndSignals watcher;
    ::raise(SIGTERM);
    QApplication::processEvents();
    EXPECT_TRUE(EndRequested());
    ResetEndRequest();
}
