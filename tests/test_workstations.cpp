// Several workstations on one database: the real program started twice on one database (through
// the driver, as two workstations of a practice would run it), one of them held in the middle of
// its work while the other runs, or killed there. The jobs that read or rewrite the parameter set
// as a whole never overlap: the second one is refused, says so and does nothing, the first goes
// on to its end, and what the database holds afterwards is exactly what the first one's file
// holds. A program killed while it works locks no one out.
#include "AppControl.h"
#include "CConnexion.h"
#include "COptions.h"
#include "CSites.h"
#include "CTablesDef.h"
#include "CXmlTools.h"
#include "CompletTransfer.h"
#include "DemoDatabase.h"
#include "ProgramRun.h"
#include "QtPrint.h"
#include "TableRows.h"
#include "TestConnexion.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

const char* const kIdentifier = "BASE_POSTES";
constexpr int kRows = 300; // rows of each parameter table that a transfer file brings

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// One workstation's program, through the driver.
class Program {
public:
    explicit Program(const QStringList& args)
    {
        m_child.setProgram(QStringLiteral(ZUVO_END_DRIVER));
        m_child.setArguments(args);
        m_child.start();
    }
    ~Program()
    {
        if (m_child.state() != QProcess::NotRunning) {
            m_child.kill();
            m_child.waitForFinished();
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Waits until the program is held at its point.
    bool WaitReady()
    {
        while (!m_out.contains(QStringLiteral("READY\n"))) {
            if (!m_child.waitForReadyRead(60000))
                return false;
            m_out += QString::fromUtf8(m_child.readAllStandardOutput());
        }
        return true;
    }
    // Lets the held work go on to its end; the program then ends as its user would end it.
    void Continue()
    {
        m_child.write("continue\n");
        m_child.waitForBytesWritten(5000);
    }
    // Waits for the end (long enough for a program that waits on the other's rows to give up).
    bool WaitEnd()
    {
        m_child.closeWriteChannel();
        const bool ended = m_child.waitForFinished(120000);
        m_out += QString::fromUtf8(m_child.readAllStandardOutput());
        m_err += QString::fromUtf8(m_child.readAllStandardError());
        return ended;
    }
    void Kill()
    {
        const qint64 pid = m_child.processId();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
        m_child.waitForFinished(30000);
    }
    int ExitCode() const { return m_child.exitStatus() == QProcess::NormalExit ? m_child.exitCode() : -1; }
    // What the program told its user: its boxes (line breaks shown as " / "), and the wizard's
    // last word after "RESULT ".
    const QString& Output() const { return m_out; }
    QString Errors() const { return m_err; }
    bool Said(const QString& text) const
    {
        QString line = text;
        line.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
        return m_out.contains(line);
    }

private:
    QProcess m_child;
    QString m_out;
    QString m_err;
};

QString KeyColumn(const QString& table)
{
    return QString::fromLatin1(FindTableDefinition(table)->Colonnes.front().Nom);
}

// The rows of the parameter tables, by their keys: "TABLE:first key-last key/number of rows" for
// each table, which tells whose file's rows a table holds, and whether it holds both.
QStringList Parametrage()
{
    QStringList all;
    for (const QString& table : complet::TablesParametrage()) {
        const QString key = KeyColumn(table);
        const QStringList row = GlobalRows(QStringLiteral("SELECT MIN(") + key + QStringLiteral("), MAX(") + key
                                           + QStringLiteral("), COUNT(*) FROM ") + table);
        all << table + QLatin1Char(':') + row.value(0);
    }
    return all;
}

QStringList Locks()
{
    return GlobalRows(QStringLiteral("SELECT mnemonique, valeur_num FROM OPT_PARAM_MEDECIN WHERE code_medecin = -1 "
                                     "AND mnemonique LIKE 'VERROU%' ORDER BY mnemonique"));
}

QStringList AllLocks(int value)
{
    const QString v = QString::number(value);
    return {QStringLiteral("VERROU_GLOSSAIRE|") + v, QStringLiteral("VERROU_HPRIM|") + v,
            QStringLiteral("VERROU_MODALITE|") + v};
}

// The boxes of the refusals.
QString ImportRefused() { return complet::MessageImportOccupe(); }
QString ExportRefused()
{
    return Q("Export impossible : un autre poste de travail importe ou sauvegarde en ce moment le paramétrage de "
             "cette base.");
}

class Workstations : public ::testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override
    {
        ResetEndRequest();
        ASSERT_TRUE(m_dir.isValid());
        m_db = std::make_unique<TestDatabase>(GetParam());
        ASSERT_TRUE(ConnectGlobalConnexion(*m_db));
        demo::CreateSchema();
        demo::FillContent();
        for (const char* table : {"WRK_SITE", "WRK_IMPORT", "WRK_JOURNAL"})
            if (!gConnexion->TableExist(QString::fromLatin1(table)))
                CreateGlobalTable(table);
        TCOptionItem option;
        option.Charger(-1, QStringLiteral("SIGNATURE_BASE"), true);
        option.ValeurChaine = QString::fromLatin1(kIdentifier);
        ASSERT_TRUE(option.Sauver(true));
        m_config.ForDatabase(m_db->Info());
    }
    void TearDown() override
    {
        DestroyGlobalConnexion();
        m_db.reset();
    }

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // A transfer file of this database with `kRows` more rows in each parameter table (keys from
    // `first`, values of `seed`): the rows are written, exported and deleted again. `content`
    // gets the parameter set that the file holds.
    QString TransferFile(const QString& name, int first, int seed, QStringList& content)
    {
        for (const QString& table : complet::TablesParametrage())
            demo::FillRows(table, first, kRows, seed);
        content = Parametrage();
        complet::TExportRequest request;
        request.FileName = Path(name);
        request.Signature = QString::fromLatin1(kIdentifier);
        request.Tables = complet::TablesParametrage();
        TCXmlTools document;
        EXPECT_EQ(complet::Exporter(document, request, nullptr).Issue, complet::TExportIssue::Done);
        for (const QString& table : complet::TablesParametrage())
            gConnexion->Execute(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") + KeyColumn(table)
                                + QStringLiteral(" >= ") + QString::number(first));
        return request.FileName;
    }

    // The program's arguments for the driver at `point`.
    QStringList Args(const char* point, const QStringList& options) const
    {
        return QStringList{QString::fromLatin1(point)} + options
               + QStringList{QStringLiteral("--identify"), QString::fromLatin1(kIdentifier), QStringLiteral("--")};
    }

    QTemporaryDir m_dir;
    TestConfiguration m_config;
    std::unique_ptr<TestDatabase> m_db;
};

// Two complete imports pressed together: the second is refused at once, and the database ends up
// exactly as the first one's file has it, unlocked by the first.
TEST_P(Workstations, TwoCompleteImportsNeverMix)
{
    QStringList x;
    QStringList y;
    const QString fileX = TransferFile(QStringLiteral("X.FMV"), 100001, 1, x);
    const QString fileY = TransferFile(QStringLiteral("Y.FMV"), 500001, 2, y);
    ASSERT_TRUE(complet::EcrireVerrous({complet::kVerrouModalite, complet::kVerrouGlossaire, complet::kVerrouHprim}, -1));
    const QStringList before = Parametrage();

    Program first(Args("import-complet", {QStringLiteral("--file"), fileX}));
    ASSERT_TRUE(first.WaitReady()) << first.Output().toStdString() << first.Errors().toStdString();
    Program second(Args("import-complet", {QStringLiteral("--through"), QStringLiteral("--file"), fileY}));
    ASSERT_TRUE(second.WaitEnd());
    EXPECT_EQ(second.ExitCode(), 0) << second.Errors().toStdString();
    EXPECT_TRUE(second.Said(ImportRefused())) << second.Output().toStdString();
    EXPECT_FALSE(second.Said(QStringLiteral("Importation terminée !"))) << second.Output().toStdString();
    // The first one's work is not committed yet: nothing else has changed.
    EXPECT_EQ(Parametrage(), before);
    EXPECT_EQ(Locks(), AllLocks(-1));

    first.Continue();
    ASSERT_TRUE(first.WaitEnd());
    EXPECT_EQ(first.ExitCode(), 0) << first.Errors().toStdString();
    EXPECT_TRUE(first.Said(QStringLiteral("Importation terminée !"))) << first.Output().toStdString();
    EXPECT_EQ(Parametrage(), x);
    EXPECT_EQ(Locks(), AllLocks(0));
}

// A complete export started while an import runs is refused: no file that the import is about to
// make out of date, and no lock over the parameter set that the import brings.
TEST_P(Workstations, AnExportDuringAnImportIsRefused)
{
    QStringList x;
    const QString fileX = TransferFile(QStringLiteral("X.FMV"), 100001, 1, x);
    const QString out = Path(QStringLiteral("sauvegarde.FMV"));
    const QStringList locks = Locks();

    Program import(Args("import-complet", {QStringLiteral("--file"), fileX}));
    ASSERT_TRUE(import.WaitReady()) << import.Output().toStdString() << import.Errors().toStdString();
    Program save(Args("export-complet", {QStringLiteral("--through"), QStringLiteral("--out"), out}));
    ASSERT_TRUE(save.WaitEnd());
    EXPECT_EQ(save.ExitCode(), 0) << save.Errors().toStdString();
    EXPECT_TRUE(save.Said(ExportRefused())) << save.Output().toStdString();
    EXPECT_FALSE(save.Said(QStringLiteral("Export terminé !"))) << save.Output().toStdString();
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(Locks(), locks);

    import.Continue();
    ASSERT_TRUE(import.WaitEnd());
    EXPECT_TRUE(import.Said(QStringLiteral("Importation terminée !"))) << import.Output().toStdString();
    EXPECT_EQ(Parametrage(), x);
    EXPECT_EQ(Locks(), AllLocks(0));
}

// A complete import started while an export runs is refused: the export's file and its lock
// agree, both on the parameter set as it was.
TEST_P(Workstations, AnImportDuringAnExportIsRefused)
{
    QStringList y;
    const QString fileY = TransferFile(QStringLiteral("Y.FMV"), 500001, 2, y);
    const QStringList before = Parametrage();
    const QString out = Path(QStringLiteral("sauvegarde.FMV"));

    Program save(Args("export-complet", {QStringLiteral("--out"), out}));
    ASSERT_TRUE(save.WaitReady()) << save.Output().toStdString() << save.Errors().toStdString();
    Program import(Args("import-complet", {QStringLiteral("--through"), QStringLiteral("--file"), fileY}));
    ASSERT_TRUE(import.WaitEnd());
    EXPECT_EQ(import.ExitCode(), 0) << import.Errors().toStdString();
    EXPECT_TRUE(import.Said(ImportRefused())) << import.Output().toStdString();

    save.Continue();
    ASSERT_TRUE(save.WaitEnd());
    EXPECT_TRUE(save.Said(QStringLiteral("Export terminé !"))) << save.Output().toStdString();
    EXPECT_EQ(Parametrage(), before);
    EXPECT_EQ(Locks(), AllLocks(-1));
    // The file holds the parameter set that the lock covers: imported, it changes nothing.
    TCXmlTools saved;
    saved.LoadFromFile(out);
    TListTrace journal;
    QString failure;
    ASSERT_TRUE(complet::Importer(saved.Root(), out, false, &journal, failure)) << failure.toStdString();
    EXPECT_EQ(Parametrage(), before);
}

// A program killed in the middle of its import locks no one out: the server undoes its work and
// lets its guard go, and the next import goes through.
TEST_P(Workstations, AProgramKilledInTheMiddleOfItsWorkLocksNoOneOut)
{
    QStringList x;
    QStringList y;
    const QString fileX = TransferFile(QStringLiteral("X.FMV"), 100001, 1, x);
    const QString fileY = TransferFile(QStringLiteral("Y.FMV"), 500001, 2, y);

    Program killed(Args("import-complet", {QStringLiteral("--file"), fileX}));
    ASSERT_TRUE(killed.WaitReady()) << killed.Output().toStdString() << killed.Errors().toStdString();
    killed.Kill();
    // The server notices the connection's end a moment later.
    ASSERT_TRUE(gConnexion->TakeGuard(30000));
    gConnexion->ReleaseGuard();

    Program next(Args("import-complet", {QStringLiteral("--through"), QStringLiteral("--file"), fileY}));
    ASSERT_TRUE(next.WaitEnd());
    EXPECT_TRUE(next.Said(QStringLiteral("Importation terminée !"))) << next.Output().toStdString();
    EXPECT_EQ(Parametrage(), y);
}

// ---------------------------------------------------------------------------------------------
// The element import of one file on two workstations

class ElementWorkstations : public Workstations {
protected:
    void SetUp() override
    {
        Workstations::SetUp();
        if (HasFatalFailure())
            return;
        // An empty library: every question of the file is new, and a first import asks nothing.
        for (const char* table : {"QUE_RESUME", "QUE_TC_QUESTIONNAIRE_QUESTION", "QUE_QUESTIONNAIRE", "QUE_MODALITE",
                                  "QUE_QUESTION"})
            gConnexion->Execute(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table));
        // The database already knows another source: its register is not empty.
        TCSites sites;
        ASSERT_NE(sites.CreerSignature(QStringLiteral("AUTRE_SITE"), true), nullptr);
        QFile sample(QStringLiteral(ZUVO_TEST_DATA_DIR "/exchange/sample.fev"));
        ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
        m_file = Path(QStringLiteral("echange.fev"));
        QFile file(m_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sample.readAll());
    }

