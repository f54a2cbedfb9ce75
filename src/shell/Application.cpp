#include "Application.h"

#include "AppControl.h"
#include "CommandLine.h"
#include "Main.h"
#include "Prompt.h"
#include "QtPrompts.h"

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <memory>

namespace {

void CheckEnd()
{
    if (!EndRequested())
        return;
    const int level = QThread::currentThread()->loopLevel();
    if (level == 1) {
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    } else if (level > 1) {
        // A modal box is still open: the routine that asked goes on to its end first.
        QTimer::singleShot(20, qApp, &CheckEnd);
    }
}

} // namespace

void ScheduleEndCheck()
{
    if (QCoreApplication::instance())
        QTimer::singleShot(0, qApp, &CheckEnd);
}

int RunZuvoEchange(int argc, char** argv)
{
    SetCommandLine(argc, argv);
    std::unique_ptr<QApplication> ownApp;
    if (!QCoreApplication::instance())
        ownApp = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZuvoEchange"));
    SetApplicationTitle(QStringLiteral("ZuvoEchange"));

    QtPromptHandler realDialogs;
    PromptHandler* previous = CurrentPromptHandler();
    if (!previous) // tests install their own scripted handler first
        SetPromptHandler(&realDialogs);
    ResetEndRequest();
    SetEndRequestHook(&ScheduleEndCheck);

    TfMain window;
    window.show();

    const int rc = QCoreApplication::exec();
    SetEndRequestHook({});
    if (!previous)
        SetPromptHandler(nullptr);
    return rc;
}
