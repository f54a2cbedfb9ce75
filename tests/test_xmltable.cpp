// TABLE elements: a table exported into an FMV document (golden bytes, empty and unknown
// columns, failures), and tables of both servers brought into line with an element (updates,
// inserts, deletions, their traces and messages).
#include "AppControl.h"
#include "CConnexion.h"
#include "CTablesDef.h"
#include "CTablesType.h"
#include "CXmlTools.h"
#include "DbValues.h"
#include "Errors.h"
#include "QtPrint.h"
#include "Regional.h"
#include "SchemaBuilder.h"
#include "ScriptedPrompts.h"
#include "TestConnexion.h"
#include "Trace.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

const QString kSync = QStringLiteral("TCXmlTools.SynchroniserTable");
const QString kSuppr = QStringLiteral("TCXmlTools.SynchroniserTableSuppression");
const QString kExport = QStringLiteral("CXMLTools.ExportTable");

class FixedClock {
public:
    explicit FixedClock(const QDateTime& t) { SetNowForTests(t); }
    ~FixedClock() { SetNowForTests(std::nullopt); }
};

// The clock of every trace line below.
const QString kStamp = QStringLiteral("07/06/2024 08:09:10 - ");
QDateTime StampTime() { return QDateTime(QDate(2024, 6, 7), QTime(8, 9, 10)); }

QString ErrorText(const QString& message, const QString& place)
{
    return BuildErrorWindowText(nullptr, message, place);
}

QString SyncError(const QString& table, const QString& step, const QString& details)
{
    return ErrorText(Q("Erreur lors de la synchronisation de la table : ") + table + Q("\r\nétape : ") + step
                         + Q("\r\nDétails : ") + details,
                     kSync);
}

QString SupprError(const QString& table, const QString& step, const QString& details)
{
    return ErrorText(Q("Erreur lors de la synchronisation de la table : ") + table + Q("\r\nétape : ") + step
                         + Q("\r\nDétails : ") + details + Q("\r\n")
                         + Q("Certains enregistrements supprimés dans la base source, ne le seront pas dans la base destination.\r\n"
                             "Il faudra supprimer ces enregistrements (résumés, objets de formulaires etc...) depuis Praxilo\r\n"
                             "Toutes les modifications et créations ont bien été prises en compte.\r\n"
                             "Ce message ne concerne que le nettoyage final de quelques enregistrements.\r\n"
                             "Le processus va continuer."),
                     kSuppr);
}

QString BadKeyError(int position, const QString& table)
{
    return ErrorText(Q("Erreur dans le fichier d'import : l'enregistrement ") + QString::number(position)
                         + Q(" de la table ") + table + Q(" a une clé primaire nulle ou non entière\r\n")
                         + Q("L'enregistrement sera ignoré."),
                     kSync);
}

