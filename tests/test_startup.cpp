// The start-up on a database, on both server kinds, through the program's own entry: connection
// (refused, retried), supervisor password, database identifier, default group, the "-upd" path.
#include "AppControl.h"
#include "CTablesGlobale.h"
#include "Main.h"
#include "ProgramRun.h"
#include "QtPrint.h"
#include "SchemaBuilder.h"
#include "ScriptedPrompts.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBox>
#include <gtest/gtest.h>

namespace {

// The text shown after each refused supervisor password. Scripted boxes are matched against it.
const QString kWrongPassword = QStringLiteral("Mot de passe incorrect !");

QString MissingPatch(const QString& name)
{
    // The file name sits between angle brackets and the lines are joined with CRLF, so an empty
    // name gives "<>".
    return QStringLiteral("ERREUR : le fichier <") + name
           + QString::fromUtf8("> est absent ou inaccessible.\r\nLa base ne sera pas mise à "
                               "niveau.\r\nContacter votre support.");
}

// What the start-up left in the main window.
struct Outcome {
    // The defaults are the opposite of a successful start (side bar disabled, connection panel
    // visible). An AtEnd callback that never runs therefore cannot pass the checks for a
    // successful start.
    QString signature;
    bool sideBarEnabled = false;
    bool panelCnxVisible = true;
    QString title;
};

Outcome Look(TfMain& main)
{
    // Reads the main window's SignatureBase, whether the side bar is enabled, whether the
    // connection panel is visible, and the window title. The two children are dereferenced without
    // a null check.
    Outcome o;
    o.signature = main.SignatureBase;
    o.sideBarEnabled = main.findChild<QToolBox*>(QStringLiteral("outBar"))->isEnabled();
    o.panelCnxVisible = main.findChild<QLabel*>(QStringLiteral("panelCnx"))->isVisible();
    o.title = main.windowTitle();
    return o;
}

class Startup : public DbTest {
protected:
    void SetUp() override
    {
        // If the base fixture failed fatally, the database is unusable, so the rest of the setup
        // is skipped.
        DbTest::SetUp();
        if (HasFatalFailure())
            return;
        ResetEndRequest();
        // Points the program's configuration at the test database. Tests that want another
        // database name call ForDatabase again before RunProgram.
        config.ForDatabase(Db().Info());
    }
    void TearDown() override
    {
        ResetEndRequest();
        DbTest::TearDown();
    }

    // The tables the start-up reads: groups, users and options.
    void Tables(TCConnexion& db)
    {
        CreateKnownTable(db, defGLB_GROUPE);
        CreateKnownTable(db, defGLB_MEDECIN);
        CreateKnownTable(db, defOPT_PARAM_MEDECIN);
    }
    // Creates the tables on the raw connection of the test database.
    void Tables() { Tables(Db().Raw()); }
    void Group(int code, int estMedecin = -1)
    {
        // The values are pasted into the SQL text by arg(). An est_medecin of -1 marks a
        // physicians' group, and 0 a staff-only one.
        Db().Exec(QStringLiteral("INSERT INTO GLB_GROUPE (code_groupe, lib_groupe, est_medecin) "
                                 "VALUES (%1, 'Groupe %1', %2)").arg(code).arg(estMedecin));
    }
    void User(int code, const QString& nom, const QString& prenom, const QString& password)
    {
        // Every user goes into group 1 with est_medecin -1. The password is stored exactly as
        // given, spaces included.
        Db().Exec(QStringLiteral("INSERT INTO GLB_MEDECIN (code_medecin, nom, prenom, code_groupe, "
                                 "mot_passe_medecin, est_medecin) VALUES (%1, '%2', '%3', 1, '%4', -1)")
                      .arg(code).arg(nom, prenom, password));
    }
    void Option(int code, const QString& mnemonique, int valeurNum, const QString& valeurChaine)
    {
        // code_medecin is -1, so the option belongs to no single user. Signatures reads this
        // column back as the first field.
        Db().Exec(QStringLiteral("INSERT INTO OPT_PARAM_MEDECIN (code_param_medecin, mnemonique, "
                                 "code_medecin, valeur_num, valeur_chaine) VALUES (%1, '%2', -1, %3, '%4')")
                      .arg(code).arg(mnemonique).arg(valeurNum).arg(valeurChaine));
    }
    // A database ready for the start-up: a physicians' group and a supervisor.
    void Ready(const QString& password = QStringLiteral("secret"))
    {
        Tables();
        Group(1);
        User(1, QStringLiteral("Superviseur"), QStringLiteral("Admin"), password);
    }
    QStringList Signatures()
    {
        // Each row comes back as its three columns joined by '|', for example "-1|0|CAB-1.X_9".
        return Db().Rows(QStringLiteral("SELECT code_medecin, valeur_num, valeur_chaine FROM "
                                        "OPT_PARAM_MEDECIN WHERE mnemonique = 'SIGNATURE_BASE'"));
    }

