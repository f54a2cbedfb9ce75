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

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolBox>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

const QString kPrefix = QStringLiteral("Velmora Dadudud : ");
const QString kDone = QStringLiteral("Export terminé !");
const QString kImported = QStringLiteral("Importation terminée !");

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

// Rows as the system reads them, Null shown as "<null>".
QStringList Rows(const QString& sql)
{
    QStringList rows;
    std::unique_ptr<TRecordSet> rs;
    if (!gConnexion->OpenRecordSet(sql, rs))
        return rows;
    for (; !rs->Eof(); rs->Next()) {
        QStringList cols;
        for (int i = 0; i < rs->FieldCount(); ++i)
            cols << (VarIsNull(rs->Value(i)) ? QStringLiteral("<null>") : VarToText(rs->Value(i)));
        rows << cols.join(QLatin1Char('|'));
    }
    return rows;
}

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

// The names of the TABLE elements of a transfer file, in order.
QStringList FileTables(const QString& path)
{
    TCXmlTools file;
    file.LoadFromFile(path);
    QStringList names;
    for (const TXmlNode& child : file.Root().Children())
        if (child.IsElement() && child.Name() == QLatin1String("TABLE"))
            names << child.AttributeValue(QStringLiteral("nom"));
    return names;
}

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

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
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

TEST_P(TransferTest, EmptyTablesOfTheSource)
{
    // An empty glossary is left out of the file (its lock is written all the same); another
    // empty table is written with its name alone, and empties that table on import.
    FillParametrage(1, {complet::kTableGlossaire, QStringLiteral("QUE_STYLE")});
    const QString file = Path(QStringLiteral("vide.FMV"));
    complet::TExportRequest request = Request(file);
    request.Verrouiller = request.VerrouGlossaire = request.VerrouHprim = true;
    {
        ScriptedPrompts prompts;
        prompts.Expect({PromptKind::ErrorWindow, std::nullopt, std::nullopt, PromptAnswer{}, [](const PromptRequest& r) {
                            EXPECT_TRUE(r.text.contains(Q("ATTENTION : vous exportez une table vide !!\r\n(table : QUE_STYLE)")));
                        }});
        prompts.Box(Q("La table <THE_THESAURUS> est vide elle ne sera pas exportée."), Q("ZuvoEchange"), IDOK);
        TCXmlTools document;
        EXPECT_EQ(complet::Exporter(document, request, {}).Issue, complet::TExportIssue::Done);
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
         Q("mise à jour de la table FTD_EVENEMENT"),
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
        EXPECT_EQ(journal.Lines().last(), Q("<< Importation annulée : aucune modification n'a été enregistrée >>"));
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

TEST_P(TransferTest, ALockThatCannotBeWrittenIsSaidAndNoneIsKept)
{
    FillParametrage(1);
    const QString file = Path(QStringLiteral("transfert.FMV"));
    // VERROU_GLOSSAIRE cannot be stored once the mnemonic column is narrowed to 15 characters:
    // VERROU_MODALITE, written before it in the same transaction, must go too.
    gConnexion->Execute(QStringLiteral("DROP TABLE OPT_PARAM_MEDECIN"));
    gConnexion->Execute(QStringLiteral("CREATE TABLE OPT_PARAM_MEDECIN (code_param_medecin INTEGER NOT NULL ")
                        + (gConnexion->TypeServeur == 1 ? QString() : QStringLiteral("AUTO_INCREMENT "))
                        + QStringLiteral("PRIMARY KEY, mnemonique VARCHAR(15), code_medecin INTEGER, "
                                         "valeur_num INTEGER, valeur_chaine VARCHAR(50))"));
    complet::TExportRequest request = Request(file);
    request.Verrouiller = request.VerrouGlossaire = request.VerrouHprim = true;
    request.Tables = {QStringLiteral("QUE_STYLE")};
    ScriptedPrompts prompts;
    prompts.SetFallback(DefaultAnswer);
    TCXmlTools document;
    EXPECT_EQ(complet::Exporter(document, request, {}).Issue, complet::TExportIssue::NotLocked);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(AnySeen(prompts, PromptKind::ErrorWindow, Q("Erreur à la sauvegarde le l'option VERROU_GLOSSAIRE")));
    EXPECT_TRUE(Locks().isEmpty());
}

ZUVO_INSTANTIATE_DB_TEST(TransferTest);