// A document holding the given XML (the prolog is added); `table` is its first TABLE element.
struct Doc {
    explicit Doc(const QByteArray& body)
    {
        xml.Document()->LoadFromBytes(QByteArray("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n") + body);
        TCXmlTools::FindChild(xml.Root(), QStringLiteral("TABLE"), table);
    }
    TCXmlTools xml;
    TXmlNode table;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Without a server: what is refused before the table's definition is built

struct HeaderCase {
    const char* name;
    const char* attributes;
    const char* table;  // the name in the message (empty before "nom" is read)
    const char* detail; // RaiseError's text
    bool namedFirst;    // whether "Début décodage ..." was logged
};

class HeaderErrors : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderErrors, StopTheTableAtTheHeaderStep)
{
    const HeaderCase& c = GetParam();
    FixedClock clock(StampTime());
    Doc doc(QByteArray("<racine><TABLE ") + c.attributes + "><rec><f0>1</f0></rec></TABLE></racine>");
    ScriptedPrompts prompts;
    prompts.Error(SyncError(Q(c.table), Q("decodage de l'entête"), Q(c.detail) + Q("\r\n")));
    TListTrace log;
    EXPECT_FALSE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
    QStringList expected{kStamp + Q("Nouvelle table")};
    if (c.namedFirst)
        expected << kStamp + Q("Début décodage entête de la table : ") + Q(c.table);
    EXPECT_EQ(log.Lines(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderErrors,
    ::testing::Values(
        HeaderCase{"only_the_name", "nom=\"QUE_STYLE\"", "",
                   "Le noeud décrivant la table, n'a pas de description (nb de proprités trop faible)", false},
        HeaderCase{"two_attributes", "nom=\"QUE_STYLE\" f0=\"code_style\"", "",
                   "Le noeud décrivant la table, n'a pas de description (nb de proprités trop faible)", false},
        HeaderCase{"name_not_first", "table=\"QUE_STYLE\" f0=\"code_style\" t0=\"int\"", "",
                   "La 1ère propriété du noeud décrivant la table, n'est pas le nom de la table", false},
        HeaderCase{"first_pair_numbered_1", "nom=\"QUE_STYLE\" f1=\"code_style\" t1=\"int\"", "QUE_STYLE",
                   "Il y a une erreur dans l'entête de Table dans la définition du nom du champ 0", true},
        HeaderCase{"second_type_numbered_0",
                   "nom=\"QUE_STYLE\" f0=\"code_style\" t0=\"int\" f1=\"libelle\" t0=\"str\"", "QUE_STYLE",
                   "Il y a une erreur dans l'entête de Table dans la définition du type du champ 2", true},
        HeaderCase{"type_word_in_capitals",
                   "NOM=\"QUE_STYLE\" f0=\"code_style\" t0=\"int\" f1=\"libelle\" t1=\"Str\"", "QUE_STYLE",
                   "Le type utilisé dans la définition du champ 2 est inconnu", true},
        HeaderCase{"type_word_unknown", "nom=\"QUE_STYLE\" f0=\"code_style\" t0=\"integer\"", "QUE_STYLE",
                   "Le type utilisé dans la définition du champ 0 est inconnu", true}),
    [](const ::testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

TEST(TableElement, AnotherElementIsACriticalInternalError)
{
    Doc doc("<racine><TABLEAU nom=\"QUE_STYLE\" f0=\"code_style\" t0=\"int\"/></racine>");
    TXmlNode other;
    ASSERT_TRUE(TCXmlTools::FindChild(doc.xml.Root(), QStringLiteral("tableau"), other));
    const QString text = Q("ERREUR INTERNE : appel à TCXmlTools.SynchroniserTable avec un noeud XML qui n'est pas à ce "
                           "format !\r\nIl serait peut-être prudent de remonter votre dernière sauvegarde.");
    for (bool deletion : {false, true}) {
        ResetEndRequest();
        ScriptedPrompts prompts;
        prompts.Error(ErrorText(text, deletion ? kSuppr : kSync));
        TListTrace log;
        EXPECT_FALSE(deletion ? TCXmlTools::SynchroniserTableSuppression(other, &log)
                              : TCXmlTools::SynchroniserTable(other, &log, true));
        EXPECT_TRUE(prompts.Seen().front().critical);
        EXPECT_TRUE(EndRequested());
        EXPECT_TRUE(log.Lines().isEmpty());
    }
    ResetEndRequest();
}

// A table name in a file is input: one the registry does not know stops that table with a
// message naming it, never the registry's internal error that ends the program.
TEST(TableElement, ATableTheRegistryDoesNotKnowStopsTheTableAndNotTheProgram)
{
    ResetEndRequest();
    Doc doc("<racine><TABLE nom=\"WRK_SITE\" f0=\"code_site\" t0=\"int\"><rec><f0>1</f0></rec></TABLE></racine>");
    ScriptedPrompts prompts;
    prompts.Error(SyncError(QStringLiteral("WRK_SITE"), Q("tentative de création de l'objet table"),
                            Q("La table WRK_SITE n'est pas une table connue de VodOrezave.\r\n")));
    TListTrace log;
    QString failure;
    EXPECT_FALSE(TCXmlTools::SynchroniserTable(doc.table, &log, true, &failure));
    EXPECT_EQ(failure, Q("préparation de la table WRK_SITE"));
    EXPECT_FALSE(EndRequested());
    EXPECT_FALSE(prompts.Seen().front().critical);
    ResetEndRequest();
}

// ---------------------------------------------------------------------------------------------
// On the servers

class XmlTableTest : public GlobalCnxTest {
protected:
    void SetUp() override
    {
        GlobalCnxTest::SetUp();
        ResetEndRequest();
    }
    void TearDown() override
    {
        ResetEndRequest();
        GlobalCnxTest::TearDown();
    }

    void Create(const char* table) { CreateGlobalTable(table); }
    // Inserts one row through the row builder: values by column, the others at their defaults.
    void Insert(const char* table, const std::vector<std::pair<const char*, QVariant>>& values)
    {
        InsertGlobalRow(table, values);
    }

    // Rows as the system reads and renders them (same text on both servers).
    QStringList Rows(const QString& sql) { return GlobalRows(sql); }

    // A TABLE element of QUE_CLASSE_QUESTION with the rows 1 to `rows`, labelled l1, l2, ...
    static QByteArray ClasseQuestions(int rows)
    {
        QByteArray body = "<racine><TABLE nom=\"QUE_CLASSE_QUESTION\" f0=\"code_classe_question\" t0=\"int\" "
                          "f1=\"libelle\" t1=\"str\">";
        for (int i = 1; i <= rows; ++i)
            body += "<rec><f0>" + QByteArray::number(i) + "</f0><f1>l" + QByteArray::number(i) + "</f1></rec>";
        return body + "</TABLE></racine>";
    }

    void FillGoldenTables()
    {
        Create("QUE_MODALITE");
        Create("SIG_COLLATERAUX");
        Create("QUE_REPONSE_DATE");
        Create("QUE_STYLE");
        Create("HPR_RECHERCHE");
        const QVariant null;
        // Out of key order: the export sorts.
        Insert("QUE_MODALITE", {{"code_modalite", 4}, {"code_question", 11}, {"libelle", Q("x\r\ny €")},
                                {"est_masquee", 1}, {"ordre", 4}, {"valeur", -0.125}, {"libelle_long", Q("x]]>y")},
                                {"code_style", 7}});
        Insert("QUE_MODALITE", {{"code_modalite", 1}, {"code_question", 10}, {"libelle", Q("Élève d'été & <b>")},
                                {"est_masquee", -1}, {"ordre", 1}, {"valeur", 12.5},
                                {"libelle_long", Q("ligne 1\r\nligne 2")}, {"code_style", null}});
        Insert("QUE_MODALITE", {{"code_modalite", 3}, {"code_question", null}, {"libelle", QStringLiteral("")},
                                {"est_masquee", null}, {"ordre", 3}, {"valeur", null}, {"libelle_long", QStringLiteral("")},
                                {"code_style", 0}});
        Insert("QUE_MODALITE", {{"code_modalite", 2}, {"code_question", 10}, {"libelle", Q("a[b]")},
                                {"est_masquee", 0}, {"ordre", 2}, {"valeur", 1e20}, {"libelle_long", Q("a[b]`c")},
                                {"code_style", 3}});
        Insert("SIG_COLLATERAUX", {{"code_collateraux", 5}, {"code_patient", 1}, {"nom", Q("Dupont")}, {"prenom", null},
                                   {"date_naissance", QDate(2001, 2, 3)}, {"adresse", Q("3, rue \"Haute\"")},
                                   {"code_postal", Q("75001")}, {"ville", Q("Paris")}, {"code_type_collateraux", 0},
                                   {"code_patient_existe", null}, {"code_sexe", 1}});
        Insert("QUE_REPONSE_DATE", {{"code_reponse_date", 2}, {"code_interview", 2}, {"code_question", 3},
                                    {"valeur", QDateTime(QDate(2024, 3, 6), QTime(0, 0))}});
        Insert("QUE_REPONSE_DATE", {{"code_reponse_date", 1}, {"code_interview", 2}, {"code_question", 3},
                                    {"valeur", QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30))}});
    }

    // Exports the golden tables into `xml`, with the messages of the two empty ones.
    // `step` (when set) is called after the header and after each table.
    void ExportGoldenTables(TCXmlTools& xml, const std::function<void()>& step = {})
    {
        FixedClock clock(QDateTime(QDate(2015, 2, 3), QTime(9, 5, 30)));
        xml.WriteHeader("racine", "VAVUVEZ", "", "SYNC", "SIG-01", "1");
        const auto next = [&] {
            if (step)
                step();
        };
        next();
        ScriptedPrompts prompts;
        prompts.Box(Q("La table <HPR_RECHERCHE> est vide elle ne sera pas exportée."), Q("ZuvoEchange"), IDOK);
        prompts.Error(ErrorText(Q("ATTENTION : vous exportez une table vide !!\r\n(table : QUE_STYLE)\r\n"
                                  "N'utilisez pas le fichier généré car il sera incomplet ou incohérant !!"),
                                kExport));
        for (const char* table : {"QUE_MODALITE", "SIG_COLLATERAUX", "QUE_REPONSE_DATE", "HPR_RECHERCHE"}) {
            EXPECT_TRUE(xml.ExportTable(QString::fromLatin1(table), true)) << table;
            next();
        }
        EXPECT_TRUE(xml.ExportTable(QStringLiteral("QUE_STYLE"), true));
        next();
    }
};

TEST_P(XmlTableTest, ExportGivesTheGoldenBytes)
{
    SetApplicationTitle(QStringLiteral("ZuvoEchange"));
    FillGoldenTables();
    const QByteArray golden = ReadFile(QStringLiteral(ZUVO_TEST_DATA_DIR "/xmltable/export.fmv"));
    ASSERT_FALSE(golden.isEmpty());
    // The rows as elements, and written ahead as the file's bytes: the same file.
    for (const bool pieces : {false, true}) {
        SCOPED_TRACE(pieces ? "pieces" : "elements");
        TCXmlTools xml;
        xml.RowsAsPieces = pieces;
        ExportGoldenTables(xml);
        const QByteArray written = xml.Document()->SaveToBytes();
        EXPECT_EQ(written, golden) << Shown(written);
    }
    // Written to the file as the tables are read, as the complete export writes it.
    TCXmlTools xml;
    xml.RowsAsPieces = true;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.fmv"));
    TXmlFileStream stream(*xml.Document());
    bool opened = false;
    ExportGoldenTables(xml, [&] {
        if (opened)
            return stream.Put();
        opened = true;
        ASSERT_TRUE(stream.Open(path));
    });
    stream.Commit();
    EXPECT_EQ(ReadFile(path), golden) << Shown(ReadFile(path));
}

TEST_P(XmlTableTest, ExportedTablesComeBackThroughTheFile)
{
    SetApplicationTitle(QStringLiteral("ZuvoEchange"));
    FillGoldenTables();
    const QString modalites = QStringLiteral("SELECT * FROM QUE_MODALITE ORDER BY code_modalite");
    const QString collateraux = QStringLiteral("SELECT * FROM SIG_COLLATERAUX");
    const QString dates = QStringLiteral("SELECT * FROM QUE_REPONSE_DATE ORDER BY code_reponse_date");
    const QStringList before = Rows(modalites) + Rows(collateraux) + Rows(dates);
    TCXmlTools exported;
    ExportGoldenTables(exported);

    for (const char* table : {"QUE_MODALITE", "SIG_COLLATERAUX", "QUE_REPONSE_DATE"})
        gConnexion->Execute(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table));
    TCXmlTools xml;
    xml.Document()->LoadFromBytes(exported.Document()->SaveToBytes());
    TListTrace log;
    for (const TXmlNode& t : xml.Root().Children()) {
        if (t.Name() == QLatin1String("TABLE") && t.AttributeValue(QStringLiteral("nom")) != QLatin1String("QUE_STYLE")) {
            EXPECT_TRUE(TCXmlTools::SynchroniserTable(t, &log, true));
        }
    }

    // Null texts come back empty; everything else as it was, dates, times and numbers included.
    QStringList expected = before;
    expected.replaceInStrings(QStringLiteral("Dupont|<null>|"), QStringLiteral("Dupont||"));
    EXPECT_EQ(Rows(modalites) + Rows(collateraux) + Rows(dates), expected);
    EXPECT_EQ(Rows(modalites).at(0), Q("1|10|Élève d'été & <b>|-1|1|12,5|ligne 1\r\nligne 2|<null>"));
    EXPECT_EQ(Rows(dates), QStringList({Q("1|2|3|05/03/2024 10:20:30"), Q("2|2|3|06/03/2024")}));
}

// Rows written ahead as the file's bytes are the bytes their elements give, texts of every kind
// included: straight from the client library's bytes where it holds them so, through the text
// where it does not (characters outside the code page, dates, numbers).
TEST_P(XmlTableTest, RowsWrittenAheadAreTheBytesOfTheirElements)
{
    SetApplicationTitle(QStringLiteral("ZuvoEchange"));
    Create("QUE_MODALITE");
    QStringList texts = {Q("é€ Œ ÿ"),         Q("ligne 1\r\nligne 2 `[x]`"), Q("fin]]>suite"),
                         QStringLiteral(""), Q("tab\tet \"guillemets\" & <b>"), QString(QChar(0x81)) + Q("x"),
                         Q("a\u0000b")};
    if (!IsFirebird()) {
        // Characters the code page lacks, in a column that holds them.
        gConnexion->Execute(QStringLiteral("ALTER TABLE QUE_MODALITE MODIFY libelle_long LONGTEXT CHARACTER SET utf8mb4"));
        texts << Q("ĉ hors de la page") << Q("émoji 😀") << QString(QChar(0x80));
    }
    int code = 0;
    for (const QString& text : texts) {
        ++code;
        Insert("QUE_MODALITE", {{"code_modalite", code}, {"code_question", 10}, {"libelle", Q("é %1").arg(code)},
                                {"ordre", code}, {"valeur", code / 3.0}, {"libelle_long", text}});
    }
    const auto exported = [](bool pieces) {
        TCXmlTools xml;
        xml.RowsAsPieces = pieces;
        EXPECT_TRUE(xml.ExportTable(QStringLiteral("QUE_MODALITE"), true));
        return xml.Document()->SaveToBytes();
    };
    const QByteArray elements = exported(false);
    EXPECT_EQ(exported(true), elements) << Shown(elements);
    EXPECT_TRUE(elements.contains("<![CDATA[ligne 1\r\nligne 2 `.`(x`)`.]]>")) << Shown(elements);
}

// A text longer than the room a table's read gives its texts at once (Firebird): the rows come
// again and each is written once, as a read of the blobs writes them.
TEST_P(XmlTableTest, ALongTextLaterInTheTableLeavesEachRowOnce)
{
    SetApplicationTitle(QStringLiteral("ZuvoEchange"));
    Create("QUE_MODALITE");
    const QString longText = Q("é€ ").repeated(2500);
    for (int code = 1; code <= 4; ++code)
        Insert("QUE_MODALITE", {{"code_modalite", code}, {"code_question", 10}, {"libelle", QStringLiteral("m%1").arg(code)},
                                {"ordre", code}, {"libelle_long", code == 3 ? longText : Q("court é")}});
    const auto exported = [](bool pieces) {
        TCXmlTools xml;
        xml.RowsAsPieces = pieces;
        EXPECT_TRUE(xml.ExportTable(QStringLiteral("QUE_MODALITE"), true));
        return xml.Document()->SaveToBytes();
    };
    const QByteArray first = exported(false);
    // Read the second time with its blobs from the start; rows written ahead as bytes, the first
    // of them dropped too.
    EXPECT_EQ(exported(false), first);
    ASSERT_TRUE(ConnectGlobalConnexion(Db())); // a new session, which tries the cast again
    EXPECT_EQ(exported(true), first);
    TCXmlTools xml;
    xml.Document()->LoadFromBytes(first);
    TXmlNode table;
    ASSERT_TRUE(TCXmlTools::FindChild(xml.Root(), QStringLiteral("TABLE"), table));
    QString column;
    for (const TXmlNode::Attribute& a : table.Attributes())
        if (a.Value == QLatin1String("libelle_long"))
            column = a.Name;
    ASSERT_FALSE(column.isEmpty());
    QStringList keys;
    QStringList texts;
    for (const TXmlNode& rec : table.Children()) {
        keys << rec.FirstChild().Value();
        TXmlNode field;
        ASSERT_TRUE(TCXmlTools::FindChild(rec, column, field));
        texts << TCXmlTools::UnescapeText(TCXmlTools::ReadText(field));
    }
    EXPECT_EQ(keys, QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
    EXPECT_EQ(texts, QStringList({Q("court é"), Q("court é"), longText, Q("court é")}));
}

// NUMERIC and DECIMAL columns with decimals (held as integers of 16, 32 and 64 bits on Firebird)
// go into the file as their numbers, with the regional decimal comma, never as the integers that
// hold them; a whole NUMERIC(18,0) as its digits, under a double as under an int. The file brings
// the same values back into the table, emptied or holding other values.
TEST_P(XmlTableTest, DecimalColumnsGoIntoTheFileAsTheirNumbersAndComeBack)
{
    // The table of the dictionary, some of its numbers declared as a records database may have
    // declared them.
    const TTableDef* definition = FindTableDefinition(QStringLiteral("FTD_GRAPHE"));
    ASSERT_NE(definition, nullptr);
    const QString number = QStringLiteral("DOUBLE PRECISION");
    const std::pair<const char*, const char*> declared[] = {
        {"borne_min_0", "NUMERIC(18,4)"}, {"borne_min_1", "NUMERIC(9,2)"}, {"borne_min_2", "DECIMAL(15,3)"},
        {"borne_max_0", "NUMERIC(4,1)"},  {"borne_max_1", "NUMERIC(18,0)"}, {"borne_max_2", "NUMERIC(18,2)"}};
    for (QString sql : TableCreationStatements(*definition, IsFirebird())) {
        for (const auto& [column, type] : declared)
            sql.replace(QString::fromLatin1(column) + QLatin1Char(' ') + number,
                        QString::fromLatin1(column) + QLatin1Char(' ') + QString::fromLatin1(type));
        sql.replace(QStringLiteral("echelle INTEGER"), QStringLiteral("echelle NUMERIC(18,0)"));
        gConnexion->Execute(sql);
    }
    const char* const columns[] = {"code_graphe", "borne_min_0", "borne_min_1", "borne_min_2",
                                   "borne_max_0", "borne_max_1", "borne_max_2", "echelle"};
    const struct {
        const char* values; // as written in the INSERT, in the order of `columns`
        const char* file;   // their texts in the file, "|" between them
    } rows[] = {
        // Past 2^53 as integers of their scale: no double multiplied by 100 gives them exactly.
        {"1, 12.5, -1234567.89, 0.001, -2.5, 900719925474099, 123456789012345.67, 42",
         "1|12,5|-1234567,89|0,001|-2,5|900719925474099|123456789012345,67|42"},
        {"2, -0.0625, 0.05, 123456789012.345, 999.9, -7, -123456789012345.67, -7",
         "2|-0,0625|0,05|123456789012,345|999,9|-7|-123456789012345,67|-7"},
        {"3, 7, 100, -3, 0, 0, 0.05, 0", "3|7|100|-3|0|0|0,05|0"},
        {"4, NULL, NULL, NULL, NULL, NULL, NULL, NULL", "4|||||||"},
    };
    QStringList names;
    for (const char* c : columns)
        names << QString::fromLatin1(c);
    for (const auto& r : rows)
        gConnexion->Execute(QStringLiteral("INSERT INTO FTD_GRAPHE (%1) VALUES (%2)")
                                .arg(names.join(QStringLiteral(", ")), QString::fromLatin1(r.values)));
    // The stored values as the server writes them, every decimal of the column shown.
    const auto stored = [&] {
        QStringList casts;
        for (const QString& name : names)
            casts << QStringLiteral("CAST(%1 AS %2)")
                         .arg(name, IsFirebird() ? QStringLiteral("VARCHAR(40)") : QStringLiteral("CHAR(40)"));
        return Rows(QStringLiteral("SELECT ") + casts.join(QStringLiteral(", "))
                    + QStringLiteral(" FROM FTD_GRAPHE ORDER BY code_graphe"));
    };
    const QStringList before = stored();
    ASSERT_EQ(before.value(0), QStringLiteral("1|12.5000|-1234567.89|0.001|-2.5|900719925474099|123456789012345.67|42"));

    const auto exported = [](bool pieces) {
        TCXmlTools xml;
        xml.RowsAsPieces = pieces;
        EXPECT_TRUE(xml.ExportTable(QStringLiteral("FTD_GRAPHE"), true));
        return xml.Document()->SaveToBytes();
    };
    const QByteArray bytes = exported(false);
    EXPECT_EQ(exported(true), bytes);
    Doc doc(bytes.mid(bytes.indexOf("<racine>")));
    ASSERT_TRUE(doc.table);
    // Each column of `columns`: its word, and its value in each rec.
    QStringList words;
    QStringList elements;
    for (const QString& name : names)
        for (const TXmlNode::Attribute& a : doc.table.Attributes())
            if (a.Value == name && a.Name.startsWith(QLatin1Char('f'))) {
                elements << a.Name;
                words << name + QLatin1Char('=') + doc.table.AttributeValue(QLatin1Char('t') + a.Name.mid(1));
            }
    EXPECT_EQ(words, QStringList({"code_graphe=int", "borne_min_0=double", "borne_min_1=double", "borne_min_2=double",
                                  "borne_max_0=double", "borne_max_1=double", "borne_max_2=double", "echelle=int"}));
    QStringList recs;
    for (const TXmlNode& rec : doc.table.Children()) {
        QStringList values;
        for (const QString& element : elements) {
            TXmlNode value;
            EXPECT_TRUE(TCXmlTools::FindChild(rec, element, value));
            values << value.Value();
        }
        recs << values.join(QLatin1Char('|'));
    }
    QStringList expected;
    for (const auto& r : rows)
        expected << QString::fromLatin1(r.file);
    EXPECT_EQ(recs, expected);

    TListTrace log;
    gConnexion->Execute(QStringLiteral("DELETE FROM FTD_GRAPHE"));
    EXPECT_TRUE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
    EXPECT_EQ(stored(), before) << "into the emptied table";
    gConnexion->Execute(QStringLiteral("UPDATE FTD_GRAPHE SET borne_min_0 = borne_min_0 + 1, borne_min_1 = borne_min_1 "
                                       "+ 1, borne_min_2 = borne_min_2 + 1, borne_max_0 = borne_max_0 - 1, "
                                       "borne_max_1 = borne_max_1 + 1, borne_max_2 = borne_max_2 + 1, echelle = echelle + 1"));
    ASSERT_NE(stored(), before);
    EXPECT_TRUE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
    EXPECT_EQ(stored(), before) << "over other values";
}

// Numbers of a file (a hand-made one may hold more decimals than its column) into NUMERIC columns:
// each rounds half away from zero by the digits written, 2,675 into two decimals giving 2.68 though
// the double nearest 2.675 lies below it; very large and very small numbers keep every digit. A
// number whose integer at the column's scale does not fit is refused with the server's message,
// whether it would be inserted or would update a row, and the table keeps what it held.
TEST_P(XmlTableTest, NumbersRoundByTheirWrittenDigitsAndThoseTooBigForTheirColumnAreRefused)
{
    const TTableDef* definition = FindTableDefinition(QStringLiteral("FTD_GRAPHE"));
    ASSERT_NE(definition, nullptr);
    const std::pair<const char*, const char*> declared[] = {
        {"borne_min_0", "NUMERIC(9,2)"}, {"borne_min_1", "NUMERIC(18,2)"}, {"borne_min_2", "NUMERIC(18,4)"}};
    for (QString sql : TableCreationStatements(*definition, IsFirebird())) {
        for (const auto& [column, type] : declared)
            sql.replace(QString::fromLatin1(column) + QStringLiteral(" DOUBLE PRECISION"),
                        QString::fromLatin1(column) + QLatin1Char(' ') + QString::fromLatin1(type));
        gConnexion->Execute(sql);
    }
    const auto element = [](const QList<QByteArray>& recs) {
        QByteArray body = "<racine><TABLE nom=\"FTD_GRAPHE\" f0=\"code_graphe\" t0=\"int\" f1=\"borne_min_0\" "
                          "t1=\"double\" f2=\"borne_min_1\" t2=\"double\" f3=\"borne_min_2\" t3=\"double\">";
        for (const QByteArray& rec : recs) {
            body += "<rec>";
            int i = 0;
            for (const QByteArray& value : rec.split('|')) {
                const QByteArray name = "f" + QByteArray::number(i++);
                body += "<" + name + ">" + value + "</" + name + ">";
            }
            body += "</rec>";
        }
        return body + "</TABLE></racine>";
    };
    const auto stored = [&] {
        QStringList casts{QStringLiteral("code_graphe")};
        for (const auto& [column, type] : declared)
            casts << QStringLiteral("CAST(%1 AS %2)")
                         .arg(QString::fromLatin1(column), IsFirebird() ? QStringLiteral("VARCHAR(40)") : QStringLiteral("CHAR(40)"));
        return Rows(QStringLiteral("SELECT ") + casts.join(QStringLiteral(", "))
                    + QStringLiteral(" FROM FTD_GRAPHE ORDER BY code_graphe"));
    };
    const struct {
        const char* file;   // code_graphe, NUMERIC(9,2), NUMERIC(18,2), NUMERIC(18,4)
        const char* stored;
    } rows[] = {
        {"1|0,125|1000000|0,0001", "1|0.13|1000000.00|0.0001"},
        {"2|-0,125|-1000000|-0,0001", "2|-0.13|-1000000.00|-0.0001"},
        {"3|2,675|1000000000000000|0,00005", "3|2.68|1000000000000000.00|0.0001"},
        {"4|-2,675|-1000000000000000|-0,00005", "4|-2.68|-1000000000000000.00|-0.0001"},
        {"5|1,005|0,015|1,00005", "5|1.01|0.02|1.0001"},
        {"6|-1,005|-0,015|-1,00005", "6|-1.01|-0.02|-1.0001"},
    };
    QList<QByteArray> recs;
    QStringList expected;
    for (const auto& r : rows) {
        recs << QByteArray(r.file);
        expected << QString::fromLatin1(r.stored);
    }
    TListTrace log;
    {
        ScriptedPrompts prompts; // nothing to say
        Doc doc(element(recs));
        EXPECT_TRUE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
        EXPECT_EQ(stored(), expected) << "inserted";
        gConnexion->Execute(QStringLiteral("UPDATE FTD_GRAPHE SET borne_min_0 = 0, borne_min_1 = 0, borne_min_2 = 0"));
        EXPECT_TRUE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
        EXPECT_EQ(stored(), expected) << "updated";
    }

    // Too big for its column at its scale, each sign: the 64 bits of NUMERIC(18,2) hold less than
    // 10^17 hundredths' worth, the 32 of NUMERIC(9,2) (on Firebird) less than 10^8.
    const char* const tooBig[] = {"1|0|100000000000000000|0", "1|0|-100000000000000000|0",
                                  "1|100000000|0|0", "1|-100000000|0|0"};
    for (const char* rec : tooBig) {
        for (const char* key : {"1", "9"}) {
            QByteArray value(rec);
            value.replace(0, 1, key);
            SCOPED_TRACE(value.toStdString());
            ScriptedPrompts prompts;
            prompts.SetFallback([](const PromptRequest&) {
                PromptAnswer no;
                no.button = IDNO;
                return no;
            });
            Doc doc(element({value}));
            EXPECT_FALSE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
            EXPECT_EQ(stored(), expected);
            const QStringList texts = prompts.Texts();
            const QStringList refused = texts.filter(Q("Erreur lors de la synchronisation de la table : FTD_GRAPHE"));
            ASSERT_EQ(refused.size(), 1) << texts.join(QStringLiteral("\n---\n")).toStdString();
            EXPECT_TRUE(refused[0].contains(IsFirebird() ? QStringLiteral("numeric overflow")
                                                         : QStringLiteral("Out of range value")))
                << refused[0].toStdString();
        }
    }
}

TEST_P(XmlTableTest, ColumnsTheDefinitionLacksGoAsTextAndAreUpdatedNotInserted)
{
    ASSERT_TRUE(Db().Exec(QStringLiteral("CREATE TABLE QUE_CLASSE_QUESTION (code_classe_question INTEGER NOT NULL "
                                         "PRIMARY KEY, Libelle VARCHAR(50), Remarque VARCHAR(20))")));
    ASSERT_TRUE(Db().Exec(QStringLiteral("INSERT INTO QUE_CLASSE_QUESTION VALUES (1, 'un', 'note [1]')")));
    Db().CloseRaw();
    TCXmlTools xml;
    {
        ScriptedPrompts prompts;
        prompts.Plain(Q("Le champ <remarque> n'est pas reconnu par VodOrezave comme étant un champ de la table : "
                        "QUE_CLASSE_QUESTION\r\nIl sera exporté sous forme de texte.\r\n"
                        "CETTE SITUATION EST ANORMALE ! \r\n"
                        "Il est conseillé de ne pas utiliser le fichier ainsi obtenu !"));
        ASSERT_TRUE(xml.ExportTable(QStringLiteral("QUE_CLASSE_QUESTION"), false));
    }
    TXmlNode table;
    ASSERT_TRUE(TCXmlTools::FindChild(xml.Root(), QStringLiteral("TABLE"), table));
    QStringList attributes;
    for (const auto& a : table.Attributes())
        attributes << a.Name + QLatin1Char('=') + a.Value;
    EXPECT_EQ(attributes.join(QLatin1Char(' ')),
              Q("nom=QUE_CLASSE_QUESTION f0=code_classe_question t0=int f1=libelle t1=str f2=remarque t2=txt"));
    const TXmlNode remarque = table.FirstChild().Child(2);
    EXPECT_TRUE(remarque.FirstChild().IsCData());
    EXPECT_EQ(remarque.FirstChild().Value(), Q("note `(1`)"));

    // An existing row gets the column back; a new row does not (it is not in the insert).
    gConnexion->Execute(QStringLiteral("UPDATE QUE_CLASSE_QUESTION SET Remarque = 'autre', Libelle = 'x'"));
    TListTrace log;
    EXPECT_TRUE(TCXmlTools::SynchroniserTable(table, &log, true));
    EXPECT_EQ(Rows(QStringLiteral("SELECT * FROM QUE_CLASSE_QUESTION")), QStringList({Q("1|un|note [1]")}));
    gConnexion->Execute(QStringLiteral("DELETE FROM QUE_CLASSE_QUESTION"));
    EXPECT_TRUE(TCXmlTools::SynchroniserTable(table, &log, true));
    EXPECT_EQ(Rows(QStringLiteral("SELECT * FROM QUE_CLASSE_QUESTION")), QStringList({Q("1|un|<null>")}));
}

TEST_P(XmlTableTest, AFailedExportLeavesNoTableElement)
{
    // Known to the registry, absent from the database: the query fails after the element was begun.
    TCXmlTools xml;
    xml.WriteHeader("racine", "VAVUVEZ", "", "SYNC", "SIG-01", "1");
    const QByteArray header = xml.Document()->SaveToBytes();
    ScriptedPrompts prompts;
    prompts.AnyBox(IDOK); // the connection's own report of the failed query
    prompts.AnyError();
    EXPECT_FALSE(xml.ExportTable(QStringLiteral("QUE_STYLE"), true));
    ASSERT_EQ(prompts.Seen().size(), 2u);
    const QString shown = prompts.Seen().back().text;
    EXPECT_TRUE(shown.startsWith(ErrorText(Q("Erreur lors de l'exportation de la table : QUE_STYLE\r\nDétails : "), kExport)))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(Q("\r\nLa table <QUE_STYLE> n'est pas exportée : le fichier ne la contient pas.")))
        << shown.toStdString();
    EXPECT_EQ(xml.Document()->SaveToBytes(), header);
}

TEST_P(XmlTableTest, AnUnknownTableIsRefusedByTheRegistry)
{
    TCXmlTools xml;
    const QByteArray before = xml.Document()->SaveToBytes();
    ScriptedPrompts prompts;
    prompts.Error(ErrorText(Q("Erreur Interne : Type de Table non géré pour WRK_SITE"), QStringLiteral("CTablesType:TableTypeByName")));
    EXPECT_FALSE(xml.ExportTable(QStringLiteral("WRK_SITE"), true));
    EXPECT_TRUE(EndRequested());
    EXPECT_EQ(xml.Document()->SaveToBytes(), before);
}

// QUE_RESUME: 11 columns, key code_resume; reference defaults to 0.
const QByteArray kResumeHeader =
    "<TABLE nom=\"QUE_RESUME\" f0=\"code_resume\" t0=\"int\" f1=\"code_questionnaire\" t1=\"int\" "
    "f2=\"type_resume\" t2=\"int\" f3=\"libelle\" t3=\"str\" f4=\"reference\" t4=\"int\" f5=\"incidence\" t5=\"txt\">";

TEST_P(XmlTableTest, RowsAreUpdatedAndInsertedByKeyWithTheirTrace)
{
    Create("QUE_RESUME");
    Insert("QUE_RESUME", {{"code_resume", 10}, {"code_questionnaire", 1}, {"libelle", Q("dix")}, {"reference", 4},
                          {"incidence", Q("i10")}});
    Insert("QUE_RESUME", {{"code_resume", 40}, {"code_questionnaire", 1}, {"libelle", Q("quarante")}, {"reference", 5}});
    Doc doc(QByteArray("<racine>") + kResumeHeader
            // 10 exists: an empty number leaves its column alone, a plain text is taken as written
            + "<rec><f0>10</f0><f1>2</f1><f2>3</f2><f3>a`.b</f3><f4/><f5><![CDATA[x`(y`)`.]]></f5></rec>"
              // 12 is below the largest key: recreated
              "<rec><f0>12</f0><f1>2</f1><f2>0</f2><f3>douze</f3><f4/><f5/></rec>"
              "<rec><f0>abc</f0><f1>2</f1><f2>0</f2><f3>ignoré</f3><f4>1</f4><f5/></rec>"
              "<rec><f0>50</f0><f1>2</f1><f2>1,5</f2><f3>cinquante</f3><f4>9</f4><f5/></rec>"
              "</TABLE></racine>");
    FixedClock clock(StampTime());
    ScriptedPrompts prompts;
    prompts.Error(BadKeyError(3, QStringLiteral("QUE_RESUME")));
    TListTrace log;
    EXPECT_TRUE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
    EXPECT_EQ(log.Lines(), QStringList({kStamp + Q("Nouvelle table"),
                                        kStamp + Q("Début décodage entête de la table : QUE_RESUME"),
                                        kStamp + Q("Entête de la table QUE_RESUME décodée."),
                                        kStamp + Q("PkMax : 40"),
                                        kStamp + Q("Recréation enregistrement pk = 12"),
                                        kStamp + Q("4 enregistrement mis à jour"),
                                        kStamp + Q("Traitement table : QUE_RESUME terminé.")}));
    // type_resume "1,5" is no integer: left at its default (Null) in the new row 50.
    EXPECT_EQ(Rows(QStringLiteral("SELECT code_resume, code_questionnaire, type_resume, libelle, reference, incidence, "
                                  "syntaxe FROM QUE_RESUME ORDER BY code_resume")),
              QStringList({Q("10|2|3|a`.b|4|x[y]`|2"), Q("12|2|0|douze|0||2"), Q("40|1|<null>|quarante|5|<null>|2"),
                           Q("50|2|<null>|cinquante|9||2")}));
    if (IsFirebird()) {
        // The generator must not give 12 to 50 again.
        EXPECT_EQ(gConnexion->GenerateurGet(QStringLiteral("GQUE_RESUME"), 0), 50);
    }
}

// A row whose key is 0 keeps it on both servers (MySQL would otherwise give an AUTO_INCREMENT
// column a new key for an explicit 0), so the deletion pass that follows leaves it too; in an
// empty table and beside a row that exists.
TEST_P(XmlTableTest, AKeyOfZeroIsKeptThroughSynchronisationAndDeletion)
{
    Create("QUE_STYLE");
    Doc doc("<racine><TABLE nom=\"QUE_STYLE\" f0=\"code_style\" t0=\"int\" f1=\"libelle\" t1=\"str\">"
            "<rec><f0>0</f0><f1>zero</f1></rec><rec><f0>5</f0><f1>cinq</f1></rec></TABLE></racine>");
    TListTrace log;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "into an empty table" : "again, rows present");
        EXPECT_TRUE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
        EXPECT_EQ(Rows(QStringLiteral("SELECT code_style, libelle FROM QUE_STYLE ORDER BY code_style")),
                  QStringList({Q("0|zero"), Q("5|cinq")}));
        EXPECT_TRUE(TCXmlTools::SynchroniserTableSuppression(doc.table, &log));
        EXPECT_EQ(Rows(QStringLiteral("SELECT code_style FROM QUE_STYLE ORDER BY code_style")),
                  QStringList({Q("0"), Q("5")}));
    }
}

