// The complete transfer of the parameter set: the transfer file's content, the round trip from one
// database into another on both servers (updates, inserts, deletions, a key 0, the locks and their
// lifting), empty tables, the export's and the import's failures (nothing written, nothing locked,
// nothing kept, nothing unlocked), and the two windows: their notices, the export's choices and
// the import's refusals.
#include "AppControl.h"
#include "CConnexion.h"
#include "CTablesDef.h"
#include "CXmlTools.h"
#include "CommandLine.h"
#include "CompletTransfer.h"
#include "DbValues.h"
#include "ExportComplet.h"
#include "FindNamed.h"
#include "ImportComplet.h"
#include "Main.h"
#include "Prompt.h"
#include "QtPrint.h"
#include "Regional.h"
#include "SchemaBuilder.h"
#include "ScriptedPrompts.h"
#include "TableRows.h"
#include "TestConnexion.h"
#include "Trace.h"
#include "WinTools.h"
#include "TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBox>
#include <QToolButton>
#include <gtest/gtest.h>

#include <map>

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

const QString kPrefix = QStringLiteral("Velmora Dadudud : ");
const QString kDone = QStringLiteral("Export terminé !");
const QString kImported = QStringLiteral("Importation terminée !");
// The journal's last line after a rollback.
const QString kUndone = QString::fromUtf8("<< Importation annulée : toutes les mises à jour, créations et suppressions "
                                          "ci-dessus ont été défaites, aucune modification n'a été enregistrée >>");

// Every table a transfer touches in these tests.
QStringList SchemaTables()
{
    return complet::TablesParametrage()
           + QStringList{QStringLiteral("QUE_RESUME_GENERE"), QStringLiteral("OPT_PARAM_MEDECIN"),
                         complet::kTableAntecedents, complet::kTableModeles};
}

void CreateSchema(TestDatabase& db)
{
    for (const QString& table : SchemaTables())
        CreateKnownTable(db.Raw(), *FindTableDefinition(table));
    db.CloseRaw();
}

QString KeyColumn(const QString& table)
{
    return QString::fromLatin1(FindTableDefinition(table)->Colonnes.front().Nom);
}

QStringList Rows(const QString& sql) { return GlobalRows(sql); }

