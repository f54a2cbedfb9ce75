#pragma once
// Runs the whole program headless through its own entry (RunZuvoEchange), as the user starts it:
// a configuration written to a temporary folder, the program's modal windows driven by a script,
// and a look at the main window once the start-up is over.

#include "TestDatabase.h"

#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class QDialog;
class TfMain;

// Runs the program with these arguments (the program path is added). Returns its exit code.
int RunProgram(const std::vector<std::string>& args = {});

// A configuration in a temporary folder: the registry file that VELMORA_REGISTRY names (set while
// the object lives) and the parameter file velmora.ini that it points to.
class TestConfiguration {
public:
    TestConfiguration();
    ~TestConfiguration();
    TestConfiguration(const TestConfiguration&) = delete;
    TestConfiguration& operator=(const TestConfiguration&) = delete;

    QString Folder() const { return m_dir.path(); }
    // Writes the registry file with this body after its first line.
    void Registry(const QByteArray& body);
    // The registry names this folder as the parameter folder; the parameter file holds `cnx`
    // as its [CNX] section.
    void ParameterFile(const QByteArray& cnx);
    // The parameter file for a test database (DataBaseType, Host, Port, DataBaseName, Login,
    // PassWord); `databaseName` replaces the database's own name when given.
    void ForDatabase(const TestDatabaseInfo& info, const QString& databaseName = QString());

private:
    QTemporaryDir m_dir;
};

// Drives the modal windows that the program opens (the password and identification dialogs),
// in the order expected, and acts once the start-up is over: once the start-up timer's routine
// (the start-up sequence and the command line) has returned. If the program is still running then,
// `AtEnd` runs (to look at the main window) and the end is requested. A modal window that is not
// expected fails the test and is closed.
class ModalScript {
public:
    using Action = std::function<void(QDialog&)>;
    ModalScript();
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    ModalScript& On(const QString& objectName, Action action);
    void AtEnd(std::function<void(TfMain&)> check) { m_atEnd = std::move(check); }

    // Whether the start-up came to its end with the program still running (it did not ask to
    // end).
    bool StillRunning() const { return m_stillRunning; }
    // Object names of the modal windows seen, in order.
    const QStringList& Seen() const { return m_seen; }

private:
    void Tick();
    void StartupOver();

    struct Step {
        QString objectName;
        Action action;
    };
    QTimer m_timer;
    std::deque<Step> m_steps;
    std::function<void(TfMain&)> m_atEnd;
    QStringList m_seen;
    bool m_busy = false;
    bool m_hooked = false;
    bool m_ended = false;
    bool m_stillRunning = false;
};

// Actions on the password dialog (fSuperPass) and the identification dialog (fSignatureBase).
namespace dialogs {
// Types the password into zPass and presses Enter (the default button "&Ok").
ModalScript::Action Password(const QString& password);
ModalScript::Action CancelPassword();
// "J'ai lu l'avertissement", then "Suivant >>", types `keys` into zSign, then "Terminer ".
ModalScript::Action Identify(const QString& keys);
ModalScript::Action Quit();
} // namespace dialogs