    TestConfiguration config;
};

} // namespace

TEST_P(Startup, PasswordIsTrimmedAndCaseSensitiveAndOnlyTheFirstSupervisorCounts)
{
    // Four attempts are made. "Secret" is refused because the check is case-sensitive. "autre" is
    // refused although it is the second supervisor's password. "medecin" belongs to a
    // non-supervisor. "  secret  " then matches the stored " secret " once both sides are trimmed.
    Tables();
    Group(1);
    User(1, QStringLiteral("Martin"), QStringLiteral("Paul"), QStringLiteral("medecin"));
    User(2, QStringLiteral("Superviseur"), QStringLiteral("A"), QStringLiteral(" secret "));
    User(3, QStringLiteral("Superviseur"), QStringLiteral("B"), QStringLiteral("autre"));
    // The stored identifier has surrounding blanks and is expected back trimmed.
    Option(101, QStringLiteral("SIGNATURE_BASE"), 0, QStringLiteral("  CABINET_TEST  "));

    ScriptedPrompts prompts;
    // There are three wrong-password boxes, one per refused attempt. Only the first one also pins
    // the caption and the answer.
    prompts.Box(kWrongPassword, QStringLiteral("ZuvoEchange"), IDOK)
        .Box(kWrongPassword)
        .Box(kWrongPassword);
    ModalScript windows;
    windows.On(QStringLiteral("fSuperPass"), dialogs::Password(QStringLiteral("Secret")))
        .On(QStringLiteral("fSuperPass"), dialogs::Password(QStringLiteral("autre")))
        .On(QStringLiteral("fSuperPass"), dialogs::Password(QStringLiteral("medecin")))
        .On(QStringLiteral("fSuperPass"), [](QDialog& d) {
            // The refused password was cleared.
            EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("zPass"))->text(), QString());
            dialogs::Password(QStringLiteral("  secret  "))(d);
        });
    Outcome outcome;
    windows.AtEnd([&](TfMain& main) { outcome = Look(main); });
    EXPECT_EQ(RunProgram(), 0);

    // StillRunning being true means the start-up reached the main window without asking the
    // program to end.
    ASSERT_TRUE(windows.StillRunning());
    EXPECT_EQ(outcome.signature, QStringLiteral("CABINET_TEST"));
    EXPECT_TRUE(outcome.sideBarEnabled);
    EXPECT_FALSE(outcome.panelCnxVisible);
    EXPECT_EQ(outcome.title, QStringLiteral("Dadudud"));
    // The identifier was there: no identification dialog.
    EXPECT_EQ(windows.Seen(), QStringList(4, QStringLiteral("fSuperPass")));
}