// A patch may drop or change a table that an import has just filled in the same session: no
// statement of the synchronisation may keep the table in use (Firebird refuses then).
TEST_P(XmlTableTest, ASynchronisedTableCanBeDroppedInTheSameSession)
{
    Create("QUE_STYLE");
    Doc doc("<racine><TABLE nom=\"QUE_STYLE\" f0=\"code_style\" t0=\"int\" f1=\"libelle\" t1=\"str\">"
            "<rec><f0>1</f0><f1>un</f1></rec><rec><f0>5</f0><f1>cinq</f1></rec></TABLE></racine>");
    TListTrace log;
    // Once on its own, once inside a work of the caller's, as the complete import runs it.
    ASSERT_TRUE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
    ASSERT_TRUE(TCXmlTools::SynchroniserTableSuppression(doc.table, &log));
    gConnexion->StartWork();
    ASSERT_TRUE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
    ASSERT_TRUE(TCXmlTools::SynchroniserTableSuppression(doc.table, &log));
    gConnexion->CommitWork();
    EXPECT_NO_THROW(gConnexion->Execute(QStringLiteral("DROP TABLE QUE_STYLE")));
    EXPECT_FALSE(gConnexion->TableExist(QStringLiteral("QUE_STYLE")));
}

TEST_P(XmlTableTest, ARowWhoseValuesAreAllEmptyIsLeftAsItIs)
{
    Create("SA_GROSSESSE");
    Insert("SA_GROSSESSE", {{"code_sa", 1}, {"code_patient", 5}, {"date_derniere_regle", QDate(2024, 1, 2)}});
    // What the export writes for a row of Nulls: nothing to update, and the rows after it go on.
    Doc doc("<racine><TABLE nom=\"SA_GROSSESSE\" f0=\"code_sa\" t0=\"int\" f1=\"code_patient\" t1=\"int\" "
            "f2=\"date_derniere_regle\" t2=\"date\" f3=\"date_conception\" t3=\"date\">"
            "<rec><f0>1</f0><f1/><f2/><f3/></rec><rec><f0>2</f0><f1/><f2/><f3>03/04/2024</f3></rec></TABLE></racine>");
    TListTrace log;
    EXPECT_TRUE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
    EXPECT_EQ(Rows(QStringLiteral("SELECT * FROM SA_GROSSESSE ORDER BY code_sa")),
              QStringList({Q("1|5|02/01/2024|<null>"), Q("2|<null>|<null>|03/04/2024")}));
}

