// The program run through its own entry, as its main runs it (its signal handlers, its real
// dialogs, its Firebird engine taken over), with a hand on it for the tests that end it from
// outside, as the desktop does:
//  - every box goes to a script that answers it and writes a line "PROMPT <kind> <text>" on the
//    standard output, so that the test sees each box the program showed and when;
//  - the program is led to a point (a dialog open, the main window idle, a window docked, a work
//    under way), where the driver writes "READY" and waits for a line on its standard input:
//    "go" once the test has sent its signal (the driver then waits until the program has taken
//    it, for at most a few seconds), "wait" when the signal is yet to come (the program then
//    waits for it in its loop, as it waits for the user), "close" to have the window system
//    close the main window, or "continue" for the work to go on to its end as the user would
//    let it (with "--finish", below); the program then goes on from that point.
//  - with "--through" the program is not held at its point: its work runs to its end at once;
//  - once the work of its point is over (after "continue", or with "--through"), the driver
//    writes "DONE" (for the element import, "RESULT " and the wizard's last word first, then
//    closes the wizard with its own button) and ends the program as the user would, with 0.
//    Together with the boxes' lines, this lets a test run two programs on one database, one held
//    in the middle of its work while the other runs, and see what each of them told its user.
//
// zuvo_end_driver <point> [--file <file to open>] [--out <file to save>] [--password <text>]
//                 [--identify <identifier>] [--through] -- <the program's arguments>
// Points: password, identification, idle, docked, import-complet, export-complet,
// export-element (once its file is chosen), element-import (the wizard's launch under way),
// element-open (the wizard just opened, before its first "Suivant"), element-synthesis (the
// wizard's synthesis, before "Lancer l'importation"), patch, upd-notice, upd (the program started with
// "-upd <file>"), diag and upd-diag (the first diagnostics box of "-v", shown before the main loop
// runs; upd-diag with "-upd <file>"), script-error (the box of a statement of a patch's script that
// failed).
// The point upd-together is no place to end the program: started with "-upd <file>", it holds at
// the notice until a line comes on its standard input, then answers it and lets the program apply
// the patch to its end, so that programs that the test releases together apply theirs at the same
// moment.

#include "AppControl.h"
#include "Application.h"
#include "CConnexion.h"
#include "CustomSubForm.h"
#include "Main.h"
#include "Prompt.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

struct TOptions {
    QString point;
    QString file;
    QString out;
    QString password = QStringLiteral("demo");
    QString identify = QStringLiteral("BASE_FIN");
};

TOptions gOptions;
bool gReady = false;
// The work runs to its end and the program then ends ("continue", or "--through").
bool gFinish = false;
bool gThrough = false;

void Say(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Says READY and waits for the test's word; true when it sent a signal ("go"), false for "close".
bool Ready()
{
    gReady = true;
    Say(QStringLiteral("READY"));
    char line[64] = {};
    if (!std::fgets(line, sizeof line, stdin))
        return true;
    if (std::strncmp(line, "close", 5) == 0) {
        // As the window manager closes a window: through the window system, not a call.
        if (fMain && fMain->windowHandle())
            QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                fMain->windowHandle());
        return false;
    }
    if (std::strncmp(line, "wait", 4) == 0)
        return true;
    if (std::strncmp(line, "continue", 8) == 0) {
        // From here on as with "--through": the driver leads the program on to the work's end.
        gFinish = true;
        gThrough = true;
        gReady = false;
        return true;
    }
    // The signal reaches the process at once, but any of its threads may take it.
    for (int i = 0; i < 5000 && !DesktopEndRequested(); ++i)
        QThread::msleep(1);
    return true;
}

