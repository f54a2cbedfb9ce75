// Patch files and the patch window: the header read from the file and shown, the checks that
// refuse what is not a patch of this program, the choice kept when the dialog is cancelled, the
// rows of TABLE elements inserted with their per-type rules, the failures of one table, the
// journal entry in WRK_JOURNAL, and the trace memo.
#include "CConnexion.h"
#include "CJournal.h"
#include "CPatch.h"
#include "CTablesGlobale.h"
#include "CXmlTools.h"
#include "Errors.h"
#include "FindNamed.h"
#include "MaintPatch.h"
#include "MemoTrace.h"
#include "Prompt.h"
#include "QtPrint.h"
#include "Regional.h"
#include "SchemaBuilder.h"
#include "ScriptedPrompts.h"
#include "TestConnexion.h"
#include "TestFiles.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Fixed clock handed to SetNowForTests, so every trace line starts "09:05 - " and the journal's
// date_action can be compared exactly.
const QString kFixedNow = QStringLiteral("2015-02-03T09:05:00");
// Last box of an application whose rows all went in.
const QString kDone = QStringLiteral("L'application de la mise à niveau de la base est terminée.");
// Box expected after the error window of each table whose import threw, before the application
// moves on to the next table.
const QString kPartial = QStringLiteral(
    "Des données n'ayant été que partiellement importée\r\nnous vous conseillons de remonter votre "
    "sauvegarde après application\r\nde ce Patch et de contacter votre support.");
// The last message of an application whose rows did not all go in.
QString Incomplete(const QString& where)
{
    // The where text is the same summary that ends the trace: either the first table not imported
    // is named and the others are counted, or the table and the row where it stopped are given.
    return QStringLiteral("L'application de la mise à niveau de la base est incomplète : ") + where
           + QStringLiteral(".\r\nConsultez le journal du traitement.\r\nIl est conseillé de restaurer votre "
                            "sauvegarde et de contacter votre support.");
}
// ... and of one whose journal entry could not be written.
QString NotRecorded(const QString& where)
{
    // where tells how far the application got before the journal failed; the surrounding text
    // states that the upgrade must not be taken as done.
    return QStringLiteral("La mise à niveau de la base n'a pas pu être enregistrée dans le journal des actions "
                          "(WRK_JOURNAL) :\r\nelle ne doit pas être considérée comme terminée.\r\n")
           + where
           + QStringLiteral("\r\nIl est conseillé de restaurer votre sauvegarde et de contacter votre support.");
}
// Shown for a file whose type word is not the accepted one, including the right word in lower
// case.
const QString kNotAPatch = QStringLiteral("Ceci n'est pas un fichier de Maintenance Velmora valide");
// Shown after kNotAPatch only when the type word is right but the format is not exactly "1".
const QString kOtherFormat = QStringLiteral("Cette version du programme ne gère les fichier FMV version 1");

// A patch file as the developer tools write it: the prolog, CR LF line ends, the header, then
// `content` (already indented lines, joined by CR LF).
QByteArray PatchBytes(const QString& type, const QString& format, const QString& descriptif,
                      const QString& content)
{
    // Builds the header: prolog, root, type, format, signature, mode, date and description. The
    // date is the one the window and the journal signature show.
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<racine>\r\n");
    text += QStringLiteral("  <type>") + type + QStringLiteral("</type>\r\n");
    text += QStringLiteral("  <format>") + format + QStringLiteral("</format>\r\n");
    text += QStringLiteral("  <signature>BASE_DEV</signature>\r\n  <mode>SYNC</mode>\r\n");
    text += QStringLiteral("  <date>03/02/2015 09:05</date>\r\n");
    text += QStringLiteral("  <descriptif>") + descriptif + QStringLiteral("</descriptif>\r\n");
    // A header-only patch gets no blank line before the closing root element.
    if (!content.isEmpty())
        text += content + QStringLiteral("\r\n");
    text += QStringLiteral("</racine>\r\n");
    // Latin-1 bytes match the iso-8859-1 prolog. QString::toLatin1 turns any character outside
    // Latin-1 into "?", so such text has to be written as character references.
    return text.toLatin1();
}

// Loads xml into doc and returns its root; the caller keeps doc alive for as long as it uses the
// node.
TXmlNode Parse(TXmlDocument& doc, const QString& xml)
{
    doc.LoadFromBytes(xml.toLatin1());
    return doc.Root();
}

// ---------------------------------------------------------------------------------------------
// The header

struct HeaderCase {
    const char* name;
    const char* children; // the root's children
    const char* description;  // the description field's text, lines joined by "|"
    // Expected Script: the sqx text trimmed at both ends with "`n" read as CR LF, or empty when
    // the sqx is blank or absent.
    const char* script;
    bool valid;
};

// A later type, format or descriptif element replaces an earlier one. Element names are
// case-sensitive, so TYPE, Format and Table are ignored, and " 1" is not trimmed and is invalid.
// The description is built from the descriptif lines, a " " line, "Mode : " with the mode, "Script
// SQL présent " when a script exists, then the TABLE names, each between blanks, after "la table"
// for one or "les tables" for several.
const HeaderCase kHeaderCases[] = {
    {"complete",
     "<type>RUREDIVO</type><format>1</format><mode>SYNC</mode><date>03/02/2015 09:05</date>"
     "<descriptif>a`nb</descriptif><sqx>  CREATE TABLE T`n(x INTEGER)`n;`n  </sqx>"
     "<TABLE nom=\"T1\"/><TABLE nom=\"T2\"/>",
     "a|b| |Mode : SYNC|Script SQL présent |Données pour les tables :  T1  T2 ",
     "CREATE TABLE T\r\n(x INTEGER)\r\n;", true},
    {"onetable_noscript",
     "<type>RUREDIVO</type><format>1</format><mode>RECREATE</mode><descriptif>d</descriptif>"
     "<TABLE nom=\"GLB_GROUPE\"/>",
     "d| |Mode : RECREATE|Données pour la table :  GLB_GROUPE ", "", true},
    {"blankscript",
     "<type>RUREDIVO</type><format>1</format><sqx> `n `n</sqx>", " |Mode : ", "", true},
    {"laterwins",
     "<type>X</type><format>2</format><type>RUREDIVO</type><format>1</format>"
     "<descriptif>un</descriptif><descriptif>deux</descriptif>",
     "deux| |Mode : ", "", true},
    {"namecase",
     "<TYPE>RUREDIVO</TYPE><Format>1</Format><type>RUREDIVO</type><Table nom=\"T\"/>",
     " |Mode : ", "", false},
    {"lowertype", "<type>ruredivo</type><format>1</format>", " |Mode : ", "", false},
    {"blankformat", "<type>RUREDIVO</type><format> 1</format>", " |Mode : ", "", false},
    {"format2", "<type>RUREDIVO</type><format>2</format>", " |Mode : ", "", false},
};

