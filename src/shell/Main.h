#pragma once
// The main window: a side bar of large buttons that docks one working window at a time in the
// main panel, the version panel that opens the developer page once the developer key sequence
// has been typed, and the start-up that runs once the window has first been activated.

#include "SubForms.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QTimer;
class TfCustomSubForm;

namespace Ui {
class TfMain;
}

class TfMain : public QWidget {
    Q_OBJECT
public:
    explicit TfMain(QWidget* parent = nullptr);
    ~TfMain() override;

    // True until the first activation (which starts the start-up timer).
    bool FirstActivation = true;
    // The side-bar page and button of the last button click.
    int LastPage = 0;
    int LastButton = 0;
    // The last characters typed anywhere in the window, at most 10.
    QString KeyBuffer;
    bool DeveloperMode = false;
    // The database identifier, set by the start-up once the supervisor password is accepted;
    // every window docked afterwards is handed it.
    QString SignatureBase;

    // A click on the side bar's button `button` of page `page`.
    void outBarButtonClick(int page, int button);
    void panelVersionDblClick();
    // The start-up timer's tick: the start-up sequence, then the command line.
    void TimerStartTimer();

    // Docks a new window of `kind` in the main panel; the main caption becomes `captionPrefix`
    // and the window's caption.
    void DockSubForm(TSubFormKind kind,
                     const QString& captionPrefix = QStringLiteral("Velmora Dadudud : "));
    // The docked window, or null when the panel is empty (a window that closed itself is gone).
    TfCustomSubForm* DockedSubForm() const;

protected:
    // The start-up sequence: parameters, connection, supervisor password, database identifier;
    // it enables the side bar when it succeeds. Virtual so that tests can watch the start-up.
    virtual void Initialiser();
    // Reads the database identifier into SignatureBase, asking for it when the database has none.
    void VerifierSignature();
    // The "-upd" request of the command line: docks the patch window on the named file and ends
    // the program. Runs after the start-up sequence, whatever its outcome.
    virtual void GererLigneDeCommande();

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The window manager's close (the title bar's button) during a work, which the work's message
    // pump delivers (the platform holds it back with the user's input; under X11 it waits until
    // the work is over): the program then ends as at the desktop's end, the work stopped at its
    // next step and undone.
    void closeEvent(QCloseEvent* event) override;

private:
    // Widens the side bar to show every page's title whole, and the window with it.
    void FitSideBar();
    void FormCreate();
    void FormActivate();
    void FormKeyPress(QChar c);
    // Shows a step of the start-up in panelCnx, painted at once.
    void ShowStep(const QString& text);
    // Closes the docked window and frees it at once if it is still there.
    void FreeDockedSubForm();
    // Reads and applies the patch file in the patch window docked for the command line; returns
    // its exit status. `forcedEnd` is the run's status should its end be forced while the patch
    // is under way.
    int AppliquerPatchLigneDeCommande(TfCustomSubForm* patchWindow, const QString& fileName, int forcedEnd);
    // The title used inside some messages becomes the main window's.
    void SetMessagesTitle();
    bool IsFirstReceiver(const QObject* watched) const;

    std::unique_ptr<Ui::TfMain> ui;
    QTimer* TimerStart = nullptr;
    QPointer<TfCustomSubForm> m_docked;
    TSubFormKind m_dockedKind = TSubFormKind::MaintPatch;
};

// The main window while it exists.
extern TfMain* fMain;

// Whether the command line asks for a patch ("-upd", in any case).
bool UpdOnCommandLine();