    // The rows of the tables that an element import writes, counted.
    static QStringList Counts()
    {
        QStringList counts;
        for (const char* table : {"QUE_QUESTION", "QUE_MODALITE", "QUE_QUESTIONNAIRE", "QUE_TC_QUESTIONNAIRE_QUESTION",
                                  "QUE_RESUME", "WRK_SITE", "WRK_IMPORT"})
            counts << QString::fromLatin1(table) + QLatin1Char('=')
                          + GlobalRows(QStringLiteral("SELECT COUNT(*) FROM ") + QString::fromLatin1(table)).value(0);
        return counts;
    }
    // The rows after one import of the file into this database (with the other site's row); a
    // second one after it recognises everything and updates the questionnaires in place.
    static QStringList OneImport()
    {
        return {QStringLiteral("QUE_QUESTION=5"), QStringLiteral("QUE_MODALITE=2"), QStringLiteral("QUE_QUESTIONNAIRE=2"),
                QStringLiteral("QUE_TC_QUESTIONNAIRE_QUESTION=6"), QStringLiteral("QUE_RESUME=1"),
                QStringLiteral("WRK_SITE=2"), QStringLiteral("WRK_IMPORT=10")};
    }
    QStringList File(std::initializer_list<QString> options) const
    {
        QStringList args = options;
        return args << QStringLiteral("--file") << m_file;
    }
    static QString Done() { return QStringLiteral("RESULT Importation terminée !"); }