// Empty fixture for the header rows.
class PatchHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(PatchHeaderTest, ReadAndShown)
{
    const HeaderCase& c = GetParam();
    TXmlDocument doc;
    const TPatchHeader h =
        ReadPatchHeader(Parse(doc, QStringLiteral("<racine>") + QString::fromUtf8(c.children)
                                       + QStringLiteral("</racine>")));
    // The cases write line breaks as "|"; here they become CR LF, the break DescriptionText uses.
    EXPECT_EQ(h.DescriptionText(), QString::fromUtf8(c.description).replace(QLatin1Char('|'), QStringLiteral("\r\n")));
    EXPECT_EQ(h.Script, QString::fromUtf8(c.script));
    EXPECT_EQ(h.IsValid(), c.valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchHeaderTest, ::testing::ValuesIn(kHeaderCases),
                         [](const ::testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

// A trailing CR LF in the descriptif is not doubled before the " " line, a lone LF becomes CR LF,
// and an empty line is kept, so "a\n\nb" gives three lines before it.
TEST(PatchHeader, DescriptionLinesAsAMemoHoldsThem)
{
    TPatchHeader h;
    h.Mode = QStringLiteral("SYNC");
    h.Descriptif = QStringLiteral("a\r\nb\r\n");
    EXPECT_EQ(h.DescriptionText(), QStringLiteral("a\r\nb\r\n \r\nMode : SYNC"));
    h.Descriptif = QStringLiteral("a\n\nb");
    EXPECT_EQ(h.DescriptionText(), QStringLiteral("a\r\n\r\nb\r\n \r\nMode : SYNC"));
}

// The journal text is the description, an empty line, "Log : ", "---", another empty line, then
// the trace lines joined by CR LF.
TEST(PatchJournal, TextIsTheDescriptionThenTheTrace)
{
    EXPECT_EQ(PatchJournalText(QStringLiteral("d\r\n \r\nMode : SYNC"), {QStringLiteral("09:05 - x"), QStringLiteral("fin")}),
              QStringLiteral("d\r\n \r\nMode : SYNC\r\n\r\nLog : \r\n---\r\n\r\n09:05 - x\r\nfin"));
}

// ---------------------------------------------------------------------------------------------
// The trace memo

TEST(MemoTrace, ProgressLinesReplaceTheLastLineInPlace)
{
    // The trace is shown in a plain-text memo, and ReplaceLast is how progress lines get
    // rewritten.
    QPlainTextEdit memo;
    TMemoTrace trace(&memo);
    // On an empty memo, ReplaceLast adds the line.
    trace.ReplaceLast(QStringLiteral("a"));
    trace.Append(QStringLiteral("b"));
    trace.ReplaceLast(QStringLiteral("b2"));
    // Text with a CR LF shows as two memo lines but stays one entry, so the next ReplaceLast swaps
    // "c" and "d" together for "e".
    trace.Append(QStringLiteral("c\r\nd"));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("a\nb2\nc\nd"));
    trace.ReplaceLast(QStringLiteral("e"));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("a\nb2\ne"));
    trace.RemoveLast();
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("a\nb2"));
    // RemoveLast dropped "e", so "b2" is now the last entry and is the one replaced.
    trace.ReplaceLast(QStringLiteral("f"));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("a\nf"));
    // Text() joins the entries with CR LF, while the memo itself uses LF.
    EXPECT_EQ(trace.Text(), QStringLiteral("a\r\nf"));
    // Three removals for two entries: the extra one, on an empty trace, leaves it empty.
    trace.RemoveLast();
    trace.RemoveLast();
    trace.RemoveLast();
    EXPECT_EQ(memo.toPlainText(), QString());
    EXPECT_TRUE(trace.Lines().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// The window, without a database

class PatchWindowTest : public ::testing::Test {
protected:
    // The title is the caption the apply tests' boxes carry. The window is shown so that isVisible
    // on its children reflects what the window itself hides or shows.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetApplicationTitle(QStringLiteral("ZuvoEchange"));
        SetNowForTests(QDateTime::fromString(kFixedNow, Qt::ISODate));
        window = std::make_unique<TfMaintPatch>();
        window->show();
    }
    // The window is destroyed first, then the real clock comes back for the next test.
    void TearDown() override
    {
        window.reset();
        SetNowForTests(std::nullopt);
    }

    // Finds a child widget of the window by its object name.
    template <class T>
    T* Find(const char* name) const { return FindNamed<T>(window.get(), name); }
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    // Writes bytes into the temporary directory and returns the full path, failing the test if the
    // write fails.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        EXPECT_TRUE(WriteFile(Path(name), bytes));
        return Path(name);
    }
    // Clicks the file button as a user would, which opens the file dialog that ScriptedPrompts
    // answers.
    void ClickFileButton() { QTest::mouseClick(Find<QToolButton>("bSelectFile"), Qt::LeftButton); }
    QString Description() const { return Find<QPlainTextEdit>("memoDescriptif")->toPlainText(); }
    QString Date() const { return Find<QLineEdit>("zDate")->text(); }
    QString FileName() const { return Find<QLineEdit>("zFileName")->text(); }
    // Apply is enabled only while an accepted patch is chosen.
    bool CanApply() const { return Find<QPushButton>("bAppliquer")->isEnabled(); }
    QString Status() const { return Find<QStatusBar>("StatusBar")->currentMessage(); }

    std::unique_ptr<TfMaintPatch> window;

private:
    // The temporary directory and its files go away with the fixture.
    QTemporaryDir m_dir;
};

// Choosing a patch through the dialog fills the file name, date and description and enables apply.
// The treatment group stays hidden until an application starts.
TEST_F(PatchWindowTest, ChoosingAPatchShowsItsHeader)
{
    // The descriptif holds a character reference and a "`n"; they show as "é" and a line break.
    const QString file = Write(QStringLiteral("p.FMV"),
                               PatchBytes(QStringLiteral("RUREDIVO"), QStringLiteral("1"), QStringLiteral("Ligne &#xe9;1`nLigne 2"),
                                          QStringLiteral("  <sqx>MESSAGE x</sqx>\r\n  <TABLE nom=\"T1\"/>")));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Application des Patch"));
    EXPECT_FALSE(CanApply());
    EXPECT_FALSE(Find<QGroupBox>("gbTraitement")->isVisible());
    ScriptedPrompts prompts;
    prompts.OpenFile(file);
    ClickFileButton();
    // Exactly one prompt appears, the open dialog, whose filter pairs each label with a pattern,
    // all separated by "|".
    ASSERT_EQ(prompts.Seen().size(), 1u);
    const PromptRequest& dialog = prompts.Seen()[0];
    EXPECT_EQ(dialog.filter, QStringLiteral("Fichier de Maintenance Velmora (*.FMV)|*.FMV|Fichier XML (*.XML)|*.XML|Tous (*.*)|*.*"));
    EXPECT_EQ(dialog.defaultExt, QStringLiteral("FMV"));

    EXPECT_EQ(FileName(), file);
    EXPECT_EQ(Date(), QStringLiteral("03/02/2015 09:05"));
    EXPECT_EQ(Description(), QStringLiteral("Ligne é1\nLigne 2\n \nMode : SYNC\nScript SQL présent \n"
                                            "Données pour la table :  T1 "));
    // The description is shown from its start, with the cursor at 0.
    EXPECT_EQ(Find<QPlainTextEdit>("memoDescriptif")->textCursor().position(), 0);
    EXPECT_TRUE(CanApply());
    EXPECT_EQ(Status(), QStringLiteral("Prêt !"));
    // The loading panel is hidden again once the file has been read.
    EXPECT_FALSE(Find<QWidget>("panelChargement")->isVisible());
}

// A bad header, and whether the format message is expected after kNotAPatch.
struct RefusalCase {
    const char* name;
    const char* type;
    const char* format;
    bool secondMessage;
};