// Every row of the tables, each prefixed with its table's name.
QStringList Snapshot(const QStringList& tables)
{
    QStringList all;
    for (const QString& table : tables)
        for (const QString& row :
             Rows(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY ") + KeyColumn(table)))
            all << table + QLatin1Char('|') + row;
    return all;
}

QStringList Locks()
{
    return Rows(QStringLiteral("SELECT mnemonique, valeur_num FROM OPT_PARAM_MEDECIN WHERE code_medecin = -1 "
                               "ORDER BY mnemonique"));
}

QStringList AllLocks(int value)
{
    const QString v = QString::number(value);
    return {QStringLiteral("VERROU_GLOSSAIRE|") + v, QStringLiteral("VERROU_HPRIM|") + v,
            QStringLiteral("VERROU_MODALITE|") + v};
}

void SetLocks(const QStringList& mnemoniques, int value) { ASSERT_TRUE(complet::EcrireVerrous(mnemoniques, value)); }

QStringList FileTables(const QString& path) { return TableElementNames(path); }

QString HeaderValue(const QString& path, const QString& name)
{
    TCXmlTools file;
    file.LoadFromFile(path);
    TXmlNode child;
    return TCXmlTools::FindChild(file.Root(), name, child) ? child.Value() : QStringLiteral("<absent>");
}

// MySQL gives a new key to an explicit 0 unless the session says otherwise; the source rows are
// written on such a session, so that the import has to keep that key by itself.
void KeepZeroKeys()
{
    if (gConnexion->TypeServeur != 1)
        gConnexion->Execute(QStringLiteral("SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',NO_AUTO_VALUE_ON_ZERO')"));
}

// Rows 1 to 4 of each table of the list (QUE_STYLE from key 0), written with `seed`.
void FillParametrage(int seed, const QStringList& except = {})
{
    for (const QString& table : complet::TablesParametrage()) {
        if (except.contains(table))
            continue;
        const int first = table == QLatin1String("QUE_STYLE") ? 0 : 1;
        demo::FillRows(table, first, 5 - first, seed);
    }
}

PromptAnswer DefaultAnswer(const PromptRequest& r)
{
    PromptAnswer a;
    a.button = (r.options & MB_APP_YESNO) ? IDNO : IDOK;
    a.accepted = false;
    return a;
}

bool AnySeen(const ScriptedPrompts& prompts, PromptKind kind, const QString& part)
{
    for (const PromptRequest& r : prompts.Seen())
        if (r.kind == kind && r.text.contains(part))
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The core routines, on both servers

class TransferTest : public GlobalCnxTest {
protected:
    void SetUp() override
    {
        GlobalCnxTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_dir.isValid());
        SetApplicationTitle(QStringLiteral("ZuvoEchange"));
        CreateSchema(Db());
        KeepZeroKeys();
    }
    void TearDown() override
    {
        TCConnexion::SetGuardWaitForTests(-1);
        GlobalCnxTest::TearDown();
    }

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    complet::TExportRequest Request(const QString& file) const
    {
        complet::TExportRequest r;
        r.FileName = file;
        r.Description = QStringLiteral("Transfert\r\nligne 2");
        r.Signature = QStringLiteral("BASE_SOURCE");
        r.Tables = complet::TablesParametrage();
        return r;
    }

    // A second, empty database with the same tables, on which the global connection is opened.
    void ConnectTarget()
    {
        target = std::make_unique<TestDatabase>(GetParam());
        CreateSchema(*target);
        ASSERT_TRUE(ConnectGlobalConnexion(*target));
    }

    bool Import(const QString& file, bool unlock, TListTrace& journal, QString& failure)
    {
        TCXmlTools doc;
        doc.LoadFromFile(file);
        return complet::Importer(doc.Root(), file, unlock, &journal, failure);
    }

    // The identifier of the database, which every database that the jobs run on carries.
    static void Identify()
    {
        gConnexion->Execute(QStringLiteral("INSERT INTO OPT_PARAM_MEDECIN (code_param_medecin, mnemonique, code_medecin, "
                                           "valeur_num, valeur_chaine) VALUES (900, 'SIGNATURE_BASE', -1, 0, 'BASE_A')"));
    }
    // The test's own connection to the database, which stands for another workstation's program.
    TCConnexion& OtherWorkstation() { return Db().Raw(); }

    std::unique_ptr<TestDatabase> target; // dropped after the connection is closed
    QTemporaryDir m_dir;
};

TEST_P(TransferTest, ExportThenImportIntoAnotherDatabaseAndAgain)
{
    FillParametrage(1);
    const QStringList source = Snapshot(complet::TablesParametrage());
    ASSERT_EQ(source.size(), 16 * 4 + 1);
    ASSERT_TRUE(source.contains(QStringLiteral("QUE_STYLE|0|") + demo::RowValue(tcText50, 1, 0, 1).toString() + QStringLiteral("|")
                                + demo::RowValue(tcLongText7, 2, 0, 1).toString()));

    const QString file = Path(QStringLiteral("transfert.FMV"));
    complet::TExportRequest request = Request(file);
    request.Verrouiller = request.VerrouGlossaire = request.VerrouHprim = true;
    QStringList statuses;
    TCXmlTools document;
    const complet::TExportResult result =
        complet::Exporter(document, request, [&](const QString& s) { statuses << s; });
    EXPECT_EQ(result.Issue, complet::TExportIssue::Done) << result.Error.toStdString();
    QStringList expectedStatuses;
    for (const QString& t : complet::TablesParametrage())
        expectedStatuses << QStringLiteral("Préparation table : ") + t;
    EXPECT_EQ(statuses, expectedStatuses);
    EXPECT_EQ(Locks(), AllLocks(-1));
    EXPECT_EQ(FileTables(file), complet::TablesParametrage());
    EXPECT_EQ(HeaderValue(file, QStringLiteral("type")), QStringLiteral("VAVUVEZ"));
    EXPECT_EQ(HeaderValue(file, QStringLiteral("format")), QStringLiteral("1"));
    EXPECT_EQ(HeaderValue(file, QStringLiteral("signature")), QStringLiteral("BASE_SOURCE"));
    EXPECT_EQ(HeaderValue(file, QStringLiteral("mode")), QStringLiteral("SYNC"));
    EXPECT_EQ(HeaderValue(file, QStringLiteral("descriptif")), QStringLiteral("Transfert\r\nligne 2"));

    // The target holds keys 3 to 6 in other versions, and one lock: 3 and 4 are updated, 5 and
    // 6 deleted, the others (0 among them) inserted with their keys.
    ConnectTarget();
    for (const QString& table : complet::TablesParametrage())
        demo::FillRows(table, 3, 4, 2);
    SetLocks({complet::kVerrouModalite}, -1);
    TListTrace journal;
    QString failure;
    ScriptedPrompts prompts; // nothing to say
    ASSERT_TRUE(Import(file, true, journal, failure)) << failure.toStdString();
    EXPECT_EQ(Snapshot(complet::TablesParametrage()), source);
    EXPECT_EQ(Locks(), AllLocks(0));
    const QStringList lines = journal.Lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.at(lines.size() - 2), QStringLiteral("<< Importation terminée >> ") + file);
    EXPECT_EQ(lines.last(), Q("déverrouillage modalité, glossaire et hPrim."));
    EXPECT_TRUE(lines.filter(QStringLiteral("enregistrement(s) supprimé(s)")).size() == 16) << lines.join('\n').toStdString();

    // A second import of the same file changes nothing.
    SetLocks({complet::kVerrouModalite}, -1);
    TListTrace again;
    ASSERT_TRUE(Import(file, false, again, failure)) << failure.toStdString();
    EXPECT_EQ(Snapshot(complet::TablesParametrage()), source);
    EXPECT_EQ(Locks(), QStringList({QStringLiteral("VERROU_GLOSSAIRE|0"), QStringLiteral("VERROU_HPRIM|0"),
                                    QStringLiteral("VERROU_MODALITE|-1")}));
    EXPECT_TRUE(again.Lines().filter(QStringLiteral("supprimé(s)")).isEmpty());
    EXPECT_EQ(again.Lines().last(), QStringLiteral("<< Importation terminée >> ") + file);
}

// A transfer file that an editor saved again in UTF-8 imports the rows of the file it was.
TEST_P(TransferTest, AFileSavedAgainInUtf8ImportsTheSameRows)
{
    FillParametrage(1);
    const QStringList source = Snapshot(complet::TablesParametrage());
    const QString file = Path(QStringLiteral("transfert.FMV"));
    TCXmlTools document;
    const complet::TExportResult result = complet::Exporter(document, Request(file), [](const QString&) {});
    ASSERT_EQ(result.Issue, complet::TExportIssue::Done) << result.Error.toStdString();
    const QByteArray utf8 = InUtf8(ReadFile(file));
    ASSERT_TRUE(utf8.contains(QStringLiteral("d&apos;été").toUtf8()));
    const QString utf8File = Path(QStringLiteral("transfert-utf8.FMV"));
    ASSERT_TRUE(WriteFile(utf8File, utf8));

    ConnectTarget();
    TListTrace journal;
    QString failure;
    ScriptedPrompts prompts; // nothing to say
    ASSERT_TRUE(Import(utf8File, false, journal, failure)) << failure.toStdString();
    EXPECT_EQ(Snapshot(complet::TablesParametrage()), source);
}

TEST_P(TransferTest, EmptyTablesOfTheSource)
{
    // An empty glossary is left out of the file (its lock is written all the same); another
    // empty table is written with its name alone, and empties that table on import.
    FillParametrage(1, {complet::kTableGlossaire, QStringLiteral("QUE_STYLE")});
    const QString file = Path(QStringLiteral("vide.FMV"));
    complet::TExportRequest request = Request(file);
    request.Verrouiller = request.VerrouGlossaire = request.VerrouHprim = true;
    {
        // The empty QUE_STYLE is a whole table of the file: it is reported, with no error window
        // telling the user to throw the file away.
        ScriptedPrompts prompts;
        prompts.Box(Q("La table <THE_THESAURUS> est vide elle ne sera pas exportée."), Q("ZuvoEchange"), IDOK);
        TCXmlTools document;
        const complet::TExportResult result = complet::Exporter(document, request, {});
        EXPECT_EQ(result.Issue, complet::TExportIssue::Done);
        EXPECT_EQ(result.EmptyTables, QStringList{QStringLiteral("QUE_STYLE")});
    }
    EXPECT_EQ(Locks(), AllLocks(-1));
    QStringList expected = complet::TablesParametrage();
    expected.removeAll(complet::kTableGlossaire);
    EXPECT_EQ(FileTables(file), expected);

    ConnectTarget();
    demo::FillRows(complet::kTableGlossaire, 1, 3, 2);
    demo::FillRows(QStringLiteral("QUE_STYLE"), 1, 3, 2);
    const QStringList glossaire = Snapshot({complet::kTableGlossaire});
    TListTrace journal;
    QString failure;
    ScriptedPrompts prompts;
    ASSERT_TRUE(Import(file, true, journal, failure)) << failure.toStdString();
    EXPECT_EQ(Snapshot({complet::kTableGlossaire}), glossaire);
    EXPECT_TRUE(Snapshot({QStringLiteral("QUE_STYLE")}).isEmpty());
    EXPECT_EQ(journal.Lines().filter(Q("Table QUE_STYLE vide dans le fichier : tous ses enregistrements seront supprimés.")).size(), 1);
}

// Another workstation's job holds the guard of the parameter set: neither transfer starts, nothing
// is read, written, locked or unlocked, and each says why; once that job is over, both run.
TEST_P(TransferTest, AnotherWorkstationsJobKeepsBothTransfersFromStarting)
{
    FillParametrage(1);
    Identify();
    const QStringList source = Snapshot(complet::TablesParametrage());
    const QString file = Path(QStringLiteral("transfert.FMV"));
    TCXmlTools exported;
    ASSERT_EQ(complet::Exporter(exported, Request(file), {}).Issue, complet::TExportIssue::Done);
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_STYLE"));
    demo::FillRows(QStringLiteral("QUE_QUESTION"), 10, 2, 2);
    SetLocks({complet::kVerrouModalite, complet::kVerrouGlossaire, complet::kVerrouHprim}, -1);
    const QStringList before = Snapshot(complet::TablesParametrage()) + Locks();

    TCConnexion::SetGuardWaitForTests(200);
    ASSERT_TRUE(OtherWorkstation().TakeGuard(0));
    const QString second = Path(QStringLiteral("second.FMV"));
    complet::TExportRequest request = Request(second);
    request.Verrouiller = request.VerrouGlossaire = request.VerrouHprim = true;
    {
        ScriptedPrompts prompts; // the routines show nothing: the windows say it
        TCXmlTools document;
        const complet::TExportResult result = complet::Exporter(document, request, {});
        EXPECT_EQ(result.Issue, complet::TExportIssue::Busy);
        EXPECT_FALSE(QFile::exists(second));

        TListTrace journal;
        QString failure;
        bool occupee = false;
        TCXmlTools doc;
        doc.LoadFromFile(file);
        EXPECT_FALSE(complet::Importer(doc.Root(), file, true, &journal, failure, nullptr, &occupee));
        EXPECT_TRUE(occupee);
        EXPECT_EQ(failure, TCConnexion::GuardBusyText());
        EXPECT_EQ(journal.Lines(), QStringList{Q("<< Importation refusée : un autre poste de travail importe ou sauvegarde "
                                                 "en ce moment le paramétrage de cette base, aucune modification n'a été "
                                                 "faite >>")});
    }
    EXPECT_EQ(Snapshot(complet::TablesParametrage()) + Locks(), before);

    OtherWorkstation().ReleaseGuard();
    TCConnexion::SetGuardWaitForTests(-1);
    TListTrace journal;
    QString failure;
    ASSERT_TRUE(Import(file, true, journal, failure)) << failure.toStdString();
    EXPECT_EQ(Snapshot(complet::TablesParametrage()), source);
    TCXmlTools document;
    EXPECT_EQ(complet::Exporter(document, request, {}).Issue, complet::TExportIssue::Done);
    EXPECT_TRUE(QFile::exists(second));
    // Neither job keeps the guard once over.
    EXPECT_TRUE(OtherWorkstation().TakeGuard(0));
    OtherWorkstation().ReleaseGuard();
}

// The connection lost once the tables were read (here while the file goes to the disk) let the
// guard go with it: another workstation may have imported meanwhile, so the parameter set is not
// locked, which would lock a state that the file does not hold. The file is written.
TEST_P(TransferTest, NoLockOnceTheConnectionWasLostSinceTheReading)
{
    FillParametrage(1);
    Identify();
    const QStringList locks = Locks();
    const QString file = Path(QStringLiteral("transfert.FMV"));
    complet::TExportRequest request = Request(file);
    request.Verrouiller = request.VerrouGlossaire = request.VerrouHprim = true;
    static TestDatabase* database = nullptr;
    database = &Db();
    SetFileSyncedHookForTests([] { KillGlobalSession(*database); });
    complet::TExportResult result;
    {
        ScriptedPrompts prompts;
        prompts.SetFallback(DefaultAnswer);
        TCXmlTools document;
        result = complet::Exporter(document, request, {});
    }
    SetFileSyncedHookForTests(nullptr);
    EXPECT_EQ(result.Issue, complet::TExportIssue::NotLocked);
    EXPECT_TRUE(result.Error.startsWith(Q("la connexion à la base de données a été perdue depuis sa lecture")))
        << result.Error.toStdString();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(Locks(), locks);
}

TEST_P(TransferTest, AFailedImportLeavesTheTargetAsItWasAndLocked)
{
    FillParametrage(1);
    const QString file = Path(QStringLiteral("transfert.FMV"));
    TCXmlTools exported;
    ASSERT_EQ(complet::Exporter(exported, Request(file), {}).Issue, complet::TExportIssue::Done);

    ConnectTarget();
    for (const QString& table : complet::TablesParametrage())
        demo::FillRows(table, 3, 4, 2);
    SetLocks({complet::kVerrouModalite, complet::kVerrouGlossaire, complet::kVerrouHprim}, -1);
    const QStringList before = Snapshot(complet::TablesParametrage());

    struct Case {
        const char* name;
        std::function<void(TCXmlTools&)> inject; // on the loaded file
        QString failure;
        QString shown; // the start of a message the failing step shows
    };
    const auto recOf = [](TCXmlTools& doc, const QString& table, int index) {
        for (const TXmlNode& t : doc.Root().Children())
            if (t.AttributeValue(QStringLiteral("nom")) == table)
                return t.Child(index);
        return TXmlNode();
    };
    const std::vector<Case> cases{
        // A value in a column the table's header does not name: the 13th table stops, after the
        // first twelve were brought into line.
        {"update", [&](TCXmlTools& doc) { recOf(doc, QStringLiteral("FTD_EVENEMENT"), 2).LastChild().SetName(QStringLiteral("f99")); },
         Q("lecture de l'enregistrement 3 de la table FTD_EVENEMENT"),
         Q("Erreur lors de la synchronisation de la table : FTD_EVENEMENT")},
        // A key that is not an integer in the last table: that row is skipped on the way in, and
        // the deletion pass refuses to guess which rows go, after every table was updated.
        {"deletion", [&](TCXmlTools& doc) { recOf(doc, complet::kTableHprim, 1).FirstChild().SetValue(QStringLiteral("x")); },
         Q("suppression des enregistrements absents du fichier, table HPR_RECHERCHE"),
         Q("Erreur sur clé primaire en phase de suppression")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCXmlTools doc;
        doc.LoadFromFile(file);
        c.inject(doc);
        ScriptedPrompts prompts;
        prompts.SetFallback(DefaultAnswer);
        TListTrace journal;
        QString failure;
        EXPECT_FALSE(complet::Importer(doc.Root(), file, true, &journal, failure));
        EXPECT_EQ(failure, c.failure);
        EXPECT_TRUE(AnySeen(prompts, PromptKind::ErrorWindow, c.shown) || AnySeen(prompts, PromptKind::PlainMessage, c.shown))
            << prompts.Texts().join('\n').toStdString();
        EXPECT_EQ(Snapshot(complet::TablesParametrage()), before);
        EXPECT_EQ(Locks(), AllLocks(-1));
        EXPECT_EQ(journal.Lines().last(), kUndone);
    }

    // The unlock itself fails (the options table is gone): the tables stay as they were.
    gConnexion->Execute(QStringLiteral("DROP TABLE OPT_PARAM_MEDECIN"));
    ScriptedPrompts prompts;
    prompts.SetFallback(DefaultAnswer);
    TListTrace journal;
    QString failure;
    EXPECT_FALSE(Import(file, true, journal, failure));
    EXPECT_EQ(failure, Q("déverrouillage du paramétrage"));
    EXPECT_TRUE(AnySeen(prompts, PromptKind::ErrorWindow, Q("Erreur au chargement de l'option : VERROU_MODALITE")));
    EXPECT_EQ(Snapshot(complet::TablesParametrage()), before);
}

// On MySQL a table of an engine without transactions keeps what the import wrote into it before
// the failure: the last word names such tables instead of saying that nothing changed.
TEST_P(TransferTest, AFailedImportNamesTheTablesThatKeepTheirChanges)
{
    FillParametrage(1);
    const QString file = Path(QStringLiteral("transfert.FMV"));
    TCXmlTools exported;
    ASSERT_EQ(complet::Exporter(exported, Request(file), {}).Issue, complet::TExportIssue::Done);

    ConnectTarget();
    for (const QString& table : complet::TablesParametrage())
        demo::FillRows(table, 3, 4, 2);
    SetLocks({complet::kVerrouModalite}, -1);
    // Two tables before the one that fails, one after it (never written).
    const QStringList myisam{QStringLiteral("QUE_STYLE"), QStringLiteral("FTD_FLECHE"), complet::kTableHprim};
    const bool mysql = gConnexion->TypeServeur != 1;
    if (mysql)
        for (const QString& table : myisam)
            gConnexion->Execute(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ENGINE=MyISAM"));
    EXPECT_EQ(complet::TablesSansTransaction(complet::TablesParametrage()), mysql ? myisam : QStringList());
    std::map<QString, QStringList> before;
    for (const QString& table : complet::TablesParametrage())
        before[table] = Snapshot({table});

    TCXmlTools doc;
    doc.LoadFromFile(file);
    for (const TXmlNode& t : doc.Root().Children())
        if (t.AttributeValue(QStringLiteral("nom")) == QLatin1String("FTD_EVENEMENT"))
            t.Child(2).LastChild().SetName(QStringLiteral("f99"));
    ScriptedPrompts prompts;
    prompts.SetFallback(DefaultAnswer);
    TListTrace journal;
    QString failure;
    QStringList kept{QStringLiteral("stale")};
    EXPECT_FALSE(complet::Importer(doc.Root(), file, true, &journal, failure, &kept));
    const QStringList expected = mysql ? myisam.mid(0, 2) : QStringList();
    EXPECT_EQ(kept, expected);
    for (const QString& table : complet::TablesParametrage()) {
        SCOPED_TRACE(table.toStdString());
        if (expected.contains(table))
            EXPECT_NE(Snapshot({table}), before[table]);
        else
            EXPECT_EQ(Snapshot({table}), before[table]);
    }
    EXPECT_EQ(Locks(), QStringList{QStringLiteral("VERROU_MODALITE|-1")});

    const QString reason = Q("lecture de l'enregistrement 3 de la table FTD_EVENEMENT");
    EXPECT_EQ(failure, reason);
    if (mysql) {
        EXPECT_EQ(journal.Lines().last(), Q("<< Importation interrompue : les mises à jour, créations et suppressions "
                                            "ci-dessus ont été défaites, sauf dans les tables sans transactions "
                                            "QUE_STYLE, FTD_FLECHE, qui gardent celles déjà faites >>"));
        EXPECT_EQ(complet::MessageEchecImport(failure, kept, true),
                  Q("L'importation a échoué (lecture de l'enregistrement 3 de la table FTD_EVENEMENT).\r\nSes modifications ont été "
                    "annulées, sauf dans les tables sans transactions QUE_STYLE, FTD_FLECHE, qui gardent celles "
                    "déjà faites : ces tables ne sont plus telles qu'elles étaient avant l'importation.\r\n"
                    "Le paramétrage n'a pas été déverrouillé."));
    } else {
        EXPECT_EQ(journal.Lines().last(), kUndone);
    }
    // An unlock that fails in such an options table may have unlocked some options already.
    EXPECT_EQ(complet::MessageEchecImport(reason, {QStringLiteral("OPT_PARAM_MEDECIN")}, true),
              Q("L'importation a échoué (lecture de l'enregistrement 3 de la table FTD_EVENEMENT).\r\nSes modifications ont été "
                "annulées, sauf dans les tables sans transactions OPT_PARAM_MEDECIN, qui gardent celles déjà "
                "faites : ces tables ne sont plus telles qu'elles étaient avant l'importation.\r\n"
                "Le paramétrage a pu n'être déverrouillé qu'en partie."));
}

TEST_P(TransferTest, ATableThatCannotBeReadStopsTheExportBeforeAnyFileOrLock)
{
    FillParametrage(1);
    const QString file = Path(QStringLiteral("existant.FMV"));
    ASSERT_TRUE(WriteFile(file, "ancien contenu"));
    gConnexion->Execute(QStringLiteral("DROP TABLE FTD_GRAPHE"));
    complet::TExportRequest request = Request(file);
    request.Verrouiller = request.VerrouGlossaire = request.VerrouHprim = true;
    QStringList statuses;
    ScriptedPrompts prompts;
    prompts.SetFallback(DefaultAnswer);
    TCXmlTools document;
    const complet::TExportResult result =
        complet::Exporter(document, request, [&](const QString& s) { statuses << s; });
    EXPECT_EQ(result.Issue, complet::TExportIssue::NotExported);
    EXPECT_EQ(result.Table, QStringLiteral("FTD_GRAPHE"));
    EXPECT_EQ(statuses.last(), Q("Préparation table : FTD_GRAPHE"));
    EXPECT_EQ(statuses.size(), 11);
    EXPECT_TRUE(AnySeen(prompts, PromptKind::ErrorWindow, Q("Erreur lors de l'exportation de la table : FTD_GRAPHE")));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("ancien contenu"));
    EXPECT_TRUE(Locks().isEmpty());
}

TEST_P(TransferTest, AFileThatCannotBeWrittenLocksNothing)
{
    FillParametrage(1);
    complet::TExportRequest request = Request(Path(QStringLiteral("absent/transfert.FMV")));
    request.Verrouiller = true;
    TCXmlTools document;
    const complet::TExportResult result = complet::Exporter(document, request, {});
    EXPECT_EQ(result.Issue, complet::TExportIssue::FileNotWritten);
    EXPECT_FALSE(result.Error.isEmpty());
    EXPECT_TRUE(Locks().isEmpty());
}

// The file is written as the tables are read, in pieces: one that fails part-way fails the export,
// however many pieces come after it, the old file stays, and nothing is locked. Every other piece
// after a failure used to clear it; a failure in the last table, with only the file's end after
// it, then left a file cut short in place of the old one, reported written.
TEST_P(TransferTest, AFileThatFailsPartWayThroughIsNotWrittenWhateverFollows)
{
    // Long accented texts, which the file writes six bytes a character: a file several times
    // larger than the database that holds them.
    demo::FillRows(complet::kTableHprim, 1, 4000, 1);
    const QString accents(255, QChar(0xE9));
    gConnexion->Execute(QStringLiteral("UPDATE HPR_RECHERCHE SET find_text = '") + accents
                        + QStringLiteral("', replace_text = '") + accents + QStringLiteral("'"));
    FillParametrage(1, {complet::kTableHprim});
    const QStringList tables{complet::kTableHprim, QStringLiteral("QUE_STYLE"), QStringLiteral("QUE_CLASSE_QUESTION"),
                             QStringLiteral("QUE_QUESTION"), QStringLiteral("QUE_MODALITE")};
    const QString file = Path(QStringLiteral("transfert.FMV"));
    complet::TExportRequest request = Request(file);
    request.Tables = tables;
    TCXmlTools document;
    ASSERT_EQ(complet::Exporter(document, request, {}).Issue, complet::TExportIssue::Done);
    const QByteArray old = ReadFile(file);

    // Every limit lies past the end of the database's file, which the embedded engine may write
    // to while the tables are read.
    qint64 database = 0;
    if (IsFirebird()) {
        const QStringList pages = Rows(QStringLiteral("SELECT MON$PAGES * MON$PAGE_SIZE FROM MON$DATABASE"));
        ASSERT_EQ(pages.size(), 1);
        database = std::max(pages[0].toLongLong(), QFileInfo(Db().Info().name).size());
    }
    // Inside the first table, well before the second.
    const qint64 middle = database + (old.size() - database) / 2;
    ASSERT_GT(middle - database, 2 << 20);
    ASSERT_GT(old.indexOf("<TABLE nom=\"QUE_STYLE\""), middle + (1 << 20));
    // In the last table's end tag: only the root's end tag comes after it.
    const qint64 lastTable = old.size() - 16;
    ASSERT_TRUE(old.endsWith("</TABLE>\r\n</racine>\r\n"));

    request.Verrouiller = request.VerrouGlossaire = request.VerrouHprim = true;
    const struct {
        int tables;
        qint64 limit;
    } cases[] = {{2, middle}, {3, middle}, {5, middle}, {5, lastTable}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tables) + " tables, limit " + std::to_string(c.limit));
        request.Tables = tables.mid(0, c.tables);
        complet::TExportResult result;
        {
            TFileSizeLimit limited(c.limit);
            ASSERT_TRUE(limited.IsSet());
            result = complet::Exporter(document, request, {});
        }
        EXPECT_EQ(result.Issue, complet::TExportIssue::FileNotWritten);
        EXPECT_EQ(result.Error, Q("Erreur d'écriture dans le fichier \"") + file + QStringLiteral("\"."));
        EXPECT_TRUE(ReadFile(file) == old);
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("transfert.FMV")});
        EXPECT_TRUE(Locks().isEmpty());
    }
}

