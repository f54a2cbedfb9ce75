#include "Application.h"

#include "AppControl.h"
#include "AppNames.h"
#include "CConnexion.h"
#include "CMedecins.h"
#include "COptions.h"
#include "CommandLine.h"
#include "EndSignals.h"
#include "Errors.h"
#include "Main.h"
#include "Prompt.h"
#include "QtPrompts.h"
#include "SuperPass.h"
#include "ZuvoApplication.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <memory>

namespace {

void CheckEnd()
{
    if (!EndRequested())
        return;
    if (DesktopEndRequested()) {
        // Every loop ends now, the modal ones included: each box or dialog returns as cancelled,
        // the routine that opened it meets the end at its next statement, and control goes back
        // to the main loop, which returns. Nothing waits for a user who is gone.
        QCoreApplication::exit(ExitStatus());
        return;
    }
    const int level = QThread::currentThread()->loopLevel();
    if (level == 1) {
        QApplication::closeAllWindows();
        QCoreApplication::exit(ExitStatus());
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

// The singletons that the program's start creates. A new run in the same process (the tests')
// starts from fresh ones: the users list goes with the connection it reads through.
void CreateSingletons()
{
    delete gMedecins;
    gMedecins = nullptr;
    RecreateGlobaleOption();
    CreateGlobalConnexion(); // its parameters read cnxregmode (may show "Mode registre : ...")
}

void DestroySingletons()
{
    delete gMedecins;
    gMedecins = nullptr;
    DestroyGlobalConnexion();
}

// Qt's own windows (the file dialog, the edit fields' context menus) speak French whatever the
// machine's locale, like the rest of the program. Our texts and conversions do not depend on it.
void UseFrenchForQtDialogs(QTranslator& translator)
{
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    if (translator.load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&translator);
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
    QTranslator qtFrench;
    std::unique_ptr<TEndSignals> endSignals;
    if (ownApp) {
        UseFrenchForQtDialogs(qtFrench);
        endSignals = std::make_unique<TEndSignals>();
    }
    QApplication::setApplicationName(QStringLiteral("ZuvoEchange"));
    SetApplicationTitle(QStringLiteral("ZuvoEchange"));

    QtPromptHandler realDialogs;
    PromptHandler* previous = CurrentPromptHandler();
    if (!previous) // tests install their own scripted handler first
        SetPromptHandler(&realDialogs);
    ResetEndRequest();
    SetExitStatus(0);
    SetEndRequestHook(&ScheduleEndCheck);
    SetWorkPumpHook(&DeliverCloseRequests);

    int rc = 0;
    try {
        CreateSingletons();
    } catch (...) {
        ReportStartError();
    }

    {
        TfMain window;
        // Created once and never shown: its creation creates the users list.
        TfSuperPass superPass;
        // The start-up sequence runs once the window has been shown and activated.
        if (gConnexion && !EndRequested()) {
            window.show();
            window.activateWindow();
        }
        QCoreApplication::exec();
        // The status is the one set last: closing the last window ends the loop with 0 whatever
        // was set, and the routine under way at the desktop's end sets it after the loop was told
        // to end.
        rc = ExitStatus();
    }
    DestroySingletons();
    // The connection is closed; the embedded engine goes in order.
    if (endSignals)
        ShutDownDatabaseClients();
    SetEndRequestHook({});
    SetWorkPumpHook(nullptr);
    if (!previous)
        SetPromptHandler(nullptr);
    return rc;
}