// Window fixture that takes the refusal rows as parameters.
class PatchRefusalTest : public PatchWindowTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PatchRefusalTest, NotAPatchOfThisProgramIsRefusedAndForgotten)
{
    const RefusalCase& c = GetParam();
    // A valid patch is chosen first to show that a refusal also clears the previous choice, unlike
    // the cancelled dialog below.
    const QString good = Write(QStringLiteral("good.FMV"),
                               PatchBytes(QStringLiteral("RUREDIVO"), QStringLiteral("1"), QStringLiteral("d"), QString()));
    const QString bad = Write(QStringLiteral("bad.FMV"),
                              PatchBytes(QString::fromLatin1(c.type), QString::fromLatin1(c.format), QStringLiteral("d"), QString()));
    ScriptedPrompts prompts;
    // The prompts are scripted in the order they must come: both dialogs, then the refusal
    // messages.
    prompts.OpenFile(good).OpenFile(bad).Plain(kNotAPatch);
    if (c.secondMessage)
        prompts.Plain(kOtherFormat);
    ClickFileButton();
    ASSERT_TRUE(CanApply());
    ClickFileButton();
    // After the refusal, the file name, date and description are empty and apply is disabled,
    // while the status still reads "Prêt !".
    EXPECT_FALSE(CanApply());
    EXPECT_EQ(FileName(), QString());
    EXPECT_EQ(Date(), QString());
    EXPECT_EQ(Description(), QString());
    EXPECT_EQ(Status(), QStringLiteral("Prêt !"));
}

