// The program ended from outside, as the desktop ends it: the real program (through the driver,
// which leads it to a point and waits there) started as a child process on a database of its own,
// a termination signal sent to it at that point (or its main window closed by the window system),
// then its end, the boxes it showed and the database looked at. At every point the program must
// end by itself within the time it is given, show nothing once the signal has come, leave the
// database as it was before the work under way, keep the old file of an export, and tell an
// installer through the status of "-upd" that the patch was cut short.
#include "AppControl.h"
#include "CConnexion.h"
#include "COptions.h"
#include "CPatch.h"
#include "CTablesDef.h"
#include "CXmlTools.h"
#include "CompletTransfer.h"
#include "DemoDatabase.h"
#include "ProgramRun.h"
#include "QtPrint.h"
#include "TableRows.h"
#include "TestConnexion.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

constexpr int kClose = 0; // the window system closes the main window instead of a signal

enum class Work { None, CompleteImport, CompleteExport, ElementExport, ElementImport, Patch, PatchNotStarted };

struct EndCase {
    const char* name;
    const char* point; // the driver's
    int signal;
    Work work;
    int exitCode;
    // The program is kept from going on after the signal (the driver never hears a word, as a
    // statement waiting for a lock would keep it): its watcher must end it.
    bool stuck = false;
    // More arguments for the program, after "-upd <file>" where the point has it; FILE stands for
    // the case's file, STOPS for a patch whose script stops at its first line (status 5), FAILS for
    // the case's patch with a statement that fails once its table is made.
    const char* more = "";
};

// The points where the program waits for the user: the signal comes while it sits in its message
// loop. At the others a work is under way, held at the point while the signal is sent.
bool WaitsForTheUser(const EndCase& c)
{
    return c.work == Work::None || c.work == Work::PatchNotStarted;
}

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

const char* const kIdentifier = "BASE_FIN";
// Rows of each parameter table that the complete import writes again.
constexpr int kRowsPerTable = 400;
constexpr int kFirstKey = 1000; // above the demonstration's own rows
constexpr int kPatchRows = 3000;
constexpr int kExtraQuestions = 300;

// The rows counted in each table of the list, "TABLE=n".
QStringList Counts(const QStringList& tables)
{
    QStringList counts;
    for (const QString& table : tables) {
        std::unique_ptr<TRecordSet> rs;
        gConnexion->OpenRecordSet(QStringLiteral("SELECT COUNT(*) FROM ") + table, rs);
        counts << table + QLatin1Char('=') + (rs ? rs->Field(0).AsString() : QStringLiteral("?"));
    }
    return counts;
}

QString Scalar(const QString& sql)
{
    std::unique_ptr<TRecordSet> rs;
    return gConnexion->OpenRecordSet(sql, rs) ? rs->Field(0).AsString() : QString();
}

void SetOption(const QString& mnemonique, const QString& text)
{
    TCOptionItem option;
    option.Charger(-1, mnemonique, true);
    option.ValeurChaine = text;
    ASSERT_TRUE(option.Sauver(true));
}

// An element-exchange file: the sample's questions and questionnaires, and as many more questions
// again, so that the launch goes on long enough to be interrupted.
QByteArray ExchangeFile()
{
    QFile sample(QStringLiteral(ZUVO_TEST_DATA_DIR "/exchange/sample.fev"));
    EXPECT_TRUE(sample.open(QIODevice::ReadOnly));
    QByteArray text = sample.readAll();
    QByteArray more;
    for (int i = 0; i < kExtraQuestions; ++i)
        more += "    <QUESTION>\r\n      <code_question>" + QByteArray::number(5000 + i)
                + "</code_question>\r\n      <libelle>Question de fin " + QByteArray::number(i)
                + "</libelle>\r\n      <type_question>4</type_question>\r\n      <hauteur>0</hauteur>\r\n"
                  "      <valeur_min/>\r\n      <valeur_max/>\r\n      <non_reponse>0</non_reponse>\r\n"
                  "      <derniere_reponse>0</derniere_reponse>\r\n      <type_option1>0</type_option1>\r\n"
                  "      <type_option2>0</type_option2>\r\n      <multiple>0</multiple>\r\n"
                  "      <lecture_seule>0</lecture_seule>\r\n      <chiffre_apres_virgule>0</chiffre_apres_virgule>\r\n"
                  "      <unique_id/>\r\n      <memoriser_derniere>0</memoriser_derniere>\r\n"
                  "      <question_user_group>0</question_user_group>\r\n    </QUESTION>\r\n";
    const int at = text.indexOf("<QUESTIONS>");
    EXPECT_GE(at, 0);
    text.insert(text.indexOf('\n', at) + 1, more);
    return text;
}