TEST_P(TransferTest, ALockThatCannotBeWrittenIsSaidAndNoneIsKept)
{
    FillParametrage(1);
    const bool mysql = gConnexion->TypeServeur != 1;
    // VERROU_GLOSSAIRE cannot be stored once the mnemonic column is narrowed to 15 characters:
    // VERROU_MODALITE, written before it in the same transaction, must go too, unless the options
    // table keeps no transactions (MyISAM, on MySQL), which the result then says.
    for (const bool myisam : {false, true}) {
        SCOPED_TRACE(myisam ? "MyISAM" : "transactions");
        const QString file = Path(myisam ? QStringLiteral("myisam.FMV") : QStringLiteral("transfert.FMV"));
        gConnexion->Execute(QStringLiteral("DROP TABLE OPT_PARAM_MEDECIN"));
        gConnexion->Execute(QStringLiteral("CREATE TABLE OPT_PARAM_MEDECIN (code_param_medecin INTEGER NOT NULL ")
                            + (mysql ? QStringLiteral("AUTO_INCREMENT ") : QString())
                            + QStringLiteral("PRIMARY KEY, mnemonique VARCHAR(15), code_medecin INTEGER, "
                                             "valeur_num INTEGER, valeur_chaine VARCHAR(50))")
                            + (mysql && myisam ? QStringLiteral(" ENGINE=MyISAM") : QString()));
        complet::TExportRequest request = Request(file);
        request.Verrouiller = request.VerrouGlossaire = request.VerrouHprim = true;
        request.Tables = {QStringLiteral("QUE_STYLE")};
        ScriptedPrompts prompts;
        prompts.SetFallback(DefaultAnswer);
        TCXmlTools document;
        const complet::TExportResult result = complet::Exporter(document, request, {});
        EXPECT_EQ(result.Issue, complet::TExportIssue::NotLocked);
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_TRUE(AnySeen(prompts, PromptKind::ErrorWindow, Q("Erreur à la sauvegarde le l'option VERROU_GLOSSAIRE")));
        const bool partial = mysql && myisam;
        EXPECT_EQ(result.LockPartial, partial);
        EXPECT_EQ(Locks(), partial ? QStringList{QStringLiteral("VERROU_MODALITE|-1")} : QStringList());
    }
}

TEST_P(TransferTest, TheFileIsOneStateOfTheDatabaseWhateverOthersCommitMeanwhile)
{
    // Others keep working while the export runs: what they commit once it has begun, before its
    // first read or between two tables, must not reach the file (a later table emptied by them
    // would, once imported, delete rows that the earlier tables still refer to). The MySQL
    // session is set to read committed rows, as a server may be configured: the export must not
    // depend on the server's default.
    FillParametrage(1);
    if (!IsFirebird())
        gConnexion->Execute(QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"));
    const QStringList source = Snapshot(complet::TablesParametrage());
    const QString element = QStringLiteral("FTD_ELEMENT");
    const std::map<QString, QStringList> others{
        // Before the first read.
        {QStringLiteral("QUE_STYLE"), {QStringLiteral("DELETE FROM FTD_FLECHE")}},
        // Between the first table and the second: the first again, and later ones.
        {QStringLiteral("QUE_CLASSE_QUESTION"),
         {QStringLiteral("DELETE FROM QUE_STYLE"), QStringLiteral("DELETE FROM FTD_GRAPHE_EXT"),
          QStringLiteral("UPDATE ") + element + QStringLiteral(" SET ") + KeyColumn(element) + QStringLiteral(" = ")
              + KeyColumn(element) + QStringLiteral(" + 100")}},
    };
    const QString prefix = QStringLiteral("Préparation table : ");
    ScriptedPrompts prompts;
    prompts.SetFallback(DefaultAnswer);
    TCXmlTools document;
    const complet::TExportResult result =
        complet::Exporter(document, Request(Path(QStringLiteral("pendant.FMV"))), [&](const QString& s) {
            const auto found = others.find(s.mid(prefix.size()));
            if (found != others.end()) {
                for (const QString& sql : found->second)
                    ASSERT_TRUE(Db().Exec(sql));
            }
        });
    ASSERT_EQ(result.Issue, complet::TExportIssue::Done) << result.Error.toStdString();
    EXPECT_TRUE(prompts.Seen().empty()) << prompts.Seen().front().text.toStdString();
    EXPECT_FALSE(gConnexion->InWork());
    // The others' work is there for everyone once the export is over.
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM FTD_FLECHE")), QStringList{QStringLiteral("0")});
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM QUE_STYLE")), QStringList{QStringLiteral("0")});

    // The file brings the state of the moment the export began into another database.
    ConnectTarget();
    TListTrace journal;
    QString failure;
    ASSERT_TRUE(Import(Path(QStringLiteral("pendant.FMV")), false, journal, failure)) << failure.toStdString();
    EXPECT_EQ(Snapshot(complet::TablesParametrage()), source);
}

// ---------------------------------------------------------------------------------------------
// A file holding a table twice

// An export from a window where "Ajouter antécédents" was answered Yes twice holds that table
// twice, the same rows in each: the import leaves the table as the source had it, each row once,
// whatever the target held.
TEST_P(TransferTest, AFileHoldingATableTwiceImportsItsRowsOnce)
{
    FillParametrage(1);
    demo::FillRows(complet::kTableAntecedents, 1, 4, 1);
    const QStringList tables = complet::TablesParametrage() + QStringList{complet::kTableAntecedents};
    const QStringList source = Snapshot(tables);
    const QString file = Path(QStringLiteral("deux_fois.FMV"));
    complet::TExportRequest request = Request(file);
    request.Tables = tables + QStringList{complet::kTableAntecedents};
    TCXmlTools document;
    ASSERT_EQ(complet::Exporter(document, request, {}).Issue, complet::TExportIssue::Done);
    ASSERT_EQ(FileTables(file), request.Tables);

    ConnectTarget();
    demo::FillRows(complet::kTableAntecedents, 3, 4, 2);
    TListTrace journal;
    QString failure;
    ScriptedPrompts prompts; // nothing to say
    ASSERT_TRUE(Import(file, false, journal, failure)) << failure.toStdString();
    EXPECT_EQ(Snapshot(tables), source);
    // Twice through the same rows: the second pass finds them stored already.
    ASSERT_TRUE(Import(file, false, journal, failure)) << failure.toStdString();
    EXPECT_EQ(Snapshot(tables), source);
}

ZUVO_INSTANTIATE_DB_TEST(TransferTest);

// ---------------------------------------------------------------------------------------------
// The windows, docked in the main window

namespace {

// The main window as the start-up leaves it (activated once, identifier read, side bar enabled),
// and the components of the window docked in it, by name.
class DockedWindows {
protected:
    void OpenMain(const QString& signature)
    {
        ResetEndRequest();
        SetApplicationTitle(QStringLiteral("ZuvoEchange"));
        SetCommandLine(QStringList{QStringLiteral("/opt/zuvo/zuvoechange")});
        main = std::make_unique<TfMain>();
        main->FirstActivation = false;
        main->SignatureBase = signature;
        main->show();
        main->findChild<QToolBox*>(QStringLiteral("outBar"))->setEnabled(true);
    }
    void CloseMain()
    {
        main.reset();
        SetCommandLine(QStringList{QStringLiteral("zuvoechange")});
    }

    // A side-bar click on the page "Paramètrage complet": 0 the export, 1 the import.
    QWidget* Dock(int button)
    {
        main->outBarButtonClick(2, button);
        return main->DockedSubForm();
    }
    template <class T>
    T* Find(const char* name) const { return FindNamed<T>(main->DockedSubForm(), name); }
    void Click(const char* name) { QTest::mouseClick(Find<QAbstractButton>(name), Qt::LeftButton); }

    std::unique_ptr<TfMain> main;
};

// A transfer file's bytes: the prolog and `children` inside the root.
QByteArray TransferFile(const QString& children)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<racine>\r\n") + children
            + QStringLiteral("\r\n</racine>\r\n"))
        .toLatin1();
}