TEST_P(Startup, FirstIdentificationIsSavedAndNotAskedAgain)
{
    Tables();
    // The default group comes from the option GroupeReferant; no group rows.
    Option(101, QStringLiteral("GroupeReferant"), 7, QString());
    // The capitalised name still matches, as do "Superviseur" and "superviseur" in other tests,
    // while "Superviseurs" does not. So the supervisor lookup ignores case but not extra letters.
    User(1, QStringLiteral("SUPERVISEUR"), QString(), QStringLiteral("pw"));

    {
        ScriptedPrompts prompts;
        // This box answers the click on Terminer with an empty identifier.
        prompts.Box(QStringLiteral("Entrez un identifiant ou quitter l'application"), IDOK);
        ModalScript windows;
        windows.On(QStringLiteral("fSuperPass"), dialogs::Password(QStringLiteral("pw")))
            .On(QStringLiteral("fSignatureBase"), [](QDialog& d) {
                auto* bNext = d.findChild<QPushButton*>(QStringLiteral("bNext"));
                auto* zSign = d.findChild<QLineEdit*>(QStringLiteral("zSign"));
                EXPECT_FALSE(bNext->isEnabled());
                QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("bJaiLu")), Qt::LeftButton);
                QTest::mouseClick(bNext, Qt::LeftButton);
                EXPECT_EQ(bNext->text(), QStringLiteral("Terminer "));
                // Nothing typed: the message, and the dialog stays.
                QTest::mouseClick(bNext, Qt::LeftButton);
                EXPECT_TRUE(d.isVisible());
                QTest::keyClicks(zSign, QStringLiteral("cab "));
                QTest::sendKeyEvent(QTest::Click, zSign, Qt::Key_Eacute, QString::fromUtf8("é"),
                                    Qt::NoModifier);
                QTest::keyClicks(zSign, QStringLiteral(",-1.x_ 9"));
                // Typing "cab ", then é, then ",-1.x_ 9" gives "CAB-1.X_9": the blanks, the
                // accented letter and the comma are dropped.
                EXPECT_EQ(zSign->text(), QStringLiteral("CAB-1.X_9"));
                QTest::mouseClick(bNext, Qt::LeftButton);
            });
        Outcome outcome;
        windows.AtEnd([&](TfMain& main) { outcome = Look(main); });
        EXPECT_EQ(RunProgram(), 0);
        ASSERT_TRUE(windows.StillRunning());
        EXPECT_EQ(outcome.signature, QStringLiteral("CAB-1.X_9"));
        EXPECT_TRUE(outcome.sideBarEnabled);
    }
    // One option row is written, with code_medecin -1, valeur_num 0 and the identifier as entered.
    EXPECT_EQ(Signatures(), QStringList{QStringLiteral("-1|0|CAB-1.X_9")});

    // The next start reads it and asks nothing.
    ResetEndRequest();
    ScriptedPrompts prompts;
    ModalScript windows;
    windows.On(QStringLiteral("fSuperPass"), dialogs::Password(QStringLiteral("pw")));
    Outcome outcome;
    windows.AtEnd([&](TfMain& main) { outcome = Look(main); });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(outcome.signature, QStringLiteral("CAB-1.X_9"));
    EXPECT_TRUE(outcome.sideBarEnabled);
    // Only the password dialog opened, which shows the saved identifier was read on this start.
    EXPECT_EQ(windows.Seen(), QStringList{QStringLiteral("fSuperPass")});
}

TEST_P(Startup, BlankIdentifierCountsAsAbsentAndIsReplaced)
{
    Ready();
    // An identifier of three blanks trims to empty and counts as absent. The valeur_num of 5 shows
    // whether the row is updated or replaced.
    Option(101, QStringLiteral("SIGNATURE_BASE"), 5, QStringLiteral("   "));
    ScriptedPrompts prompts;
    ModalScript windows;
    windows.On(QStringLiteral("fSuperPass"), dialogs::Password(QStringLiteral("secret")))
        .On(QStringLiteral("fSignatureBase"), dialogs::Identify(QStringLiteral(" base_1 ")));
    Outcome outcome;
    windows.AtEnd([&](TfMain& main) { outcome = Look(main); });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(outcome.signature, QStringLiteral("BASE_1"));
    // The stored option was updated, not doubled.
    EXPECT_EQ(Signatures(), QStringList{QStringLiteral("-1|5|BASE_1")});
}

