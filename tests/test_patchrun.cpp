// Patches applied through the program's own entry, on both server kinds: the unattended "-upd"
// run (the notice, the patch, the final message, the end of the program), its refusals, the same
// patch applied twice, a run whose start-up failed, and the patch window reached from the side bar.
#include "AppControl.h"
#include "CConnexion.h"
#include "CTablesGlobale.h"
#include "CTablesPmsi.h"
#include "Main.h"
#include "ProgramRun.h"
#include "QtPrint.h"
#include "Regional.h"
#include "SchemaBuilder.h"
#include "WinTools.h"
#include "ScriptedPrompts.h"

#include <QDialog>
#include <QDir>
#include <QWindow>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBox>
#include <QToolButton>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>
#include <sys/stat.h>

namespace {

const QString kFixture = QStringLiteral(ZUVO_TEST_DATA_DIR "/patch/essai.FMV");
const QString kFixedNow = QStringLiteral("2015-02-03T09:05:00");
const QString kApp = QStringLiteral("ZuvoEchange");
const QString kNotice = QStringLiteral(
    "Le programme va maintenant mettre à niveau votre base de donnée.\r\nCliquez sur OK pour "
    "continuer,\r\nensuite laissez le programme effectuer le traitement jusqu'à sa fin.");
const QString kDone = QStringLiteral("L'application de la mise à niveau de la base est terminée.");
const QString kScriptFailed = QStringLiteral(
    "Le Script SQL/SQX de mise à jour ne s'est\r\npas terminé normalement.\r\nL'application du "
    "patch a échouée.\r\nIl serait préférable de restaurer votre sauvegarde.");
const QString kPartial = QStringLiteral(
    "Des données n'ayant été que partiellement importée\r\nnous vous conseillons de remonter votre "
    "sauvegarde après application\r\nde ce Patch et de contacter votre support.");
// The fixture's second table, PATCH_REFUS, has a type word the program does not know: the patch
// goes in, but not whole.
const QString kFixtureIncomplete = QStringLiteral(
    "L'application de la mise à niveau de la base est incomplète : les données de la table PATCH_REFUS n'ont "
    "pas été importées.\r\nConsultez le journal du traitement.\r\nIl est conseillé de restaurer votre "
    "sauvegarde et de contacter votre support.");

const QString kExigeTooOld = QStringLiteral(
    "Votre version de VodOrezave est trop ancienne pour utiliser ce patch.\r\nAucun traitement n'a "
    "été appliqué.\r\n(ignorer le message suivant vous enjoingnant de reprendre une sauvegarde)");

QString MissingPatch(const QString& name)
{
    return QStringLiteral("ERREUR : le fichier <") + name
           + QStringLiteral("> est absent ou inaccessible.\r\nLa base ne sera pas mise à niveau.\r\n"
                            "Contacter votre support.");
}

QByteArray ReadFixture()
{
    QFile f(kFixture);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << kFixture.toStdString();
    return f.readAll();
}

// The fixture without its second table, which is refused on purpose: a patch that goes in whole.
QByteArray WholePatch()
{
    const QByteArray fixture = ReadFixture();
    return fixture.left(fixture.lastIndexOf("  <TABLE")) + "</racine>\r\n";
}

// The fixture's trace, from the script's first line to the end of the application.
const QStringList kTrace{
    QStringLiteral("09:05 - Création de PATCH_E"),
    QStringLiteral("09:05 - Création de la table [PATCH_E] avec retour=0"),
    QStringLiteral("09:05 - Script SQL/SQX terminé"),
    QStringLiteral("09:05 - Début Importation de la table : PATCH_E"),
    QStringLiteral("Importation en cours ... 0/3"),
    QStringLiteral("09:05 - Champ Entier invalide enregistrement n°1/1"),
    QStringLiteral("09:05 - Importation en cours ..."),
    QStringLiteral("09:05 - Champ Date invalide enregistrement n°1/3"),
    QStringLiteral("09:05 - Importation en cours ..."),
    QStringLiteral("09:05 - Champ Double invalide enregistrement n°1/4"),
    QStringLiteral("09:05 - Importation en cours ..."),
    QStringLiteral("09:05 - Fin Importation Table PATCH_E"),
    QStringLiteral("09:05 - Début Importation de la table : PATCH_REFUS"),
    QStringLiteral("09:05 - Type n° 1 inconnu "),
    QStringLiteral("09:05 - La table PATCH_REFUS n'est pas importée."),
    QStringLiteral("L'application du Patch est incomplète : les données de la table PATCH_REFUS n'ont pas été importées."),
};

const QStringList kDescription{
    QStringLiteral("Création de la table PATCH_E"),
    QStringLiteral("et de ses lignes"),
    QStringLiteral(" "),
    QStringLiteral("Mode : SYNC"),
    QStringLiteral("Script SQL présent "),
    QStringLiteral("Données pour les tables :  PATCH_E  PATCH_REFUS "),
};

// The main window once the run is over (it lives until the program's entry returns).
struct Outcome {
    QString title;
    bool sideBarEnabled = true;
    QStringList trace;
    bool mainVisibleAtLastPrompt = false;
    int exitStatus = -1;
};

class PatchRun : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (HasFatalFailure())
            return;
        ResetEndRequest();
        SetNowForTests(QDateTime::fromString(kFixedNow, Qt::ISODate));
        CreateKnownTable(Db().Raw(), defWRK_JOURNAL);
        config.ForDatabase(Db().Info());
    }
    void TearDown() override
    {
        SetNowForTests(std::nullopt);
        ResetEndRequest();
        DbTest::TearDown();
    }

    // Runs the program with `args`; what the main window shows is read while the prompt set up
    // by Last is up.
    Outcome Run(const std::vector<std::string>& args)
    {
        ResetEndRequest();
        Outcome outcome;
        const auto look = [&](const PromptRequest&) {
            if (!fMain)
                return;
            outcome.title = fMain->windowTitle();
            outcome.sideBarEnabled = fMain->findChild<QToolBox*>(QStringLiteral("outBar"))->isEnabled();
            if (auto* memo = fMain->findChild<QPlainTextEdit*>(QStringLiteral("memoTrace")))
                outcome.trace = memo->toPlainText().split(QLatin1Char('\n'));
            outcome.mainVisibleAtLastPrompt = fMain->isVisible();
        };
        m_look = look;
        outcome.exitStatus = RunProgram(args);
        EXPECT_TRUE(EndRequested());
        return outcome;
    }
    // The last expected prompt, with a look at the window while it is up; a null text is not
    // checked.
    ScriptedPrompts& Last(ScriptedPrompts& prompts, PromptKind kind, const QString& text, int button = IDOK)
    {
        PromptAnswer answer;
        answer.button = button;
        const std::optional<QString> exact = text.isNull() ? std::nullopt : std::optional<QString>(text);
        return prompts.Expect({kind, exact, std::nullopt, answer, [this](const PromptRequest& r) { m_look(r); }});
    }
    bool TableExists(const QString& name)
    {
        return Db().Raw().TableExist(name);
    }
    // A database ready for the start-up: a supervisor (password "secret") and the database's
    // identifier.
    void ReadyForTheStartUp()
    {
        CreateKnownTable(Db().Raw(), defGLB_GROUPE);
        CreateKnownTable(Db().Raw(), defGLB_MEDECIN);
        CreateKnownTable(Db().Raw(), defOPT_PARAM_MEDECIN);
        Db().Exec(QStringLiteral("INSERT INTO GLB_GROUPE (code_groupe, lib_groupe, est_medecin) VALUES (1, 'G', -1)"));
        Db().Exec(QStringLiteral("INSERT INTO GLB_MEDECIN (code_medecin, nom, prenom, code_groupe, mot_passe_medecin, "
                                 "est_medecin) VALUES (1, 'Superviseur', 'A', 1, 'secret', -1)"));
        Db().Exec(QStringLiteral("INSERT INTO OPT_PARAM_MEDECIN (code_param_medecin, mnemonique, code_medecin, "
                                 "valeur_num, valeur_chaine) VALUES (1, 'SIGNATURE_BASE', -1, 0, 'BASE_1')"));
    }
    // "Maintenance" / "Mise à niveau" in the side bar.
    static void DockThePatchWindow(TfMain& main)
    {
        auto* bar = main.findChild<QToolBox*>(QStringLiteral("outBar"));
        auto* button = main.findChild<QToolButton*>(QStringLiteral("bMiseANiveau"));
        bar->setCurrentWidget(button->parentWidget());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QString WritePatch(const QByteArray& bytes, const QString& name = QStringLiteral("patch.FMV"))
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }

    TestConfiguration config;
    QTemporaryDir m_dir;