const QString kSignatureQuestion = Q(
    "ATTENTION ! DANGER ! Ce fichier n'est pas une sauvegarde de la base en cours !\r\nLes Signatures sont différentes.\r\n"
    "Signature de la base : BASE_A\r\nSignature du fichier : %1\r\n\r\nVoulez-vous, malgré tout, forcer l'importation ?");
const QString kSignatureRefusal = Q(
    "Ce fichier n'est pas une sauvegarde de la base en cours !\r\nLes Signatures sont différentes.\r\n"
    "Signature de la base : BASE_A\r\nSignature du fichier : %1\r\n\r\nImportation impossible !");

class WindowTest : public ::testing::Test, protected DockedWindows {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        OpenMain(QStringLiteral("BASE_A"));
    }
    void TearDown() override
    {
        CloseMain();
        SetExeDirForTests(QString());
    }

    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(WriteFile(path, bytes));
        return path;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(WindowTest, NoticesAndPages)
{
    const QStringList common{
        Q("Attention !"),
        QString(),
        Q("Cet outil peut être très utile, mais aussi très dangereux."),
        QString(),
        Q("Avant de l'utiliser, il convient : "),
        Q("- de faire une sauvegarde fiable de ses données, sauvegarde que l'on conservera plusieurs jours."),
        Q("- de s'assurer que l'on a bien compris son usage et son fonctionnement."),
        QString(),
    };
    const QStringList steps{
        Q("1) on exporte le paramétrage de la base en réseau vers un fichier FMV/XML"),
        Q("2) on importe ce fichier dans une installation monoposte de Velmora"),
        Q("3) sur cette version monoposte, on retravaille ses questionnaires ou ses formulaires techniques."),
        Q("4) de cette version monoposte, on ré-exporte le résultat de ce travail vers un nouveau fichier FMV/XML"),
        Q("5) finalement, on ré-importe dans la base en réseau le fichier généré depuis la version monoposte."),
    };
    const QString superUser = Q(
        "Cela permet à un super-utilisateur de modifier le paramétrage sur une base monoposte (sur un portable, par "
        "exemple), de le tester avant de le mettre en service, tout en permettant aux autres utilisateurs de "
        "continuer d'utiliser Velmora.");
    const QStringList exportNotice =
        common
        + QStringList{Q("Ce module sert à exporter l'ensemble de votre paramétrage vers un fichier de transfert."), QString(),
                      Q("Le but est, généralement, de pouvoir importer ce paramétrage dans une base monoposte, pour "
                        "l'améliorer ou le compléter."),
                      QString(), Q("Pour cela : ")}
        + steps
        + QStringList{QString(), superUser, QString(),
                      Q("Cependant : pendant le laps de temps où le paramétrage est extrait pour modification, il est "
                        "important de ne pas utiliser Praxilo sur la base principale. Dans cette base, il ne faut pas non "
                        "plus ajouter de nouvelles modalités aux questions QCM. C'ets pourquoi, le programme permet un "
                        "verrouillage temporaire du paramétrage. Une fois la nouvelle version du paramétrage "
                        "ré-importée, ce verrouillage pourra être levé."),
                      QString(), Q("L'écran courant sert donc aux étapes 1 et 4 décrites ci-dessus.")};
    const QStringList importNotice =
        common
        + QStringList{Q("Ce module sert à importer l'ensemble de votre paramétrage depuis un fichier de transfert."), QString(),
                      Q("Généralement : ")}
        + steps
        + QStringList{QString(), superUser, QString(), QString(),
                      Q("L'écran courant sert donc aux étapes 2 et 5 décrites ci-dessus.")};

    struct Window {
        int button;
        const char* caption;
        const char* title;
        const char* page;
        QStringList notice;
        const char* emphasised;
    };
    for (const Window& w : {Window{0, "Export Complet du Paramétrage", "Export de l'ensemble des données de paramétrage : ",
                                   "tabExport", exportNotice, "exporter"},
                            Window{1, "fImportComplet", "Import de l'ensemble des données de paramétrage : ", "tabImport",
                                   importNotice, "importer"}}) {
        SCOPED_TRACE(w.caption);
        Dock(w.button);
        EXPECT_EQ(main->windowTitle(), kPrefix + Q(w.caption));
        EXPECT_EQ(Find<QLabel>("Label1")->text(), Q(w.title));
        QTextEdit* notice = Find<QTextEdit>("RichEdit1");
        EXPECT_EQ(notice->toPlainText().split(QLatin1Char('\n')), w.notice);
        EXPECT_TRUE(notice->isReadOnly());
        // The word of the module's sentence stands out, the warning is red.
        EXPECT_TRUE(notice->toHtml().contains(QStringLiteral("font-weight:700;\">") + Q(w.emphasised) + QStringLiteral("<")));
        EXPECT_TRUE(notice->toHtml().contains(QStringLiteral("color:#ff0000;")));
        auto* pages = Find<QStackedWidget>("PageControl1");
        EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("tabInfo"));
        Click("bNext");
        EXPECT_EQ(pages->currentWidget()->objectName(), QString::fromLatin1(w.page));
        Click("Button1");
        EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("tabInfo"));
    }
}

TEST_F(WindowTest, ExportChoicesBeforeAnyDatabaseWork)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("Export")));
    SetExeDirForTests(m_dir.path());
    Dock(0);
    Click("bNext");
    auto* list = Find<QListWidget>("lbTables");
    EXPECT_FALSE(list->isVisible());
    ASSERT_EQ(list->count(), 16);
    for (int i = 0; i < list->count(); ++i) {
        EXPECT_EQ(list->item(i)->text(), complet::TablesParametrage().at(i));
        EXPECT_EQ(list->item(i)->checkState(), Qt::Checked);
    }
    const std::pair<const char*, const char*> boxes[] = {
        {"cbVerrouiller",
         "Verrouiller le paramétrage de la base actuelle pour empêcher sa modification jusqu'à nouvel ordre."},
        {"cbGlossaire", "Exporter le Glossaire"},
        {"cbHprim", "Exporter les remplacments hPrim"},
    };
    for (const auto& [box, text] : boxes) {
        EXPECT_EQ(Find<QCheckBox>(box)->text(), Q(text));
        EXPECT_TRUE(Find<QCheckBox>(box)->isChecked()) << box;
    }
    EXPECT_EQ(Find<QLabel>("Label2")->text(), Q("Sélectionnez fichier d'export : "));
    EXPECT_EQ(Find<QLabel>("Label3")->text(), Q("Descriptif : "));
    EXPECT_EQ(Find<QPushButton>("bExporter")->text(), Q("&Exporter"));

    // The lock box's long caption wraps in a narrow window instead of widening or being cut,
    // and a click on its caption toggles it.
    auto* lock = Find<QCheckBox>("cbVerrouiller");
    const int oneLine = lock->sizeHint().width();
    EXPECT_LT(lock->minimumSizeHint().width(), oneLine / 2);
    EXPECT_GT(lock->heightForWidth(oneLine / 2), lock->heightForWidth(oneLine));
    lock->resize(oneLine / 2, lock->heightForWidth(oneLine / 2));
    QTest::mouseClick(lock, Qt::LeftButton, {}, QPoint(lock->width() - 4, lock->height() - 4));
    EXPECT_FALSE(lock->isChecked());
    QTest::mouseClick(lock, Qt::LeftButton, {}, QPoint(lock->width() - 4, lock->height() - 4));
    EXPECT_TRUE(lock->isChecked());
    EXPECT_EQ(Find<QPlainTextEdit>("memoDescriptif")->toolTip(), Q("Vous pouvez saisir un court descriptif du fichier"));

    ScriptedPrompts prompts;
    prompts.Plain(Q("Vous devez déjà sélectionner un nom de fichier"));
    Click("bExporter");

    const QString chosen = m_dir.filePath(QStringLiteral("Export/param.FMV"));
    prompts.SaveFile(chosen).SaveFile(QString());
    Click("bSelectFile");
    ASSERT_EQ(prompts.Seen().size(), 2u);
    const PromptRequest& dialog = prompts.Seen().back();
    EXPECT_EQ(dialog.caption, Q("Sauvegarde du fichier d'Export"));
    EXPECT_EQ(dialog.filter, Q("Fichier de Maintenance Velmora (*.FMV)|*.FMV|Fichier XML (*.XML)|*.XML|Tous (*.*)|*.*"));
    EXPECT_EQ(dialog.defaultExt, QStringLiteral("FMV"));
    EXPECT_EQ(dialog.initialDir, m_dir.filePath(QStringLiteral("Export")));
    EXPECT_EQ(Find<QLineEdit>("zFileName")->text(), chosen);
    Click("bSelectFile"); // cancelled: the name stays
    EXPECT_EQ(Find<QLineEdit>("zFileName")->text(), chosen);

    // Any other key leaves the list hidden; the at sign shows it, and it stays.
    QTest::keyClicks(Find<QLineEdit>("zFileName"), QStringLiteral("x"));
    EXPECT_FALSE(list->isVisible());
    QTest::keyClicks(Find<QLineEdit>("zFileName"), QStringLiteral("@"));
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(Find<QLineEdit>("zFileName")->text(), chosen);

    // A new window, and the double-click on the label.
    Dock(1);
    Dock(0);
    Click("bNext");
    auto* fresh = Find<QListWidget>("lbTables");
    EXPECT_FALSE(fresh->isVisible());
    QTest::mouseDClick(Find<QLabel>("Label2"), Qt::LeftButton);
    EXPECT_TRUE(fresh->isVisible());
}

struct RefusalCase {
    const char* name;
    const char* header;      // the root's children
    const char* commandLine; // after the program path
    int answer;              // to the question forcing another identifier; 0: not asked
    const char* refusal;     // the refusal's text; empty: the file is accepted
    bool warned;             // the two warning labels show
};

class ImportRefusalTest : public WindowTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ImportRefusalTest, RefusedFilesAreForgottenAndAcceptedOnesShown)
{
    const RefusalCase& c = GetParam();
    SetCommandLine(QStringList{QStringLiteral("/opt/zuvo/zuvoechange")}
                   + QString::fromLatin1(c.commandLine).split(QLatin1Char(' '), Qt::SkipEmptyParts));
    const QString file = Write(QStringLiteral("t.FMV"), TransferFile(QString::fromUtf8(c.header)));
    Dock(1);
    Click("bNext");
    EXPECT_FALSE(Find<QPushButton>("bImporter")->isEnabled());
    EXPECT_FALSE(Find<QPlainTextEdit>("memoJournal")->isVisible());
    EXPECT_TRUE(Find<QCheckBox>("cbDeverrouiller")->isChecked());

    ScriptedPrompts prompts;
    prompts.OpenFile(file);
    QString signature;
    if (c.answer) {
        TXmlDocument doc;
        doc.LoadFromBytes(TransferFile(QString::fromUtf8(c.header)));
        TXmlNode node;
        TCXmlTools::FindChild(doc.Root(), QStringLiteral("signature"), node);
        signature = node.Value();
        prompts.Box(kSignatureQuestion.arg(signature), QStringLiteral("VodOrezave"), c.answer);
    }
    const QString refusal = QString::fromUtf8(c.refusal);
    if (!refusal.isEmpty())
        prompts.Box(refusal.contains(QLatin1String("%1")) ? refusal.arg(signature) : refusal, QStringLiteral("ZuvoEchange"),
                    IDOK);
    Click("bSelectFile");
    EXPECT_EQ(prompts.Pending(), 0);
    // The open dialog first, then the question (when asked), then the refusal (when refused).
    ASSERT_EQ(prompts.Seen().size(), 1u + (c.answer ? 1u : 0u) + (refusal.isEmpty() ? 0u : 1u));
    const PromptRequest& dialog = prompts.Seen().front();
    EXPECT_EQ(dialog.kind, PromptKind::OpenFile);
    EXPECT_EQ(dialog.filter, Q("Fichier de Maintenance Velmora (*.FMV)|*.FMV|Fichier XML (*.XML)|*.XML|Tous (*.*)|*.*"));
    EXPECT_EQ(dialog.defaultExt, QStringLiteral("FMV"));
    if (c.answer) {
        EXPECT_EQ(prompts.Seen().at(1).options, MB_APP_YESNO | MB_APP_DEFBUTTON2);
    }

