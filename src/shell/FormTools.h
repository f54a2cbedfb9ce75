#pragma once
// Small helpers that the windows share.

#include "Errors.h"
#include "Prompt.h"

#include <QApplication>
#include <QString>

// The hourglass while the object lives.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// An error escaping an event handler would end the program: show it instead.
template <class F>
void Guarded(QObject* owner, const char* place, F&& handler)
{
    try {
        handler();
    } catch (...) {
        ShowError(owner, CurrentErrorMessage(), QString::fromLatin1(place), false);
    }
}
