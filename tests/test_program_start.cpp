// The program's start up to the connection, through the program's own entry: the parameters are
// loaded and checked, and unusable parameters end the program before anything connects; the
// command line is handled whatever the outcome.
#include "AppControl.h"
#include "AppNames.h"
#include "Main.h"
#include "ProgramRun.h"
#include "QtPrint.h"
#include "ScriptedPrompts.h"

#include <QFile>
#include <QLabel>
#include <QToolBox>
#include <gtest/gtest.h>

namespace {

// The exact text of the box that reports incomplete database parameters; the scripted prompts
// compare box texts with it, so it must match the program's message character for character, CR LF
// included.
const QString kIncomplete = QString::fromUtf8(
    "Les paramètres d'accès à la base de données ne sont pas complet.\r\n"
    "Voyez votre administrateur ou utiliser l'outil de configuration des postes clients Velmora "
    "(VCliConfig)");

// Expected text of the box for a patch file that cannot be found; the name goes between the angle
// brackets, so an empty name, as in the last test, gives "<>".
QString MissingPatch(const QString& name)
{
    return QStringLiteral("ERREUR : le fichier <") + name
           + QString::fromUtf8("> est absent ou inaccessible.\r\nLa base ne sera pas mise à "
                               "niveau.\r\nContacter votre support.");
}

// What the main window shows while a box of the start-up is up.
struct WindowState {
    QString panelCnx;
    bool panelCnxVisible = false;
    bool sideBarEnabled = true;
};

// Reads the connection panel's text and visibility and whether the side bar is enabled, as they
// are at the moment of the call. With no main window it returns WindowState's defaults: empty
// text, hidden, enabled. When fMain is set, both named children are looked up and used directly.
WindowState Look()
{
    WindowState s;
    if (!fMain)
        return s;
    auto* panel = fMain->findChild<QLabel*>(QStringLiteral("panelCnx"));
    s.panelCnx = panel->text();
    s.panelCnxVisible = panel->isVisible();
    s.sideBarEnabled = fMain->findChild<QToolBox*>(QStringLiteral("outBar"))->isEnabled();
    return s;
}

class ProgramStart : public ::testing::Test {
protected:
    // The title is set to a known value so a test can see the run replace it. Any end request left
    // by an earlier test is cleared, and TearDown clears it again so none outlives the test.
    void SetUp() override
    {
        gAppNames->AppTitle = QStringLiteral("Special");
        ResetEndRequest();
    }
    void TearDown() override { ResetEndRequest(); }
    TestConfiguration config;
};

} // namespace

// The registry names a database but no server type or login, and the ini file given on the command
// line does not exist. With "-v" each step shows a box, in this order: registry mode, switch to
// ini mode, the file's path, the missing-file message, the three missing parameters, then the
// incomplete-parameters box.
TEST_F(ProgramStart, MissingParameterFileShowsTheDiagnosticsAndEnds)
{
    config.Registry("[HKEY_LOCAL_MACHINE\\Software\\Kestrel-Vane\\Velmora\\Cnx]\r\n"
                    "\"DataBaseName\"=\"/data/base.fdb\"\r\n");
    const std::string missing = (config.Folder() + QStringLiteral("/absent/velmora.ini")).toStdString();
    ScriptedPrompts prompts;
    prompts.Box("Mode registre : Local", "ZuvoEchange", IDOK)
        .Box("Passage en mode .ini sur ligne de commande")
        .Box("Ini sur ligne de commande : \r\n" + QString::fromStdString(missing))
        .Box(QString::fromUtf8("Le fichier ini spécifié sur la ligne de commande est absent ou inaccessible.\r\n"
                               "Vérifier le nom de ce fichier ou vos connexions réseaux.\r\n"
                               "Le lancement de VodOrezave est impossible."))
        .Box(QString::fromUtf8("Certains paramètres sont manquants ou incomplets : \r\n"
                               "Le type de serveur est incorrect ou manquant.\r\n"
                               "Aucun nom de base de donnée n'a été indiqué.\r\n"
                               "Le Login (identité) nécessaire à la connexion n'a pas été précisé.\r\n"))
        .Box(kIncomplete, "ZuvoEchange", IDOK);
    // The run returns 0 even though it stops: the stop shows as an end request, not as the exit
    // status.
    EXPECT_EQ(RunProgram({"-v", "-ini=" + missing}), 0);
    EXPECT_TRUE(EndRequested());
    // The run replaces the title that SetUp set.
    EXPECT_EQ(gAppNames->AppTitle, "VodOrezave");
}

