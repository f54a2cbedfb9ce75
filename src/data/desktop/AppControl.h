#pragma once
// The request to end the program. A routine that "asks the program to end" only sets the request
// and goes on to its end; the request is acted on once control is back in the main event loop
// (quitting at once would make every later modal box return immediately).

#include "Errors.h"

#include <functional>

void RequestEnd();
bool EndRequested();
// For tests and for a new run of the start-up in the same process.
void ResetEndRequest();
// Lets the message loop run during long work, so that windows repaint and timers run. The user's
// clicks and keys wait until the work is over: a click on the side bar would free the window whose
// work is running, and a file button would reload the document being walked. Once the end of the
// program has been asked nothing runs (the loop would act on it in the middle of the work).
void ProcessMessagesDuringWork();
// Drops the clicks and keys that waited during a work, for the end of a work whose window shows
// its result where those clicks would land: a click on a button that the work disabled would act
// on the same button enabled again, before anyone read the result. Input given to a window opened
// meanwhile (a nested message loop) is not touched.
void DiscardInputQueuedDuringWork();

// The status the program exits with (0 until set): a run that did not do its whole job ends
// non-zero, so that a script starting it can tell.
void SetExitStatus(int status);
int ExitStatus();
// The status of a run whose end had to be forced: the desktop's end not acted on within its time
// (see TEndSignals), the work under way cut short where it stood. A negative status (the
// default, and after ResetEndRequest) stands for ExitStatus(). Both may be read from any thread.
void SetForcedEndStatus(int status);
int ForcedEndStatus();
// Called once at each RequestEnd (the program installs one that schedules the quit).
void SetEndRequestHook(std::function<void()> hook);

// The end that the desktop asks: a termination signal (the session's logout sends SIGTERM, a
// closed terminal SIGHUP, Ctrl+C SIGINT), or the main window closed by the window manager while a
// work runs. Unlike the
// program's own end, the routine under way does not go on to its end: the user who asked is gone,
// so nothing more is asked of anyone (every box is answered as its Escape key would answer it,
// without being shown), no statement reaches the database any more (a work still open is rolled
// back) and no file is replaced (the old one stays). The work under way thus stops at its next
// step, undone, and the program ends.
//
// MarkDesktopEnd only notes it, and wakes the main loop through the waker (SetDesktopEndWaker);
// it may be called from a signal handler or from any thread. RequestDesktopEnd, on the main thread,
// also asks the program to end (RequestEnd). ResetEndRequest forgets both.
void MarkDesktopEnd() noexcept;
void RequestDesktopEnd();
bool DesktopEndRequested() noexcept;
// The routine that MarkDesktopEnd calls after noting the end: async-signal-safe (bytes into the
// pipes that the main loop and the end's watcher read). Null: none.
void SetDesktopEndWaker(void (*waker)() noexcept) noexcept;

// What is raised in place of a statement, a file's replacement or a step of a work once the
// desktop has ended the program.
class EProgramEnding : public Exception {
public:
    EProgramEnding();
};
// Raises EProgramEnding once the desktop has ended the program: the check a work makes before a
// step whose effect would stay (a statement, a file's replacement).
void CheckDesktopEnd();

// Run by the message pumps of long works after the events they let through: the program installs
// one that delivers the window manager's close requests, which the platform holds back with the
// user's input. Null: none.
void SetWorkPumpHook(void (*hook)());
// Whether a long work is letting the message loop run (ProcessMessagesDuringWork or
// PaintPendingWork is under way): an event handled now comes in the middle of that work.
bool InsideWorkPump();
// Lets the windows paint while a handler works, even once the end has been asked. The user's
// clicks and keys wait.
void PaintPendingWork();