const RefusalCase kRefusals[] = {
    {"lowercasetype", "ruredivo", "1", false},
    {"blankbeforeformat", "RUREDIVO", " 1", true},
    {"format2", "RUREDIVO", "2", true},
    {"otherkind", "VAVUVEZ", "1", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PatchRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

TEST_F(PatchWindowTest, CancelledDialogKeepsThePreviousChoice)
{
    const QString file = Write(QStringLiteral("p.FMV"),
                               PatchBytes(QStringLiteral("RUREDIVO"), QStringLiteral("1"), QStringLiteral("d"),
                                          QStringLiteral("  <TABLE nom=\"T1\"/>")));
    ScriptedPrompts prompts;
    // The second dialog returns an empty path; the file name, description and date must stay those
    // of the first choice.
    prompts.OpenFile(file).OpenFile(QString());
    ClickFileButton();
    const QString description = Description();
    ClickFileButton();
    EXPECT_EQ(FileName(), file);
    EXPECT_EQ(Description(), description);
    EXPECT_EQ(Date(), QStringLiteral("03/02/2015 09:05"));
    EXPECT_TRUE(CanApply());
}

TEST_F(PatchWindowTest, FileThatCannotBeLoadedIsReported)
{
    const QString good = Write(QStringLiteral("good.FMV"),
                               PatchBytes(QStringLiteral("RUREDIVO"), QStringLiteral("1"), QStringLiteral("d"), QString()));
    // The type element is never closed, so the file cannot be parsed.
    const QString broken = Write(QStringLiteral("broken.FMV"), "<?xml version=\"1.0\"?>\r\n<racine><type>RUREDIVO</racine>");
    ScriptedPrompts prompts;
    prompts.OpenFile(good).OpenFile(broken).AnyError();
    ClickFileButton();
    ClickFileButton();
    // Two open dialogs come first, then the error window, whose text starts with the load failure
    // and ends with the details.
    ASSERT_EQ(prompts.Seen().size(), 3u);
    EXPECT_TRUE(prompts.Seen()[2].text.startsWith(
        QStringLiteral("Une erreur est survenue dans le module <fMaintPatch> à l'emplacement "
                       "<TfMaintPatch.bSelectFileClick>\r\nErreur lors du chargement ou de l'analyse du "
                       "fichier\r\nL'execution du patch est impossible.\r\nDétails : ")))
        << Describe(prompts.Seen()[2]);
    // A file that fails to load clears the description and disables apply.
    EXPECT_FALSE(CanApply());
    EXPECT_EQ(Description(), QString());
    EXPECT_FALSE(Find<QWidget>("panelChargement")->isVisible());
}

// bSelectFileClick(nullptr) takes the path already in zFileName instead of asking for one.
TEST_F(PatchWindowTest, WithoutSenderTheNamedFileIsTaken)
{
    const QString file = Write(QStringLiteral("p.FMV"),
                               PatchBytes(QStringLiteral("RUREDIVO"), QStringLiteral("1"), QStringLiteral("d"), QString()));
    ScriptedPrompts prompts; // no dialog
    window->zFileName()->setText(file);
    window->bSelectFileClick(nullptr);
    EXPECT_TRUE(window->bAppliquer()->isEnabled());
    EXPECT_EQ(FileName(), file);
}

// ---------------------------------------------------------------------------------------------
// With a database

// A table that patches of these tests fill, with its generator on Firebird.
void CreatePatchTable(TestDatabase& db)
{
    // On Firebird the key column gets a generator, GPATCH_T, which the import leaves at the row
    // count. On MySQL the key is AUTO_INCREMENT and the server picks it.
    if (db.IsFirebird()) {
        db.Exec(QStringLiteral("CREATE TABLE PATCH_T (code_t INTEGER NOT NULL PRIMARY KEY, n INTEGER, "
                               "libelle VARCHAR(50), texte BLOB SUB_TYPE TEXT, d DATE, ts TIMESTAMP, "
                               "x DOUBLE PRECISION)"));
        db.Exec(QStringLiteral("CREATE GENERATOR GPATCH_T"));
    } else {
        db.Exec(QStringLiteral("CREATE TABLE PATCH_T (code_t INTEGER NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                               "n INTEGER, libelle VARCHAR(50), texte LONGTEXT, d DATE, ts DATETIME, x DOUBLE)"));
    }
}

// The TABLE head for PATCH_T: each fi names a column and each ti gives its type word. f1 is
// written "N" for the column n, and the rows still land in n.
const QString kPatchTableHead = QStringLiteral(
    "  <TABLE nom=\"PATCH_T\" f0=\"code_t\" t0=\"int\" f1=\"N\" t1=\"int\" f2=\"libelle\" t2=\"str\" "
    "f3=\"texte\" t3=\"txt\" f4=\"d\" t4=\"date\" f5=\"ts\" t5=\"ts\" f6=\"x\" t6=\"double\">\r\n");

// Puts value i in element fi, writing an empty value as an empty element. A list shorter than the
// head leaves the remaining columns out of the row.
QString Rec(const QStringList& values)
{
    QString text = QStringLiteral("    <rec>\r\n");
    for (int i = 0; i < values.size(); ++i) {
        const QString tag = QStringLiteral("f") + QString::number(i);
        text += values[i].isEmpty() ? QStringLiteral("      <") + tag + QStringLiteral("/>\r\n")
                                    : QStringLiteral("      <") + tag + QLatin1Char('>') + values[i]
                                          + QStringLiteral("</") + tag + QStringLiteral(">\r\n");
    }
    return text + QStringLiteral("    </rec>\r\n");
}

// The TABLE element of PATCH_T (code_t, libelle) with the rows 1 to `rows`, row r labelled "Lr".
QString LabelledTable(int rows)
{
    // Keys run from 1 to rows and every label is distinct, so COUNT(DISTINCT libelle) exposes a
    // row written twice.
    QString table = QStringLiteral("  <TABLE nom=\"PATCH_T\" f0=\"code_t\" t0=\"int\" f1=\"libelle\" t1=\"str\">\r\n");
    for (int r = 1; r <= rows; ++r)
        table += Rec({QString::number(r), QStringLiteral("L%1").arg(r)});
    return table + QStringLiteral("  </TABLE>");
}

// Each test starts with WRK_JOURNAL and PATCH_T created, the fixed clock set and a shown window.
class PatchApplyTest : public GlobalCnxTest {
protected:
    void SetUp() override
    {
        GlobalCnxTest::SetUp();
        // A fatal failure in the base SetUp stops here, before anything touches the database.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_dir.isValid());
        CreateKnownTable(Db().Raw(), defWRK_JOURNAL);
        CreatePatchTable(Db());
        SetApplicationTitle(QStringLiteral("ZuvoEchange"));
        SetNowForTests(QDateTime::fromString(kFixedNow, Qt::ISODate));
        window = std::make_unique<TfMaintPatch>();
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        SetNowForTests(std::nullopt);
        GlobalCnxTest::TearDown();
    }

    // Writes the patch, chooses it without the dialog and applies it.
    void Apply(const QByteArray& bytes)
    {
        // The file name is always the same, so a second Apply overwrites the first patch.
        const QString file = m_dir.filePath(QStringLiteral("patch.FMV"));
        ASSERT_TRUE(WriteFile(file, bytes));
        window->zFileName()->setText(file);
        // Chooses the file without the dialog; the patch must be accepted for the click to mean
        // anything.
        window->bSelectFileClick(nullptr);
        ASSERT_TRUE(window->bAppliquer()->isEnabled());
        QTest::mouseClick(window->bAppliquer(), Qt::LeftButton);
        // Apply disables its own button once done, so a new choice is needed before applying
        // again.
        EXPECT_FALSE(window->bAppliquer()->isEnabled());
    }
    QStringList Trace() const
    {
        // The memo's lines, split on LF: the trace as the window shows it.
        return window->findChild<QPlainTextEdit*>(QStringLiteral("memoTrace"))->toPlainText().split(QLatin1Char('\n'));
    }
    // One row per journal entry, as "type_element|signature|descriptif".
    QStringList Journal() { return Db().Rows(QStringLiteral("SELECT type_element, signature, descriptif FROM WRK_JOURNAL")); }

    std::unique_ptr<TfMaintPatch> window;
    QTemporaryDir m_dir;
};

// Rows covering every type word, including invalid and missing values.
TEST_P(PatchApplyTest, RowsAreInsertedWithTheirTypeRules)
{
    const QString table =
        kPatchTableHead
        + Rec({QStringLiteral("11"), QStringLiteral("5"), QStringLiteral("abc"), QStringLiteral("<![CDATA[a`(b`)`.]]>"),
               QStringLiteral("03/02/2015"), QStringLiteral("03/02/2015 09:05"), QStringLiteral("2,5")})
        + Rec({QStringLiteral("12"), QString(), QString(), QString(), QStringLiteral("31/02/2015"), QString(),
               QStringLiteral("1.5")})
        + Rec({QStringLiteral("13"), QStringLiteral(" 7 "), QStringLiteral("x`.y"), QStringLiteral("l1\r\nl2"),
               QStringLiteral("1/2/15 10:30"), QStringLiteral("01/02/2015"), QStringLiteral("-3")})
        + Rec({QStringLiteral("14"), QStringLiteral("12a")})
        + QStringLiteral("  </TABLE>");
    ScriptedPrompts prompts;
    prompts.Box(kDone, QStringLiteral("ZuvoEchange"), IDOK);
    Apply(PatchBytes(QStringLiteral("RUREDIVO"), QStringLiteral("1"), QStringLiteral("Un`ndeux"), table));
    EXPECT_TRUE(window->findChild<QGroupBox*>(QStringLiteral("gbTraitement"))->isVisible());

    // Each invalid field is traced as "record/field", both counted from 0. So n°1/4 is the
    // 31/02/2015 of the second record (field f4), n°1/6 its "1.5", and n°3/1 the "12a" of the
    // fourth. The field is left null and the row still goes in.
    const QStringList trace{
        QStringLiteral("09:05 - Début Importation de la table : PATCH_T"),
        QStringLiteral("Importation en cours ... 0/4"),
        QStringLiteral("09:05 - Champ Date invalide enregistrement n°1/4"),
        QStringLiteral("09:05 - Importation en cours ..."),
        QStringLiteral("09:05 - Champ Double invalide enregistrement n°1/6"),
        QStringLiteral("09:05 - Importation en cours ..."),
        QStringLiteral("09:05 - Champ Entier invalide enregistrement n°3/1"),
        QStringLiteral("09:05 - Importation en cours ..."),
        QStringLiteral("09:05 - Fin Importation Table PATCH_T"),
        QStringLiteral("L'application du Patch est terminée."),
    };
    EXPECT_EQ(Trace(), trace);

    // Firebird keeps the file's keys (the generator advancing by one a row); MySQL's server gives them.
    const QStringList keys = IsFirebird() ? QStringList{"11", "12", "13", "14"} : QStringList{"1", "2", "3", "4"};
    const QStringList rows = Db().Rows(QStringLiteral(
        "SELECT code_t, n, libelle, texte, d, ts, x FROM PATCH_T ORDER BY code_t"));
    // " 7 " is trimmed to 7, "2,5" is read as 2.5, and dates are read day first. "1/2/15 10:30" in
    // a date column keeps 2015-02-01 without the time, and a bare date in a ts column gives
    // midnight. In the txt column "`(" and "`)" come back as "[" and "]" and "`." as "`", while
    // the str column keeps "x`.y" as written. An empty str or txt element gives an empty string; a
    // missing one gives null.
    const QStringList expected{
        keys[0] + QStringLiteral("|5|abc|a[b]`|2015-02-03|2015-02-03T09:05:00.000|2.5"),
        keys[1] + QStringLiteral("|<null>|||<null>|<null>|<null>"),
        keys[2] + QStringLiteral("|7|x`.y|l1\r\nl2|2015-02-01|2015-02-01T00:00:00.000|-3"),
        keys[3] + QStringLiteral("|<null>|<null>|<null>|<null>|<null>|<null>"),
    };
    EXPECT_EQ(rows, expected);
    if (IsFirebird()) {
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT GEN_ID(GPATCH_T, 0) FROM RDB$DATABASE")).toInt(), 4);
    }

    // The signature is the type word plus the header's date; descriptif keeps the raw text with
    // "`n" turned into CR LF.
    ASSERT_EQ(Journal(), QStringList{QStringLiteral("1|RUREDIVO 03/02/2015 09:05|Un\r\ndeux")});
    // The journal text is the description the window shows, then the Log block, then the trace
    // line for line.
    QStringList journal{QStringLiteral("Un"), QStringLiteral("deux"), QStringLiteral(" "), QStringLiteral("Mode : SYNC"),
                        QStringLiteral("Données pour la table :  PATCH_T "), QString(), QStringLiteral("Log : "),
                        QStringLiteral("---"), QString()};
    journal += trace;
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT journal FROM WRK_JOURNAL")).toString(), journal.join(QStringLiteral("\r\n")));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT date_action FROM WRK_JOURNAL")).toDateTime(),
              QDateTime::fromString(kFixedNow, Qt::ISODate));
}