TEST_P(Startup, IdentifierThatCannotBeSavedIsKeptForTheRun)
{
    // No options table: every reading and the save fail, each reported where it fails.
    CreateKnownTable(Db().Raw(), defGLB_GROUPE);
    CreateKnownTable(Db().Raw(), defGLB_MEDECIN);
    Group(1);
    User(1, QStringLiteral("superviseur"), QString(), QStringLiteral("secret"));
    ScriptedPrompts prompts;
    // Every box not scripted here answers IDNO, including the retry offered after the failed
    // insert.
    prompts.SetFallback([](const PromptRequest&) {
        PromptAnswer no; // the insert's retry box: no
        no.button = IDNO;
        return no;
    });
    ModalScript windows;
    windows.On(QStringLiteral("fSuperPass"), dialogs::Password(QStringLiteral("secret")))
        .On(QStringLiteral("fSignatureBase"), dialogs::Identify(QStringLiteral("kept")));
    Outcome outcome;
    windows.AtEnd([&](TfMain& main) { outcome = Look(main); });
    EXPECT_EQ(RunProgram(), 0);
    ASSERT_TRUE(windows.StillRunning());
    EXPECT_EQ(outcome.signature, QStringLiteral("KEPT"));
    EXPECT_TRUE(outcome.sideBarEnabled);
    // The save error must appear among the boxes, even though the run goes on with the identifier
    // that was typed.
    EXPECT_TRUE(prompts.Texts().join(QLatin1Char('\n')).contains(
        QString::fromUtf8("Erreur à la sauvegarde le l'option SIGNATURE_BASE")));
}

TEST_P(Startup, QuitInTheIdentificationDialogEndsWithoutSaving)
{
    Ready();
    ScriptedPrompts prompts;
    ModalScript windows;
    windows.On(QStringLiteral("fSuperPass"), dialogs::Password(QStringLiteral("secret")))
        .On(QStringLiteral("fSignatureBase"), [](QDialog& d) {
            QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("bJaiLu")), Qt::LeftButton);
            QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("bNext")), Qt::LeftButton);
            // Text is typed first, so that the empty option table proves the typed identifier was
            // not saved on quit.
            QTest::keyClicks(d.findChild<QLineEdit*>(QStringLiteral("zSign")), QStringLiteral("TYPED"));
            dialogs::Quit()(d);
            EXPECT_FALSE(d.isVisible()); // closed at once
        });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(EndRequested());
    EXPECT_FALSE(windows.StillRunning());
    // No SIGNATURE_BASE row exists after quitting.
    EXPECT_EQ(Signatures(), QStringList());
}

TEST_P(Startup, RefusedThenCancelledPasswordEndsWithoutIdentification)
{
    // No user named "superviseur": every password is refused.
    Tables();
    Group(1);
    User(1, QStringLiteral("Superviseurs"), QString(), QStringLiteral("secret"));
    ScriptedPrompts prompts;
    // Only one refusal box is expected: the cancel on the second dialog ends the run without
    // another box.
    prompts.Box(kWrongPassword);
    ModalScript windows;
    windows.On(QStringLiteral("fSuperPass"), dialogs::Password(QStringLiteral("secret")))
        .On(QStringLiteral("fSuperPass"), dialogs::CancelPassword());
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(EndRequested());
    EXPECT_FALSE(windows.StillRunning());
    EXPECT_EQ(windows.Seen(), QStringList(2, QStringLiteral("fSuperPass")));
}