private:
    std::function<void(const PromptRequest&)> m_look;
};

TEST_P(PatchRun, UpdAppliesThePatchAndEndsAfterTheTwoMessages)
{
    ScriptedPrompts prompts;
    prompts.Box(kNotice, kApp, IDOK);
    Last(prompts, PromptKind::MessageBox, kFixtureIncomplete);
    const Outcome outcome = Run({"-upd", kFixture.toStdString()});
    EXPECT_EQ(outcome.exitStatus, 6);
    ASSERT_EQ(prompts.Seen().size(), 2u);
    EXPECT_EQ(prompts.Seen()[1].caption, kApp);
    EXPECT_EQ(outcome.title, QStringLiteral("ZuvoCS Dadudud : Application des Patch"));
    EXPECT_FALSE(outcome.sideBarEnabled);
    EXPECT_EQ(outcome.trace, kTrace);

    // Firebird keeps the file's keys; MySQL's server gives its own.
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT code_e, n, libelle, d, x FROM PATCH_E ORDER BY code_e")),
              (QStringList{QStringLiteral("1|10|un|2015-02-03|1.5"), QStringLiteral("2|<null>||<null>|<null>"),
                           QStringLiteral("3|<null>|trois|<null>|<null>")}));
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT type_element, signature, descriptif FROM WRK_JOURNAL")),
              QStringList{QStringLiteral("1|RUREDIVO 03/02/2015 09:05|Création de la table PATCH_E\r\net de ses lignes")});
    const QStringList journal = kDescription + QStringList{QString(), QStringLiteral("Log : "), QStringLiteral("---"), QString()} + kTrace;
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT journal FROM WRK_JOURNAL")).toString(),
              journal.join(QStringLiteral("\r\n")));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT date_action FROM WRK_JOURNAL")).toDateTime(),
              QDateTime::fromString(kFixedNow, Qt::ISODate));
}