// 250 rows with one bad integer, at index 150.
TEST_P(PatchApplyTest, ProgressLineEveryHundredRows)
{
    QString table = QStringLiteral("  <TABLE nom=\"PATCH_T\" f0=\"code_t\" t0=\"int\" f1=\"n\" t1=\"int\">\r\n");
    for (int r = 0; r < 250; ++r)
        table += Rec({QString::number(r + 1), r == 150 ? QStringLiteral("x") : QString::number(r)});
    table += QStringLiteral("  </TABLE>");
    ScriptedPrompts prompts;
    prompts.Box(kDone);
    Apply(PatchBytes(QStringLiteral("RUREDIVO"), QStringLiteral("1"), QStringLiteral("d"), table));
    // The only progress lines left are 100/250 and 200/250. After the error line, the next
    // progress line starts on a new line instead of rewriting the old one.
    EXPECT_EQ(Trace(), (QStringList{QStringLiteral("09:05 - Début Importation de la table : PATCH_T"),
                                    QStringLiteral("Importation en cours ... 100/250"),
                                    QStringLiteral("09:05 - Champ Entier invalide enregistrement n°150/1"),
                                    QStringLiteral("Importation en cours ... 200/250"),
                                    QStringLiteral("09:05 - Fin Importation Table PATCH_T"),
                                    QStringLiteral("L'application du Patch est terminée.")}));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM PATCH_T")).toInt(), 250);
    // The row holding "x" is stored with n null.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM PATCH_T WHERE n IS NULL")).toInt(), 1);
}

TEST_P(PatchApplyTest, AFailingTableIsReportedAndTheOthersGoOn)
{
    // Six TABLE elements for the same table, each failing in its own way except the last.
    const QString tables =
        // a type word the program does not know: the table is skipped
        QStringLiteral("  <TABLE nom=\"PATCH_T\" f0=\"code_t\" t0=\"int\" f1=\"libelle\" t1=\"TXT\">\r\n")
        + Rec({QStringLiteral("1"), QStringLiteral("a")}) + QStringLiteral("  </TABLE>\r\n")
        // a column without its type word: skipped as well
        + QStringLiteral("  <TABLE nom=\"PATCH_T\" f0=\"code_t\" t0=\"int\" f1=\"libelle\">\r\n")
        + Rec({QStringLiteral("2"), QStringLiteral("b")}) + QStringLiteral("  </TABLE>\r\n")
        // a name that is not an identifier: an error of that table
        + QStringLiteral("  <TABLE nom=\"PATCH_T; DROP TABLE WRK_JOURNAL\" f0=\"code_t\" t0=\"int\">\r\n")
        + Rec({QStringLiteral("3")}) + QStringLiteral("  </TABLE>\r\n")
        // neither is a column name
        + QStringLiteral("  <TABLE nom=\"PATCH_T\" f0=\"code_t\" t0=\"int\" f1=\"libelle) VALUES (1, 2); --\" t1=\"str\">\r\n")
        + Rec({QStringLiteral("4"), QStringLiteral("d")}) + QStringLiteral("  </TABLE>\r\n")
        // a row with more values than columns: the rows before it stay
        + kPatchTableHead.left(kPatchTableHead.indexOf(QStringLiteral(" f1="))) + QStringLiteral(">\r\n")
        + Rec({QStringLiteral("5")}) + Rec({QStringLiteral("6"), QStringLiteral("7")}) + Rec({QStringLiteral("8")})
        + QStringLiteral("  </TABLE>\r\n")
        // and this one is imported
        + QStringLiteral("  <TABLE nom=\"patch_t\" f0=\"CODE_T\" t0=\"int\" f1=\"Libelle\" t1=\"str\">\r\n")
        + Rec({QStringLiteral("9"), QStringLiteral("ok")}) + QStringLiteral("  </TABLE>");
    // Opening text of every error window in this application.
    const QString errorHead = QStringLiteral(
        "Une erreur est survenue dans le module <fMaintPatch> à l'emplacement <TfMaintPatch.bAppliquerClick>\r\n"
        "Erreur lors de l'importation des données de la table : ");
    // Naming rule appended to each refused-name detail.
    const QString rule = QStringLiteral("Un nom de table ou de colonne ne peut contenir que des lettres sans accent, "
                                        "des chiffres, \"_\" et \"$\", et ne peut pas commencer par un chiffre.");
    ScriptedPrompts prompts;
    // Each table whose import threw (three in all) brings an error window followed by kPartial.
    // The unknown type word and the column without a type word bring no prompt, only trace lines.
    // The refused column name is quoted in lower case, and the summary box comes last.
    prompts.Error(errorHead + QStringLiteral("PATCH_T; DROP TABLE WRK_JOURNAL\r\nDétails : Nom de table refusé : "
                                             "\"PATCH_T; DROP TABLE WRK_JOURNAL\"\r\n") + rule)
        .Box(kPartial, QStringLiteral("ZuvoEchange"), IDOK)
        .Error(errorHead + QStringLiteral("PATCH_T\r\nDétails : Nom de colonne refusé : \"libelle) values (1, 2); --\" "
                                          "dans la table PATCH_T\r\n") + rule)
        .Box(kPartial, QStringLiteral("ZuvoEchange"), IDOK)
        .Error(errorHead + QStringLiteral("PATCH_T\r\nDétails : Le champ n°1 n'existe pas dans la table PATCH_T\r\n"
                                          "Func: TCTable.FieldByIndex\r\n"))
        .Box(kPartial, QStringLiteral("ZuvoEchange"), IDOK)
        // The first table that did not go in whole is named, the others counted.
        .Box(Incomplete(QStringLiteral("les données de la table PATCH_T n'ont pas été importées, et 4 autres tables "
                                       "n'ont pas été importées en entier")),
             QStringLiteral("ZuvoEchange"), IDOK);
    Apply(PatchBytes(QStringLiteral("RUREDIVO"), QStringLiteral("1"), QStringLiteral("d"), tables));
    // Some tables failed, so the status is updTablesIncomplete; the journal entry is still
    // written, as checked below.
    EXPECT_EQ(window->UpdStatus(), updTablesIncomplete);

    // The refused names fail before any progress line. The table with too many values prints 0/3
    // and stops at its second row. "patch_t", "CODE_T" and "Libelle" are accepted, so the case of
    // names does not matter.
    const QStringList trace{
        QStringLiteral("09:05 - Début Importation de la table : PATCH_T"),
        QStringLiteral("09:05 - Type n° 1 inconnu "),
        QStringLiteral("09:05 - La table PATCH_T n'est pas importée."),
        QStringLiteral("09:05 - Début Importation de la table : PATCH_T"),
        QStringLiteral("09:05 - Définition de table PATCH_T incohérente."),
        QStringLiteral("09:05 - La table PATCH_T n'est pas importée."),
        QStringLiteral("09:05 - Début Importation de la table : PATCH_T; DROP TABLE WRK_JOURNAL"),
        QStringLiteral("09:05 - Exception lors de l'importation des données de la table : PATCH_T; DROP TABLE WRK_JOURNAL"),
        QStringLiteral("09:05 - Les données peuvent n'avoir été que partiellement importé"),
        QStringLiteral("09:05 - Début Importation de la table : PATCH_T"),
        QStringLiteral("09:05 - Exception lors de l'importation des données de la table : PATCH_T"),
        QStringLiteral("09:05 - Les données peuvent n'avoir été que partiellement importé"),
        QStringLiteral("09:05 - Début Importation de la table : PATCH_T"),
        QStringLiteral("Importation en cours ... 0/3"),
        QStringLiteral("09:05 - Exception lors de l'importation des données de la table : PATCH_T"),
        QStringLiteral("09:05 - Les données peuvent n'avoir été que partiellement importé"),
        QStringLiteral("09:05 - Début Importation de la table : patch_t"),
        QStringLiteral("Importation en cours ... 0/1"),
        QStringLiteral("09:05 - Fin Importation Table patch_t"),
        QStringLiteral("L'application du Patch est incomplète : les données de la table PATCH_T n'ont pas été "
                       "importées, et 4 autres tables n'ont pas été importées en entier."),
    };
    EXPECT_EQ(Trace(), trace);
    const QStringList rows = Db().Rows(QStringLiteral("SELECT libelle FROM PATCH_T ORDER BY code_t"));
    // Only row 5 (libelle null) of the too-many-values table and row 9 of the last table are
    // stored.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("<null>"), QStringLiteral("ok")}));
    EXPECT_EQ(Journal().size(), 1);
}

