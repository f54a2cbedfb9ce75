#pragma once
// A termination request from the system (SIGTERM, SIGINT, SIGHUP: logout, shutdown, Ctrl+C)
// ends the program the way its own end does: open dialogs are cancelled, the end is requested,
// and the main loop closes the windows and the connection.

#include <QObject>

class QSocketNotifier;

class TEndSignals : public QObject {
public:
    explicit TEndSignals(QObject* parent = nullptr);
    ~TEndSignals() override;

private:
    void OnSignal();
    QSocketNotifier* m_notifier = nullptr;
};