TEST_P(PatchRun, RefusedPatchesChangeNothing)
{
    const QByteArray fixture = ReadFixture();
    QByteArray lowerType = fixture;
    lowerType.replace("<type>RUREDIVO</type>", "<type>ruredivo</type>");
    QByteArray blankFormat = fixture;
    blankFormat.replace("<format>1</format>", "<format> 1</format>");
    QByteArray format2 = fixture;
    format2.replace("<format>1</format>", "<format>2</format>");
    QByteArray tooNew = fixture;
    tooNew.replace("<sqx>", "<sqx>EXIGE 9.0`n");
    const QString fifo = m_dir.filePath(QStringLiteral("tube"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString notAPatch = QStringLiteral("Ceci n'est pas un fichier de Maintenance Velmora valide");
    const QString otherFormat = QStringLiteral("Cette version du programme ne gère les fichier FMV version 1");
    const struct {
        const char* name;
        QByteArray bytes; // empty: no file written
        std::vector<std::string> args; // empty: "-upd" and the file written
        QList<std::pair<PromptKind, QString>> after; // prompts after the notice
        int exitStatus;
    } cases[] = {
        {"lowercasetype", lowerType, {}, {{PromptKind::PlainMessage, notAPatch}}, 4},
        {"blankformat", blankFormat, {}, {{PromptKind::PlainMessage, notAPatch}, {PromptKind::PlainMessage, otherFormat}}, 4},
        {"format2", format2, {}, {{PromptKind::PlainMessage, notAPatch}, {PromptKind::PlainMessage, otherFormat}}, 4},
        {"exigetoonew", tooNew, {}, {{PromptKind::MessageBox, kExigeTooOld}, {PromptKind::MessageBox, kScriptFailed}}, 5},
        {"missingfile", {}, {"-upd", "/nonexistent/patch.FMV"}, {{PromptKind::MessageBox, MissingPatch(QStringLiteral("/nonexistent/patch.FMV"))}}, 2},
        {"nofilename", {}, {"-upd"}, {{PromptKind::MessageBox, MissingPatch(QString())}}, 2},
        // A name that is not that of a plain file is told as a missing file.
        {"folder", {}, {"-upd", m_dir.path().toStdString()}, {{PromptKind::MessageBox, MissingPatch(m_dir.path())}}, 2},
        {"pipe", {}, {"-upd", fifo.toStdString()}, {{PromptKind::MessageBox, MissingPatch(fifo)}}, 2},
        {"notxml", QByteArray("<racine><type>RUREDIVO</type>"), {}, {{PromptKind::ErrorWindow, QString()}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        if (args.empty())
            args = {"-upd", WritePatch(c.bytes).toStdString()};
        ScriptedPrompts prompts;
        prompts.Box(kNotice, kApp, IDOK);
        for (qsizetype i = 0; i + 1 < c.after.size(); ++i)
            prompts.Expect({c.after[i].first, c.after[i].second, std::nullopt, PromptAnswer{}, {}});
        Last(prompts, c.after.last().first, c.after.last().second);
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.exitStatus, c.exitStatus);
        EXPECT_FALSE(outcome.sideBarEnabled);
        EXPECT_FALSE(TableExists(QStringLiteral("PATCH_E")));
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM WRK_JOURNAL")).toInt(), 0);
    }
}

// What an installer reads: 0 only for a patch applied whole and recorded in the journal.
TEST_P(PatchRun, ExitStatusIsZeroOnlyForAWholePatchRecordedInTheJournal)
{
    const QByteArray whole = WholePatch();
    const QString notRecorded = QStringLiteral(
        "La mise à niveau de la base n'a pas pu être enregistrée dans le journal des actions (WRK_JOURNAL) :\r\n"
        "elle ne doit pas être considérée comme terminée.\r\nLe traitement s'est arrêté à l'écriture du journal, "
        "toutes les tables ayant été importées.\r\nIl est conseillé de restaurer votre sauvegarde et de contacter "
        "votre support.");
    {
        SCOPED_TRACE("whole");
        ScriptedPrompts prompts;
        prompts.Box(kNotice);
        Last(prompts, PromptKind::MessageBox, kDone);
        EXPECT_EQ(Run({"-upd", WritePatch(whole).toStdString()}).exitStatus, 0);
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM WRK_JOURNAL")).toInt(), 1);
    }
    {
        // A statement of the script fails and is passed over: the script reaches its end, the rows
        // and the journal go in, but the patch is not applied whole.
        SCOPED_TRACE("scriptincomplete");
        Db().Exec(QStringLiteral("DROP TABLE PATCH_E"));
        Db().CloseRaw();
        QByteArray failing = whole;
        failing.replace("#ENDIF</sqx>", "#ENDIF`nCREATE INDEX IX_BAD ON PATCH_E (no_such_column)`n;</sqx>");
        ScriptedPrompts prompts;
        prompts.Box(kNotice).AnyBox(IDOK);
        Last(prompts, PromptKind::MessageBox,
             QStringLiteral("L'application de la mise à niveau de la base est incomplète : une instruction du script a "
                            "échoué.\r\nConsultez le journal du traitement.\r\nIl est conseillé de restaurer votre "
                            "sauvegarde et de contacter votre support."));
        EXPECT_EQ(Run({"-upd", WritePatch(failing).toStdString()}).exitStatus, 8);
        ASSERT_GE(prompts.Seen().size(), 2u);
        EXPECT_TRUE(prompts.Seen()[1].text.startsWith(QStringLiteral("Erreur lors de la création de l'index IX_BAD\r\n")))
            << Describe(prompts.Seen()[1]);
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM PATCH_E")).toInt(), 3);
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM WRK_JOURNAL")).toInt(), 2);
    }
    {
        SCOPED_TRACE("notrecorded");
        Db().Exec(QStringLiteral("DROP TABLE PATCH_E"));
        Db().Exec(QStringLiteral("DROP TABLE WRK_JOURNAL"));
        Db().CloseRaw();
        ScriptedPrompts prompts;
        prompts.Box(kNotice).AnyBox(IDNO).AnyError(); // the journal's insert, not retried
        Last(prompts, PromptKind::MessageBox, notRecorded);
        EXPECT_EQ(Run({"-upd", WritePatch(whole).toStdString()}).exitStatus, 7);
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM PATCH_E")).toInt(), 3);
    }
}

// Every "-upd" of the command line is applied in turn; an installer reads 0 only when each went in
// whole, and otherwise the status of the first that fell short.
TEST_P(PatchRun, SeveralPatchesOnOneCommandLineEndWithTheFirstShortfall)
{
    const QString ok = WritePatch(WholePatch(), QStringLiteral("ok.FMV"));
    QByteArray failing = WholePatch();
    failing.replace("<sqx>", "<sqx>EXIGE 99.0`n");
    const QString fail = WritePatch(failing, QStringLiteral("fail.FMV"));
    const QString message = WritePatch("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<racine>\r\n"
                                       "  <type>RUREDIVO</type>\r\n  <format>1</format>\r\n  <mode>SYNC</mode>\r\n"
                                       "  <date>04/02/2015 10:00</date>\r\n  <descriptif>Deux</descriptif>\r\n"
                                       "  <sqx>MESSAGE deux</sqx>\r\n</racine>\r\n",
                                       QStringLiteral("message.FMV"));
    const QString missing = m_dir.filePath(QStringLiteral("absent.FMV"));
    const struct {
        const char* name;
        QStringList files;
        QStringList boxes; // after the notice
        int exitStatus;
        int journalRows;
    } cases[] = {
        {"failthenok", {fail, ok}, {kExigeTooOld, kScriptFailed, kDone}, 5, 1},
        {"okthenfail", {ok, fail}, {kDone, kExigeTooOld, kScriptFailed}, 5, 1},
        {"okthenmissing", {ok, missing}, {kDone, MissingPatch(missing)}, 2, 1},
        {"missingthenok", {missing, ok}, {MissingPatch(missing), kDone}, 2, 1},
        {"okthenok", {ok, message}, {kDone, kDone}, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (TableExists(QStringLiteral("PATCH_E")))
            Db().Exec(QStringLiteral("DROP TABLE PATCH_E"));
        Db().Exec(QStringLiteral("DELETE FROM WRK_JOURNAL"));
        Db().CloseRaw();
        std::vector<std::string> args;
        for (const QString& file : c.files)
            args.insert(args.end(), {"-upd", file.toStdString()});
        ScriptedPrompts prompts;
        prompts.Box(kNotice);
        for (const QString& box : c.boxes)
            prompts.Box(box);
        EXPECT_EQ(Run(args).exitStatus, c.exitStatus);
        // The patch that went in whole went in, whatever came before or after it.
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM PATCH_E")).toInt(), 3);
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM WRK_JOURNAL")).toInt(), c.journalRows);
    }
}

// A patch written in UTF-8 (its prolog says so) is read into the code page of the data: its script
// stores what it says. A character the code page has not refuses the file, and nothing is written.
TEST_P(PatchRun, AUtf8PatchIsReadIntoTheCodePageOrRefusedWhole)
{
    QByteArray utf8 = ReadFixture();
    utf8 = utf8.left(utf8.indexOf("  <TABLE")) + "</racine>\r\n";
    utf8.replace("encoding=\"iso-8859-1\"", "encoding=\"utf-8\"");
    utf8.replace("Cr&#xe9;ation", QStringLiteral("Création").toUtf8());
    utf8.replace("#ENDIF</sqx>",
                 QStringLiteral("#ENDIF`nINSERT INTO PATCH_E (code_e, libelle)`nVALUES (1, 'été')`n;</sqx>").toUtf8());
    {
        SCOPED_TRACE("utf8");
        ScriptedPrompts prompts;
        prompts.Box(kNotice);
        Last(prompts, PromptKind::MessageBox, kDone);
        EXPECT_EQ(Run({"-upd", WritePatch(utf8).toStdString()}).exitStatus, 0);
        EXPECT_EQ(Db().Rows(QStringLiteral("SELECT code_e, libelle FROM PATCH_E")), QStringList{QStringLiteral("1|été")});
        EXPECT_EQ(Db().Rows(QStringLiteral("SELECT descriptif FROM WRK_JOURNAL")),
                  QStringList{QStringLiteral("Création de la table PATCH_E\r\net de ses lignes")});
    }
    {
        SCOPED_TRACE("outside the code page");
        Db().Exec(QStringLiteral("DROP TABLE PATCH_E"));
        Db().Exec(QStringLiteral("DELETE FROM WRK_JOURNAL"));
        Db().CloseRaw();
        QByteArray outside = utf8;
        outside.replace(QStringLiteral("'été'").toUtf8(), QStringLiteral("'Łódź'").toUtf8());
        const QString path = WritePatch(outside);
        ScriptedPrompts prompts;
        prompts.Box(kNotice);
        Last(prompts, PromptKind::ErrorWindow, QString());
        EXPECT_EQ(Run({"-upd", path.toStdString()}).exitStatus, 3);
        ASSERT_EQ(prompts.Seen().size(), 2u);
        EXPECT_TRUE(prompts.Seen()[1].text.contains(
            QStringLiteral("Le fichier \"") + path
            + QStringLiteral("\" contient le caractère « Ł » (U+0141), absent du jeu de caractères Windows-1252 (ligne 9).")))
            << prompts.Seen()[1].text.toStdString();
        EXPECT_FALSE(TableExists(QStringLiteral("PATCH_E")));
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM WRK_JOURNAL")).toInt(), 0);
    }
}

TEST_P(PatchRun, SamePatchTwice)
{
    {
        ScriptedPrompts prompts;
        prompts.Box(kNotice).Box(kFixtureIncomplete);
        Run({"-upd", kFixture.toStdString()});
    }
    ScriptedPrompts prompts;
    prompts.Box(kNotice);
    if (IsFirebird()) {
        // The file's keys are there already: the insert's retry is declined and the table's
        // rows end there.
        prompts.AnyBox(IDNO).AnyError().Box(kPartial);
        Last(prompts, PromptKind::MessageBox,
             QStringLiteral("L'application de la mise à niveau de la base est incomplète : la table PATCH_E s'est "
                            "arrêtée à l'enregistrement n° 1 sur 3, et une autre table n'a pas été importée en "
                            "entier.\r\nConsultez le journal du traitement.\r\nIl est conseillé de restaurer votre "
                            "sauvegarde et de contacter votre support."));
    } else {
        Last(prompts, PromptKind::MessageBox, kFixtureIncomplete);
    }
    const Outcome outcome = Run({"-upd", kFixture.toStdString()});
    EXPECT_EQ(outcome.exitStatus, 6);
    EXPECT_EQ(outcome.trace.mid(0, 3),
              (QStringList{QStringLiteral("09:05 - Création de PATCH_E"),
                           QStringLiteral("09:05 - La table PATCH_E existe déjà."),
                           QStringLiteral("09:05 - Script SQL/SQX terminé")}));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM PATCH_E")).toInt(), IsFirebird() ? 3 : 6);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM WRK_JOURNAL")).toInt(), 2);
}

TEST_P(PatchRun, ChosenInThePatchWindowFromTheSideBar)
{
    ReadyForTheStartUp();

    QString description;
    QString date;
    bool enabledBefore = true;
    bool enabledAfter = true;
    ScriptedPrompts prompts;
    prompts.OpenFile(kFixture).Box(kFixtureIncomplete, kApp, IDOK);
    ModalScript windows;
    windows.On(QStringLiteral("fSuperPass"), dialogs::Password(QStringLiteral("secret")));
    windows.AtEnd([&](TfMain& main) {
        DockThePatchWindow(main);
        EXPECT_EQ(main.windowTitle(), QStringLiteral("Velmora Dadudud : Application des Patch"));
        auto* apply = main.findChild<QPushButton*>(QStringLiteral("bAppliquer"));
        ASSERT_NE(apply, nullptr);
        enabledBefore = apply->isEnabled();
        QTest::mouseClick(main.findChild<QToolButton*>(QStringLiteral("bSelectFile")), Qt::LeftButton);
        description = main.findChild<QPlainTextEdit*>(QStringLiteral("memoDescriptif"))->toPlainText();
        date = main.findChild<QLineEdit*>(QStringLiteral("zDate"))->text();
        QTest::mouseClick(apply, Qt::LeftButton);
        enabledAfter = apply->isEnabled();
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(windows.StillRunning());
    EXPECT_FALSE(enabledBefore);
    EXPECT_EQ(description, kDescription.join(QLatin1Char('\n')));
    EXPECT_EQ(date, QStringLiteral("03/02/2015 09:05"));
    EXPECT_FALSE(enabledAfter);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM PATCH_E")).toInt(), 3);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM WRK_JOURNAL")).toInt(), 1);
}