// A patch whose script creates a table and whose rows fill it.
QByteArray PatchFile()
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<racine>\r\n  <type>RUREDIVO</type>\r\n"
                      "  <format>1</format>\r\n  <signature>BASE_DEV</signature>\r\n  <mode>SYNC</mode>\r\n"
                      "  <date>03/02/2015 09:05</date>\r\n  <descriptif>Fin</descriptif>\r\n"
                      "  <sqx>#IF FIREBIRD`nCREATE TABLE PATCH_FIN (`n  code_f INTEGER NOT NULL PRIMARY KEY,`n"
                      "  libelle VARCHAR(50)`n)`n;`n#ENDIF`n#IF MYSQL`nCREATE TABLE PATCH_FIN (`n"
                      "  code_f INTEGER NOT NULL PRIMARY KEY,`n  libelle VARCHAR(50)`n)`n;`n#ENDIF</sqx>\r\n"
                      "  <TABLE nom=\"PATCH_FIN\" f0=\"code_f\" t0=\"int\" f1=\"libelle\" t1=\"str\">\r\n";
    for (int i = 1; i <= kPatchRows; ++i)
        text += "    <rec>\r\n      <f0>" + QByteArray::number(i) + "</f0>\r\n      <f1>ligne "
                + QByteArray::number(i) + "</f1>\r\n    </rec>\r\n";
    return text + "  </TABLE>\r\n</racine>\r\n";
}

// The patch asking for a version of the program to come: its script stops at its first line, and
// nothing is done.
QByteArray StoppingPatchFile()
{
    QByteArray text = PatchFile();
    text.replace("<sqx>", "<sqx>EXIGE 99.0`n");
    return text;
}