// 257 columns, f0 to f256, is one more than allowed.
TEST_P(PatchApplyTest, MoreThan256ColumnsIsAnErrorOfTheTable)
{
    QString head = QStringLiteral("  <TABLE nom=\"PATCH_T\"");
    // i runs from 0 to 256 inclusive.
    for (int i = 0; i <= 256; ++i)
        head += QStringLiteral(" f%1=\"c%1\" t%1=\"int\"").arg(i);
    const QString table = head + QStringLiteral(">\r\n") + Rec({QStringLiteral("1")}) + QStringLiteral("  </TABLE>");
    ScriptedPrompts prompts;
    prompts.Error(QStringLiteral("Une erreur est survenue dans le module <fMaintPatch> à l'emplacement "
                                 "<TfMaintPatch.bAppliquerClick>\r\nErreur lors de l'importation des données de "
                                 "la table : PATCH_T\r\nDétails : La table PATCH_T a plus de 256 colonnes."))
        .Box(kPartial)
        .Box(Incomplete(QStringLiteral("les données de la table PATCH_T n'ont pas été importées")));
    Apply(PatchBytes(QStringLiteral("RUREDIVO"), QStringLiteral("1"), QStringLiteral("d"), table));
    // Nothing of that table is stored, yet the journal entry is written.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM PATCH_T")).toInt(), 0);
    EXPECT_EQ(Journal().size(), 1);
}

// The second row fails on both servers: on Firebird its key 2 already exists, and on MySQL its 60
// characters exceed VARCHAR(50).
TEST_P(PatchApplyTest, DeclinedInsertRetryEndsTheTableAndKeepsItsEarlierRows)
{
    Db().Exec(QStringLiteral("INSERT INTO PATCH_T (code_t, libelle) VALUES (2, 'déjà là')"));
    // On MySQL the key is the server's: a too-long text makes the second row fail instead.
    const QString second = IsFirebird() ? QStringLiteral("b") : QString(60, QLatin1Char('b'));
    const QString table = QStringLiteral("  <TABLE nom=\"PATCH_T\" f0=\"code_t\" t0=\"int\" f1=\"libelle\" t1=\"str\">\r\n")
                          + Rec({QStringLiteral("1"), QStringLiteral("a")}) + Rec({QStringLiteral("2"), second})
                          + Rec({QStringLiteral("3"), QStringLiteral("c")}) + QStringLiteral("  </TABLE>");
    ScriptedPrompts prompts;
    // The first retry is accepted and fails the same way, and the second is declined. Then come
    // the error window, kPartial and the summary, which counts the stop from 1: row 2 of 3.
    prompts.AnyBox(IDYES).AnyBox(IDNO).AnyError().Box(kPartial, QStringLiteral("ZuvoEchange"), IDOK)
        .Box(Incomplete(QStringLiteral("la table PATCH_T s'est arrêtée à l'enregistrement n° 2 sur 3")),
             QStringLiteral("ZuvoEchange"), IDOK);
    Apply(PatchBytes(QStringLiteral("RUREDIVO"), QStringLiteral("1"), QStringLiteral("d"), table));
    ASSERT_EQ(prompts.Seen().size(), 5u);
    EXPECT_TRUE(prompts.Seen()[0].text.startsWith(
        QStringLiteral("Impossible de créer l'enregistrement dans la table PATCH_T\r\n")));
    EXPECT_EQ(prompts.Seen()[0].text, prompts.Seen()[1].text);
    // Row 1 stays, row 3 is never tried, and the row inserted beforehand is untouched.
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT libelle FROM PATCH_T ORDER BY libelle")),
              (QStringList{QStringLiteral("a"), QStringLiteral("déjà là")}));
    EXPECT_EQ(Journal().size(), 1);
}

// The rows go to the server in batches; a batch whose 500th row is refused (a text too long for
// its column) is replayed row by row: the retry question comes while the trace says 400, the
// table stops at that row (said so in the last message), the 499 rows before it stay.
TEST_P(PatchApplyTest, ABatchWhoseRowFailsEndsAsRowByRow)
{
    // 1000 rows; index 499, the 500th row, is 60 characters long.
    QString table = QStringLiteral("  <TABLE nom=\"PATCH_T\" f0=\"code_t\" t0=\"int\" f1=\"libelle\" t1=\"str\">\r\n");
    for (int r = 0; r < 1000; ++r)
        table += Rec({QString::number(r + 1), r == 499 ? QString(60, QLatin1Char('x')) : QStringLiteral("L%1").arg(r + 1)});
    table += QStringLiteral("  </TABLE>");
    QString traceAtTheQuestion;
    ScriptedPrompts prompts;
    // At the retry box the callback records the trace's last line, and the retry is declined.
    prompts.AnyBox(IDNO, [&](const PromptRequest&) { traceAtTheQuestion = Trace().last(); })
        .AnyError()
        .Box(kPartial, QStringLiteral("ZuvoEchange"), IDOK)
        .Box(Incomplete(QStringLiteral("la table PATCH_T s'est arrêtée à l'enregistrement n° 500 sur 1000")),
             QStringLiteral("ZuvoEchange"), IDOK);
    Apply(PatchBytes(QStringLiteral("RUREDIVO"), QStringLiteral("1"), QStringLiteral("d"), table));
    ASSERT_EQ(prompts.Seen().size(), 4u);
    EXPECT_TRUE(prompts.Seen()[0].text.startsWith(QStringLiteral("Impossible de créer l'enregistrement dans la table PATCH_T\r\n")));
    // While the failing row is being retried, the last trace line is still the 400 progress line.
    EXPECT_EQ(traceAtTheQuestion, QStringLiteral("Importation en cours ... 400/1000"));
    // 499 rows stay. MAX(libelle) compares text, so "L99" sorts above "L499".
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT COUNT(*), MAX(libelle) FROM PATCH_T")), QStringList({QStringLiteral("499|L99")}));
    // "L499", the row just before the failing one, is stored exactly once even though its batch
    // was replayed.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM PATCH_T WHERE libelle = 'L499'")).toInt(), 1);
}

// The server stores a batch but its answer to the commit is lost with the connection (a server
// killed just after writing, a connection cut): the rows are there, so they are not written a
// second time (on MySQL the server's keys would have made 1,000 silent duplicates).
TEST_P(PatchApplyTest, ABatchStoredWhoseCommitAnswerIsLostIsNotWrittenTwice)
{
    // 2500 rows, enough for several commits.
    const int rows = 2500;
    const QString table = LabelledTable(rows);
    int commits = 0;
    // The hook counts commits; at the second one it kills the session and throws the
    // lost-connection error.
    gConnexion->SetFaultsForTests({}, [&] {
        if (++commits != 2)
            return;
        KillGlobalSession(Db());
        throw EDatabaseError(QStringLiteral("Lost connection to server during query"));
    });
    ScriptedPrompts prompts;
    prompts.Box(kDone, QStringLiteral("ZuvoEchange"), IDOK);
    Apply(PatchBytes(QStringLiteral("RUREDIVO"), QStringLiteral("1"), QStringLiteral("d"), table));
    // The hooks are cleared before the checks, so the queries below and any later test run without
    // them.
    gConnexion->SetFaultsForTests({}, {});
    EXPECT_GE(commits, 2);
    // 2500 rows with 2500 distinct labels: no row was written twice.
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT libelle) FROM PATCH_T")),
              QStringList({QStringLiteral("%1|%1").arg(rows)}));
    EXPECT_EQ(Trace().mid(Trace().size() - 3),
              (QStringList{QStringLiteral("Importation en cours ... 2400/2500"), QStringLiteral("09:05 - Fin Importation Table PATCH_T"),
                           QStringLiteral("L'application du Patch est terminée.")}));
    EXPECT_EQ(Journal().size(), 1);
}