TEST_P(XmlTableTest, ProgressLineIsReplacedEveryHundredRows)
{
    Create("QUE_CLASSE_QUESTION");
    Doc doc(ClasseQuestions(250));

    class Recording final : public TTrace {
    public:
        void Append(const QString& line) override
        {
            ops << QStringLiteral("+ ") + line;
            lines.Append(line);
        }
        void ReplaceLast(const QString& line) override
        {
            ops << QStringLiteral("= ") + line;
            lines.ReplaceLast(line);
        }
        void RemoveLast() override
        {
            ops << QStringLiteral("-");
            lines.RemoveLast();
        }
        QStringList Lines() const override { return lines.Lines(); }
        QStringList ops;
        TListTrace lines;
    } log;
    FixedClock clock(StampTime());
    EXPECT_TRUE(TCXmlTools::SynchroniserTable(doc.table, &log, false));
    EXPECT_EQ(log.ops.mid(4), QStringList({Q("+ enregistrement : 0/250"), Q("= enregistrement : 0/250"),
                                           Q("= enregistrement : 100/250"), Q("= enregistrement : 200/250"), Q("-"),
                                           Q("+ ") + kStamp + Q("250 enregistrement mis à jour"),
                                           Q("+ ") + kStamp + Q("Traitement table : QUE_CLASSE_QUESTION terminé.")}));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM QUE_CLASSE_QUESTION")).toInt(), 250);
}