// The patch whose script, once its table is made, meets a statement that fails (a type no server
// knows): the program shows the server's refusal.
QByteArray FailingPatchFile()
{
    QByteArray text = PatchFile();
    text.replace("#ENDIF</sqx>", "#ENDIF`nCREATE TABLE PATCH_MAL (`n  code_m ENTIER`n)`n;</sqx>");
    return text;
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

const QStringList& QuestionTables()
{
    static const QStringList tables{
        QStringLiteral("QUE_QUESTION"), QStringLiteral("QUE_MODALITE"), QStringLiteral("QUE_QUESTIONNAIRE"),
        QStringLiteral("QUE_TC_QUESTIONNAIRE_QUESTION"), QStringLiteral("QUE_RESUME"), QStringLiteral("WRK_IMPORT")};
    return tables;
}

class DesktopEnd : public ::testing::TestWithParam<std::tuple<EndCase, ServerKind>> {
protected:
    const EndCase& Case() const { return std::get<0>(GetParam()); }
    ServerKind Kind() const { return std::get<1>(GetParam()); }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    void SetUp() override
    {
        ResetEndRequest();
        ASSERT_TRUE(m_dir.isValid());
        m_db = std::make_unique<TestDatabase>(Kind());
        ASSERT_TRUE(ConnectGlobalConnexion(*m_db));
        demo::CreateSchema();
        demo::FillContent();
        for (const char* table : {"WRK_SITE", "WRK_IMPORT", "WRK_JOURNAL"})
            if (!gConnexion->TableExist(QString::fromLatin1(table)))
                CreateGlobalTable(table);
        if (Case().work != Work::None || QLatin1String(Case().point) != QLatin1String("identification"))
            SetOption(QStringLiteral("SIGNATURE_BASE"), QString::fromLatin1(kIdentifier));
        Prepare();
        DestroyGlobalConnexion();
        m_db->CloseRaw(); // the embedded engine gives a database file to one process at a time
        m_config.ForDatabase(m_db->Info());
    }

    void TearDown() override
    {
        DestroyGlobalConnexion();
        m_db.reset();
        ResetEndRequest();
    }

    // What the work of the case needs, and the state it must leave.
    void Prepare()
    {
        switch (Case().work) {
        case Work::CompleteImport: {
            // The file holds every row; the database then loses most of them, which the import
            // would write again.
            for (const QString& table : complet::TablesParametrage())
                demo::FillRows(table, kFirstKey, kRowsPerTable, 1);
            TCXmlTools document;
            complet::TExportRequest request;
            request.FileName = Path("transfert.FMV");
            request.Signature = QString::fromLatin1(kIdentifier);
            request.Tables = complet::TablesParametrage();
            ASSERT_EQ(complet::Exporter(document, request, nullptr).Issue, complet::TExportIssue::Done);
            for (const QString& table : complet::TablesParametrage())
                gConnexion->Execute(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ")
                                    + QString::fromLatin1(FindTableDefinition(table)->Colonnes.front().Nom)
                                    + QStringLiteral(" >= ") + QString::number(kFirstKey));
            m_file = request.FileName;
            m_before = Counts(complet::TablesParametrage());
            break;
        }
        case Work::CompleteExport:
        case Work::ElementExport:
            m_out = Path("ancien.FMV");
            Write(m_out, "l'ancien fichier");
            m_before = Locks();
            break;
        case Work::ElementImport:
            // An empty library: every question of the file is new, and the wizard asks nothing.
            for (const char* table : {"QUE_RESUME", "QUE_TC_QUESTIONNAIRE_QUESTION", "QUE_QUESTIONNAIRE", "QUE_MODALITE",
                                      "QUE_QUESTION"})
                gConnexion->Execute(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table));
            m_file = Path("echange.fev");
            Write(m_file, ExchangeFile());
            m_before = Counts(QuestionTables());
            break;
        case Work::Patch:
        case Work::PatchNotStarted:
            m_file = Path("patch.FMV");
            Write(m_file, PatchFile());
            break;
        case Work::None:
            m_before = Counts({QStringLiteral("OPT_PARAM_MEDECIN")});
            break;
        }
    }

    QStringList Locks()
    {
        return GlobalRows(QStringLiteral("SELECT mnemonique, valeur_num FROM OPT_PARAM_MEDECIN "
                                         "WHERE mnemonique LIKE 'VERROU%' ORDER BY mnemonique"));
    }

    // Runs the driver to its point, ends the program there, and waits for its end.
    void Run()
    {
        QStringList args{QString::fromLatin1(Case().point)};
        if (!m_file.isEmpty())
            args << QStringLiteral("--file") << m_file;
        if (!m_out.isEmpty())
            args << QStringLiteral("--out") << m_out;
        args << QStringLiteral("--identify") << QString::fromLatin1(kIdentifier) << QStringLiteral("--");
        if (QLatin1String(Case().point).startsWith(QLatin1String("upd")))
            args << QStringLiteral("-upd") << m_file;
        for (const QString& more : QString::fromLatin1(Case().more).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (more == QLatin1String("STOPS")) {
                args << Path("arret.FMV");
                Write(args.back(), StoppingPatchFile());
            } else if (more == QLatin1String("FAILS")) {
                args << Path("erreur.FMV");
                Write(args.back(), FailingPatchFile());
            } else {
                args << (more == QLatin1String("FILE") ? m_file : more);
            }
        }
        QProcess child;
        child.setProgram(QStringLiteral(ZUVO_END_DRIVER));
        child.setArguments(args);
        child.start();
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray before;
        while (!before.contains("READY\n")) {
            if (!child.waitForReadyRead(60000)) {
                child.kill();
                child.waitForFinished();
                FAIL() << "the driver never reached its point: " << before.toStdString()
                       << child.readAllStandardError().toStdString();
            }
            before += child.readAllStandardOutput();
        }
        if (Case().signal == kClose) {
            child.write("close\n");
        } else if (Case().stuck) {
            // The driver holds the program at its point: nothing lets it go on.
            const qint64 pid = child.processId();
            ASSERT_GT(pid, 0);
            ASSERT_EQ(::kill(static_cast<pid_t>(pid), Case().signal), 0);
        } else if (WaitsForTheUser(Case())) {
            child.write("wait\n");
            child.waitForBytesWritten(5000);
            // Back in its loop (a modal one or the main one) by then.
            QThread::msleep(300);
            const qint64 pid = child.processId();
            ASSERT_GT(pid, 0);
            ASSERT_EQ(::kill(static_cast<pid_t>(pid), Case().signal), 0);
        } else {
            // Never 0: that would signal the whole process group, this test among it.
            const qint64 pid = child.processId();
            ASSERT_GT(pid, 0);
            ASSERT_EQ(::kill(static_cast<pid_t>(pid), Case().signal), 0);
            child.write("go\n");
        }
        if (!Case().stuck)
            child.closeWriteChannel();
        // The program is given 10 s before its watcher forces the end; it must end by itself.
        if (!child.waitForFinished(30000)) {
            child.kill();
            child.waitForFinished();
            FAIL() << "the program is still running: " << child.readAllStandardOutput().toStdString()
                   << child.readAllStandardError().toStdString();
        }
        m_exitStatus = child.exitStatus();
        m_exitCode = child.exitCode();
        m_after = QString::fromUtf8(child.readAllStandardOutput());
        m_stderr = QString::fromUtf8(child.readAllStandardError());
    }

    QTemporaryDir m_dir;
    TestConfiguration m_config;
    std::unique_ptr<TestDatabase> m_db;
    QString m_file;
    QString m_out;
    QStringList m_before;
    QProcess::ExitStatus m_exitStatus = QProcess::CrashExit;
    int m_exitCode = -1;
    QString m_after;
    QString m_stderr;
};