    QString m_file;
};

// Both wizards walked together and launched together: the second launch, while the first writes,
// is refused and writes nothing; the file is in the database once.
TEST_P(ElementWorkstations, TwoLaunchesTogetherImportTheFileOnce)
{
    Program first(Args("element-import", File({})));
    ASSERT_TRUE(first.WaitReady()) << first.Output().toStdString() << first.Errors().toStdString();
    Program second(Args("element-import", File({QStringLiteral("--through")})));
    ASSERT_TRUE(second.WaitEnd());
    EXPECT_EQ(second.ExitCode(), 0) << second.Errors().toStdString();
    EXPECT_TRUE(second.Said(Q("Importation impossible pour l'instant : un autre poste de travail importe ou "
                              "sauvegarde en ce moment le paramétrage de cette base.")))
        << second.Output().toStdString();
    EXPECT_FALSE(second.Output().contains(Done())) << second.Output().toStdString();

    first.Continue();
    ASSERT_TRUE(first.WaitEnd());
    EXPECT_TRUE(first.Output().contains(Done())) << first.Output().toStdString();
    EXPECT_EQ(Counts(), OneImport());
}

// Both wizards walked together, the second launched once the first has committed: its decisions
// were taken on what it read before, so it says so and writes nothing. Walked again, it
// recognises everything, as a second import run after the first does.
TEST_P(ElementWorkstations, AWizardWalkedBeforeAnotherImportWritesNothing)
{
    Program first(Args("element-import", File({})));
    ASSERT_TRUE(first.WaitReady()) << first.Output().toStdString() << first.Errors().toStdString();
    Program second(Args("element-synthesis", File({})));
    ASSERT_TRUE(second.WaitReady()) << second.Output().toStdString() << second.Errors().toStdString();
    first.Continue();
    ASSERT_TRUE(first.WaitEnd());
    EXPECT_TRUE(first.Output().contains(Done())) << first.Output().toStdString();
    const QStringList once = Counts();
    EXPECT_EQ(once, OneImport());

    second.Continue();
    ASSERT_TRUE(second.WaitEnd());
    EXPECT_TRUE(second.Output().contains(Q("RESULT Échec de l'importation ! / ")) && second.Output().contains(
                    Q("Un autre poste de travail a modifié l'historique des importations de cette source, la "
                      "bibliothèque de questions, la liste des questionnaires depuis que l'assistant les a lus")))
        << second.Output().toStdString();
    EXPECT_EQ(Counts(), once);

    Program again(Args("element-import", File({QStringLiteral("--through")})));
    ASSERT_TRUE(again.WaitEnd());
    EXPECT_TRUE(again.Output().contains(Done())) << again.Output().toStdString();
    EXPECT_EQ(Counts(), once);
}