// The same lost answer when the server had not stored the batch: its rows are written again,
// once.
TEST_P(PatchApplyTest, ABatchNotStoredWhoseCommitAnswerIsLostIsWrittenAgain)
{
    const int rows = 1500;
    const QString table = LabelledTable(rows);
    int commits = 0;
    // At the first commit the hook empties PATCH_T before the lost connection, so the batch's rows
    // are absent afterwards.
    gConnexion->SetFaultsForTests({}, [&] {
        if (++commits != 1)
            return;
        // What the server would have done had it died before writing.
        Db().Exec(QStringLiteral("DELETE FROM PATCH_T"));
        KillGlobalSession(Db());
        throw EDatabaseError(QStringLiteral("Lost connection to server during query"));
    });
    ScriptedPrompts prompts;
    prompts.Box(kDone, QStringLiteral("ZuvoEchange"), IDOK);
    Apply(PatchBytes(QStringLiteral("RUREDIVO"), QStringLiteral("1"), QStringLiteral("d"), table));
    gConnexion->SetFaultsForTests({}, {});
    // Every row is present exactly once after the batch is written again.
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT libelle) FROM PATCH_T")),
              QStringList({QStringLiteral("%1|%1").arg(rows)}));
}

TEST_P(PatchApplyTest, ApplyingAgainNeedsTheFileChosenAgain)
{
    const QString table = QStringLiteral("  <TABLE nom=\"PATCH_T\" f0=\"code_t\" t0=\"int\">\r\n")
                          + Rec({QStringLiteral("1")}) + QStringLiteral("  </TABLE>");
    {
        ScriptedPrompts prompts;
        prompts.Box(kDone);
        Apply(PatchBytes(QStringLiteral("RUREDIVO"), QStringLiteral("1"), QStringLiteral("d"), table));
    }
    // After a full application the button stays disabled until a file is chosen again.
    EXPECT_EQ(window->UpdStatus(), updApplied);
    EXPECT_FALSE(window->bAppliquer()->isEnabled());
    // Choosing again, without the dialog, re-reads the same file and enables apply.
    window->bSelectFileClick(nullptr);
    EXPECT_TRUE(window->bAppliquer()->isEnabled());
    ScriptedPrompts prompts;
    // On Firebird the file's key 1 now exists, so the second application stops at its only row. On
    // MySQL the server gives a new key and the row goes in.
    if (IsFirebird()) // the same key again
        prompts.AnyBox(IDNO).AnyError().Box(kPartial).Box(
            Incomplete(QStringLiteral("la table PATCH_T s'est arrêtée à l'enregistrement n° 1 sur 1")));
    else
        prompts.Box(kDone);
    QTest::mouseClick(window->bAppliquer(), Qt::LeftButton);
    EXPECT_EQ(window->UpdStatus(), IsFirebird() ? updTablesIncomplete : updApplied);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM PATCH_T")).toInt(), IsFirebird() ? 1 : 2);
    // Each journal entry holds the trace of its own application.
    const QStringList journals = Db().Rows(QStringLiteral("SELECT journal FROM WRK_JOURNAL ORDER BY code_journal"));
    ASSERT_EQ(journals.size(), 2);
    EXPECT_EQ(journals[0].count(QStringLiteral("Début Importation")), 1);
    EXPECT_EQ(journals[1].count(QStringLiteral("Début Importation")), 1);
}

TEST_P(PatchApplyTest, ScriptRunsFirstAndItsTableTakesTheRows)
{
    // The script has a "*" line that leaves no trace line, a MESSAGE line shown in the trace, and
    // one CREATE TABLE per server between #IF and #ENDIF, each statement closed by a ";" line.
    const QString script = QStringLiteral(
        "* a table for each server kind`n"
        "MESSAGE Création de PATCH_S`n"
        "#IF FIREBIRD`n"
        "CREATE TABLE PATCH_S (code_s INTEGER NOT NULL PRIMARY KEY, libelle VARCHAR(50))`n;`n"
        "#ENDIF`n"
        "#IF MYSQL`n"
        "CREATE TABLE PATCH_S (code_s INTEGER NOT NULL AUTO_INCREMENT PRIMARY KEY, libelle VARCHAR(50))`n;`n"
        "#ENDIF`n");
    const QString content = QStringLiteral("  <sqx>") + script + QStringLiteral("</sqx>\r\n")
                            + QStringLiteral("  <TABLE nom=\"PATCH_S\" f0=\"code_s\" t0=\"int\" f1=\"libelle\" t1=\"str\">\r\n")
                            + Rec({QStringLiteral("7"), QStringLiteral("sept")}) + QStringLiteral("  </TABLE>");
    ScriptedPrompts prompts;
    prompts.Box(kDone, QStringLiteral("ZuvoEchange"), IDOK);
    Apply(PatchBytes(QStringLiteral("RUREDIVO"), QStringLiteral("1"), QStringLiteral("d"), content));
    const QStringList trace = Trace();
    ASSERT_GE(trace.size(), 3);
    // The first trace line is the MESSAGE, not the "*" line.
    EXPECT_EQ(trace.first(), QStringLiteral("09:05 - Création de PATCH_S"));
    const qsizetype scriptEnd = trace.indexOf(QStringLiteral("09:05 - Script SQL/SQX terminé"));
    const qsizetype rowsStart = trace.indexOf(QStringLiteral("09:05 - Début Importation de la table : PATCH_S"));
    EXPECT_GT(scriptEnd, 0);
    // The rows start right after the script's end line, going into the table the script created.
    EXPECT_EQ(rowsStart, scriptEnd + 1);
    EXPECT_EQ(trace.last(), QStringLiteral("L'application du Patch est terminée."));
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT code_s, libelle FROM PATCH_S")),
              QStringList{IsFirebird() ? QStringLiteral("7|sept") : QStringLiteral("1|sept")});
    EXPECT_EQ(Journal().size(), 1);
}

TEST_P(PatchApplyTest, ScriptThatStopsLeavesNoRowsAndNoJournal)
{
    // EXIGE 9.0 stops the script before CREATE TABLE. Its box says nothing was applied, and a
    // second box reports that the script did not finish.
    const QString content = QStringLiteral("  <sqx>EXIGE 9.0`nCREATE TABLE PATCH_S (x INTEGER)`n;</sqx>\r\n")
                            + QStringLiteral("  <TABLE nom=\"PATCH_T\" f0=\"code_t\" t0=\"int\">\r\n")
                            + Rec({QStringLiteral("1")}) + QStringLiteral("  </TABLE>");
    ScriptedPrompts prompts;
    prompts.Box(QStringLiteral("Votre version de VodOrezave est trop ancienne pour utiliser ce patch.\r\n"
                               "Aucun traitement n'a été appliqué.\r\n(ignorer le message suivant vous "
                               "enjoingnant de reprendre une sauvegarde)"))
        .Box(QStringLiteral("Le Script SQL/SQX de mise à jour ne s'est\r\npas terminé normalement.\r\n"
                            "L'application du patch a échouée.\r\nIl serait préférable de restaurer votre sauvegarde."),
             QStringLiteral("ZuvoEchange"), IDOK);
    Apply(PatchBytes(QStringLiteral("RUREDIVO"), QStringLiteral("1"), QStringLiteral("d"), content));
    // Neither the rows nor the journal entry are written, and the trace lacks the done line.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM PATCH_T")).toInt(), 0);
    EXPECT_TRUE(Journal().isEmpty());
    EXPECT_FALSE(Trace().contains(QStringLiteral("L'application du Patch est terminée.")));
    EXPECT_EQ(window->UpdStatus(), updScriptStopped);
}

