#pragma once
// Small helpers of the windows' event handlers: the hourglass while a handler works, and the
// guard that shows an error escaping a handler instead of letting it end the program.

#include "Errors.h"
#include "Prompt.h"

#include <QApplication>
#include <QCursor>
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
