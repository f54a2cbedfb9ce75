// The main window without a database: side-bar dispatch and its click rules, docking, captions,
// the side bar's titles and the welcome text shown whole, developer mode and the version panel,
// the key preview, the start-up timer and the "-upd" command line's checks.
#include "AppControl.h"
#include "CommandLine.h"
#include "CustomSubForm.h"
#include "FindNamed.h"
#include "Main.h"
#include "Prompt.h"
#include "QtPrint.h"
#include "ScriptedPrompts.h"
#include "ZuvoApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

namespace {

const QString kPrefix = QStringLiteral("Velmora Dadudud : ");

// A paint device that keeps the texts painted on it as the style hands them to the painter: a
// text cut to fit its room arrives cut ("…" at its end).
class TextRecorder : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &m_engine; }
    // The texts a widget paints, joined.
    static QString Painted(QWidget* widget)
    {
        TextRecorder recorder;
        widget->render(&recorder);
        return recorder.m_texts.join(QString());
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 4000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 1000;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(QStringList& texts) : QPaintEngine(AllFeatures), m_texts(texts) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { m_texts << item.text(); }
        Type type() const override { return User; }

    private:
        QStringList& m_texts;
    };

    QStringList m_texts;
    mutable Engine m_engine{m_texts};
};

// The main window with its command-line step reachable by the tests.
class TestMain : public TfMain {
public:
    using TfMain::GererLigneDeCommande;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetEndRequest();
        SetCommandLine(QStringList{QStringLiteral("zuvoechange")});
        SetApplicationTitle(QStringLiteral("ZuvoEchange"));
        main = std::make_unique<TestMain>();
        // The start-up sequence is not under test here: the window counts as activated once
        // already, and the side bar as enabled by a successful start-up.
        main->FirstActivation = false;
        main->show();
        QApplication::setActiveWindow(main.get());
        ASSERT_TRUE(main->isActiveWindow());
        Find<QToolBox>("outBar")->setEnabled(true);
    }
    void TearDown() override
    {
        main.reset();
        ResetEndRequest();
    }

    template <class T>
    T* Find(const char* name) const { return FindNamed<T>(main.get(), name); }

    // Clicks a side-bar button, its page opened first as the user does.
    void Click(const char* button)
    {
        auto* b = Find<QToolButton>(button);
        Find<QToolBox>("outBar")->setCurrentWidget(b->parentWidget());
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Types into the window as the user does: the keys go to the control that has the focus.
    void Type(const QString& keys)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(target->window(), main.get());
        QTest::keyClicks(target, keys);
    }

    void DoubleClickVersion() { QTest::mouseDClick(Find<QLabel>("panelVersion"), Qt::LeftButton); }

    void FlushDeletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    QString PanelText() const { return Find<QLabel>("PanelMain")->text(); }

    std::unique_ptr<TestMain> main;
};