// The journal entry that records the patch cannot be written (here its table is gone; in the
// field, the server was lost): the last message does not say the upgrade is done, it says where
// the application stopped and advises restoring the backup.
TEST_P(PatchApplyTest, AJournalEntryNotWrittenIsNotReportedAsDone)
{
    const QString rows = QStringLiteral("  <TABLE nom=\"PATCH_T\" f0=\"code_t\" t0=\"int\" f1=\"libelle\" t1=\"str\">\r\n")
                         + Rec({QStringLiteral("1"), QStringLiteral("a")}) + Rec({QStringLiteral("2"), QStringLiteral("b")})
                         + Rec({QStringLiteral("3"), QStringLiteral("c")}) + QStringLiteral("  </TABLE>");
    // Two runs against a missing WRK_JOURNAL: one with every row in, one with the second row
    // failing first.
    const struct {
        const char* name;
        bool secondRowFails;
        QString where;
        TUpdExitStatus status;
    } cases[] = {
        {"every_row_in", false,
         QStringLiteral("Le traitement s'est arrêté à l'écriture du journal, toutes les tables ayant été importées."),
         updNotRecorded},
        // The application went on past the table to the journal: it did not stop there.
        {"stopped_in_a_table", true,
         QStringLiteral("Avant cela, l'application était déjà incomplète : la table PATCH_T s'est arrêtée à "
                        "l'enregistrement n° 2 sur 3."),
         updIncompleteNotRecorded},
    };
    // The journal table is dropped once, for both cases.
    Db().Exec(QStringLiteral("DROP TABLE WRK_JOURNAL"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with PATCH_T empty.
        Db().Exec(QStringLiteral("DELETE FROM PATCH_T"));
        Db().CloseRaw();
        QString patch = rows;
        // 60 b's exceed VARCHAR(50), so the second row fails and the table stops there.
        if (c.secondRowFails) // longer than its column
            patch.replace(QStringLiteral(">b<"), QLatin1Char('>') + QString(60, QLatin1Char('b')) + QLatin1Char('<'));
        ScriptedPrompts prompts;
        // The failing row's prompts come first: retry declined, error window, kPartial.
        if (c.secondRowFails)
            prompts.AnyBox(IDNO).AnyError().Box(kPartial);
        prompts.AnyBox(IDNO) // the journal's insert: no retry
            .AnyError()
            .Box(NotRecorded(c.where), QStringLiteral("ZuvoEchange"), IDOK);
        Apply(PatchBytes(QStringLiteral("RUREDIVO"), QStringLiteral("1"), QStringLiteral("d"), patch));
        // The last box must be the NotRecorded message.
        EXPECT_TRUE(prompts.Seen().back().text.startsWith(QStringLiteral("La mise à niveau de la base n'a pas pu")));
        // The status tells a full application from an incomplete one even when the journal failed.
        EXPECT_EQ(window->UpdStatus(), c.status);
    }
}


// The window's hourglass and the script's stay under every message: each shows the normal
// cursor, and the hourglass is back only while work goes on.
TEST_P(PatchApplyTest, EveryMessageShowsTheNormalCursor)
{
    // The script's first statement fails, bringing a plain message and then the script-incomplete
    // box.
    const QString content = QStringLiteral("  <sqx>CREATE UNIQUE INDEX IX ON PATCH_T (n)`n;`nMESSAGE suite</sqx>\r\n");
    std::vector<int> shapes;
    // Records the override cursor's shape at each prompt, or -1 when none is set.
    const auto look = [&](const PromptRequest&) {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        shapes.push_back(cursor ? int(cursor->shape()) : -1);
    };
    ScriptedPrompts prompts;
    prompts.Expect({PromptKind::PlainMessage, std::nullopt, std::nullopt, PromptAnswer{}, look}) // syntax error
        .Expect({PromptKind::MessageBox, PatchScriptIncompleteMessage(1), std::nullopt, PromptAnswer{}, look});
    Apply(PatchBytes(QStringLiteral("RUREDIVO"), QStringLiteral("1"), QStringLiteral("d"), content));
    // Both prompts saw the arrow cursor, and afterwards no override cursor is left.
    EXPECT_EQ(shapes, (std::vector<int>{Qt::ArrowCursor, Qt::ArrowCursor}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

ZUVO_INSTANTIATE_DB_TEST(PatchApplyTest);

// ---------------------------------------------------------------------------------------------
// The journal entry

class JournalTest : public GlobalCnxTest {};

TEST_P(JournalTest, NewEntryTakesItsKeyAndAnUpdateRewritesIt)
{
    CreateKnownTable(Db().Raw(), defWRK_JOURNAL);
    ScriptedPrompts prompts; // none
    TCJournalItem item;
    item.type_element = 1;
    item.date_action = QDateTime(QDate(2015, 2, 3), QTime(9, 5));
    // The signature is 69 characters, "RUREDIVO " plus 60 x; only 50 are stored, the 9-character
    // prefix and 41 x.
    item.signature = QStringLiteral("RUREDIVO ") + QString(60, QLatin1Char('x'));
    item.descriptif = QStringLiteral("d");
    item.journal = QStringLiteral("j\r\nk");
    // The first save inserts the row and sets code_journal above 0.
    item.Sauver(true);
    ASSERT_GT(item.code_journal, 0);
    item.descriptif = QStringLiteral("e");
    // With code_journal set, the second save rewrites that row, so the table holds one row with
    // descriptif "e".
    item.Sauver(true);
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT code_journal, type_element, signature, descriptif, journal FROM WRK_JOURNAL")),
              QStringList{QString::number(item.code_journal) + QStringLiteral("|1|RUREDIVO ") + QString(41, QLatin1Char('x'))
                          + QStringLiteral("|e|j\r\nk")});
}

TEST_P(JournalTest, FailureIsShownNotRaised)
{
    // No WRK_JOURNAL table: on Firebird its generator is missing, on MySQL the insert fails and
    // its retry is declined.
    ScriptedPrompts prompts;
    // Only MySQL shows the retry box, which is declined; both servers then show one error window.
    if (!IsFirebird())
        prompts.AnyBox(IDNO);
    prompts.AnyError();
    TCJournalItem item;
    item.type_element = 1;
    item.date_action = Now();
    // The failure is shown, not thrown, and code_journal stays 0.
    EXPECT_NO_THROW(item.Sauver(true));
    ASSERT_EQ(prompts.Seen().size(), IsFirebird() ? 1u : 2u);
    EXPECT_TRUE(prompts.Seen().back().text.startsWith(
        QStringLiteral("Une erreur est survenue dans à l'emplacement <TCJournalItem.Sauver>\r\n"
                       "Erreur lors de la sauvegarde d'un élément dans le journal.\r\nDétails : ")))
        << Describe(prompts.Seen().back());
    EXPECT_EQ(item.code_journal, 0);
}

ZUVO_INSTANTIATE_DB_TEST(JournalTest);

} // namespace
