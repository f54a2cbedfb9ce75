#pragma once
// The application object. An error escaping an event handler, a slot or a timer would end a Qt
// program; here it is shown in a message box (as an unhandled error) and the program carries on.

#include <QApplication>

class TZuvoApplication : public QApplication {
public:
    TZuvoApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the error being handled as an unhandled error: its message under the application title.
void ShowUnhandledError();

// Delivers the window manager's close requests that wait in the window system's queue: the
// platform holds them back with the user's input while a work lets the message loop run, and
// the box that ends the work would then refuse them (its window is modal). Installed as the hook
// of the works' message pumps. Under X11 the close request stays in the X connection's own queue
// while the user's input is held back, out of reach: there it waits until the work is over.
void DeliverCloseRequests();