// A click on the side bar while a patch's CSV import runs (its progress lets the message loop run)
// waits for the end of the application: the patch window is not freed under its own handler, and
// the import goes to its end. The click is a real one, queued by the window system.
TEST_P(PatchRun, AClickOnTheSideBarDuringAnImportWaitsForTheEndOfTheApplication)
{
    ReadyForTheStartUp();
    CreateKnownTable(Db().Raw(), defPMSI_CIM10);
    Db().CloseRaw();

    constexpr int kRows = 1000;
    QDir(m_dir.path()).mkdir(QStringLiteral("script"));
    SetExeDirForTests(m_dir.path());
    QFile csv(m_dir.filePath(QStringLiteral("script/CIM.CSV")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("sid;clef;libelle\n");
    for (int i = 1; i <= kRows; ++i)
        csv.write(QStringLiteral("%1;C%1;code %1\n").arg(i).toLatin1());
    csv.close();
    QByteArray patch = ReadFixture();
    patch = patch.left(patch.indexOf("  <sqx>"))
            + "  <sqx>IMPORT INTO PMSI_CIM10 CIM.CSV`n;</sqx>\r\n</racine>\r\n";
    const QString file = WritePatch(patch);

    bool clickQueued = false;
    bool queuedDuringApply = false;
    QString titleAfterApply;
    int rowsAfterApply = -1;
    ScriptedPrompts prompts;
    prompts.OpenFile(file).Box(kDone, kApp, IDOK);
    ModalScript windows;
    windows.On(QStringLiteral("fSuperPass"), dialogs::Password(QStringLiteral("secret")));
    windows.AtEnd([&](TfMain& main) {
        DockThePatchWindow(main);
        auto* bar = main.findChild<QToolBox*>(QStringLiteral("outBar"));
        QTest::mouseClick(main.findChild<QToolButton*>(QStringLiteral("bSelectFile")), Qt::LeftButton);
        // The user turns to the "Echanges" page, applies, and clicks "Exporter" during the import.
        auto* exportButton = main.findChild<QToolButton*>(QStringLiteral("bExporter"));
        bar->setCurrentWidget(exportButton->parentWidget());
        QCoreApplication::processEvents(); // the page laid out
        QWindow* window = main.windowHandle();
        ASSERT_NE(window, nullptr);
        const QPoint at = exportButton->mapTo(&main, exportButton->rect().center());
        ASSERT_EQ(main.childAt(at), exportButton);
        QTimer::singleShot(0, &main, [&, window, at] {
            // Runs in the first turn of the message loop that the import lets run.
            auto* apply = main.findChild<QPushButton*>(QStringLiteral("bAppliquer"));
            queuedDuringApply = apply && !apply->isEnabled();
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                    window, QPointF(at), QPointF(window->mapToGlobal(at)),
                    type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton) : Qt::NoButton,
                    Qt::LeftButton, type);
            clickQueued = true;
        });
        QTest::mouseClick(main.findChild<QPushButton*>(QStringLiteral("bAppliquer")), Qt::LeftButton);
        titleAfterApply = main.windowTitle();
        rowsAfterApply = Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM PMSI_CIM10")).toInt();
        Db().CloseRaw();
        // Once the application is over, the click is delivered like any other.
        QCoreApplication::processEvents();
        EXPECT_EQ(main.windowTitle(), QStringLiteral("Velmora Dadudud : Exportation d'éléments"));
    });
    EXPECT_EQ(RunProgram(), 0);
    SetExeDirForTests(QString());
    EXPECT_TRUE(windows.StillRunning());
    EXPECT_TRUE(clickQueued);
    EXPECT_TRUE(queuedDuringApply);
    EXPECT_EQ(titleAfterApply, QStringLiteral("Velmora Dadudud : Application des Patch"));
    EXPECT_EQ(rowsAfterApply, kRows);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM WRK_JOURNAL")).toInt(), 1);
}