struct StopCase {
    const char* name;
    const char* header;
    const char* recs;
    const char* step;
    const char* detail;
};

TEST_P(XmlTableTest, ErrorsStopTheTableAtTheirStep)
{
    static const StopCase cases[] = {
        {"date_with_time",
         "nom=\"SIG_COLLATERAUX\" f0=\"code_collateraux\" t0=\"int\" f1=\"date_naissance\" t1=\"date\"",
         "<rec><f0>1</f0><f1>03/02/2001</f1></rec><rec><f0>2</f0><f1>03/02/2001 10:00</f1></rec>",
         "boucle sur les enregistrements avant préparation", "'03/02/2001 10:00' n'est pas une date correcte"},
        {"column_missing_from_the_database",
         "nom=\"SIG_COLLATERAUX\" f0=\"code_collateraux\" t0=\"int\" f1=\"surnom\" t1=\"str\"",
         "<rec><f0>1</f0><f1>x</f1></rec>", "tentative de création de l'objet table",
         "La colonne surnom du fichier n'existe pas dans la table SIG_COLLATERAUX de la base.\r\n"},
        {"column_name_not_an_identifier",
         "nom=\"SIG_COLLATERAUX\" f0=\"code_collateraux\" t0=\"int\" f1=\"nom=nom,ville\" t1=\"str\"",
         "<rec><f0>1</f0><f1>x</f1></rec>", "tentative de création de l'objet table",
         "Nom de colonne refusé : \"nom=nom,ville\" dans la table SIG_COLLATERAUX\r\nUn nom de table ou de colonne ne "
         "peut contenir que des lettres sans accent, des chiffres, \"_\" et \"$\", et ne peut pas commencer par un "
         "chiffre."},
        {"key_not_first", "nom=\"SIG_COLLATERAUX\" f0=\"code_patient\" t0=\"int\" f1=\"code_collateraux\" t1=\"int\"",
         "<rec><f0>1</f0><f1>1</f1></rec>", "tentative de création de l'objet table",
         "La première colonne de la table SIG_COLLATERAUX (code_patient) n'est pas sa clé primaire entière "
         "code_collateraux.\r\n"},
        {"child_outside_the_header", "nom=\"SIG_COLLATERAUX\" f0=\"code_collateraux\" t0=\"int\" f1=\"nom\" t1=\"str\"",
         "<rec><f0>1</f0><f1>a</f1></rec><rec><f0>2</f0><f2>b</f2></rec>",
         "boucle sur les enregistrements avant préparation",
         "L'enregistrement 2 contient l'élément <f2> qui ne correspond à aucun champ de l'entête de la table.\r\n"},
    };
    Create("SIG_COLLATERAUX");
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        gConnexion->Execute(QStringLiteral("DELETE FROM SIG_COLLATERAUX"));
        Doc doc(QByteArray("<racine><TABLE ") + c.header + ">" + c.recs + "</TABLE></racine>");
        ScriptedPrompts prompts;
        prompts.Error(SyncError(QStringLiteral("SIG_COLLATERAUX"), Q(c.step), Q(c.detail)));
        TListTrace log;
        EXPECT_FALSE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
        // Rows before the failing one stay written (no transaction of the caller here).
        const int before = QByteArray(c.recs).count("<rec>") - 1;
        EXPECT_EQ(Rows(QStringLiteral("SELECT code_collateraux FROM SIG_COLLATERAUX")).size(),
                  QByteArray(c.step).startsWith("boucle") ? before : 0);
    }
}