    EXPECT_EQ(Find<QLabel>("lblAttention")->isVisible(), c.warned);
    EXPECT_EQ(Find<QLabel>("lblDifference")->isVisible(), c.warned);
    EXPECT_TRUE(Find<QPushButton>("bImporter")->isEnabled());
    EXPECT_EQ(Find<QStatusBar>("StatusBar")->currentMessage(), Q("Prêt !"));
    if (refusal.isEmpty()) {
        EXPECT_EQ(Find<QLineEdit>("zFileName")->text(), file);
        EXPECT_EQ(Find<QPlainTextEdit>("memoDescriptif")->toPlainText(), Q("Ligne é1\nLigne 2"));
        return;
    }
    EXPECT_EQ(Find<QLineEdit>("zFileName")->text(), QString());
    EXPECT_EQ(Find<QPlainTextEdit>("memoDescriptif")->toPlainText(), QString());
    // Nothing can be imported from a refused file.
    prompts.Box(Q("Vous devez sélectionner le fichier à importer !"), QStringLiteral("ZuvoEchange"), IDOK);
    Click("bImporter");
    EXPECT_FALSE(Find<QPlainTextEdit>("memoJournal")->isVisible());
}

#define DESCRIPTIF "<descriptif>Ligne &#xe9;1\r\nLigne 2</descriptif>"

const RefusalCase kRefusals[] = {
    {"notype", "<format>1</format><signature>BASE_A</signature>", "", 0,
     "Il ne s'agit pas d'un fichier VavUvez !\r\nLa clé <type> n'existe pas", false},
    {"otherkind", "<type>RUREDIVO</type><format>1</format><signature>BASE_A</signature>", "", 0,
     "Il ne s'agit pas d'un fichier VavUvez !\r\nLa clé <type> n'est pas <VAVUVEZ>", false},
    {"noformat", "<type>VAVUVEZ</type><signature>BASE_A</signature>" DESCRIPTIF, "", 0,
     "Il ne s'agit pas d'un fichier VavUvez !\r\nLe no de version du format n'est pas spécifié.", false},
    {"decimalformat", "<type>VAVUVEZ</type><format>1.0</format><signature>BASE_A</signature>", "", 0,
     "Il ne s'agit pas d'un fichier VavUvez !\r\nLe no de version du format n'est pas valide.", false},
    {"format2", "<type>VAVUVEZ</type><format>2</format><signature>BASE_A</signature>", "", 0,
     "Il ne s'agit pas d'un fichier VavUvez !\r\nLe no de version du format 2 n'est pas géré par cette version de VavUvez.",
     false},
    {"nosignature", "<type>VAVUVEZ</type><format>1</format>", "-complet", 0,
     "Il ne s'agit pas d'un fichier VavUvez !\r\nLe fichier ne contient pas la signature de la base d'origine.", false},
    {"othersignature", "<type>VAVUVEZ</type><format>1</format><signature>BASE_B</signature>", "", 0,
     "Ce fichier n'est pas une sauvegarde de la base en cours !\r\nLes Signatures sont différentes.\r\n"
     "Signature de la base : BASE_A\r\nSignature du fichier : BASE_B\r\n\r\nImportation impossible !",
     false},
    {"signaturecase", "<type>VAVUVEZ</type><format>1</format><signature>base_a</signature>", "-COMPLET", 0,
     "Ce fichier n'est pas une sauvegarde de la base en cours !\r\nLes Signatures sont différentes.\r\n"
     "Signature de la base : BASE_A\r\nSignature du fichier : base_a\r\n\r\nImportation impossible !",
     false},
    {"blanksignature", "<type>VAVUVEZ</type><format>1</format><signature> BASE_A</signature>", "", 0,
     "Ce fichier n'est pas une sauvegarde de la base en cours !\r\nLes Signatures sont différentes.\r\n"
     "Signature de la base : BASE_A\r\nSignature du fichier :  BASE_A\r\n\r\nImportation impossible !",
     false},
    {"forcedno", "<type>VAVUVEZ</type><format>1</format><signature>BASE_B</signature>", "-complet", IDNO,
     "Ce fichier n'est pas une sauvegarde de la base en cours !\r\nLes Signatures sont différentes.\r\n"
     "Signature de la base : BASE_A\r\nSignature du fichier : %1\r\n\r\nImportation impossible !",
     true},
    {"forcedyes", "<type>VAVUVEZ</type><format>1</format><signature>BASE_B</signature>" DESCRIPTIF, "x-completement", IDYES,
     "", true},
    {"lowercasekind", "<type>vavuvez</type><format>1</format><signature>BASE_A</signature>" DESCRIPTIF, "", 0, "", false},
    {"blanksaroundformat", "<Type>VAVUVEZ</Type><FORMAT> 1 </FORMAT><signature>BASE_A</signature>" DESCRIPTIF, "", 0, "",
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ImportRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

TEST_F(WindowTest, ImportPageShowsTheDescriptionOfTheFileChosenLast)
{
    Dock(1);
    Click("bNext");
    EXPECT_EQ(Find<QLabel>("Label2")->text(), Q("Sélectionnez fichier d'export : "));
    EXPECT_EQ(Find<QLabel>("Label3")->text(), Q("Descriptif : "));
    EXPECT_EQ(Find<QLabel>("lblAttention")->text(), Q("ATTENTION !!"));
    EXPECT_EQ(Find<QLabel>("lblDifference")->text(), Q("Différence de bases"));
    EXPECT_EQ(Find<QPushButton>("bImporter")->text(), Q("&Importer"));
    EXPECT_EQ(Find<QCheckBox>("cbDeverrouiller")->text(),
              Q("Dé-verrouiller le paramétrage de la base actuelle pour ré-autoriser sa modification."));
    EXPECT_TRUE(Find<QPlainTextEdit>("memoDescriptif")->isReadOnly());

    // Both files are accepted; the second has no description and shows none.
    const QString header = QStringLiteral("<type>VAVUVEZ</type><format>1</format><signature>BASE_A</signature>");
    const QString described = Write(QStringLiteral("un.FMV"), TransferFile(header + QStringLiteral(DESCRIPTIF)));
    const QString bare = Write(QStringLiteral("deux.FMV"), TransferFile(header));
    ScriptedPrompts prompts;
    prompts.OpenFile(described).OpenFile(bare);
    Click("bSelectFile");
    EXPECT_EQ(Find<QPlainTextEdit>("memoDescriptif")->toPlainText(), Q("Ligne é1\nLigne 2"));
    Click("bSelectFile");
    EXPECT_EQ(prompts.Pending(), 0);
    EXPECT_EQ(Find<QLineEdit>("zFileName")->text(), bare);
    EXPECT_EQ(Find<QPlainTextEdit>("memoDescriptif")->toPlainText(), QString());
}

TEST_F(WindowTest, AFileThatCannotBeLoadedOrHasGoneIsNotImported)
{
    const QString good = Write(QStringLiteral("good.FMV"),
                               TransferFile(QStringLiteral("<type>VAVUVEZ</type><format>1</format><signature>BASE_A</signature>"
                                                           "<descriptif>d</descriptif>")));
    const QString broken = Write(QStringLiteral("broken.FMV"), "<?xml version=\"1.0\"?>\r\n<racine><type>VAVUVEZ</racine>");
    Dock(1);
    Click("bNext");
    ScriptedPrompts prompts;
    prompts.OpenFile(good).OpenFile(broken).AnyBox(IDOK);
    Click("bSelectFile");
    ASSERT_EQ(Find<QLineEdit>("zFileName")->text(), good);
    Click("bSelectFile");
    ASSERT_EQ(prompts.Seen().size(), 3u);
    EXPECT_TRUE(prompts.Seen().back().text.startsWith(QStringLiteral("Le fichier <") + broken
                                                       + Q("> n'a pas pu être chargé.\r\n")))
        << Describe(prompts.Seen().back());
    EXPECT_EQ(Find<QLineEdit>("zFileName")->text(), QString());
    EXPECT_EQ(Find<QPlainTextEdit>("memoDescriptif")->toPlainText(), QString());

    // A file that went away between its choice and the import.
    prompts.OpenFile(good);
    Click("bSelectFile");
    ASSERT_TRUE(QFile::remove(good));
    prompts.Box(QStringLiteral("le fichier <") + good + Q("> n'existe pas ou n'a pu être trouvé."), QStringLiteral("ZuvoEchange"),
                IDOK);
    Click("bImporter");
    EXPECT_FALSE(Find<QPlainTextEdit>("memoJournal")->isVisible());
}

// ---------------------------------------------------------------------------------------------
// The windows on a database

class WindowDbTest : public TransferTest, protected DockedWindows {
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        if (HasFatalFailure())
            return;
        OpenMain(QStringLiteral("BASE_A"));
    }
    void TearDown() override
    {
        CloseMain();
        TransferTest::TearDown();
    }

    // A new window of that kind, on its second page, docked from the side bar as a user would
    // (a click on the other button first frees the window of that kind already docked).
    void Open(TSubFormKind kind)
    {
        const int button = kind == TSubFormKind::ExportComplet ? 0 : 1;
        Dock(1 - button);
        Dock(button);
        Click("bNext");
    }
};

struct ExportCase {
    const char* name;
    const char* commandLine;
    bool glossaire, hprim, verrouiller;
    int antecedents, modeles; // answers; 0: not asked
    QStringList extra;        // tables after the 16 (or fewer)
    QStringList locks;
};

TEST_P(WindowDbTest, TheExportsChoices)
{
    FillParametrage(1);
    demo::FillRows(complet::kTableAntecedents, 1, 2, 1);
    demo::FillRows(complet::kTableModeles, 1, 2, 1);
    const QStringList all = complet::TablesParametrage();
    QStringList withoutGlossary = all;
    withoutGlossary.removeAll(complet::kTableGlossaire);
    const std::vector<ExportCase> cases{
        {"default", "", true, true, true, 0, 0, all, AllLocks(-1)},
        {"noglossary", "", false, true, true, 0, 0, withoutGlossary,
         {QStringLiteral("VERROU_HPRIM|-1"), QStringLiteral("VERROU_MODALITE|-1")}},
        {"nolock", "", true, false, false, 0, 0, all.mid(0, 15), {}},
        {"completyes", "-complet", true, true, true, IDYES, IDYES, all + QStringList{complet::kTableAntecedents, complet::kTableModeles},
         AllLocks(-1)},
        {"completmodeles", "-complet", true, true, false, IDNO, IDYES, all + QStringList{complet::kTableModeles}, {}},
        {"completuppercase", "-COMPLET", true, true, false, 0, 0, all, {}},
    };
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.name);
        gConnexion->Execute(QStringLiteral("DELETE FROM OPT_PARAM_MEDECIN"));
        SetCommandLine(QStringList{QStringLiteral("/opt/zuvo/zuvoechange")}
                       + QString::fromLatin1(c.commandLine).split(QLatin1Char(' '), Qt::SkipEmptyParts));
        Open(TSubFormKind::ExportComplet);
        Find<QCheckBox>("cbGlossaire")->setChecked(c.glossaire);
        Find<QCheckBox>("cbHprim")->setChecked(c.hprim);
        Find<QCheckBox>("cbVerrouiller")->setChecked(c.verrouiller);
        const QString file = Path(QString::fromLatin1(c.name) + QStringLiteral(".FMV"));
        ScriptedPrompts prompts;
        prompts.SaveFile(file);
        if (c.antecedents)
            prompts.Box(Q("Ajouter antécédents"), QStringLiteral("VodOrezave"), c.antecedents);
        if (c.modeles)
            prompts.Box(Q("Ajouter modèles"), QStringLiteral("VodOrezave"), c.modeles);
        prompts.Plain(kDone);
        Click("bSelectFile");
        Click("bExporter");
        EXPECT_EQ(prompts.Pending(), 0);
        if (c.antecedents) {
            EXPECT_EQ(prompts.Seen().at(1).options, MB_APP_YESNO | MB_APP_DEFBUTTON2);
        }
        EXPECT_EQ(FileTables(file), c.extra);
        EXPECT_EQ(Locks(), c.locks);
        EXPECT_EQ(HeaderValue(file, QStringLiteral("signature")), QStringLiteral("BASE_A"));
        EXPECT_EQ(HeaderValue(file, QStringLiteral("descriptif")), QStringLiteral("pas de descriptif"));
        EXPECT_EQ(Find<QStatusBar>("StatusBar")->currentMessage(), Q("Sauvegarde terminée - Prêt !"));
        EXPECT_TRUE(Find<QPushButton>("bExporter")->isEnabled());
    }
}