ZUVO_INSTANTIATE_DB_TEST(PatchRun);

// Two workstations start the same patch at the same moment (an installer's login script): two
// programs on one database, held at the notice and released together, meet at each statement of
// the script. Whichever makes a table (and on Firebird its generator), index, column or row first,
// the other passes over it: both end with 0, each table holds every row once and the journal
// records both. On Firebird, the engine refuses an index that both make at once to the first that
// commits, while the other is still making it. Two programs open one Firebird database through a
// server only, not through the embedded engine.
class PatchRunTogether : public PatchRun {};

TEST_P(PatchRunTogether, TheSamePatchFromTwoWorkstationsAtOnce)
{
    constexpr int kTables = 4;
    constexpr int kRows = 5;
    QByteArray script;
    for (int t = 1; t <= kTables; ++t) {
        const QByteArray table = "PATCH_C" + QByteArray::number(t);
        script += "#IF FIREBIRD`nCREATE TABLE " + table + " (`ncode_c INTEGER NOT NULL PRIMARY KEY,`n"
                  "libelle VARCHAR(50)`n)`n;`n#ENDIF`n"
                  "#IF MYSQL`nCREATE TABLE " + table + " (`ncode_c INTEGER NOT NULL AUTO_INCREMENT PRIMARY KEY,`n"
                  "libelle VARCHAR(50)`n)`n;`n#ENDIF`n"
                  "CREATE INDEX IX_" + table + " ON " + table + " (libelle)`n;`n"
                  "ADDFIELD TO " + table + "`nn INTEGER`n;`n";
        for (int r = 1; r <= kRows; ++r) {
            const QByteArray row = QByteArray::number(r);
            script += "INSERT INTO " + table + " (code_c, libelle, n)`nVALUES (" + row + ", 'ligne " + row + "', "
                      + row + ")`n;`n";
        }
    }
    const QString file = WritePatch("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<racine>\r\n"
                                    "  <type>RUREDIVO</type>\r\n  <format>1</format>\r\n  <mode>SYNC</mode>\r\n"
                                    "  <date>03/02/2015 09:05</date>\r\n  <descriptif>Tables C</descriptif>\r\n"
                                    "  <sqx>" + script + "</sqx>\r\n</racine>\r\n");
    Db().CloseRaw();

    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < 2; ++i) {
        auto& program = programs.emplace_back(std::make_unique<QProcess>());
        program->start(QStringLiteral(ZUVO_END_DRIVER),
                       {QStringLiteral("upd-together"), QStringLiteral("--"), QStringLiteral("-upd"), file});
        ASSERT_TRUE(program->waitForStarted(10000));
    }
    for (auto& program : programs) {
        QByteArray said;
        while (!said.contains("READY\n")) {
            ASSERT_TRUE(program->waitForReadyRead(30000))
                << said.toStdString() << program->readAllStandardError().toStdString();
            said += program->readAllStandardOutput();
        }
    }
    // Written at once to both (a QProcess writes its buffer only while waiting on that process).
    for (auto& program : programs) {
        program->write("go\n");
        program->closeWriteChannel();
        ASSERT_TRUE(program->waitForBytesWritten(5000));
    }
    for (auto& program : programs) {
        ASSERT_TRUE(program->waitForFinished(30000));
        const QString said = QString::fromUtf8(program->readAllStandardOutput());
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0) << said.toStdString() << program->readAllStandardError().toStdString();
        // After the notice, read with READY: the last message alone, no failure on the way.
        EXPECT_EQ(said.trimmed().split(QLatin1Char('\n')).filter(QStringLiteral("PROMPT")),
                  QStringList{QStringLiteral("PROMPT 0 ") + kDone});
    }
    QStringList rows;
    for (int r = 1; r <= kRows; ++r)
        rows.append(QStringLiteral("%1|ligne %1|%1").arg(r));
    for (int t = 1; t <= kTables; ++t) {
        const QString table = QStringLiteral("PATCH_C") + QString::number(t);
        EXPECT_EQ(Db().Rows(QStringLiteral("SELECT code_c, libelle, n FROM ") + table + QStringLiteral(" ORDER BY code_c")),
                  rows)
            << table.toStdString();
        EXPECT_TRUE(Db().Raw().IndexExist(table, QStringLiteral("IX_") + table)) << table.toStdString();
        if (IsFirebird()) {
            EXPECT_TRUE(Db().Raw().GenerateurExist(QStringLiteral("G") + table)) << table.toStdString();
        }
    }
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT signature FROM WRK_JOURNAL")),
              (QStringList{"RUREDIVO 03/02/2015 09:05", "RUREDIVO 03/02/2015 09:05"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, PatchRunTogether, ::testing::Values(ServerKind::MySQL, ServerKind::FirebirdServer),
                         [](const ::testing::TestParamInfo<ServerKind>& i) { return ServerKindName(i.param); });

// Without a usable configuration the start-up asks the program to end, and the command line is
// still handled: the patch window reports that nothing can run, and every message waits for the
// user (the main window is still up while the last one shows).
TEST(PatchRunWithoutDatabase, FailedStartUpStillShowsEveryMessage)
{
    ResetEndRequest();
    TestConfiguration config;
    config.ParameterFile("DataBaseType=FireBird 2.0\r\nDataBaseName=/data/base.fdb\r\nPassWord=x");
    bool mainVisible = false;
    bool stepsPanelVisible = true;
    ScriptedPrompts prompts;
    prompts.AnyBox(IDOK) // the incomplete parameters
        .Box(QStringLiteral("La connexion avec le serveur n'est pas active !L'exécution du script est impossible !"))
        .Expect({PromptKind::MessageBox, kScriptFailed, std::nullopt, PromptAnswer{}, [&](const PromptRequest&) {
                     mainVisible = fMain && fMain->isVisible();
                     const QWidget* steps = fMain ? fMain->findChild<QWidget*>(QStringLiteral("panelCnx")) : nullptr;
                     stepsPanelVisible = steps && steps->isVisible();
                 }});
    // The script could not run: nothing was done.
    EXPECT_EQ(RunProgram({"-upd", kFixture.toStdString()}), 5);
    EXPECT_TRUE(EndRequested());
    EXPECT_TRUE(mainVisible);
    // The start-up's steps panel does not cover the patch window's trace.
    EXPECT_FALSE(stepsPanelVisible);
    ResetEndRequest();
}

// A connection that the program gave up at its start (a database refused) or that the user
// declined is not opened again by the patch's rows or its journal, even once the server would
// answer: nothing is written, the last box does not say "terminée" and the status says that the
// patch did not go in.
class PatchRunGivenUpConnection : public PatchRun {
protected:
    const QByteArray kRowsOnly = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<racine>\r\n"
                                 "  <type>RUREDIVO</type>\r\n  <format>1</format>\r\n  <mode>SYNC</mode>\r\n"
                                 "  <date>03/02/2015 09:05</date>\r\n  <descriptif>Une ligne</descriptif>\r\n"
                                 "  <TABLE nom=\"PATCH_E\" f0=\"code_e\" t0=\"int\" f1=\"libelle\" t1=\"str\">\r\n"
                                 "    <rec>\r\n      <f0>1</f0>\r\n      <f1>un</f1>\r\n    </rec>\r\n"
                                 "  </TABLE>\r\n</racine>\r\n";
    // The patch's table named `patch` and, when `journal` is given, the journal under that name
    // in place of the test's own, in `database` (the test's own when empty).
    void Tables(const QString& patch, const QString& journal = QString(), const QString& database = QString())
    {
        const QString in = database.isEmpty() ? QString() : database + QLatin1Char('.');
        if (!journal.isEmpty()) {
            if (database.isEmpty())
                Db().Exec(QStringLiteral("DROP TABLE WRK_JOURNAL"));
            for (QString statement : TableCreationStatements(defWRK_JOURNAL, IsFirebird())) {
                statement.replace(QStringLiteral("TABLE WRK_JOURNAL"), QStringLiteral("TABLE ") + in + journal);
                ASSERT_TRUE(Db().Exec(statement)) << statement.toStdString();
            }
        }
        ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE ") + in + patch
                              + (IsFirebird() ? QStringLiteral(" (code_e INTEGER NOT NULL PRIMARY KEY, libelle VARCHAR(50))")
                                              : QStringLiteral(" (code_e INTEGER NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                                                               "libelle VARCHAR(50))"))));
        if (IsFirebird()) {
            ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE GENERATOR GPATCH_E")));
        }
    }
    // Runs "-upd" on the rows-only patch, every question answered "Non" (or OK): the status, and
    // the boxes seen.
    int RunDeclined(QStringList& texts, const std::function<void(const PromptRequest&)>& atFirstBox = {})
    {
        ScriptedPrompts prompts;
        bool first = true;
        prompts.SetFallback([&](const PromptRequest& r) {
            if (first && atFirstBox)
                atFirstBox(r);
            first = false;
            PromptAnswer answer;
            answer.button = (r.options & (MB_APP_YESNO | MB_APP_YESNOCANCEL)) ? IDNO : IDOK;
            return answer;
        });
        const int status = Run({"-upd", WritePatch(kRowsOnly).toStdString()}).exitStatus;
        texts = prompts.Texts();
        return status;
    }
    static void ExpectNothingDone(int status, const QStringList& texts)
    {
        const std::string seen = texts.join(QStringLiteral("\n---\n")).toStdString();
        EXPECT_EQ(status, 9) << seen;
        EXPECT_FALSE(texts.contains(kDone)) << seen;
        EXPECT_FALSE(texts.filter(QStringLiteral("Pas de connexion à la base de données")).isEmpty()) << seen;
    }
};

// The database refused by the stock server (its tables held in small letters).
TEST_P(PatchRunGivenUpConnection, ARefusedDatabaseIsNotOpenedAgainByTheRows)
{
    if (GetParam() != ServerKind::MySQL)
        GTEST_SKIP() << "only a server that tells the case of table names apart refuses such a database";
    Tables(QStringLiteral("patch_e"), QStringLiteral("wrk_journal"));
    if (HasFatalFailure())
        return;
    Db().CloseRaw();
    QStringList texts;
    const int status = RunDeclined(texts);
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts[0].contains(QStringLiteral("ne peut pas être utilisée sur ce serveur MySQL"))) << texts[0].toStdString();
    ExpectNothingDone(status, texts);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM patch_e")).toInt(), 0);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM wrk_journal")).toInt(), 0);
}

