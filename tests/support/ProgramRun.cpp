/*
 * Runs the program through its own entry point in a scripted setting for GUI tests. RunProgram
 * builds a null-terminated argv whose first entry is a fixed program name. TestConfiguration
 * points an environment variable at a registry file in its temporary folder for as long as it
 * lives, and writes that file and the parameter file the registry names. ModalScript polls every 5
 * ms from the program's own event loop. It answers each modal dialog with the next queued step,
 * and runs the end check after the main window's start-up timer handler has returned. The dialogs
 * namespace builds step actions that find widgets by object name and press them.
 */
#include "ProgramRun.h"

#include "Application.h"
#include "AppControl.h"
#include "FindNamed.h"
#include "Main.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

int RunProgram(const std::vector<std::string>& args)
{
    std::vector<std::string> storage{"zuvoechange"};
    storage.insert(storage.end(), args.begin(), args.end());
    // The pointers are taken only once storage is complete, since inserting could reallocate and
    // leave earlier data() pointers dangling.
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    // argv ends with a null entry as C's main expects; argc counts only storage, so it leaves that
    // entry out. Example: args {"-x"} gives argc 2.
    argv.push_back(nullptr);
    return RunZuvoEchange(static_cast<int>(storage.size()), argv.data());
}

TestConfiguration::TestConfiguration()
{
    EXPECT_TRUE(m_dir.isValid());
    // Set here and removed in the destructor, so the program reads this registry file only while
    // the object exists.
    qputenv("VELMORA_REGISTRY", m_dir.filePath(QStringLiteral("velmora.reg")).toLocal8Bit());
}

TestConfiguration::~TestConfiguration() { qunsetenv("VELMORA_REGISTRY"); }