TEST_P(Startup, NoDefaultGroupEnds)
{
    Tables();
    // With no physicians' group and no GroupeReferant option, no default group can be found.
    Group(1, 0); // staff only: no physicians' group
    User(1, QStringLiteral("superviseur"), QString(), QStringLiteral("secret"));
    const QString noGroup = QString::fromUtf8("Impossible de déterminer le groupe par défaut.\r\n"
                                              "Le lancement de Velmora est impossible.");
    // Said at each search of an option while none is loaded: reading the identifier, and
    // reading it again after the identification that the end request skipped.
    ScriptedPrompts prompts;
    // The same message shows twice: the first box pins the caption and the answer, and the second
    // only the text.
    prompts.Box(noGroup, QStringLiteral("ZuvoEchange"), IDOK).Box(noGroup);
    ModalScript windows;
    windows.On(QStringLiteral("fSuperPass"), dialogs::Password(QStringLiteral("secret")));
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(EndRequested());
    EXPECT_FALSE(windows.StillRunning());
    // The end is asked before the identifier would be: its dialog does not open.
    EXPECT_EQ(windows.Seen(), QStringList{QStringLiteral("fSuperPass")});
}

TEST_P(Startup, RefusedConnectionRetriedOnceTheDatabaseIsThere)
{
    // The configured database does not exist yet; it appears while the retry box is up.
    const QString later = IsFirebird() ? Db().Info().name + QStringLiteral(".later")
                                       : Db().Info().name + QStringLiteral("_later");
    config.ForDatabase(Db().Info(), later);
    // Called from inside the retry box, so the database exists only once the program has been
    // refused once. On Firebird, the raw connection is closed before the test database file is
    // copied under the later name.
    auto appear = [&] {
        if (IsFirebird()) {
            Ready();
            Db().CloseRaw();
            ASSERT_TRUE(QFile::copy(Db().Info().name, later));
        } else {
            // The new database is created and selected, so that Ready builds the tables in it and
            // not in the original one.
            Db().Exec(QStringLiteral("CREATE DATABASE %1 CHARACTER SET latin1").arg(later));
            Db().Exec(QStringLiteral("USE %1").arg(later));
            Ready();
        }
    };
    QString panelDuringRetry;
    ScriptedPrompts prompts;
    PromptAnswer yes;
    yes.button = IDYES;
    // The retry box text must start with the connection failure and end with the retry question.
    // Answering yes makes the program connect again, after appear has run.
    prompts.Expect({PromptKind::MessageBox, std::nullopt, QStringLiteral("ZuvoEchange"), yes,
                    [&](const PromptRequest& r) {
                        EXPECT_TRUE(r.text.startsWith(QString::fromUtf8(
                            "Impossible de se connecter à la base de donnée.\r\n")));
                        EXPECT_TRUE(r.text.endsWith(QStringLiteral("Voulez-vous retentez la connexion ?")));
                        // The connection panel's text is read while the box is up, to check what
                        // the panel says during the retry.
                        panelDuringRetry =
                            fMain->findChild<QLabel*>(QStringLiteral("panelCnx"))->text();
                        appear();
                    }});
    ModalScript windows;
    windows.On(QStringLiteral("fSuperPass"), dialogs::Password(QStringLiteral("secret")))
        .On(QStringLiteral("fSignatureBase"), dialogs::Identify(QStringLiteral("X")));
    Outcome outcome;
    windows.AtEnd([&](TfMain& main) { outcome = Look(main); });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(panelDuringRetry, QStringLiteral("Connexion en cours ..."));
    EXPECT_TRUE(outcome.sideBarEnabled);
    EXPECT_EQ(outcome.signature, QStringLiteral("X"));

    // Removes the extra database so that later runs can create it again.
    if (IsFirebird())
        QFile::remove(later);
    else
        Db().Exec(QStringLiteral("DROP DATABASE %1").arg(later));
}

