#include "Application.h"

#include "AppControl.h"
#include "AppNames.h"
#include "CConnexion.h"
#include "CMedecins.h"
#include "COptions.h"
#include "CPatch.h"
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
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <utility>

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

// What the platform says while the application object is made is held back: a program that can
// open no display then says one French line and nothing else. Passed on once the object is made.
QList<std::pair<QtMsgType, QString>>* gHeldMessages = nullptr;

void HoldPlatformMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtFatalMsg) {
        // No display, or no platform that can show a window: Qt would abort. Nothing has been
        // opened yet, neither the database nor a file: the program ends as one that never began.
        std::fputs("ZuvoEchange : le programme a besoin de la session graphique du bureau, et aucun "
                   "affichage n'est accessible.\n",
                   stderr);
        std::fflush(stderr);
        ::_exit(updNotDone);
    }
    gHeldMessages->append({type, text});
}

std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv)
{
    QList<std::pair<QtMsgType, QString>> held;
    gHeldMessages = &held;
    const QtMessageHandler previous = qInstallMessageHandler(&HoldPlatformMessage);
    auto app = std::make_unique<TZuvoApplication>(argc, argv);
    qInstallMessageHandler(previous);
    gHeldMessages = nullptr;
    for (const auto& [type, text] : std::as_const(held))
        qt_message_output(type, QMessageLogContext(), text);
    return app;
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
        ownApp = MakeApplication(argc, argv);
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
    // A run with "-upd" has not done its job until its patches have gone through: ended before
    // they begin (even by a forced end), it says so.
    SetExitStatus(UpdOnCommandLine() ? updNotDone : 0);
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
        // An end asked before the loop runs (the desktop's end during a box of the program's
        // start, "Mode registre : ..." with -v) has ended that box's loop only; the main loop
        // would not hear of it.
        if (!EndRequested() && !DesktopEndRequested())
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
