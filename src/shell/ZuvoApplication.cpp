#include "ZuvoApplication.h"

#include "Errors.h"
#include "Prompt.h"

TZuvoApplication::TZuvoApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool TZuvoApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowUnhandledError();
        return false;
    }
}

void ShowUnhandledError()
{
    try {
        AppMessageBox(nullptr, CurrentErrorMessage(), QStringLiteral("*APP*"),
                      MB_APP_OK | MB_APP_ICONHAND);
    } catch (...) {
        // Nothing more can be said about an error raised while reporting one.
    }
}