template <class T>
T* Named(QObject* parent, const char* name)
{
    return parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Ends the program as the user would once the work is over, when the test asked for it.
void Finish()
{
    if (!gFinish)
        return;
    Say(QStringLiteral("DONE"));
    QTimer::singleShot(0, [] { RequestEnd(); });
}

// Clicks a button once control is back in the loop that runs the driver: the work it starts then
// runs as a user's click would run it, and lets the driver's timer run in its message pump. The
// click returns once the work is over: `after` then runs.
void ClickLater(QAbstractButton* button, std::function<void()> after = {})
{
    QPointer<QAbstractButton> b = button;
    QTimer::singleShot(0, [b, after] {
        if (b)
            b->click();
        if (after)
            after();
    });
}

// After "Lancer l'importation": the wizard's last word, then its own button closes it.
void AfterLaunch(QDialog* wizard)
{
    QPointer<QDialog> w = wizard;
    if (!gFinish || !w)
        return;
    auto* label = w->findChild<QLabel*>(QStringLiteral("labelTermine"));
    auto* pages = w->findChild<QStackedWidget*>(QStringLiteral("PageControl1"));
    const bool journal = pages && pages->currentWidget()->objectName() == QLatin1String("tabJournal");
    QString said = journal && label ? label->text() : QStringLiteral("<pas de journal>");
    if (journal)
        if (auto* memo = w->findChild<QPlainTextEdit*>(QStringLiteral("memoJournal")))
            said += QStringLiteral(" / ") + memo->toPlainText().replace(QLatin1Char('\n'), QStringLiteral(" / "));
    Say(QStringLiteral("RESULT ") + said);
    if (auto* close = w->findChild<QAbstractButton*>(QStringLiteral("bCancel")); close && close->isEnabled())
        close->click();
    Finish();
}

// The answers of the script: the files it was given, OK or Yes to every box (the road to the point
// asks nothing else). The box of the upd-notice, diag, upd-diag and script-error points stays open
// until the program ends it.
class TDriverPrompts final : public PromptHandler {
public:
    PromptAnswer Ask(const PromptRequest& r) override
    {
        QString text = r.text;
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
        Say(QStringLiteral("PROMPT %1 %2").arg(static_cast<int>(r.kind)).arg(text));
        PromptAnswer a;
        if (!gReady && gOptions.point == QLatin1String("upd-together")
            && r.text.startsWith(QStringLiteral("Le programme va maintenant mettre à niveau"))) {
            gReady = true;
            Say(QStringLiteral("READY"));
            char line[64] = {};
            (void)std::fgets(line, sizeof line, stdin);
            a.button = IDOK;
            return a;
        }
        const bool diagnostics = gOptions.point == QLatin1String("diag") || gOptions.point == QLatin1String("upd-diag");
        if (!gReady
            && ((gOptions.point == QLatin1String("upd-notice")
                 && r.text.startsWith(QStringLiteral("Le programme va maintenant mettre à niveau")))
                || (diagnostics && r.text.startsWith(QStringLiteral("Mode registre")))
                || (gOptions.point == QLatin1String("script-error") && r.text.startsWith(QStringLiteral("Erreur lors de"))))) {
            Ready();
            // The box is open: its loop runs until the program ends every loop.
            QEventLoop loop;
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
            a.button = IDCANCEL;
            return a;
        }
        // The element export asks for its file, then reads and writes: the signal comes between.
        if (gOptions.point == QLatin1String("export-element") && !gReady && r.kind == PromptKind::SaveFile)
            Ready();
        if (r.kind == PromptKind::OpenFile) {
            a.accepted = !gOptions.file.isEmpty();
            a.value = gOptions.file;
        } else if (r.kind == PromptKind::SaveFile) {
            a.accepted = !gOptions.out.isEmpty();
            a.value = gOptions.out;
        } else if (r.kind == PromptKind::MessageBox) {
            a.button = (r.options & (MB_APP_YESNO | MB_APP_YESNOCANCEL)) ? IDYES : IDOK;
        }
        return a;
    }
};

TDriverPrompts gPrompts;

// Leads the program to its point, looking at it at every turn of its loops (its message pumps
// included).
class TDriver final : public QObject {
public:
    TDriver()
    {
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_timer.start();
    }

private:
    bool Is(const char* point) const { return gOptions.point == QLatin1String(point); }

    void Tick()
    {
        if (gReady || m_busy)
            return;
        m_busy = true;
        Look();
        m_busy = false;
    }

    void Look()
    {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            Dialog(*dialog);
            return;
        }
        if (!fMain)
            return;
        TfCustomSubForm* docked = fMain->DockedSubForm();
        const QWidget* sideBar = Named<QWidget>(fMain, "outBar");
        // The side bar is enabled in the layout until the start-up begins: started is once the
        // start-up has read the identifier and enabled it again.
        const bool started = sideBar && sideBar->isEnabled() && !fMain->SignatureBase.isEmpty();
        const bool inWork = gConnexion && gConnexion->InWork();
        if ((Is("import-complet") || Is("export-complet")) && inWork && m_acted && !gThrough) {
            Ready();
            return;
        }
        if ((Is("patch") || Is("upd")) && docked) {
            const auto* trace = Named<QPlainTextEdit>(docked, "memoTrace");
            if (trace && trace->toPlainText().contains(QStringLiteral("Importation en cours"))) {
                Ready();
                return;
            }
        }
        if (Is("export-element") && docked && !m_exported) {
            // The list fills a moment after the window shows.
            auto* list = Named<QListWidget>(docked, "lstQuest");
            if (!list || list->count() == 0)
                return;
            m_exported = true;
            list->selectAll();
            QPointer<QAction> action = Named<QAction>(docked, "BtExport");
            QTimer::singleShot(0, [action] {
                if (action)
                    action->trigger();
            });
            return;
        }
        if (!started || m_acted)
            return;
        if ((Is("idle") && !docked) || (Is("docked") && docked)) {
            Ready();
            return;
        }
        if (docked)
            return;
        m_acted = true;
        if (Is("docked") || Is("import-complet")) {
            fMain->outBarButtonClick(2, 1);
            TfCustomSubForm* window = fMain->DockedSubForm();
            if (Is("docked")) {
                m_acted = false; // ready at the next turn, once the window is painted
                return;
            }
            Named<QAbstractButton>(window, "bSelectFile")->click(); // the script gives the file
            ClickLater(Named<QAbstractButton>(window, "bImporter"), &Finish);
        } else if (Is("export-complet")) {
            fMain->outBarButtonClick(2, 0);
            TfCustomSubForm* window = fMain->DockedSubForm();
            Named<QLineEdit>(window, "zFileName")->setText(gOptions.out);
            Named<QCheckBox>(window, "cbVerrouiller")->setChecked(true);
            ClickLater(Named<QAbstractButton>(window, "bExporter"), &Finish);
        } else if (Is("export-element")) {
            fMain->outBarButtonClick(1, 0);
        } else if (Is("element-import") || Is("element-synthesis") || Is("element-open")) {
            fMain->outBarButtonClick(1, 1);
            // The wizard opens by itself once the file is read.
            ClickLater(Named<QAbstractButton>(fMain->DockedSubForm(), "bSelectFile"));
        } else if (Is("patch")) {
            fMain->outBarButtonClick(0, 0);
            TfCustomSubForm* window = fMain->DockedSubForm();
            Named<QAbstractButton>(window, "bSelectFile")->click();
            ClickLater(Named<QAbstractButton>(window, "bAppliquer"));
        }
    }

    void Dialog(QDialog& dialog)
    {
        const QString name = dialog.objectName();
        if (name == QLatin1String("fSuperPass")) {
            if (Is("password")) {
                Ready();
                return;
            }
            if (m_dialogs.contains(&dialog))
                return;
            m_dialogs << &dialog;
            Named<QLineEdit>(&dialog, "zPass")->setText(gOptions.password);
            ClickLater(Named<QAbstractButton>(&dialog, "bOk"));
        } else if (name == QLatin1String("fSignatureBase")) {
            if (Is("identification")) {
                Ready();
                return;
            }
            if (m_dialogs.contains(&dialog))
                return;
            m_dialogs << &dialog;
            Named<QAbstractButton>(&dialog, "bJaiLu")->click();
            Named<QAbstractButton>(&dialog, "bNext")->click();
            Named<QLineEdit>(&dialog, "zSign")->setText(gOptions.identify);
            ClickLater(Named<QAbstractButton>(&dialog, "bNext"));
        } else if (name == QLatin1String("fWizImportQuestion")) {
            Wizard(dialog);
        }
    }

    void Wizard(QDialog& wizard)
    {
        if (Is("element-import") && gConnexion && gConnexion->InWork() && !gThrough) {
            Ready();
            return;
        }
        const QString page = Named<QStackedWidget>(&wizard, "PageControl1")->currentWidget()->objectName();
        if (page == m_page)
            return; // one step a page, once the step before has gone through
        const auto enabled = [&wizard](const char* name) {
            auto* b = Named<QAbstractButton>(&wizard, name);
            return b && b->isEnabled() ? b : nullptr;
        };
        if (page == QLatin1String("tabProgression")) {
            // A decision page: its proposed choice, as a user pressing Enter would take it.
            if (auto* b = enabled("bNext"); b && !m_pending) {
                m_pending = true;
                ClickLater(b, [this] { m_pending = false; });
            }
            return;
        }
        if (page == QLatin1String("tabPresentation") || page == QLatin1String("tabSignature")) {
            // Held before the first step: the wizard has read the register of sites.
            if (Is("element-open") && !gThrough && page == QLatin1String("tabPresentation"))
                Ready();
            if (auto* b = enabled("bRegisterSource"); b && page == QLatin1String("tabSignature"))
                b->click();
            if (auto* b = enabled("bNext")) {
                m_page = page;
                ClickLater(b);
            }
        } else if (page == QLatin1String("tabSynthese")) {
            if (auto* b = enabled("bDoImportationQuestions")) {
                m_page = page;
                // Held before the launch: it comes once the test says "continue".
                if (Is("element-synthesis") && !gThrough)
                    Ready();
                ClickLater(b, [w = &wizard] { AfterLaunch(w); });
            }
        }
    }

    QTimer m_timer;
    bool m_busy = false;
    bool m_acted = false;
    bool m_exported = false;
    bool m_pending = false;
    QString m_page;
    QList<QDialog*> m_dialogs;
};

// Created with the application object, before the program's start runs.
void StartDriver()
{
    new TDriver;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDriver)

int main(int argc, char** argv)
{
    std::vector<char*> program{argv[0]};
    int i = 1;
    if (i < argc)
        gOptions.point = QString::fromLocal8Bit(argv[i++]);
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--through") {
            gThrough = true;
            gFinish = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        const QString value = QString::fromLocal8Bit(argv[++i]);
        if (arg == "--file")
            gOptions.file = value;
        else if (arg == "--out")
            gOptions.out = value;
        else if (arg == "--password")
            gOptions.password = value;
        else if (arg == "--identify")
            gOptions.identify = value;
    }
    for (; i < argc; ++i)
        program.push_back(argv[i]);
    program.push_back(nullptr);
    SetPromptHandler(&gPrompts);
    return RunZuvoEchange(static_cast<int>(program.size()) - 1, program.data());
}