// A wizard opened before another workstation registered the site and imported the file, and
// walked afterwards: it finds the site that the other registered, recognises what it imported,
// and updates it in place; the site is registered once.
TEST_P(ElementWorkstations, AWizardOpenedBeforeAnotherImportFindsItsSiteAndItsHistory)
{
    Program late(Args("element-open", File({})));
    ASSERT_TRUE(late.WaitReady()) << late.Output().toStdString() << late.Errors().toStdString();
    Program first(Args("element-import", File({QStringLiteral("--through")})));
    ASSERT_TRUE(first.WaitEnd());
    EXPECT_TRUE(first.Output().contains(Done())) << first.Output().toStdString();
    const QStringList once = Counts();
    EXPECT_EQ(once, OneImport());

    late.Continue();
    ASSERT_TRUE(late.WaitEnd());
    EXPECT_TRUE(late.Output().contains(Done())) << late.Output().toStdString();
    EXPECT_EQ(Counts(), once);
    EXPECT_EQ(GlobalRows(QStringLiteral("SELECT signature FROM WRK_SITE ORDER BY code_site")),
              QStringList({QStringLiteral("AUTRE_SITE"), QStringLiteral("BASE_TEST")}));
}

// An element import and a complete import never overlap either: started while the wizard's launch
// writes, the complete import is refused and does nothing.
TEST_P(ElementWorkstations, ACompleteImportDuringAnElementImportIsRefused)
{
    QStringList x;
    const QString fileX = TransferFile(QStringLiteral("X.FMV"), 100001, 1, x);
    const QStringList before = Parametrage();
    Program element(Args("element-import", File({})));
    ASSERT_TRUE(element.WaitReady()) << element.Output().toStdString() << element.Errors().toStdString();
    Program complete(Args("import-complet", {QStringLiteral("--through"), QStringLiteral("--file"), fileX}));
    ASSERT_TRUE(complete.WaitEnd());
    EXPECT_TRUE(complete.Said(ImportRefused())) << complete.Output().toStdString();
    EXPECT_EQ(Parametrage(), before);

    element.Continue();
    ASSERT_TRUE(element.WaitEnd());
    EXPECT_TRUE(element.Output().contains(Done())) << element.Output().toStdString();
    EXPECT_EQ(Counts(), OneImport());
}

INSTANTIATE_TEST_SUITE_P(Servers, ElementWorkstations, ::testing::Values(ServerKind::MySQL, ServerKind::FirebirdServer),
                         [](const ::testing::TestParamInfo<ServerKind>& i) { return ServerKindName(i.param); });

INSTANTIATE_TEST_SUITE_P(Servers, Workstations, ::testing::Values(ServerKind::MySQL, ServerKind::FirebirdServer),
                         [](const ::testing::TestParamInfo<ServerKind>& i) { return ServerKindName(i.param); });

} // namespace
