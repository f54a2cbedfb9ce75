#include "AppControl.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <atomic>

namespace {
bool requested = false;
// Set from signal handlers and other threads: lock-free, so that setting it is async-signal-safe.
std::atomic<bool> desktopEnd{false};
std::atomic<void (*)() noexcept> desktopEndWaker{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<void (*)() noexcept>::is_always_lock_free);
// The depth of the message pumps of long works under way.
int workPumps = 0;
void (*workPumpHook)() = nullptr;

// Lets the events of the loop run, but the user's input.
void PumpWork()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (workPumpHook)
        workPumpHook();
}

struct TWorkPump {
    TWorkPump() { ++workPumps; }
    ~TWorkPump() { --workPumps; }
    TWorkPump(const TWorkPump&) = delete;
    TWorkPump& operator=(const TWorkPump&) = delete;
};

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

std::atomic<int> exitStatus{0};
std::atomic<int> forcedEndStatus{-1};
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

void ResetEndRequest()
{
    requested = false;
    desktopEnd = false;
    forcedEndStatus = -1;
}

void MarkDesktopEnd() noexcept
{
    desktopEnd = true;
    if (auto waker = desktopEndWaker.load())
        waker();
}

void RequestDesktopEnd()
{
    desktopEnd = true;
    // Even when the program's own end was asked before: the loop must now end without waiting
    // for the routine under way.
    RequestEnd();
}

bool DesktopEndRequested() noexcept { return desktopEnd; }

void SetDesktopEndWaker(void (*waker)() noexcept) noexcept { desktopEndWaker = waker; }

EProgramEnding::EProgramEnding()
    : Exception(QStringLiteral("Le programme a été arrêté (fin de la session ou signal d'arrêt) : "
                               "le travail en cours a été abandonné et annulé."))
{
}

void CheckDesktopEnd()
{
    if (desktopEnd)
        throw EProgramEnding();
}

bool InsideWorkPump() { return workPumps > 0; }

void SetWorkPumpHook(void (*hook)()) { workPumpHook = hook; }

void PaintPendingWork()
{
    if (!QCoreApplication::instance())
        return;
    TWorkPump pump;
    PumpWork();
}

void SetExitStatus(int status) { exitStatus = status; }

int ExitStatus() { return exitStatus; }

void SetForcedEndStatus(int status) { forcedEndStatus = status; }

int ForcedEndStatus()
{
    const int forced = forcedEndStatus;
    return forced >= 0 ? forced : exitStatus.load();
}

void SetEndRequestHook(std::function<void()> hook) { Hook() = std::move(hook); }

void ProcessMessagesDuringWork()
{
    if (EndRequested() || !QCoreApplication::instance())
        return;
    TWorkPump pump;
    PumpWork();
}

void DiscardInputQueuedDuringWork()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (EndRequested() || !app)
        return;
    TWorkPump pump;
    TInputEater eater(QThread::currentThread()->loopLevel());
    app->installEventFilter(&eater);
    // All events on purpose: the input held back during the work comes out of the queue here
    // only to be eaten by the filter above, so that it never reaches the window afterwards.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    app->removeEventFilter(&eater);
}