TEST_P(XmlTableTest, ATableMissingFromTheDatabaseStopsAtTheKeyStep)
{
    Doc doc("<racine><TABLE nom=\"QUE_STYLE\" f0=\"code_style\" t0=\"int\"><rec><f0>1</f0></rec></TABLE></racine>");
    ScriptedPrompts prompts;
    prompts.AnyBox(IDOK); // the connection's own report, once reconnecting did not help
    prompts.AnyError();
    TListTrace log;
    EXPECT_FALSE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
    ASSERT_EQ(prompts.Seen().size(), 2u);
    EXPECT_TRUE(prompts.Seen().front().text.startsWith(Q("Erreur interne OpenRecordSet  : \r\n")));
    EXPECT_TRUE(prompts.Seen().back().text.startsWith(
        ErrorText(Q("Erreur lors de la synchronisation de la table : QUE_STYLE\r\nétape : recherche de la primary key "
                    "maximum\r\nDétails : "),
                  kSync)));
}

// The program's session ends in the middle of a synchronisation (no transaction of the
// program's is open between its batches of rows): the batch that meets the lost connection is
// replayed row by row, its first row fails and asks whether to retry, and "Oui" runs it again on a
// connection opened anew, so every row gets in.
TEST_P(XmlTableTest, ALostConnectionMidRunIsOpenedAgainBeforeTheRetry)
{
    Create("QUE_CLASSE_QUESTION");
    Doc doc(ClasseQuestions(2500));
    bool killed = false;
    HookedTrace log(QStringLiteral("enregistrement : 1200/2500"), [&] {
        KillGlobalSession(Db());
        killed = true;
    });
    ScriptedPrompts prompts;
    prompts.AnyBox(IDYES);
    EXPECT_TRUE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
    EXPECT_TRUE(killed);
    ASSERT_EQ(prompts.Seen().size(), 1u);
    EXPECT_TRUE(prompts.Seen()[0].text.startsWith(
        Q("Impossible de créer l'enregistrement dans la table QUE_CLASSE_QUESTION\r\n")))
        << prompts.Seen()[0].text.toStdString();
    EXPECT_TRUE(prompts.Seen()[0].text.endsWith(Q("\r\nRé-essayer ?")));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM QUE_CLASSE_QUESTION")).toInt(), 2500);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT libelle FROM QUE_CLASSE_QUESTION WHERE code_classe_question = 2500"))
                  .toString(),
              QStringLiteral("l2500"));
    ASSERT_GE(log.Lines().size(), 2);
    EXPECT_TRUE(log.Lines().at(log.Lines().size() - 2).endsWith(Q(" - 2500 enregistrement mis à jour")));
}