TEST_F(ProgramStart, IncompleteParametersEndBeforeConnecting)
{
    // A type, a base and a password but no login: the program judges these parameters incomplete.
    config.ParameterFile("DataBaseType=FireBird 2.0\r\nDataBaseName=/data/base.fdb\r\nPassWord=x");
    ScriptedPrompts prompts;
    WindowState during;
    // The callback runs while the box is up, so the window state is caught then; after RunProgram
    // returns it may no longer hold.
    prompts.Expect({PromptKind::MessageBox, kIncomplete, QStringLiteral("ZuvoEchange"), PromptAnswer{},
                 [&](const PromptRequest&) { during = Look(); }});
    ModalScript windows; // no password asked
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(EndRequested());
    // No modal window is left running once the program has ended.
    EXPECT_FALSE(windows.StillRunning());
    EXPECT_EQ(during.panelCnx, QString::fromUtf8("Analyse des paramètres ..."));
    EXPECT_TRUE(during.panelCnxVisible);
    EXPECT_FALSE(during.sideBarEnabled);
}

TEST_F(ProgramStart, ParameterFileGoneAfterLoadingEnds)
{
    // An empty Cnx key, so the parameters can only come from the file named on the command line.
    config.Registry("[HKEY_LOCAL_MACHINE\\Software\\Kestrel-Vane\\Velmora\\Cnx]\r\n");
    const QString ini = config.Folder() + QStringLiteral("/other.ini");
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[CNX]\r\nDataBaseType=FireBird 2.0\r\nDataBaseName=/data/base.fdb\r\nLogin=SYSDBA\r\n");
    }
    ScriptedPrompts prompts;
    // "-v" shows each step; the file disappears once it has been found, before it is read.
    prompts.SetFallback([](const PromptRequest&) { return PromptAnswer{}; });
    // The file is removed inside the callback of the box that confirms it exists, so the later
    // read meets a missing file. The error window that follows is accepted whatever its text, and
    // the central-file box must come next.
    prompts
        .Expect({PromptKind::MessageBox,
                 QString::fromUtf8("Le fichier spécifié sur la ligne de commande existe bien"),
                 std::nullopt, PromptAnswer{}, [&](const PromptRequest&) { QFile::remove(ini); }})
        .AnyError()
        .Box(QString::fromUtf8("Impossible d'accéder au fichier central de paramértage.\r\n"
                               "Vérifiez vos connexions réseau."),
             "ZuvoEchange", IDOK);
    ModalScript windows;
    EXPECT_EQ(RunProgram({"-v", ("-ini=" + ini).toStdString()}), 0);
    EXPECT_TRUE(EndRequested());
    EXPECT_FALSE(windows.StillRunning());
    EXPECT_FALSE(prompts.Texts().contains(kIncomplete)); // the sequence stopped at the first check
}

// Each case starts from no configuration at all, and the registry error is the first box in both,
// with the OK and hand-icon options. In "upd" the program still goes on to the patch and returns 2
// when its file is missing; the plain run returns 0.
TEST_F(ProgramStart, NoRegistryFileIsShownEndsAndTheCommandLineStillRuns)
{
    // A fresh workstation: nothing configured at all.
    const struct {
        const char* name;
        std::vector<std::string> args;
        QStringList after; // boxes after the registry error
        int exitStatus;
    } cases[] = {
        {"plain", {}, {}, 0},
        // The patch's file is missing: the status an installer reads says so.
        {"upd", {"-upd", "/nonexistent/patch.FMV"}, {MissingPatch(QStringLiteral("/nonexistent/patch.FMV"))}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case: the previous case ends with an end request, and EndRequested would
        // otherwise pass whatever this run did.
        ResetEndRequest();
        ScriptedPrompts prompts;
        prompts.Box(QString::fromUtf8("Impossible d'ouvrir la sous clé Cnx de la table de registre"),
                    "ZuvoEchange", IDOK);
        for (const QString& text : c.after)
            prompts.Box(text, "ZuvoEchange", IDOK);
        ModalScript windows;
        EXPECT_EQ(RunProgram(c.args), c.exitStatus);
        // Seen() is indexed just below, so an empty list stops the case here.
        ASSERT_GE(prompts.Seen().size(), 1u);
        EXPECT_EQ(prompts.Seen()[0].options, MB_APP_OK | MB_APP_ICONHAND);
        EXPECT_TRUE(EndRequested());
        EXPECT_FALSE(windows.StillRunning());
    }
}

TEST_F(ProgramStart, UpdWithIncompleteParametersStillHandlesTheCommandLine)
{
    // The program judges these parameters incomplete, yet it still goes on to handle the command
    // line.
    config.ParameterFile("DataBaseType=MySQL 4.0\r\nDataBaseName=base\r\nLogin=root");
    ScriptedPrompts prompts;
    prompts.Box(kIncomplete).Box(MissingPatch(QString()));
    ModalScript windows;
    // "-UPD" in upper case with no file after it: the patch step still runs after the
    // incomplete-parameters box, reports an empty name and gives status 2.
    EXPECT_EQ(RunProgram({"-UPD"}), 2); // no file named
    EXPECT_TRUE(EndRequested());
    // Every scripted box was shown.
    EXPECT_EQ(prompts.Pending(), 0);
}