TEST_F(MainWindowTest, LayoutAtCreation)
{
    EXPECT_EQ(main->objectName(), QStringLiteral("fMain"));
    EXPECT_EQ(fMain, main.get());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Dadudud"));
    EXPECT_EQ(Find<QLabel>("panelVersion")->text(), QStringLiteral("8.0.5.19"));
    EXPECT_EQ(PanelText(),
              QStringLiteral("Il est indispensable de Sauvegarder votre Base avant d'utiliser ce Programme"));
    auto* panelCnx = Find<QLabel>("panelCnx");
    EXPECT_TRUE(panelCnx->isHidden());
    EXPECT_EQ(panelCnx->text(), QStringLiteral("Veuillez Patienter ...."));
    // The side bar is at least the layout's 133 pixels wide (wider when a page's title needs it),
    // and the main panel keeps the layout's room beside it.
    EXPECT_GE(Find<QWidget>("panelLeft")->width(), 133);
    EXPECT_EQ(Find<QWidget>("PanelMain")->size(), QSize(732 - 133, 520));

    auto* bar = Find<QToolBox>("outBar");
    ASSERT_EQ(bar->count(), 3);
    EXPECT_EQ(bar->itemText(0), QStringLiteral("Maintenance"));
    EXPECT_EQ(bar->itemText(1), QStringLiteral("Echanges"));
    EXPECT_EQ(bar->itemText(2), QStringLiteral("Paramètrage complet"));
    EXPECT_EQ(Find<QToolButton>("bMiseANiveau")->text(), QStringLiteral("Mise à niveau"));
    EXPECT_EQ(Find<QToolButton>("bExporter")->text(), QStringLiteral("Exporter"));
    EXPECT_EQ(Find<QToolButton>("bImporter")->text(), QStringLiteral("Importer"));
    EXPECT_EQ(Find<QToolButton>("bSauvegarde")->text(), QStringLiteral("Sauvegarde"));
    EXPECT_EQ(Find<QToolButton>("bChargement")->text(), QStringLiteral("Chargement"));
    EXPECT_EQ(main->DockedSubForm(), nullptr);
}

// At the size the window opens with, every page's title shows whole in its tab, whichever page
// is open (the open page's title may be bold), each side-bar button has the width its text and
// picture ask for, and the welcome text fits the main panel.
TEST_F(MainWindowTest, SideBarTitlesAndWelcomeTextShowWhole)
{
    auto* bar = Find<QToolBox>("outBar");
    const QList<QAbstractButton*> tabs = bar->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    QStringList titles;
    for (const QAbstractButton* tab : tabs)
        titles << tab->text();
    ASSERT_EQ(titles, QStringList({QStringLiteral("Maintenance"), QStringLiteral("Echanges"),
                                   QStringLiteral("Paramètrage complet")}));
    for (int open = 0; open < bar->count(); ++open) {
        bar->setCurrentIndex(open);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QAbstractButton* tab : tabs)
            EXPECT_EQ(TextRecorder::Painted(tab), tab->text()) << "page " << open << " open";
        for (const QToolButton* button : bar->widget(open)->findChildren<QToolButton*>())
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->objectName().toStdString();
    }

    auto* welcome = Find<QLabel>("PanelMain");
    const QRect room = welcome->contentsRect();
    EXPECT_LE(welcome->heightForWidth(room.width()), room.height());
    const QFontMetrics metrics(welcome->font());
    for (const QString& word : welcome->text().split(QLatin1Char(' ')))
        EXPECT_LE(metrics.horizontalAdvance(word), room.width()) << word.toStdString();

    // The recorder sees a title cut to a narrow tab.
    Find<QWidget>("panelLeft")->setFixedWidth(60);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_NE(TextRecorder::Painted(tabs.at(2)), tabs.at(2)->text());
}

TEST_F(MainWindowTest, SideBarDocksEachWindowAndFreesThePreviousAtOnce)
{
    const struct {
        const char* button;
        int page;
        int index;
        const char* caption;
    } cases[] = {
        {"bMiseANiveau", 0, 0, "Application des Patch"},
        {"bExporter", 1, 0, "Exportation d'éléments"},
        {"bImporter", 1, 1, "Importation d'éléments"},
        {"bSauvegarde", 2, 0, "Export Complet du Paramétrage"},
        {"bChargement", 2, 1, "fImportComplet"},
    };
    QPointer<TfCustomSubForm> previous;
    auto* panel = Find<QLabel>("PanelMain");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Click(c.button);
        EXPECT_TRUE(previous.isNull()); // freed before the new window was created
        TfCustomSubForm* docked = main->DockedSubForm();
        ASSERT_NE(docked, nullptr);
        EXPECT_EQ(docked->windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(main->windowTitle(), kPrefix + QString::fromUtf8(c.caption));
        EXPECT_EQ(main->LastPage, c.page);
        EXPECT_EQ(main->LastButton, c.index);
        // Borderless, inside the main panel, filling it.
        EXPECT_EQ(docked->parentWidget(), panel);
        EXPECT_FALSE(docked->isWindow());
        EXPECT_TRUE(docked->isVisible());
        panel->layout()->activate();
        EXPECT_EQ(docked->geometry(), panel->rect());
        EXPECT_EQ(panel->findChildren<TfCustomSubForm*>().size(), 1);
        previous = docked;
    }
}