// The rows go to the server in batches; a batch whose 500th row is refused (a text too long for
// its column) is replayed row by row, so that what the user sees is what each row written alone
// gives: the retry question while the progress line says 400, then the table's error at the
// validation step, the 499 rows before it kept and none after it.
TEST_P(XmlTableTest, ABatchWhoseRowFailsEndsAsRowByRow)
{
    Create("SIG_COLLATERAUX");
    QByteArray body = "<racine><TABLE nom=\"SIG_COLLATERAUX\" f0=\"code_collateraux\" t0=\"int\" "
                      "f1=\"code_postal\" t1=\"str\">";
    for (int i = 1; i <= 1000; ++i)
        body += "<rec><f0>" + QByteArray::number(i) + "</f0><f1>" + (i == 500 ? QByteArray(300, 'x') : "P" + QByteArray::number(i))
                + "</f1></rec>";
    Doc doc(body + "</TABLE></racine>");
    FixedClock clock(StampTime());
    TListTrace log;
    QStringList shownDuringTheQuestion;
    ScriptedPrompts prompts;
    prompts.AnyBox(IDNO, [&](const PromptRequest&) { shownDuringTheQuestion = log.Lines(); });
    prompts.AnyError();
    EXPECT_FALSE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
    ASSERT_EQ(prompts.Seen().size(), 2u);
    EXPECT_TRUE(prompts.Seen()[0].text.startsWith(Q("Impossible de créer l'enregistrement dans la table SIG_COLLATERAUX\r\n")));
    EXPECT_TRUE(prompts.Seen()[1].text.startsWith(
        ErrorText(Q("Erreur lors de la synchronisation de la table : SIG_COLLATERAUX\r\nétape : boucle sur enregistreemnt "
                    "avant validation\r\nDétails : "),
                  kSync)));
    const QStringList expected = {kStamp + Q("Nouvelle table"), kStamp + Q("Début décodage entête de la table : SIG_COLLATERAUX"),
                                  kStamp + Q("Entête de la table SIG_COLLATERAUX décodée."), kStamp + Q("PkMax : 0")};
    EXPECT_EQ(shownDuringTheQuestion, expected + QStringList{Q("enregistrement : 400/1000")});
    // The table's work has stopped: its progress line does not stay as if it went on.
    EXPECT_EQ(log.Lines(), expected);
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT COUNT(*), MIN(code_collateraux), MAX(code_collateraux) FROM SIG_COLLATERAUX")),
              QStringList({Q("499|1|499")}));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT code_postal FROM SIG_COLLATERAUX WHERE code_collateraux = 499")).toString(),
              Q("P499"));
}

// A thousand rows into an empty MySQL table take a handful of statements, not one (and a commit)
// each; the same rows on Firebird go through its embedded engine, a statement each in one
// transaction.
TEST_P(XmlTableTest, AThousandRowsGoInAFewStatements)
{
    Create("QUE_CLASSE_QUESTION");
    Doc doc(ClasseQuestions(1000));
    TListTrace log;
    const quint64 before = gConnexion->StatementCount();
    EXPECT_TRUE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
    const quint64 statements = gConnexion->StatementCount() - before;
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM QUE_CLASSE_QUESTION")).toInt(), 1000);
    if (!IsFirebird())
        EXPECT_LE(statements, 10u);
    else
        EXPECT_LE(statements, 1010u);
}

TEST_P(XmlTableTest, ADeclinedInsertRetryStopsTheTable)
{
    Create("SIG_COLLATERAUX");
    Doc doc("<racine><TABLE nom=\"SIG_COLLATERAUX\" f0=\"code_collateraux\" t0=\"int\" f1=\"adresse\" t1=\"str\">"
            // Longer than the column on both servers (a TEXT on MySQL).
            "<rec><f0>1</f0><f1>" + QByteArray(70000, 'a') + "</f1></rec><rec><f0>2</f0><f1>b</f1></rec></TABLE></racine>");
    ScriptedPrompts prompts;
    prompts.AnyBox(IDNO);
    prompts.AnyError();
    TListTrace log;
    EXPECT_FALSE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
    ASSERT_EQ(prompts.Seen().size(), 2u);
    EXPECT_TRUE(prompts.Seen().front().text.startsWith(Q("Impossible de créer l'enregistrement dans la table SIG_COLLATERAUX")));
    EXPECT_TRUE(prompts.Seen().back().text.startsWith(
        ErrorText(Q("Erreur lors de la synchronisation de la table : SIG_COLLATERAUX\r\nétape : boucle sur enregistreemnt "
                    "avant validation\r\nDétails : "),
                  kSync)));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM SIG_COLLATERAUX")).toInt(), 0);
}

