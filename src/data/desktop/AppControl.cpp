#include "AppControl.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>

namespace {
bool requested = false;

// Eats the user's input given to the message loop it was made in.
class TInputEater final : public QObject {
public:
    explicit TInputEater(int loopLevel)
        : m_loopLevel(loopLevel)
    {
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (QThread::currentThread()->loopLevel() != m_loopLevel)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
        }
    }

private:
    int m_loopLevel;
};

int exitStatus = 0;
std::function<void()>& Hook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void RequestEnd()
{
    requested = true;
    if (Hook())
        Hook()();
}

bool EndRequested() { return requested; }

void ResetEndRequest() { requested = false; }

void SetExitStatus(int status) { exitStatus = status; }

int ExitStatus() { return exitStatus; }

void SetEndRequestHook(std::function<void()> hook) { Hook() = std::move(hook); }

void ProcessMessagesDuringWork()
{
    if (EndRequested() || !QCoreApplication::instance())
        return;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void DiscardInputQueuedDuringWork()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (EndRequested() || !app)
        return;
    TInputEater eater(QThread::currentThread()->loopLevel());
    app->installEventFilter(&eater);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    app->removeEventFilter(&eater);
}
