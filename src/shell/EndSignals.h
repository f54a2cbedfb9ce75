#pragma once
// A termination signal from the system (SIGTERM at the session's logout or the machine's shutdown,
// SIGHUP when the terminal closes, SIGINT for Ctrl+C) is the desktop's end (see
// RequestDesktopEnd): whatever the program is doing, open boxes and dialogs end as cancelled,
// nothing more is shown, the work under way stops at its next step and is rolled back, and the
// program ends by itself within seconds.
//
// The handlers are installed before any connection, and the embedded Firebird engine, which
// takes SIGINT and SIGTERM for itself, is told to leave them to the program.
//
// A watcher thread stands behind the main loop: should the program still run some seconds after
// the signal (a statement waiting for a lock that another program holds), it ends the process
// itself. The servers then undo the open transaction, as for any program that ends without
// committing, and a file being written is dropped (the old one stays).

#include <QObject>

#include <thread>

class TEndSignals : public QObject {
public:
    // The time the program is given to end by itself after a signal.
    static constexpr int kGraceMs = 10000;

    explicit TEndSignals(QObject* parent = nullptr, int graceMs = kGraceMs);
    ~TEndSignals() override;
    TEndSignals(const TEndSignals&) = delete;
    TEndSignals& operator=(const TEndSignals&) = delete;

private:
    void OnSignal();
    // The watcher's thread: ends the process once `graceMs` have passed after a signal.
    static void Watch(int graceMs);
    std::thread m_watcher;
};