TEST_P(XmlTableTest, InsideTheCallersWorkNothingStaysAfterItsRollback)
{
    Create("QUE_CLASSE_QUESTION");
    Doc doc("<racine><TABLE nom=\"QUE_CLASSE_QUESTION\" f0=\"code_classe_question\" t0=\"int\" f1=\"libelle\" t1=\"str\">"
            "<rec><f0>1</f0><f1>un</f1></rec></TABLE></racine>");
    TListTrace log;
    gConnexion->StartWork();
    EXPECT_TRUE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
    gConnexion->RollbackWork();
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM QUE_CLASSE_QUESTION")).toInt(), 0);
    gConnexion->StartWork();
    EXPECT_TRUE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
    gConnexion->CommitWork();
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM QUE_CLASSE_QUESTION")).toInt(), 1);
}

// ---- the deletion pass

TEST_P(XmlTableTest, DeletionRemovesExactlyTheKeysTheElementLacks)
{
    Create("QUE_RESUME");
    Create("QUE_RESUME_GENERE");
    for (int k = 1; k <= 5; ++k)
        Insert("QUE_RESUME", {{"code_resume", k}, {"libelle", QString::number(k)}});
    int g = 0;
    for (int k : {1, 3, 5, 5})
        Insert("QUE_RESUME_GENERE", {{"code_resume_genere", ++g}, {"code_resume", k}});
    // Out of order on purpose: 4 before 1 and 2.
    Doc doc(QByteArray("<racine>") + kResumeHeader
            + "<rec><f0>4</f0></rec><rec><f0>1</f0></rec><rec><f0>2</f0></rec></TABLE></racine>");
    FixedClock clock(StampTime());
    TListTrace log;
    EXPECT_TRUE(TCXmlTools::SynchroniserTableSuppression(doc.table, &log));
    EXPECT_EQ(log.Lines(), QStringList({kStamp + Q("Recherche des enregistrement supprimés pour QUE_RESUME"),
                                        kStamp + Q("2 enregistrement(s) supprimé(s)"),
                                        kStamp + Q("Traitement table : QUE_RESUME terminé.")}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT code_resume FROM QUE_RESUME ORDER BY code_resume")),
              QStringList({Q("1"), Q("2"), Q("4")}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT code_resume_genere, code_resume FROM QUE_RESUME_GENERE")),
              QStringList({Q("1|1")}));
}

TEST_P(XmlTableTest, AKeyThatIsNotAnIntegerStopsTheDeletionsOnce)
{
    Create("QUE_RESUME");
    for (int k = 1; k <= 5; ++k)
        Insert("QUE_RESUME", {{"code_resume", k}});
    Doc doc(QByteArray("<racine>") + kResumeHeader
            + "<rec><f0>1</f0></rec><rec><f0>x</f0></rec><rec><f0>4</f0></rec></TABLE></racine>");
    ScriptedPrompts prompts;
    prompts.Plain(Q("Erreur sur clé primaire en phase de suppression"));
    TListTrace log;
    EXPECT_FALSE(TCXmlTools::SynchroniserTableSuppression(doc.table, &log));
    EXPECT_EQ(Rows(QStringLiteral("SELECT code_resume FROM QUE_RESUME")).size(), 5);
}

TEST_P(XmlTableTest, AnEmptyTableElementFailsItsUpdateAndEmptiesTheTable)
{
    Create("QUE_STYLE");
    Insert("QUE_STYLE", {{"code_style", 1}, {"libelle", Q("a")}});
    Insert("QUE_STYLE", {{"code_style", 2}, {"libelle", Q("b")}});
    Doc doc("<racine><TABLE nom=\"QUE_STYLE\"/></racine>");
    FixedClock clock(StampTime());
    ScriptedPrompts prompts;
    prompts.Error(SyncError(QString(), Q("decodage de l'entête"),
                            Q("Le noeud décrivant la table, n'a pas de description (nb de proprités trop faible)\r\n")));
    TListTrace log;
    EXPECT_FALSE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
    EXPECT_TRUE(TCXmlTools::SynchroniserTableSuppression(doc.table, &log));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM QUE_STYLE")).toInt(), 0);
    EXPECT_EQ(log.Lines().mid(1), QStringList({kStamp + Q("Recherche des enregistrement supprimés pour QUE_STYLE"),
                                               kStamp + Q("2 enregistrement(s) supprimé(s)"),
                                               kStamp + Q("Traitement table : QUE_STYLE terminé.")}));
}

TEST_P(XmlTableTest, DeletionErrorsAreReportedWithTheirStep)
{
    // The table is known but missing from the database: the key query fails.
    Doc doc(QByteArray("<racine>") + kResumeHeader + "</TABLE></racine>");
    ScriptedPrompts prompts;
    prompts.AnyBox(IDOK); // the connection's report of the failed query
    prompts.AnyError();
    TListTrace log;
    EXPECT_FALSE(TCXmlTools::SynchroniserTableSuppression(doc.table, &log));
    ASSERT_EQ(prompts.Seen().size(), 2u);
    const QString shown = prompts.Seen().back().text;
    EXPECT_TRUE(shown.startsWith(ErrorText(Q("Erreur lors de la synchronisation de la table : QUE_RESUME\r\nétape : "
                                             "recherche des supprimés\r\nDétails : "),
                                           kSuppr)));
    EXPECT_TRUE(shown.endsWith(Q("Le processus va continuer.")));

    Doc unnamed("<racine><TABLE table=\"QUE_RESUME\"/></racine>");
    ScriptedPrompts second;
    second.Error(SupprError(QString(), QString(),
                            Q("La 1ère propriété du noeud décrivant la table, n'est pas le nom de la table\r\n")));
    EXPECT_FALSE(TCXmlTools::SynchroniserTableSuppression(unnamed.table, &log));
}

ZUVO_INSTANTIATE_DB_TEST(XmlTableTest);

// On MySQL a table whose engine keeps no transactions (MyISAM) cannot give back the first rows of
// a failed batch: its rows go one at a time, so the row that fails is met once and the rows before
// it are written once (none refused as a duplicate on a second try).
TEST(XmlTableMySQL, ATableWithoutTransactionsTakesItsRowsOneAtATime)
{
    TestDatabase db(ServerKind::MySQL);
    ASSERT_TRUE(ConnectGlobalConnexion(db));
    CreateKnownTable(*gConnexion, *FindTableDefinition(QStringLiteral("SIG_COLLATERAUX")));
    gConnexion->Execute(QStringLiteral("ALTER TABLE SIG_COLLATERAUX ENGINE=MyISAM"));
    EXPECT_FALSE(gConnexion->TableKeepsTransactions(QStringLiteral("sig_collateraux")));
    QByteArray body = "<racine><TABLE nom=\"SIG_COLLATERAUX\" f0=\"code_collateraux\" t0=\"int\" "
                      "f1=\"code_postal\" t1=\"str\">";
    for (int i = 1; i <= 600; ++i)
        body += "<rec><f0>" + QByteArray::number(i) + "</f0><f1>" + (i == 500 ? QByteArray(300, 'x') : "P" + QByteArray::number(i))
                + "</f1></rec>";
    Doc doc(body + "</TABLE></racine>");
    ScriptedPrompts prompts;
    prompts.AnyBox(IDNO).AnyError();
    TListTrace log;
    EXPECT_FALSE(TCXmlTools::SynchroniserTable(doc.table, &log, true));
    ASSERT_EQ(prompts.Seen().size(), 2u);
    EXPECT_TRUE(prompts.Seen()[0].text.startsWith(Q("Impossible de créer l'enregistrement dans la table SIG_COLLATERAUX\r\n")))
        << prompts.Seen()[0].text.toStdString();
    EXPECT_EQ(db.Rows(QStringLiteral("SELECT COUNT(*), MAX(code_collateraux) FROM SIG_COLLATERAUX")), QStringList({Q("499|499")}));
    DestroyGlobalConnexion();
}
