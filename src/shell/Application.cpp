#include "Application.h"

#include "AppControl.h"
#include "AppNames.h"
#include "CCnxParam.h"
#include "CommandLine.h"
#include "Errors.h"
#include "Main.h"
#include "Prompt.h"
#include "QtPrompts.h"
#include "ZuvoApplication.h"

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

// An error that reaches the program's start is shown as the platform shows an unhandled error,
// and the program ends.
void ReportStartError()
{
    ShowUnhandledError();
    if (!EndRequested())
        RequestEnd();
}

// Temporary start until the start-up sequence loads the parameters itself: loads and checks them
// once the main window exists (its creation sets the title the messages use), and ends the
// program when they are unusable. Nothing connects yet.
void LoadParameters(TCCnxParam& params)
{
    try {
        params.Charger(false);
        if ((!params.IniFileOk() || !params.Verifier()) && !EndRequested())
            RequestEnd();
    } catch (...) {
        ReportStartError();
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
        ownApp = std::make_unique<TZuvoApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZuvoEchange"));
    SetApplicationTitle(QStringLiteral("ZuvoEchange"));

    QtPromptHandler realDialogs;
    PromptHandler* previous = CurrentPromptHandler();
    if (!previous) // tests install their own scripted handler first
        SetPromptHandler(&realDialogs);
    ResetEndRequest();
    SetEndRequestHook(&ScheduleEndCheck);

    // The parameters are created as the program starts (this may show "Mode registre : ...").
    std::unique_ptr<TCCnxParam> params;
    try {
        params = std::make_unique<TCCnxParam>();
    } catch (...) {
        ReportStartError();
    }

    TfMain window;
    if (params)
        LoadParameters(*params);
    if (!EndRequested())
        window.show();

    const int rc = QCoreApplication::exec();
    SetEndRequestHook({});
    if (!previous)
        SetPromptHandler(nullptr);
    return rc;
}