TEST_F(MainWindowTest, SecondClickOnTheDockedWindowsButtonDoesNothingUntilItClosesItself)
{
    Click("bExporter");
    QPointer<TfCustomSubForm> first = main->DockedSubForm();
    ASSERT_FALSE(first.isNull());
    Click("bExporter");
    EXPECT_EQ(main->DockedSubForm(), first.data());

    // The window closes itself: it is freed, the panel is empty, the caption stays.
    first->close();
    EXPECT_EQ(main->DockedSubForm(), nullptr);
    FlushDeletions();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(main->windowTitle(), kPrefix + QStringLiteral("Exportation d'éléments"));

    // The same click now docks a new window.
    Click("bExporter");
    ASSERT_NE(main->DockedSubForm(), nullptr);
    EXPECT_EQ(main->DockedSubForm()->windowTitle(), QStringLiteral("Exportation d'éléments"));

    // Another button of the same page replaces it.
    QPointer<TfCustomSubForm> second = main->DockedSubForm();
    Click("bImporter");
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(main->windowTitle(), kPrefix + QStringLiteral("Importation d'éléments"));
}

TEST_F(MainWindowTest, FirstClickOnThePageAndButtonZeroDocks)
{
    // LastPage and LastButton start at 0: with nothing docked the click still docks.
    Click("bMiseANiveau");
    ASSERT_NE(main->DockedSubForm(), nullptr);
    EXPECT_EQ(main->windowTitle(), kPrefix + QStringLiteral("Application des Patch"));
}

TEST_F(MainWindowTest, DisabledSideBarDocksNothing)
{
    Find<QToolBox>("outBar")->setEnabled(false);
    Click("bSauvegarde");
    EXPECT_EQ(main->DockedSubForm(), nullptr);
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Dadudud"));
}

TEST_F(MainWindowTest, DeveloperSequence)
{
    const struct {
        const char* typed;
        bool on;
    } cases[] = {
        {"vimquar", true},
        {"abcdefghijklmvimquar", true},
        {"vimqXuar", false},
        {"VIMQUAR", false},
        {"vimqua", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        main = std::make_unique<TestMain>();
        main->FirstActivation = false;
        main->show();
        QApplication::setActiveWindow(main.get());
        Type(QString::fromLatin1(c.typed));
        EXPECT_EQ(main->DeveloperMode, c.on);
        EXPECT_LE(main->KeyBuffer.size(), 10);
        EXPECT_TRUE(QString::fromLatin1(c.typed).endsWith(main->KeyBuffer));
        EXPECT_EQ(PanelText(), c.on ? QStringLiteral("Mode Développeur activé")
                                    : QStringLiteral("Il est indispensable de Sauvegarder votre "
                                                     "Base avant d'utiliser ce Programme"));
    }
}

TEST_F(MainWindowTest, KeyPreviewSeesKeysTypedInADockedWindowOnce)
{
    Click("bImporter");
    TfCustomSubForm* docked = main->DockedSubForm();
    ASSERT_NE(docked, nullptr);
    // A field of the test's own on top of the docked window (which has its own layout).
    auto* edit = new QLineEdit(docked);
    edit->raise();
    edit->show();
    edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit);

    // Enter is not used by the line edit and travels up to the main window: still one character.
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(main->KeyBuffer, QStringLiteral("ab\r"));

    QTest::keyClicks(edit, QStringLiteral("vimquar"));
    EXPECT_TRUE(main->DeveloperMode);
    // The keys went on to the control.
    EXPECT_EQ(edit->text(), QStringLiteral("abvimquar"));
    // Backspace counts as a character too and still erases.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("abvimqua"));
    EXPECT_EQ(main->KeyBuffer, QStringLiteral("b\rvimquar\b")); // the last 10
}