TEST_P(Startup, RefusedConnectionNotRetriedEnds)
{
    // Names a database that never appears, so every connection attempt fails.
    config.ForDatabase(Db().Info(), Db().Info().name + QStringLiteral("_absent"));
    ScriptedPrompts prompts;
    prompts.AnyBox(IDNO);
    ModalScript windows; // no password asked
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(EndRequested());
    EXPECT_FALSE(windows.StillRunning());
    // Exactly one box, with Yes/No buttons and the exclamation icon. Answering no ends the run
    // before any password dialog.
    ASSERT_EQ(prompts.Seen().size(), 1u);
    EXPECT_EQ(prompts.Seen()[0].options, MB_APP_YESNO | MB_APP_ICONEXCLAMATION);
}

TEST_P(Startup, UpdAsksNeitherPasswordNorIdentifier)
{
    // The database is ready, so the missing patch file is what makes the run fail.
    Ready();
    const struct {
        const char* name;
        std::vector<std::string> args;
        QString file;
    } cases[] = {
        {"missing_file", {"-UPD", "/nonexistent/patch.FMV"}, QStringLiteral("/nonexistent/patch.FMV")},
        {"no_file_name", {"-complet", "-upd"}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEndRequest();
        bool panelHidden = false;
        bool sideBarDisabled = false;
        ScriptedPrompts prompts;
        prompts
            .Expect({PromptKind::MessageBox,
                     QString::fromUtf8("Le programme va maintenant mettre à niveau votre base de donnée.\r\n"
                                       "Cliquez sur OK pour continuer,\r\nensuite laissez le programme "
                                       "effectuer le traitement jusqu'à sa fin."),
                     QStringLiteral("ZuvoEchange"), PromptAnswer{},
                     [&](const PromptRequest&) {
                         // At the first box the connection panel is already hidden.
                         panelHidden = fMain->findChild<QLabel*>(QStringLiteral("panelCnx"))->isHidden();
                     }})
            .Expect({PromptKind::MessageBox, MissingPatch(c.file), QStringLiteral("ZuvoEchange"),
                     PromptAnswer{}, [&](const PromptRequest&) {
                         // At the missing-file box the side bar is still disabled and no
                         // identifier has been read, since the password and identifier steps were
                         // skipped.
                         sideBarDisabled =
                             !fMain->findChild<QToolBox*>(QStringLiteral("outBar"))->isEnabled()
                             && fMain->SignatureBase.isEmpty();
                     }});
        ModalScript windows; // neither dialog
        // The status is 2 in both cases.
        EXPECT_EQ(RunProgram(c.args), 2); // the patch's file is missing
        EXPECT_TRUE(EndRequested());
        EXPECT_FALSE(windows.StillRunning());
        EXPECT_TRUE(panelHidden);
        EXPECT_TRUE(sideBarDisabled);
    }
}

ZUVO_INSTANTIATE_DB_TEST(Startup);

namespace {

// A database whose tables were made in small letters, as one brought from a Windows server holds
// them: on a server that tells case apart (MariaDB's stock lower_case_table_names=0) the program
// cannot find them under its names; on one that does not (1) and on Firebird it can.
class StartupTableCase : public Startup {
protected:
    void SmallLetterTables()
    {
        // Each table's creation statements are rewritten so that the table name following "TABLE "
        // is in small letters. The rows are then inserted under those small-letter names.
        for (const TTableDef* definition : {&defGLB_GROUPE, &defGLB_MEDECIN, &defOPT_PARAM_MEDECIN}) {
            const QString name = definition->Name();
            for (QString statement : TableCreationStatements(*definition, IsFirebird())) {
                statement.replace(QStringLiteral("TABLE ") + name, QStringLiteral("TABLE ") + name.toLower());
                ASSERT_TRUE(Db().Exec(statement));
            }
        }
        Db().Exec(QStringLiteral("INSERT INTO glb_groupe (code_groupe, lib_groupe, est_medecin) VALUES (1, 'G', -1)"));
        Db().Exec(QStringLiteral("INSERT INTO glb_medecin (code_medecin, nom, prenom, code_groupe, "
                                 "mot_passe_medecin, est_medecin) VALUES (1, 'Superviseur', 'A', 1, 'secret', -1)"));
    }
    QStringList Everything()
    {
        // A count of the options rows plus the users' codes and names, compared before and after
        // the run to show that it changed nothing.
        return Db().Rows(QStringLiteral("SELECT COUNT(*) FROM opt_param_medecin"))
               + Db().Rows(QStringLiteral("SELECT code_medecin, nom FROM glb_medecin"));
    }
};

} // namespace

TEST_P(StartupTableCase, ADatabaseTheServerHoldsUnderOtherNamesIsRefusedAtConnection)
{
    SmallLetterTables();
    const QStringList before = Everything();
    // On any server kind other than ServerKind::MySQL the tables are found, and the start-up goes
    // through both dialogs.
    if (GetParam() != ServerKind::MySQL) {
        // Found whatever their case: the start-up goes on to the password and the identifier.
        ScriptedPrompts prompts;
        ModalScript windows;
        windows.On(QStringLiteral("fSuperPass"), dialogs::Password(QStringLiteral("secret")))
            .On(QStringLiteral("fSignatureBase"), dialogs::Identify(QStringLiteral("CABINET")));
        Outcome outcome;
        windows.AtEnd([&](TfMain& main) { outcome = Look(main); });
        EXPECT_EQ(RunProgram(), 0);
        EXPECT_EQ(outcome.signature, QStringLiteral("CABINET"));
        EXPECT_TRUE(outcome.sideBarEnabled);
        return;
    }
    // A plain start ends with status 0. A "-upd" run must end with a non-zero status, because its
    // patch is not applied.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"start", {}, 0},
        // The patch is not applied: the run did not do its job.
        {"upd", {"-upd", ZUVO_TEST_DATA_DIR "/patch/essai.FMV"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEndRequest();
        ScriptedPrompts prompts;
        // With "-upd" the patch window then says, as after any failed connection, that it
        // cannot run the script.
        prompts.SetFallback([](const PromptRequest&) { return PromptAnswer{}; });
        ModalScript windows; // neither the password nor the identifier
        const int status = RunProgram(c.args);
        if (c.status == 0)
            EXPECT_EQ(status, 0);
        else
            EXPECT_NE(status, 0);
        EXPECT_TRUE(EndRequested());
        EXPECT_FALSE(windows.StillRunning());
        ASSERT_FALSE(prompts.Seen().empty());
        // The first box must be the one refusing the database: OK button, hand icon, and the parts
        // of the message listed below.
        const PromptRequest& box = prompts.Seen()[0];
        EXPECT_EQ(box.options, MB_APP_OK | MB_APP_ICONHAND);
        EXPECT_EQ(box.caption, QStringLiteral("ZuvoEchange"));
        for (const char* part : {"La base de données ", " ne peut pas être utilisée sur ce serveur MySQL",
                                 "en minuscules (glb_groupe, glb_medecin, opt_param_medecin)",
                                 "lower_case_table_names=0", "lower_case_table_names=1",
                                 "Une base venue d'un serveur Windows", "rien n'a été modifié dans la base"})
            EXPECT_TRUE(box.text.contains(QString::fromUtf8(part))) << part << "\n" << box.text.toStdString();
        // No box says what the refused statements would have said.
        for (const PromptRequest& seen : prompts.Seen())
            EXPECT_FALSE(seen.text.contains(QStringLiteral("doesn't exist"))) << seen.text.toStdString();
        // The options count and the users rows are the same as before the run.
        EXPECT_EQ(Everything(), before);
    }
}

ZUVO_INSTANTIATE_DB_TEST_EVERY_CASE(StartupTableCase);