TEST_P(WindowDbTest, ExportingAgainFromTheSameWindow)
{
    FillParametrage(1);
    demo::FillRows(complet::kTableAntecedents, 1, 2, 1);
    demo::FillRows(complet::kTableModeles, 1, 2, 1);
    SetCommandLine({QStringLiteral("/opt/zuvo/zuvoechange"), QStringLiteral("-complet")});
    Open(TSubFormKind::ExportComplet);
    Find<QCheckBox>("cbVerrouiller")->setChecked(false);
    QTest::keyClicks(Find<QPlainTextEdit>("memoDescriptif"), QStringLiteral("Avant retouche"));
    QTest::keyClick(Find<QPlainTextEdit>("memoDescriptif"), Qt::Key_Return);
    Find<QPlainTextEdit>("memoDescriptif")->insertPlainText(Q("des modèles"));
    const QString first = Path(QStringLiteral("un.FMV"));
    const QString second = Path(QStringLiteral("deux.FMV"));
    const QStringList all = complet::TablesParametrage();
    {
        ScriptedPrompts prompts;
        prompts.SaveFile(first).Box(Q("Ajouter antécédents"), IDYES).Box(Q("Ajouter modèles"), IDYES).Plain(kDone);
        Click("bSelectFile");
        Click("bExporter");
    }
    EXPECT_EQ(FileTables(first), all + QStringList({complet::kTableAntecedents, complet::kTableModeles}));
    EXPECT_EQ(HeaderValue(first, QStringLiteral("descriptif")), Q("Avant retouche\r\ndes modèles"));

    // QUE_STYLE unticked in the list the at sign shows; the added tables stay, and Yes adds them
    // once more.
    QTest::keyClicks(Find<QLineEdit>("zFileName"), QStringLiteral("@"));
    QListWidget* list = Find<QListWidget>("lbTables");
    ASSERT_TRUE(list->isVisible());
    list->item(0)->setCheckState(Qt::Unchecked);
    {
        ScriptedPrompts prompts;
        prompts.SaveFile(second).Box(Q("Ajouter antécédents"), IDYES).Box(Q("Ajouter modèles"), IDYES).Plain(kDone);
        Click("bSelectFile");
        Click("bExporter");
    }
    EXPECT_EQ(FileTables(second), all.mid(1) + QStringList({complet::kTableAntecedents, complet::kTableModeles,
                                                            complet::kTableAntecedents, complet::kTableModeles}));
    EXPECT_EQ(FileTables(first).size(), 18);
    EXPECT_TRUE(Locks().isEmpty());
}

TEST_P(WindowDbTest, AFailedExportSaysSoAndLocksNothing)
{
    FillParametrage(1);
    Open(TSubFormKind::ExportComplet);
    const QString unwritable = Path(QStringLiteral("absent/transfert.FMV"));
    {
        ScriptedPrompts prompts;
        prompts.SaveFile(unwritable).AnyError();
        Click("bSelectFile");
        Click("bExporter");
        ASSERT_EQ(prompts.Seen().size(), 2u);
        const QString shown = prompts.Seen().back().text;
        EXPECT_TRUE(shown.contains(QStringLiteral("Le fichier <") + unwritable + Q("> n'a pas pu être écrit.\r\nDétails : ")))
            << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(Q("\r\nLe paramétrage de la base actuelle n'a pas été verrouillé."))) << shown.toStdString();
    }
    EXPECT_EQ(Find<QStatusBar>("StatusBar")->currentMessage(), Q("Sauvegarde abandonnée - Prêt !"));
    EXPECT_TRUE(Locks().isEmpty());

    gConnexion->Execute(QStringLiteral("DROP TABLE FTD_GRAPHE"));
    const QString file = Path(QStringLiteral("transfert.FMV"));
    {
        ScriptedPrompts prompts;
        prompts.SaveFile(file).AnyError();
        prompts.Plain(Q("Export abandonné : la table FTD_GRAPHE n'a pas pu être exportée.\r\nAucun fichier n'a été écrit.\r\n"
                        "Le paramétrage de la base actuelle n'a pas été verrouillé."));
        Click("bSelectFile");
        Click("bExporter");
    }
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(Locks().isEmpty());
    EXPECT_TRUE(Find<QPushButton>("bExporter")->isEnabled());
}

TEST_P(WindowDbTest, ImportForcedFromAnotherDatabaseThenAFailedOne)
{
    FillParametrage(1);
    const QStringList source = Snapshot(complet::TablesParametrage());
    const QString file = Path(QStringLiteral("transfert.FMV"));
    complet::TExportRequest request = Request(file);
    request.Signature = QStringLiteral("BASE_B");
    request.Verrouiller = true;
    TCXmlTools document;
    ASSERT_EQ(complet::Exporter(document, request, {}).Issue, complet::TExportIssue::Done);
    ASSERT_EQ(Locks(), QStringList{QStringLiteral("VERROU_MODALITE|-1")});
    // Rows the file lacks, and rows changed since.
    demo::FillRows(QStringLiteral("QUE_QUESTION"), 5, 3, 1);
    gConnexion->Execute(QStringLiteral("UPDATE FTD_ELEMENT SET libelle = 'autre'"));
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_MODALITE WHERE code_modalite = 2"));

    SetCommandLine({QStringLiteral("/opt/zuvo/zuvoechange"), QStringLiteral("-complet")});
    Open(TSubFormKind::ImportComplet);
    {
        ScriptedPrompts prompts;
        prompts.OpenFile(file).Box(kSignatureQuestion.arg(QStringLiteral("BASE_B")), IDYES).Plain(kImported);
        Click("bSelectFile");
        EXPECT_EQ(Find<QPlainTextEdit>("memoDescriptif")->toPlainText(), QStringLiteral("Transfert\nligne 2"));
        Click("bImporter");
    }
    EXPECT_EQ(Snapshot(complet::TablesParametrage()), source);
    EXPECT_EQ(Locks(), AllLocks(0));
    auto* journal = Find<QPlainTextEdit>("memoJournal");
    EXPECT_TRUE(journal->isVisible());
    EXPECT_TRUE(journal->toPlainText().endsWith(QStringLiteral("<< Importation terminée >> ") + file
                                                + Q("\ndéverrouillage modalité, glossaire et hPrim.")));
    EXPECT_TRUE(Find<QPushButton>("bImporter")->isEnabled());

    // The same file with a value the table's header does not name: nothing changes, nothing is
    // unlocked, and the last word is the failure.
    SetLocks({complet::kVerrouModalite, complet::kVerrouGlossaire, complet::kVerrouHprim}, -1);
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_STYLE"));
    QFile original(file);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    const qsizetype fleche = bytes.indexOf("<TABLE nom=\"FTD_FLECHE\"");
    ASSERT_GT(fleche, 0);
    QByteArray damaged = bytes;
    damaged.replace(bytes.indexOf("<f1>", fleche), 4, "<f9>").replace(bytes.indexOf("</f1>", fleche), 5, "</f9>");
    ASSERT_TRUE(WriteFile(file, damaged));
    const QStringList tables = complet::TablesParametrage();
    const QStringList before = Snapshot(tables);
    {
        ScriptedPrompts prompts;
        prompts.SetFallback(DefaultAnswer);
        // The document is the one loaded when the file was chosen: the file is chosen again.
        prompts.OpenFile(file).Box(kSignatureQuestion.arg(QStringLiteral("BASE_B")), IDYES);
        prompts.Box(Q("L'importation a échoué (lecture de l'enregistrement 1 de la table FTD_FLECHE).\r\nToutes ses modifications ont été "
                      "annulées : la base est restée telle qu'elle était avant l'importation.\r\n"
                      "Le paramétrage n'a pas été déverrouillé."),
                    QStringLiteral("ZuvoEchange"), IDOK);
        Click("bSelectFile");
        Click("bImporter");
        EXPECT_FALSE(prompts.Texts().contains(kImported));
        EXPECT_EQ(prompts.Seen().back().options, MB_APP_OK | MB_APP_ICONHAND);
    }
    EXPECT_EQ(Snapshot(tables), before);
    EXPECT_EQ(Locks(), AllLocks(-1));
    EXPECT_TRUE(journal->toPlainText().endsWith(kUndone));
    EXPECT_TRUE(Find<QPushButton>("bImporter")->isEnabled());
}

// Another workstation imports or saves the parameter set: each window says so, and that nothing
// was done; once that job is over, the same click works.
TEST_P(WindowDbTest, EachWindowSaysThatAnotherWorkstationIsAtWork)
{
    FillParametrage(1);
    Identify();
    const QString file = Path(QStringLiteral("transfert.FMV"));
    complet::TExportRequest request = Request(file);
    request.Signature = QStringLiteral("BASE_A");
    TCXmlTools document;
    ASSERT_EQ(complet::Exporter(document, request, {}).Issue, complet::TExportIssue::Done);
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_STYLE"));
    SetLocks({complet::kVerrouModalite}, -1);
    const QStringList before = Snapshot(complet::TablesParametrage()) + Locks();
    TCConnexion::SetGuardWaitForTests(200);
    ASSERT_TRUE(OtherWorkstation().TakeGuard(0));

    Open(TSubFormKind::ExportComplet);
    const QString second = Path(QStringLiteral("second.FMV"));
    {
        ScriptedPrompts prompts;
        prompts.SaveFile(second);
        prompts.Plain(Q("Export impossible : un autre poste de travail importe ou sauvegarde en ce moment le paramétrage "
                        "de cette base.\r\nAucun fichier n'a été écrit.\r\nLe paramétrage de la base actuelle n'a pas "
                        "été verrouillé.\r\nRecommencez une fois son travail terminé."));
        Click("bSelectFile");
        Click("bExporter");
    }
    EXPECT_EQ(Find<QStatusBar>("StatusBar")->currentMessage(), Q("Sauvegarde abandonnée - Prêt !"));
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_TRUE(Find<QPushButton>("bExporter")->isEnabled());

    Open(TSubFormKind::ImportComplet);
    {
        ScriptedPrompts prompts;
        prompts.OpenFile(file);
        prompts.Box(Q("Importation impossible : un autre poste de travail importe ou sauvegarde en ce moment le "
                      "paramétrage de cette base.\r\nRien n'a été modifié : le fichier n'a pas été importé et le "
                      "paramétrage n'a pas été déverrouillé.\r\nRecommencez une fois son travail terminé."),
                    QStringLiteral("ZuvoEchange"), IDOK);
        Click("bSelectFile");
        Click("bImporter");
        EXPECT_EQ(prompts.Seen().back().options, MB_APP_OK | MB_APP_ICONEXCLAMATION);
    }
    EXPECT_TRUE(Find<QPlainTextEdit>("memoJournal")->toPlainText().endsWith(
        Q("<< Importation refusée : un autre poste de travail importe ou sauvegarde en ce moment le paramétrage de "
          "cette base, aucune modification n'a été faite >>")));
    EXPECT_TRUE(Find<QPushButton>("bImporter")->isEnabled());
    EXPECT_EQ(Snapshot(complet::TablesParametrage()) + Locks(), before);

    OtherWorkstation().ReleaseGuard();
    {
        ScriptedPrompts prompts;
        prompts.Plain(kImported);
        Click("bImporter");
    }
    EXPECT_EQ(Locks(), QStringList({QStringLiteral("SIGNATURE_BASE|0"), QStringLiteral("VERROU_GLOSSAIRE|0"),
                                    QStringLiteral("VERROU_HPRIM|0"), QStringLiteral("VERROU_MODALITE|0")}));
    TCConnexion::SetGuardWaitForTests(-1);
}

// ---------------------------------------------------------------------------------------------
// The export's choices against the list, and a database that cannot be reached