TEST_P(DesktopEnd, EndsByItselfSilentlyAndUndoesTheWorkUnderWay)
{
    Run();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(m_exitStatus, QProcess::NormalExit) << m_stderr.toStdString();
    EXPECT_EQ(m_exitCode, Case().exitCode) << m_stderr.toStdString();
    // Nothing shown after the signal, and the end came without the watcher, unless the program
    // could not go on.
    EXPECT_FALSE(m_after.contains(QStringLiteral("PROMPT"))) << m_after.toStdString();
    EXPECT_EQ(m_stderr.contains(QStringLiteral("arrêt forcé")), Case().stuck) << m_stderr.toStdString();

    ASSERT_TRUE(ConnectGlobalConnexion(*m_db));
    switch (Case().work) {
    case Work::None:
        EXPECT_EQ(Counts({QStringLiteral("OPT_PARAM_MEDECIN")}), m_before);
        if (QLatin1String(Case().point) == QLatin1String("identification")) {
            EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM OPT_PARAM_MEDECIN WHERE mnemonique = 'SIGNATURE_BASE'")),
                      QStringLiteral("0"));
        }
        break;
    case Work::CompleteImport:
        EXPECT_EQ(Counts(complet::TablesParametrage()), m_before);
        break;
    case Work::CompleteExport:
    case Work::ElementExport:
        EXPECT_EQ(Read(m_out), QByteArray("l'ancien fichier"));
        // No new file beside it, finished or not.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("ancien.FMV")}));
        EXPECT_EQ(Locks(), m_before);
        break;
    case Work::ElementImport:
        EXPECT_EQ(Counts(QuestionTables()), m_before);
        break;
    case Work::Patch:
        // The script's table was committed before the rows began; no row went in, and the patch is
        // not recorded.
        EXPECT_TRUE(gConnexion->TableExist(QStringLiteral("PATCH_FIN")));
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM PATCH_FIN")), QStringLiteral("0"));
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM WRK_JOURNAL")), QStringLiteral("0"));
        break;
    case Work::PatchNotStarted:
        EXPECT_FALSE(gConnexion->TableExist(QStringLiteral("PATCH_FIN")));
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM WRK_JOURNAL")), QStringLiteral("0"));
        break;
    }
}