void TestConfiguration::Registry(const QByteArray& body)
{
    QFile f(m_dir.filePath(QStringLiteral("velmora.reg")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each call rewrites the whole file, because WriteOnly truncates it: the header line, a blank
    // line, then body, with CRLF line ends.
    f.write("Windows Registry Editor Version 5.00\r\n\r\n" + body);
}

void TestConfiguration::ParameterFile(const QByteArray& cnx)
{
    QByteArray folder = m_dir.path().toUtf8();
    // Backslashes are doubled because .reg string values escape them: C:\T\x becomes C:\\T\\x.
    folder.replace("\\", "\\\\");
    Registry("[HKEY_LOCAL_MACHINE\\Software\\Kestrel-Vane\\Velmora\\Cnx]\r\n\"ParamFilePath\"=\""
             + folder + "\"\r\n\"AutoLoadParam\"=dword:00000001\r\n");
    QFile ini(m_dir.filePath(QStringLiteral("velmora.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[CNX]\r\n" + cnx + "\r\n[CHEMINS]\r\n");
}

void TestConfiguration::ForDatabase(const TestDatabaseInfo& info, const QString& databaseName)
{
    // An empty databaseName keeps info.name, so a test can point the program at a database other
    // than the one it created.
    const QString name = databaseName.isEmpty() ? info.name : databaseName;
    QString cnx = QStringLiteral("DataBaseType=") + info.DataBaseType()
                  + QStringLiteral("\r\nDataBaseName=") + name + QStringLiteral("\r\nLogin=")
                  + info.user + QStringLiteral("\r\nPassWord=") + info.password;
    // An empty host, as for a local Firebird file, leaves Host and Port out of the section.
    if (!info.host.isEmpty())
        cnx += QStringLiteral("\r\nHost=") + info.host + QStringLiteral("\r\nPort=")
               + QString::number(info.port);
    ParameterFile(cnx.toUtf8());
}

ModalScript::ModalScript()
{
    // Modal dialogs run nested event loops, so this timer still fires while one is open.
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    m_timer.start();
}

ModalScript::~ModalScript()
{
    for (const Step& step : m_steps)
        ADD_FAILURE() << "expected window never shown: " << step.objectName.toStdString();
}

ModalScript& ModalScript::On(const QString& objectName, Action action)
{
    m_steps.push_back({objectName, std::move(action)});
    return *this;
}

void ModalScript::Tick()
{
    // An action can let events run, during which the timer fires again; without this guard a
    // second Tick would act on the same dialog.
    if (m_busy)
        return;
    m_busy = true;
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        m_seen << dialog->objectName();
        // Only the front step can match, so steps are consumed strictly in order. A dialog out of
        // order is rejected so the program does not block on it.
        if (m_steps.empty() || m_steps.front().objectName != dialog->objectName()) {
            ADD_FAILURE() << "unexpected window: " << dialog->objectName().toStdString();
            dialog->reject();
        } else {
            // The step is moved out and popped before its action runs, so the queue has already
            // advanced when the action closes the dialog.
            Step step = std::move(m_steps.front());
            m_steps.pop_front();
            step.action(*dialog);
        }
    } else if (fMain && !m_hooked) {
        // The start-up timer's own handler (the start-up sequence, then the command line) was
        // connected first: this one runs once it has returned. (The sequence may let events run
        // while it waits, so being back in the main loop says nothing.)
        if (auto* timer = fMain->findChild<QTimer*>(QStringLiteral("TimerStart"))) {
            // Hooked once only. Qt calls slots in connection order, and this one is connected
            // after the program's own handler.
            m_hooked = true;
            QObject::connect(timer, &QTimer::timeout, [this] { StartupOver(); });
        }
    }
    m_busy = false;
}

void ModalScript::StartupOver()
{
    // m_ended makes the check run once even though the timer may fire again.
    if (m_ended || !fMain)
        return;
    m_ended = true;
    // If the program already asked to end, for example after a cancelled dialog, nothing is
    // checked and StillRunning stays false.
    if (!EndRequested()) {
        m_stillRunning = true;
        if (m_atEnd)
            m_atEnd(*fMain);
        // The end is requested after the check, so the check sees the main window as the start-up
        // left it.
        RequestEnd();
    }
}

namespace dialogs {

namespace {
template <class T>
T* Child(QDialog& dialog, const char* name)
{
    return FindNamed<T>(&dialog, name);
}
} // namespace

// The password is captured by value because the action runs after this call has returned.
ModalScript::Action Password(const QString& password)
{
    return [password](QDialog& d) {
        auto* zPass = Child<QLineEdit>(d, "zPass");
        if (!zPass)
            return;
        zPass->setFocus();
        QTest::keyClicks(zPass, password);
        QTest::keyClick(zPass, Qt::Key_Return);
    };
}

ModalScript::Action CancelPassword()
{
    return [](QDialog& d) {
        if (auto* b = Child<QPushButton>(d, "bCancel"))
            QTest::mouseClick(b, Qt::LeftButton);
    };
}

ModalScript::Action Identify(const QString& keys)
{
    return [keys](QDialog& d) {
        auto* bJaiLu = Child<QPushButton>(d, "bJaiLu");
        auto* bNext = Child<QPushButton>(d, "bNext");
        auto* zSign = Child<QLineEdit>(d, "zSign");
        // All three widgets are looked up before any click, so a missing one leaves the dialog
        // untouched; FindNamed has already reported it.
        if (!bJaiLu || !bNext || !zSign)
            return;
        QTest::mouseClick(bJaiLu, Qt::LeftButton);
        // bNext is clicked twice: once to leave the warning page, and again after typing to
        // finish.
        QTest::mouseClick(bNext, Qt::LeftButton);
        QTest::keyClicks(zSign, keys);
        QTest::mouseClick(bNext, Qt::LeftButton);
    };
}

ModalScript::Action Quit()
{
    return [](QDialog& d) {
        if (auto* b = Child<QPushButton>(d, "bQuit"))
            QTest::mouseClick(b, Qt::LeftButton);
    };
}

} // namespace dialogs