// "Exporter le Glossaire" and "Exporter les remplacments hPrim" tick their tables again in the
// list, even after a hand unticked them there.
TEST_P(WindowDbTest, TheCheckBoxesTickTheirTablesAgainInTheList)
{
    FillParametrage(1);
    Open(TSubFormKind::ExportComplet);
    Find<QCheckBox>("cbVerrouiller")->setChecked(false);
    QTest::keyClicks(Find<QLineEdit>("zFileName"), QStringLiteral("@"));
    QListWidget* list = Find<QListWidget>("lbTables");
    ASSERT_TRUE(list->isVisible());
    for (const QString& table : {complet::kTableGlossaire, complet::kTableHprim}) {
        const QList<QListWidgetItem*> found = list->findItems(table, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        found.front()->setCheckState(Qt::Unchecked);
    }
    ASSERT_TRUE(Find<QCheckBox>("cbGlossaire")->isChecked());
    ASSERT_TRUE(Find<QCheckBox>("cbHprim")->isChecked());
    const QString file = Path(QStringLiteral("coches.FMV"));
    {
        ScriptedPrompts prompts;
        prompts.SaveFile(file).Plain(kDone);
        Click("bSelectFile");
        Click("bExporter");
    }
    EXPECT_EQ(FileTables(file), complet::TablesParametrage());
    EXPECT_EQ(list->findItems(complet::kTableGlossaire, Qt::MatchExactly).front()->checkState(), Qt::Checked);
    EXPECT_EQ(list->findItems(complet::kTableHprim, Qt::MatchExactly).front()->checkState(), Qt::Checked);
}

// A database that cannot be reached when the export begins: the connection's own message, then
// the export says it could not read the database, with the reason; no file, no lock.
TEST_P(WindowDbTest, AnExportWithoutTheDatabaseSaysSoAndWritesNothing)
{
    FillParametrage(1);
    Open(TSubFormKind::ExportComplet);
    const QString file = Path(QStringLiteral("sans_base.FMV"));
    KillGlobalSession(Db());
    gConnexion->SetFaultsForTests([] { return true; }, {});
    QString reason;
    {
        ScriptedPrompts prompts;
        prompts.SaveFile(file);
        prompts.Expect({PromptKind::MessageBox, std::nullopt, std::nullopt, PromptAnswer(), [&](const PromptRequest& r) {
                            const QString head = QStringLiteral("Erreur interne OpenRecordSet  : \r\n");
                            EXPECT_TRUE(r.text.startsWith(head)) << r.text.toStdString();
                            reason = r.text.mid(head.size());
                        }});
        prompts.Expect({PromptKind::PlainMessage, std::nullopt, std::nullopt, PromptAnswer(), [&](const PromptRequest& r) {
                            EXPECT_EQ(r.text, Q("Export abandonné : la base de données n'a pas pu être lue.\r\nDétails : ")
                                                  + reason
                                                  + Q("\r\nAucun fichier n'a été écrit.\r\nLe paramétrage de la base "
                                                      "actuelle n'a pas été verrouillé."));
                        }});
        Click("bSelectFile");
        Click("bExporter");
        EXPECT_EQ(prompts.Pending(), 0);
    }
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(Find<QStatusBar>("StatusBar")->currentMessage(), Q("Sauvegarde abandonnée - Prêt !"));
    EXPECT_TRUE(Find<QPushButton>("bExporter")->isEnabled());
    EXPECT_FALSE(QFile::exists(file));
    gConnexion->SetFaultsForTests({}, {});
    EXPECT_TRUE(Locks().isEmpty());
}

ZUVO_INSTANTIATE_DB_TEST(WindowDbTest);

// ---------------------------------------------------------------------------------------------
// The complete import under faults and bad files: what stops it, and the true last word

namespace {

// The TABLE element of `table` in a loaded transfer file, and its rec whose key is `key`.
TXmlNode TableOf(TCXmlTools& doc, const QString& table)
{
    for (const TXmlNode& t : doc.Root().Children())
        if (t.IsElement() && t.AttributeValue(QStringLiteral("nom")) == table)
            return t;
    ADD_FAILURE() << "no table " << table.toStdString();
    return TXmlNode();
}

TXmlNode RecOf(TCXmlTools& doc, const QString& table, int key)
{
    for (const TXmlNode& rec : TableOf(doc, table).Children())
        if (rec.FirstChild().Value() == QString::number(key))
            return rec;
    ADD_FAILURE() << "no row " << key << " in " << table.toStdString();
    return TXmlNode();
}

// The rec's value element for column `column` (f<column>).
TXmlNode ValueOf(const TXmlNode& rec, int column)
{
    for (const TXmlNode& child : rec.Children())
        if (child.Name() == QStringLiteral("f") + QString::number(column))
            return child;
    ADD_FAILURE() << "no column " << column;
    return TXmlNode();
}

// Answers Yes to the first `yes` questions (a retry that could loop stops after them), then as
// DefaultAnswer does.
std::function<PromptAnswer(const PromptRequest&)> YesAtMost(int yes)
{
    auto left = std::make_shared<int>(yes);
    return [left](const PromptRequest& r) {
        PromptAnswer a = DefaultAnswer(r);
        if ((r.options & MB_APP_YESNO) && *left > 0) {
            --*left;
            a.button = IDYES;
        }
        return a;
    };
}

// Creates a trigger that refuses every DELETE of `table`.
void RefuseDeletes(const QString& table)
{
    if (gConnexion->TypeServeur == 1) {
        gConnexion->Execute(QStringLiteral("CREATE EXCEPTION E_REFUS 'suppression refusee'"));
        gConnexion->Execute(QStringLiteral("CREATE TRIGGER T_REFUS FOR ") + table
                            + QStringLiteral(" BEFORE DELETE AS BEGIN EXCEPTION E_REFUS; END"));
    } else {
        gConnexion->Execute(QStringLiteral("CREATE TRIGGER T_REFUS BEFORE DELETE ON ") + table
                            + QStringLiteral(" FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
                                             "'suppression refusee'"));
    }
}

} // namespace

class ImportFaultTest : public TransferTest {
protected:
    // The source's parameter set (rows 1 to 4 of each table, and `extra`) exported to a file.
    QString Exported(const std::function<void()>& extra = {})
    {
        FillParametrage(1);
        if (extra)
            extra();
        const QString file = Path(QStringLiteral("transfert.FMV"));
        TCXmlTools exported;
        EXPECT_EQ(complet::Exporter(exported, Request(file), {}).Issue, complet::TExportIssue::Done);
        return file;
    }
    // A target holding rows 3 to 6 of each table in other versions, and the three locks.
    void PrepareTarget()
    {
        ConnectTarget();
        for (const QString& table : complet::TablesParametrage())
            demo::FillRows(table, 3, 4, 2);
        SetLocks({complet::kVerrouModalite, complet::kVerrouGlossaire, complet::kVerrouHprim}, -1);
    }
    // Imports the document as changed by `change`; the import's result.
    bool ImportChanged(const QString& file, const std::function<void(TCXmlTools&)>& change, TTrace& journal,
                       QString& failure)
    {
        TCXmlTools doc;
        doc.LoadFromFile(file);
        change(doc);
        return complet::Importer(doc.Root(), file, true, &journal, failure);
    }
    void ExpectNothingChanged(const QStringList& before)
    {
        EXPECT_EQ(Snapshot(complet::TablesParametrage()), before);
        EXPECT_EQ(Locks(), AllLocks(-1));
    }
};

// A row the database refuses names what was being done with it: the creation of a new row, or
// the update of one the table holds.
TEST_P(ImportFaultTest, ARefusedRowNamesItsStep)
{
    const QString file = Exported([] { demo::FillRows(complet::kTableHprim, 9, 1, 1); });
    PrepareTarget();
    gConnexion->Execute(QStringLiteral("ALTER TABLE HPR_RECHERCHE ADD CONSTRAINT CK_SYNTAXE CHECK (syntaxe <> 666)"));
    const QStringList before = Snapshot(complet::TablesParametrage());
    struct Case {
        int key;
        QString failure;
    };
    for (const Case& c : {Case{9, Q("création de l'enregistrement pk = 9 de la table HPR_RECHERCHE")},
                          Case{3, Q("mise à jour de l'enregistrement pk = 3 de la table HPR_RECHERCHE")}}) {
        SCOPED_TRACE(c.key);
        ScriptedPrompts prompts;
        prompts.SetFallback(DefaultAnswer);
        TListTrace journal;
        QString failure;
        EXPECT_FALSE(ImportChanged(
            file, [&](TCXmlTools& doc) { ValueOf(RecOf(doc, complet::kTableHprim, c.key), 3).SetValue(QStringLiteral("666")); },
            journal, failure));
        EXPECT_EQ(failure, c.failure);
        ExpectNothingChanged(before);
        EXPECT_EQ(journal.Lines().last(), kUndone);
    }
}

// A value that holds elements instead of text is a bad value of its row, like a date that is
// none: the file is refused, naming the table, the row and the column.
TEST_P(ImportFaultTest, AValueHoldingElementsIsRefused)
{
    const QString file = Exported();
    PrepareTarget();
    const QStringList before = Snapshot(complet::TablesParametrage());
    struct Case {
        const char* table;
        int key, column;
        const char* failure;
        const char* error; // the details of the table's error window
    };
    const Case cases[] = {
        {"QUE_CLASSE_QUESTION", 2, 1, "lecture de l'enregistrement 2 de la table QUE_CLASSE_QUESTION",
         "Valeur incorrecte dans l'enregistrement 2 de la table QUE_CLASSE_QUESTION (clé 2), champ libelle <f1> : des "
         "éléments XML à la place d'une valeur."},
        {"FTD_FLECHE", 4, 0, "lecture de l'enregistrement 4 de la table FTD_FLECHE",
         "Valeur incorrecte dans l'enregistrement 4 de la table FTD_FLECHE (clé illisible), champ code_fleche <f0> : "
         "des éléments XML à la place d'une valeur."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        ScriptedPrompts prompts;
        prompts.SetFallback(DefaultAnswer);
        TListTrace journal;
        QString failure;
        EXPECT_FALSE(ImportChanged(
            file,
            [&](TCXmlTools& doc) {
                TXmlNode value = ValueOf(RecOf(doc, Q(c.table), c.key), c.column);
                value.SetValue(QString());
                TXmlNode nested = value.AddChild(QStringLiteral("a"));
                for (int depth = 0; depth < 50; ++depth)
                    nested = nested.AddChild(QStringLiteral("b"));
                nested.SetValue(QStringLiteral("texte"));
            },
            journal, failure));
        EXPECT_EQ(failure, Q(c.failure));
        EXPECT_TRUE(AnySeen(prompts, PromptKind::ErrorWindow, Q(c.error))) << prompts.Texts().join('\n').toStdString();
        ExpectNothingChanged(before);
    }
}

// A key given twice in one table: the file does not say which row is right, and is refused.
TEST_P(ImportFaultTest, AKeyGivenTwiceInATableIsRefused)
{
    const QString file = Exported();
    PrepareTarget();
    const QStringList before = Snapshot(complet::TablesParametrage());
    ScriptedPrompts prompts;
    prompts.SetFallback(DefaultAnswer);
    TListTrace journal;
    QString failure;
    EXPECT_FALSE(ImportChanged(
        file,
        [](TCXmlTools& doc) {
            TXmlNode rec = TableOf(doc, QStringLiteral("QUE_QUESTION")).AddChild(QStringLiteral("rec"));
            rec.AddChild(QStringLiteral("f0")).SetValue(QStringLiteral("2"));
            rec.AddChild(QStringLiteral("f1")).SetValue(QStringLiteral("1"));
        },
        journal, failure));
    EXPECT_EQ(failure, Q("la clé 2 figure deux fois dans le fichier pour la table QUE_QUESTION"));
    EXPECT_TRUE(AnySeen(prompts, PromptKind::ErrorWindow,
                        Q("La clé 2 figure deux fois dans le fichier pour la table QUE_QUESTION (enregistrements 2 et "
                          "5) : le fichier est refusé.")))
        << prompts.Texts().join('\n').toStdString();
    ExpectNothingChanged(before);
}

// The program's connection is killed in the middle of a table: inside the import's work nothing
// can be retried, so no "Ré-essayer ?" (whose Yes would only ask again); the import stops at once,
// says that the connection was lost and that nothing was changed.
TEST_P(ImportFaultTest, ALostConnectionStopsTheImportWithoutARetryQuestion)
{
    const QString file = Exported([] { demo::FillRows(QStringLiteral("QUE_CLASSE_QUESTION"), 5, 2496, 1); });
    PrepareTarget();
    const QStringList before = Snapshot(complet::TablesParametrage());
    bool killed = false;
    HookedTrace journal(QStringLiteral("enregistrement : 1200/2500"), [&] {
        KillGlobalSession(*target);
        killed = true;
    });
    ScriptedPrompts prompts;
    prompts.SetFallback(YesAtMost(3));
    QString failure;
    TCXmlTools doc;
    doc.LoadFromFile(file);
    QStringList kept{QStringLiteral("stale")};
    EXPECT_FALSE(complet::Importer(doc.Root(), file, true, &journal, failure, &kept));
    EXPECT_TRUE(killed);
    for (const PromptRequest& r : prompts.Seen())
        EXPECT_FALSE(r.text.contains(Q("Ré-essayer ?"))) << Describe(r);
    EXPECT_TRUE(failure.endsWith(Q(" : la connexion à la base de données a été perdue"))) << failure.toStdString();
    EXPECT_TRUE(kept.isEmpty());
    EXPECT_EQ(complet::MessageEchecImport(failure, kept, true),
              Q("L'importation a échoué (") + failure
                  + Q(").\r\nToutes ses modifications ont été annulées : la base est restée telle qu'elle était avant "
                      "l'importation.\r\nLe paramétrage n'a pas été déverrouillé."));
    EXPECT_EQ(journal.Lines().last(), kUndone);
    EXPECT_TRUE(journal.Lines().filter(QRegularExpression(QStringLiteral("^enregistrement : "))).isEmpty());
    // The next reading opens the connection again.
    ExpectNothingChanged(before);
}

ZUVO_INSTANTIATE_DB_TEST(ImportFaultTest);

// The same faults seen through the import window, as the user meets them.
class ImportFaultWindowTest : public ImportFaultTest, protected DockedWindows {
protected:
    void SetUp() override
    {
        ImportFaultTest::SetUp();
        if (HasFatalFailure())
            return;
        OpenMain(QStringLiteral("BASE_A"));
    }
    void TearDown() override
    {
        gConnexion->SetFaultsForTests({}, {}, {});
        CloseMain();
        ImportFaultTest::TearDown();
    }
    // The import window on its second page, the file chosen (a file of this database: no question).
    void Choose(const QString& file, ScriptedPrompts& prompts)
    {
        Dock(0);
        Dock(1);
        Click("bNext");
        prompts.OpenFile(file);
        Click("bSelectFile");
    }
    // The file exported from this same database (identifier BASE_A).
    QString ExportedHere(const std::function<void()>& extra = {})
    {
        FillParametrage(1);
        if (extra)
            extra();
        const QString file = Path(QStringLiteral("ici.FMV"));
        complet::TExportRequest request = Request(file);
        request.Signature = QStringLiteral("BASE_A");
        TCXmlTools document;
        EXPECT_EQ(complet::Exporter(document, request, {}).Issue, complet::TExportIssue::Done);
        SetLocks({complet::kVerrouModalite, complet::kVerrouGlossaire, complet::kVerrouHprim}, -1);
        return file;
    }
    QString Journal() { return Find<QPlainTextEdit>("memoJournal")->toPlainText(); }
};

// A deletion the database refuses (a trigger): inside the import, which runs in one transaction,
// that stops the import and undoes it whole. No box may say that the changes were kept or that the
// work goes on: the table's error, then one last word, the true one.
TEST_P(ImportFaultWindowTest, ARefusedDeletionStopsTheImportAndSaysNothingWasChanged)
{
    const QString file = ExportedHere();
    // Rows the file lacks, to be deleted; and a row changed since, whose update is undone too.
    demo::FillRows(QStringLiteral("QUE_MODALITE"), 5, 2, 1);
    gConnexion->Execute(QStringLiteral("UPDATE FTD_ELEMENT SET libelle = 'autre'"));
    RefuseDeletes(QStringLiteral("QUE_MODALITE"));
    const QStringList before = Snapshot(complet::TablesParametrage());

    ScriptedPrompts prompts;
    prompts.SetFallback(DefaultAnswer);
    Choose(file, prompts);
    prompts.Box(Q("L'importation a échoué (suppression de l'enregistrement pk = 5 de la table QUE_MODALITE).\r\n"
                  "Toutes ses modifications ont été annulées : la base est restée telle qu'elle était avant "
                  "l'importation.\r\nLe paramétrage n'a pas été déverrouillé."),
                QStringLiteral("ZuvoEchange"), IDOK);
    Click("bImporter");
    EXPECT_EQ(prompts.Pending(), 0);
    EXPECT_TRUE(AnySeen(prompts, PromptKind::ErrorWindow,
                        Q("Erreur lors de la synchronisation de la table : QUE_MODALITE\r\nétape : recherche des "
                          "supprimés\r\nDétails : ")))
        << prompts.Texts().join('\n').toStdString();
    for (const PromptRequest& r : prompts.Seen()) {
        EXPECT_FALSE(r.text.contains(Q("ont bien été prises en compte"))) << Describe(r);
        EXPECT_FALSE(r.text.contains(Q("Le processus va continuer"))) << Describe(r);
    }
    EXPECT_FALSE(prompts.Texts().contains(kImported));
    EXPECT_EQ(Snapshot(complet::TablesParametrage()), before);
    EXPECT_EQ(Locks(), AllLocks(-1));
    EXPECT_TRUE(Journal().endsWith(kUndone)) << Journal().toStdString();
    EXPECT_FALSE(Journal().contains(Q("<< Importation terminée >>")));
}

// A second import from the same window that fails: its last line says that the lines above it
// were undone, so the journal holds this import's lines only, not those of the import before it,
// which went in and stays.
TEST_P(ImportFaultWindowTest, AFailedImportAfterOneThatWentInUndoesOnlyItsOwnLines)
{
    const QString file = ExportedHere();
    ScriptedPrompts prompts;
    prompts.SetFallback(DefaultAnswer);
    Choose(file, prompts);
    prompts.Plain(kImported);
    Click("bImporter");
    ASSERT_EQ(prompts.Pending(), 0);
    ASSERT_TRUE(Journal().contains(QStringLiteral("<< Importation terminée >> ") + file));

    demo::FillRows(QStringLiteral("QUE_MODALITE"), 5, 2, 1);
    RefuseDeletes(QStringLiteral("QUE_MODALITE"));
    prompts.AnyBox(IDOK);
    Click("bImporter");
    const QStringList lines = Journal().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.last(), kUndone);
    EXPECT_TRUE(lines.filter(Q("<< Importation terminée >>")).isEmpty()) << Journal().toStdString();
    EXPECT_TRUE(lines.filter(Q("déverrouillage")).isEmpty()) << Journal().toStdString();
    // Each table's lines once: those of this import.
    EXPECT_EQ(lines.filter(Q("Recherche des enregistrement supprimés pour FTD_FLECHE")).size(), 1)
        << Journal().toStdString();
}

// The commit at the end is refused (the connection is lost as it is sent): the journal never said
// "terminée", its last line says that all the lines above were undone, and no progress line stays.
TEST_P(ImportFaultWindowTest, ACommitThatFailsLeavesNoWordOfSuccess)
{
    const QString file = ExportedHere();
    demo::FillRows(QStringLiteral("QUE_QUESTION"), 5, 3, 1);
    gConnexion->Execute(QStringLiteral("UPDATE FTD_ELEMENT SET libelle = 'autre'"));
    const QStringList before = Snapshot(complet::TablesParametrage());

    ScriptedPrompts prompts;
    prompts.SetFallback(DefaultAnswer);
    Choose(file, prompts);
    bool killed = false;
    gConnexion->SetFaultsForTests({}, {}, [&] {
        KillGlobalSession(Db());
        killed = true;
    });
    prompts.AnyBox(IDOK);
    Click("bImporter");
    gConnexion->SetFaultsForTests({}, {}, {});
    EXPECT_TRUE(killed);
    ASSERT_EQ(prompts.Seen().size(), 2u) << prompts.Texts().join('\n').toStdString();
    const QString last = prompts.Seen().back().text;
    EXPECT_TRUE(last.startsWith(Q("L'importation a échoué (enregistrement final dans la base : "))) << last.toStdString();
    EXPECT_TRUE(last.endsWith(Q(").\r\nToutes ses modifications ont été annulées : la base est restée telle qu'elle "
                                "était avant l'importation.\r\nLe paramétrage n'a pas été déverrouillé.")))
        << last.toStdString();
    const QStringList lines = Journal().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.last(), kUndone);
    EXPECT_TRUE(lines.filter(Q("<< Importation terminée >>")).isEmpty()) << Journal().toStdString();
    EXPECT_TRUE(lines.filter(Q("déverrouillage")).isEmpty());
    EXPECT_TRUE(lines.filter(QRegularExpression(QStringLiteral("^enregistrement : "))).isEmpty());
    // Every table's lines are there above it.
    EXPECT_EQ(lines.filter(Q("Traitement table : ")).size(), 32);
    EXPECT_EQ(Snapshot(complet::TablesParametrage()), before);
    EXPECT_EQ(Locks(), AllLocks(-1));
}