TEST_F(MainWindowTest, VersionPanelDoubleClick)
{
    // Before developer mode, nothing.
    DoubleClickVersion();
    EXPECT_EQ(main->DockedSubForm(), nullptr);

    Type(QStringLiteral("vimquar"));
    ASSERT_TRUE(main->DeveloperMode);

    // It replaces the docked window with the developer page, without touching the click memory.
    Click("bSauvegarde");
    QPointer<TfCustomSubForm> exportWindow = main->DockedSubForm();
    DoubleClickVersion();
    EXPECT_TRUE(exportWindow.isNull());
    QPointer<TfCustomSubForm> devPage = main->DockedSubForm();
    ASSERT_FALSE(devPage.isNull());
    EXPECT_EQ(devPage->windowTitle(), QStringLiteral("Mode Développement"));
    EXPECT_EQ(main->windowTitle(), kPrefix + QStringLiteral("Mode Développement"));
    EXPECT_EQ(main->LastPage, 2);
    EXPECT_EQ(main->LastButton, 0);

    // While it is docked, the last-clicked button does nothing...
    Click("bSauvegarde");
    EXPECT_EQ(main->DockedSubForm(), devPage.data());

    // ...and a second double-click closes it and leaves the panel empty.
    DoubleClickVersion();
    EXPECT_TRUE(devPage.isNull());
    EXPECT_EQ(main->DockedSubForm(), nullptr);
    EXPECT_EQ(main->windowTitle(), kPrefix + QStringLiteral("Mode Développement"));
    EXPECT_EQ(PanelText(), QStringLiteral("Mode Développeur activé"));

    // Docked again, another button replaces it.
    DoubleClickVersion();
    devPage = main->DockedSubForm();
    Click("bChargement");
    EXPECT_TRUE(devPage.isNull());
    EXPECT_EQ(main->windowTitle(), kPrefix + QStringLiteral("fImportComplet"));
}

// The main window closed while a work lets the message loop run, or while nothing runs. The
// window manager's close is held back with the user's input during a work; the program's pump
// delivers it, and it ends the program as the desktop's end does (the work stopped and undone).
// The program's own end, which closes its windows too, leaves the work to go on.
struct CloseCase {
    const char* name;
    bool byWindowSystem; // else the program's own close
    bool duringWork;
    bool desktopEnd;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class MainWindowClose : public MainWindowTest, public ::testing::WithParamInterface<CloseCase> {
protected:
    void TearDown() override
    {
        SetWorkPumpHook(nullptr);
        MainWindowTest::TearDown();
    }
};

TEST_P(MainWindowClose, OnlyTheWindowSystemsCloseDuringAWorkEndsIt)
{
    const CloseCase& c = GetParam();
    static TestMain* window = nullptr;
    window = main.get();
    if (c.byWindowSystem) {
        SetWorkPumpHook(&DeliverCloseRequests);
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(main->windowHandle());
    } else {
        // Asked from inside the pump, as a box's end would ask it in the middle of a work.
        SetWorkPumpHook([] {
            if (window->isVisible())
                window->close();
        });
    }
    if (c.duringWork)
        PaintPendingWork();
    else if (c.byWindowSystem)
        QWindowSystemInterface::flushWindowSystemEvents();
    else
        main->close();
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(DesktopEndRequested(), c.desktopEnd);
}

INSTANTIATE_TEST_SUITE_P(Cases, MainWindowClose,
                         ::testing::Values(CloseCase{"WindowManagerDuringAWork", true, true, true},
                                           CloseCase{"WindowManagerWhileIdle", true, false, false},
                                           CloseCase{"ProgramsOwnDuringAWork", false, true, false}),
                         [](const ::testing::TestParamInfo<CloseCase>& i) { return std::string(i.param.name); });

// Records the two start-up steps instead of running them.
class WatchedMain : public TfMain {
public:
    QStringList steps;

protected:
    void Initialiser() override { steps << QStringLiteral("Initialiser"); }
    void GererLigneDeCommande() override { steps << QStringLiteral("GererLigneDeCommande"); }
};

TEST(MainWindowStart, FirstActivationStartsTheOneShotTimer)
{
    WatchedMain w;
    auto* bar = w.findChild<QToolBox*>(QStringLiteral("outBar"));
    auto* timer = w.findChild<QTimer*>(QStringLiteral("TimerStart"));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timer->interval(), 250);

    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&w, &activate);
    EXPECT_FALSE(w.FirstActivation);
    EXPECT_FALSE(bar->isEnabled());
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot());

    // Later activations start nothing.
    timer->stop();
    QApplication::sendEvent(&w, &activate);
    EXPECT_FALSE(timer->isActive());

    timer->start();
    w.TimerStartTimer();
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(w.steps, QStringList({QStringLiteral("Initialiser"), QStringLiteral("GererLigneDeCommande")}));
}

