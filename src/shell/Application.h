#pragma once
// The program's entry, shared by main() and the end-to-end tests.

// Copies the raw command line, creates the application object when there is none yet, installs
// the real dialogs behind the prompt seam and the end-request handling, then runs the program's
// start and its message loop. Returns the exit code.
int RunZuvoEchange(int argc, char** argv);

// Acts on a pending end request once control is back in the main loop (nested modal loops
// finish first). Installed as the end-request hook by RunZuvoEchange.
void ScheduleEndCheck();