// A table the program does not know, named by the file: the file is refused with a message that
// names it, nothing is changed, and the program stays open (no internal error that ends it).
TEST_P(ImportFaultWindowTest, AnUnknownTableRefusesTheFileAndTheProgramStays)
{
    const QString exported = ExportedHere();
    gConnexion->Execute(QStringLiteral("UPDATE FTD_ELEMENT SET libelle = 'autre'"));
    const QStringList before = Snapshot(complet::TablesParametrage());
    for (const char* name : {"PAS_DE_TABLE", "QUE_STYLE' OR '1'='1", "QUE_STYLE "}) {
        SCOPED_TRACE(name);
        TCXmlTools doc;
        doc.LoadFromFile(exported);
        TXmlNode table = doc.AddRootChild(QStringLiteral("TABLE"));
        table.AddAttribute(QStringLiteral("nom"), Q(name));
        table.AddAttribute(QStringLiteral("f0"), QStringLiteral("code"));
        table.AddAttribute(QStringLiteral("t0"), QStringLiteral("int"));
        table.AddChild(QStringLiteral("rec")).AddChild(QStringLiteral("f0")).SetValue(QStringLiteral("1"));
        const QString file = Path(QStringLiteral("inconnue.FMV"));
        doc.SaveToFile(file);

        ResetEndRequest();
        ScriptedPrompts prompts;
        Choose(file, prompts);
        prompts.Box(Q("L'importation a échoué (la table <") + Q(name)
                        + Q("> du fichier n'est pas une table connue de VodOrezave).\r\nToutes ses modifications ont "
                            "été annulées : la base est restée telle qu'elle était avant l'importation.\r\n"
                            "Le paramétrage n'a pas été déverrouillé."),
                    QStringLiteral("ZuvoEchange"), IDOK);
        Click("bImporter");
        EXPECT_EQ(prompts.Pending(), 0);
        EXPECT_FALSE(EndRequested());
        EXPECT_EQ(Snapshot(complet::TablesParametrage()), before);
        EXPECT_EQ(Locks(), AllLocks(-1));
        EXPECT_TRUE(Find<QPushButton>("bImporter")->isEnabled());
    }
}

// The export window of a parameter set with empty tables: the file holds them whole, and the last
// word says which they are, without an error window that would have the file thrown away.
TEST_P(ImportFaultWindowTest, EmptyTablesAreSaidByTheExportsLastWord)
{
    FillParametrage(1, {QStringLiteral("QUE_STYLE"), QStringLiteral("FTD_FLECHE")});
    Dock(1);
    Dock(0);
    Click("bNext");
    const QString file = Path(QStringLiteral("vides.FMV"));
    ScriptedPrompts prompts;
    prompts.SaveFile(file).Plain(Q("Export terminé !\r\nTables exportées vides (l'importation de ce fichier les "
                                   "videra) : QUE_STYLE, FTD_FLECHE."));
    Click("bSelectFile");
    Click("bExporter");
    EXPECT_EQ(prompts.Pending(), 0);
    EXPECT_EQ(FileTables(file), complet::TablesParametrage());
    EXPECT_EQ(Find<QStatusBar>("StatusBar")->currentMessage(), Q("Sauvegarde terminée - Prêt !"));
}

// Every row of the file writes a journal line when the database's keys are higher than the
// file's. The memo is not laid out for each line (which made a line cost more as the journal grew):
// it gets the lines in a few insertions, and ends holding every one of them.
TEST_P(ImportFaultWindowTest, AJournalLinePerRowReachesTheMemoInBatchesAndWhole)
{
    const QString file = ExportedHere([] { demo::FillRows(QStringLiteral("QUE_CLASSE_QUESTION"), 5, 2996, 1); });
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_CLASSE_QUESTION"));
    demo::FillRows(QStringLiteral("QUE_CLASSE_QUESTION"), 100000, 1, 2);

    ScriptedPrompts prompts;
    Choose(file, prompts);
    QPlainTextEdit* memo = Find<QPlainTextEdit>("memoJournal");
    int changes = 0;
    QObject::connect(memo->document(), &QTextDocument::contentsChange, memo, [&](int, int, int) { ++changes; });
    prompts.Plain(kImported);
    Click("bImporter");
    EXPECT_EQ(prompts.Pending(), 0);
    const QStringList lines = Journal().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.filter(Q("Recréation enregistrement pk = ")).size(), 3000);
    EXPECT_TRUE(lines.contains(QStringLiteral("<< Importation terminée >> ") + file));
    EXPECT_LT(changes, 300) << "the memo changed " << changes << " times for " << lines.size() << " lines";
}

ZUVO_INSTANTIATE_DB_TEST(ImportFaultWindowTest);
