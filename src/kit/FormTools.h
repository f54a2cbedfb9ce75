#pragma once
// Small helpers of the windows' event handlers: the hourglass while a handler works, painting
// while it works, and the guard that shows an error escaping a handler instead of letting it end
// the program.

#include "AppControl.h"
#include "Errors.h"
#include "Prompt.h"

#include <QApplication>
#include <QCursor>
#include <QStatusBar>
#include <QString>

// The hourglass while the object lives, restored in every case.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Runs a handler; an error escaping it goes to the error window of `owner` at `place`.
template <class F>
void RunGuarded(QObject* owner, const QString& place, F&& handler)
{
    try {
        handler();
    } catch (...) {
        ShowError(owner, CurrentErrorMessage(), place, false);
    }
}

// Lets the windows paint while a handler works. The user's clicks and keys wait: one could close
// or reuse the window whose work is under way.
inline void PaintPendingEvents()
{
    PaintPendingWork();
}

// Shows a text in a status bar at once.
inline void ShowStatus(QStatusBar* bar, const QString& text)
{
    bar->showMessage(text);
    bar->repaint();
    PaintPendingEvents();
}