// The connection declined by the user while the server comes back before the answer: the
// database appears while the question is up.
TEST_P(PatchRunGivenUpConnection, ADeclinedConnectionIsNotOpenedAgainByTheRows)
{
    const QString name = Db().Info().name;
    const QString later = name + QStringLiteral("_later");
    if (IsFirebird()) {
        Tables(QStringLiteral("PATCH_E"));
        if (HasFatalFailure())
            return;
        Db().CloseRaw();
        // Away until the question is up.
        ASSERT_TRUE(QFile::rename(name, later));
    } else {
        config.ForDatabase(Db().Info(), later);
    }
    bool back = false;
    QStringList texts;
    const int status = RunDeclined(texts, [&](const PromptRequest& r) {
        EXPECT_TRUE(r.text.startsWith(QStringLiteral("Impossible de se connecter à la base de donnée.\r\n")))
            << Describe(r);
        if (IsFirebird()) {
            back = QFile::rename(later, name);
        } else {
            back = Db().Exec(QStringLiteral("CREATE DATABASE %1 CHARACTER SET latin1").arg(later));
            Tables(QStringLiteral("PATCH_E"), QStringLiteral("WRK_JOURNAL"), later);
        }
    });
    ASSERT_TRUE(back);
    ExpectNothingDone(status, texts);
    const QString in = IsFirebird() ? QString() : later + QLatin1Char('.');
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM ") + in + QStringLiteral("PATCH_E")).toInt(), 0);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM ") + in + QStringLiteral("WRK_JOURNAL")).toInt(), 0);
    if (!IsFirebird())
        Db().Exec(QStringLiteral("DROP DATABASE ") + later);
}

