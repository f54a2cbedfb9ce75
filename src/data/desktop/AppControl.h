#pragma once
// The request to end the program. A routine that "asks the program to end" only sets the request
// and goes on to its end; the request is acted on once control is back in the main event loop
// (quitting at once would make every later modal box return immediately).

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
// Called once at each RequestEnd (the program installs one that schedules the quit).
void SetEndRequestHook(std::function<void()> hook);
