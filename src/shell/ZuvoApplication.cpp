#include "ZuvoApplication.h"

#include "Errors.h"
#include "Prompt.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qwindowsysteminterface_p.h>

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

void DeliverCloseRequests()
{
    using Queue = QWindowSystemInterfacePrivate;
    while (Queue::WindowSystemEvent* queued = Queue::peekWindowSystemEvent(Queue::Close)) {
        // Taken out of the queue (which frees it) before it is acted on, so that no loop run
        // meanwhile delivers it a second time.
        Queue::CloseEvent request(static_cast<Queue::CloseEvent*>(queued)->window);
        Queue::removeWindowSystemEvent(queued);
        QGuiApplicationPrivate::processWindowSystemEvent(&request);
    }
}
