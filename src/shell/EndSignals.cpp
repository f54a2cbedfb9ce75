#include "EndSignals.h"

#include "AppControl.h"
#include "CConnexion.h"

#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// The pipe that the watcher reads, and the one that the main loop watches.
int gPipe[2] = {-1, -1};
int gLoopPipe[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// What the watcher's pipe carries: a signal (or the engine's refused shutdown), or the end of the
// watch.
constexpr char kSignalled = 1;
constexpr char kStop = 0;

// Async-signal-safe: one byte into each pipe. The main loop learns of the signal from its own
// pipe, not from the watcher: a call into Qt from the watcher's thread (which makes Qt adopt the
// thread) was seen to leave the embedded Firebird engine spinning for ever in its detach.
void Wake() noexcept
{
    const char byte = kSignalled;
    ssize_t written = ::write(gPipe[1], &byte, 1);
    written = ::write(gLoopPipe[1], &byte, 1);
    (void)written;
}

extern "C" void OnEndSignal(int)
{
    const int saved = errno;
    MarkDesktopEnd();
    errno = saved;
}

// Reads one byte, waiting at most `timeoutMs` (-1: without limit); 0 past the time, -1 when the
// pipe is gone.
int ReadByte(int timeoutMs, char& byte)
{
    for (;;) {
        pollfd p{gPipe[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready;
        const ssize_t got = ::read(gPipe[0], &byte, 1);
        if (got == 1)
            return 1;
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return -1;
    }
}

} // namespace

TEndSignals::TEndSignals(QObject* parent, int graceMs) : QObject(parent)
{
    if (::pipe2(gPipe, O_CLOEXEC) != 0)
        return;
    if (::pipe2(gLoopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(gPipe[0]);
        ::close(gPipe[1]);
        gPipe[0] = gPipe[1] = gLoopPipe[0] = gLoopPipe[1] = -1;
        return;
    }
    // The write ends must never block a signal handler; the watcher waits with poll.
    ::fcntl(gPipe[1], F_SETFL, ::fcntl(gPipe[1], F_GETFL) | O_NONBLOCK);
    auto* notifier = new QSocketNotifier(gLoopPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(gLoopPipe[0], bytes, sizeof bytes) > 0) {
        }
        OnSignal();
    });
    SetDesktopEndWaker(&Wake);
    // Nothing in the watcher calls into Qt (see Wake).
    m_watcher = std::thread([graceMs] { Watch(graceMs); });
    struct sigaction action = {};
    action.sa_handler = &OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
    // The engine, once loaded, calls this handler after its own; it must not shut down first.
    TakeOverEngineSignals(true);
}

TEndSignals::~TEndSignals()
{
    if (gPipe[0] < 0)
        return;
    TakeOverEngineSignals(false);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
    SetDesktopEndWaker(nullptr);
    const char stop = kStop;
    while (::write(gPipe[1], &stop, 1) < 0 && errno == EAGAIN)
        ::usleep(1000); // a pipe full of signals is read by the watcher
    m_watcher.join();
    for (int* fd : {&gPipe[0], &gPipe[1], &gLoopPipe[0], &gLoopPipe[1]}) {
        ::close(*fd);
        *fd = -1;
    }
}

void TEndSignals::Watch(int graceMs)
{
    using Clock = std::chrono::steady_clock;
    char byte = 0;
    bool signalled = false;
    Clock::time_point deadline;
    for (;;) {
        int timeout = -1;
        if (signalled) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeout = left > 0 ? static_cast<int>(left) : 0;
        }
        const int got = ReadByte(timeout, byte);
        if (got < 0 || (got == 1 && byte == kStop))
            return;
        if (got == 0) {
            // The program did not end by itself: a statement still waits for the server. Nothing
            // it does from now on could be kept; the servers undo the open transaction.
            std::fprintf(stderr, "ZuvoEchange : arrêt forcé, le programme ne s'est pas terminé dans les %d s "
                                 "qui ont suivi le signal d'arrêt.\n",
                         graceMs / 1000);
            std::fflush(stderr);
            ::_exit(ForcedEndStatus());
        }
        if (!signalled) {
            signalled = true;
            deadline = Clock::now() + std::chrono::milliseconds(graceMs);
        }
    }
}

void TEndSignals::OnSignal()
{
    RequestDesktopEnd();
}