ZUVO_INSTANTIATE_DB_TEST(PatchRunGivenUpConnection);

// ---------------------------------------------------------------------------------------------
// Patches on a database that refuses writes: the last box, the status and the trace's last lines
// say what went in and what did not.

const QString kNotInTheJournal =
    QStringLiteral("La mise à niveau n'a pas pu être enregistrée dans le journal des actions (WRK_JOURNAL).");

class PatchRunRefusedWrites : public PatchRun {
protected:
    void TearDown() override
    {
        for (const QString& host : m_hosts)
            Db().Exec(QStringLiteral("DROP USER IF EXISTS '") + m_user + QStringLiteral("'@'") + host
                      + QLatin1Char('\''));
        PatchRun::TearDown();
    }
    // The database as a user may only read it: a Firebird file set read-only, a MariaDB user
    // with no right but SELECT on it. The run's configuration names it.
    void MakeTheDatabaseReadOnly()
    {
        if (IsFirebird()) {
            Db().CloseRaw();
            QProcess gfix;
            gfix.setProcessChannelMode(QProcess::MergedChannels);
            gfix.start(QStringLiteral("gfix"), {QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                                QStringLiteral("-mode"), QStringLiteral("read_only"),
                                                Db().Info().name});
            ASSERT_TRUE(gfix.waitForFinished(60000));
            ASSERT_EQ(gfix.exitCode(), 0) << gfix.readAll().toStdString();
            return;
        }
        m_user = QStringLiteral("zro%1").arg(QCoreApplication::applicationPid());
        // The server may know the client under any of these names.
        m_hosts = {QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("%")};
        for (const QString& host : m_hosts) {
            const QString who = QLatin1Char('\'') + m_user + QStringLiteral("'@'") + host + QLatin1Char('\'');
            ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE USER ") + who + QStringLiteral(" IDENTIFIED BY 'lecture'")));
            ASSERT_TRUE(Db().Exec(QStringLiteral("GRANT SELECT ON ") + Db().Info().name + QStringLiteral(".* TO ") + who));
        }
        TestDatabaseInfo info = Db().Info();
        info.user = m_user;
        info.password = QStringLiteral("lecture");
        config.ForDatabase(info);
    }

private:
    QString m_user;
    QStringList m_hosts;
};