const EndCase kCases[] = {
    {"PasswordDialog", "password", SIGTERM, Work::None, 0},
    {"IdentificationDialog", "identification", SIGINT, Work::None, 0},
    {"MainWindowIdle", "idle", SIGHUP, Work::None, 0},
    {"DockedWindow", "docked", SIGTERM, Work::None, 0},
    {"CompleteImport", "import-complet", SIGTERM, Work::CompleteImport, 0},
    {"CompleteImportHangUp", "import-complet", SIGHUP, Work::CompleteImport, 0},
    {"CompleteExport", "export-complet", SIGINT, Work::CompleteExport, 0},
    // The window manager's close as the window system hands it to the program (under X11 it
    // waits in the X connection's queue until the work is over, and the export then finishes).
    {"CompleteExportWindowClosed", "export-complet", kClose, Work::CompleteExport, 0},
    {"ElementExport", "export-element", SIGTERM, Work::ElementExport, 0},
    {"ElementImportLaunch", "element-import", SIGTERM, Work::ElementImport, 0},
    {"PatchRows", "patch", SIGHUP, Work::Patch, 0},
    {"UpdRows", "upd", SIGTERM, Work::Patch, updEnded},
    {"UpdNotice", "upd-notice", SIGINT, Work::PatchNotStarted, updNotDone},
    // The diagnostics of -v and -vv come before the main loop runs: the end asked then is acted
    // on as the loop would act on it.
    {"Diagnostics", "diag", SIGTERM, Work::None, 0, false, "-v"},
    {"UpdDiagnostics", "upd-diag", SIGTERM, Work::PatchNotStarted, updNotDone, false, "-v"},
    {"UpdDiagnosticsVV", "upd-diag", SIGHUP, Work::PatchNotStarted, updNotDone, false, "-vv"},
    // "-UPD" in capitals is the same option (the point adds no "-upd" of its own): the run has not
    // done its job either.
    {"UpdCapitalsDiagnostics", "diag", SIGTERM, Work::PatchNotStarted, updNotDone, false, "-UPD FILE -v"},
    // A second patch named after the one cut short is not begun, and the run tells of the first.
    {"UpdRowsThenAnotherPatch", "upd", SIGTERM, Work::Patch, updEnded, false, "-upd FILE"},
    // Ended by the watcher: the servers undo the open transaction of a process that is gone.
    {"CompleteImportStuck", "import-complet", SIGTERM, Work::CompleteImport, 0, true},
    {"UpdRowsStuck", "upd", SIGHUP, Work::Patch, updEnded, true},
    // A second patch forced to end while its script runs: the run tells of the first, which fell
    // short.
    {"UpdSecondPatchStuck", "script-error", SIGTERM, Work::Patch, updScriptStopped, true, "-upd STOPS -upd FAILS"},
    // Before the patch has begun, a forced end tells that it was not applied.
    {"UpdDiagnosticsStuck", "upd-diag", SIGTERM, Work::PatchNotStarted, updNotDone, true, "-v"},
};

// Started where no display can be opened (a script run outside the desktop session): the program
// says why on its standard error, shows nothing and ends as one that never began, where Qt would
// abort it.
TEST(DesktopEndWithoutDisplay, TheProgramSaysItNeedsTheDesktopAndEndsWithOne)
{
    const struct {
        const char* name;
        const char* platform; // null: not set
        const char* display;
    } cases[] = {
        {"nodisplay", nullptr, nullptr},
        {"xcbwithoutdisplay", "xcb", nullptr},
        {"unreachabledisplay", nullptr, ":76"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (c.platform)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(c.platform));
        if (c.display)
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(ZUVO_END_DRIVER),
                    {QStringLiteral("upd"), QStringLiteral("--"), QStringLiteral("-upd"), QStringLiteral("/absent/p.FMV")});
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), updNotDone);
        EXPECT_EQ(QString::fromUtf8(child.readAllStandardError()),
                  QStringLiteral("ZuvoEchange : le programme a besoin de la session graphique du bureau, et aucun "
                                 "affichage n'est accessible.\n"));
        EXPECT_EQ(child.readAllStandardOutput(), QByteArray());
    }
}

INSTANTIATE_TEST_SUITE_P(Points, DesktopEnd,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(ServerKind::Firebird, ServerKind::MySQL)),
                         [](const ::testing::TestParamInfo<std::tuple<EndCase, ServerKind>>& i) {
                             return std::string(std::get<0>(i.param).name) + "_"
                                    + ServerKindName(std::get<1>(i.param));
                         });

} // namespace
