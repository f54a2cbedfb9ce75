#pragma once
// What the docked working windows share while they work: the hourglass for as long as an object
// lives, the message loop run during long work, which repaints the window but keeps the user's
// clicks and keys waiting (a click on the side bar would free the window in the middle of its
// own handler), and the guard around a button's handler.

#include "Errors.h"
#include "Prompt.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>

class TWaitCursor {
public:
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

inline void ProcessMessagesWithoutInput()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// An error escaping a button's handler would end the program: it is shown instead.
template <class F>
void Guarded(QObject* owner, const char* place, F&& handler)
{
    try {
        handler();
    } catch (...) {
        ShowError(owner, CurrentErrorMessage(), QString::fromLatin1(place), false);
    }
}