// Read-only: the script's table is refused, its rows too, and the journal row cannot be written.
// The last box said the tables had all been imported, or that the work had stopped at the first
// table, and the status was that of a journal row missing after a whole application.
TEST_P(PatchRunRefusedWrites, AReadOnlyDatabase)
{
    QByteArray whole = ReadFixture();
    whole = whole.left(whole.lastIndexOf("  <TABLE")) + "</racine>\r\n";
    const QString patch = WritePatch(whole);
    MakeTheDatabaseReadOnly();
    if (HasFatalFailure())
        return;
    // Firebird refuses the table and its generator; MariaDB the table.
    const QString shortfall = (IsFirebird() ? QStringLiteral("2 instructions du script ont échoué")
                                            : QStringLiteral("une instruction du script a échoué"))
                              + QStringLiteral(" ; la table PATCH_E s'est arrêtée à l'enregistrement n° 1 sur 3");
    ScriptedPrompts prompts;
    prompts.Box(kNotice);
    // The refusals on the way (each statement's, each table's, the retry questions), declined.
    prompts.SetFallback([](const PromptRequest&) {
        PromptAnswer answer;
        answer.button = IDNO;
        return answer;
    });
    Last(prompts, PromptKind::MessageBox,
         QStringLiteral("La mise à niveau de la base n'a pas pu être enregistrée dans le journal des actions "
                        "(WRK_JOURNAL) :\r\nelle ne doit pas être considérée comme terminée.\r\nAvant cela, "
                        "l'application était déjà incomplète : ")
             + shortfall
             + QStringLiteral(".\r\nIl est conseillé de restaurer votre sauvegarde et de contacter votre support."));
    const Outcome outcome = Run({"-upd", patch.toStdString()});
    EXPECT_EQ(outcome.exitStatus, 9);
    EXPECT_TRUE(prompts.Texts().filter(QStringLiteral("Erreur lors de la création de la table PATCH_E")).size() == 1)
        << prompts.Texts().join(QStringLiteral("\n---\n")).toStdString();
    ASSERT_GE(outcome.trace.size(), 2);
    EXPECT_EQ(outcome.trace.mid(outcome.trace.size() - 2),
              (QStringList{QStringLiteral("L'application du Patch est incomplète : ") + shortfall + QLatin1Char('.'),
                           kNotInTheJournal}));
    EXPECT_FALSE(TableExists(QStringLiteral("PATCH_E")));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM WRK_JOURNAL")).toInt(), 0);
}

// A full disk while the script's CSV import writes (the server refuses the rows from the 501st
// on): the journal row is written, and the trace it keeps says that the import failed and that
// the application is incomplete, as the last box does; it used to end "terminée".
TEST_P(PatchRunRefusedWrites, AFullDiskDuringTheScriptsImport)
{
    CreateKnownTable(Db().Raw(), defPMSI_CIM10);
    if (IsFirebird()) {
        Db().Exec(QStringLiteral("CREATE EXCEPTION E_DISQUE_PLEIN 'I/O error during write operation: No space left "
                                 "on device'"));
        Db().Exec(QStringLiteral("CREATE TRIGGER T_DISQUE_PLEIN FOR PMSI_CIM10 BEFORE INSERT AS BEGIN "
                                 "IF (NEW.sid > 500) THEN EXCEPTION E_DISQUE_PLEIN; END"));
    } else {
        Db().Exec(QStringLiteral("CREATE TRIGGER T_DISQUE_PLEIN BEFORE INSERT ON PMSI_CIM10 FOR EACH ROW "
                                 "IF NEW.sid > 500 THEN SIGNAL SQLSTATE 'HY000' SET MYSQL_ERRNO = 1114, "
                                 "MESSAGE_TEXT = 'The table ''PMSI_CIM10'' is full'; END IF"));
    }
    Db().CloseRaw();
    QDir(m_dir.path()).mkdir(QStringLiteral("script"));
    SetExeDirForTests(m_dir.path());
    QFile csv(m_dir.filePath(QStringLiteral("script/CIM.CSV")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("sid;clef;libelle\n");
    for (int i = 1; i <= 1000; ++i)
        csv.write(QStringLiteral("%1;C%1;code %1\n").arg(i).toLatin1());
    csv.close();
    QByteArray patch = ReadFixture();
    patch = patch.left(patch.indexOf("  <sqx>")) + "  <sqx>IMPORT INTO PMSI_CIM10 CIM.CSV`n;</sqx>\r\n</racine>\r\n";

    ScriptedPrompts prompts;
    prompts.Box(kNotice)
        .AnyBox(IDNO)  // "Ré-essayer ?"
        .AnyBox(IDNO); // continue the import?
    Last(prompts, PromptKind::MessageBox,
         QStringLiteral("L'application de la mise à niveau de la base est incomplète : une instruction du script a "
                        "échoué.\r\nConsultez le journal du traitement.\r\nIl est conseillé de restaurer votre "
                        "sauvegarde et de contacter votre support."));
    const Outcome outcome = Run({"-upd", WritePatch(patch).toStdString()});
    SetExeDirForTests(QString());
    EXPECT_EQ(outcome.exitStatus, 8);
    ASSERT_GE(prompts.Seen().size(), 3u);
    EXPECT_TRUE(prompts.Seen()[1].text.contains(QStringLiteral("PMSI_CIM10"))) << Describe(prompts.Seen()[1]);
    const QStringList end{QStringLiteral("09:05 - Import CIM.CSV incomplet : des lignes n'ont pas été importées dans "
                                         "la table PMSI_CIM10."),
                          QStringLiteral("09:05 - Script SQL/SQX terminé"),
                          QStringLiteral("L'application du Patch est incomplète : une instruction du script a échoué.")};
    ASSERT_GE(outcome.trace.size(), end.size());
    EXPECT_EQ(outcome.trace.mid(outcome.trace.size() - end.size()), end);
    // The journal keeps that trace.
    const QStringList journal =
        Db().Scalar(QStringLiteral("SELECT journal FROM WRK_JOURNAL")).toString().split(QStringLiteral("\r\n"));
    ASSERT_GE(journal.size(), end.size());
    EXPECT_EQ(journal.mid(journal.size() - end.size()), end);
    EXPECT_FALSE(journal.join(QLatin1Char('\n')).contains(QStringLiteral("terminée")));
}

ZUVO_INSTANTIATE_DB_TEST(PatchRunRefusedWrites);

} // namespace