class CommandLineTest : public MainWindowTest {
protected:
    void Run(const QStringList& arguments)
    {
        SetCommandLine(QStringList{QStringLiteral("zuvoechange")} + arguments);
        main->GererLigneDeCommande();
    }
    static QString Missing(const QString& name)
    {
        return QStringLiteral("ERREUR : le fichier <") + name
               + QStringLiteral("> est absent ou inaccessible.\r\nLa base ne sera pas mise à "
                                "niveau.\r\nContacter votre support.");
    }
};

TEST_F(CommandLineTest, MissingPatchFileIsReportedAndEnds)
{
    const QString name = QStringLiteral("/nonexistent/patch.FMV");
    ScriptedPrompts prompts;
    prompts.Box(Missing(name), QStringLiteral("ZuvoEchange"), IDOK);
    Run({QStringLiteral("-UPD"), name});
    EXPECT_TRUE(EndRequested());
    EXPECT_EQ(main->DockedSubForm(), nullptr);
}

TEST_F(CommandLineTest, UpdAsLastArgumentNamesAnEmptyFile)
{
    ScriptedPrompts prompts;
    prompts.Box(Missing(QString()), IDOK);
    Run({QStringLiteral("-v"), QStringLiteral("-upd")});
    EXPECT_TRUE(EndRequested());
}

TEST_F(CommandLineTest, ExistingPatchFileDocksThePatchWindowAndEnds)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("patch.FMV"));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    Click("bExporter");
    QPointer<TfCustomSubForm> before = main->DockedSubForm();

    // The patch window reads the file; an empty one cannot be loaded.
    ScriptedPrompts prompts;
    prompts.AnyError();
    Run({QStringLiteral("-upd"), name});
    ASSERT_EQ(prompts.Seen().size(), 1u);
    EXPECT_TRUE(prompts.Seen()[0].text.contains(
        QStringLiteral("Erreur lors du chargement ou de l'analyse du fichier\r\nL'execution du patch est impossible.")));
    EXPECT_TRUE(before.isNull());
    ASSERT_NE(main->DockedSubForm(), nullptr);
    EXPECT_EQ(main->windowTitle(), QStringLiteral("ZuvoCS Dadudud : Application des Patch"));
    EXPECT_TRUE(EndRequested());
}

TEST_F(CommandLineTest, WithoutUpdNothingHappens)
{
    ScriptedPrompts prompts;
    Run({QStringLiteral("-v"), QStringLiteral("-complet")});
    EXPECT_FALSE(EndRequested());
    EXPECT_EQ(main->DockedSubForm(), nullptr);
}

} // namespace
