// The developer tools: the header editor's load, edit and save round trip (every other byte of
// the file kept), its fields emptied before a file loads, its script kept unless blank; the table
// export's file (golden bytes on both servers), its key dialog, the registry's refusal that ends
// the program once the file is written; and the developer page docked from the version panel.
#include "AppControl.h"
#include "CConnexion.h"
#include "CDevTools.h"
#include "CXmlTools.h"
#include "DevEditFMV.h"
#include "DevModule.h"
#include "EditDateTime.h"
#include "ExportTable.h"
#include "FindNamed.h"
#include "QtPrompts.h"
#include "Main.h"
#include "Prompt.h"
#include "QtPrint.h"
#include "Regional.h"
#include "ScriptedPrompts.h"
#include "TestConnexion.h"
#include "TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Builds a QString from UTF-8 literal bytes, so that expectations with accented letters compare as
// text and not as raw bytes.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The filter in the program's "description|pattern" pairs, as the code hands it to the prompts.
// The load and save dialogs are checked to receive exactly this string; ToQtFilter turns it into
// Qt's form.
const QString kFilter =
    Q("Fichier de Maintenance Velmora (*.FMV)|*.FMV|Fichier XML (*.XML)|*.XML|Tous (*.*)|*.*");

// Scoped: pins the time that the code under test reads as "now" to one instant for the object's
// life, then gives the real clock back. A header date such as "03/02/2015 09:05" then comes out
// the same on every run. It must be constructed before the action that stamps the file.
class FixedClock {
public:
    explicit FixedClock(const QDateTime& t) { SetNowForTests(t); }
    ~FixedClock() { SetNowForTests(std::nullopt); }
};

// Bytes of a file of the family, from lines written without their CR LF.
QByteArray Lines(std::initializer_list<const char*> lines)
{
    QByteArray bytes;
    // Every line, the last one too, ends with CR LF: Lines({"a", "b"}) gives "a\r\nb\r\n", which
    // is how the saved files are expected to end.
    for (const char* line : lines)
        bytes += QByteArray(line) + "\r\n";
    return bytes;
}

// The declared encoding matters: kPatch's CDATA holds single raw bytes, not UTF-8, and the UTF-8
// test below checks that a UTF-8 copy is written back to these bytes.
const char* const kProlog = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>";

// A patch as the table export and the editor write it: header, script, and a table whose text
// sits in a CDATA section.
const QByteArray kPatch = Lines({
    kProlog,
    "<racine>",
    "  <type>RUREDIVO</type>",
    "  <format>1</format>",
    "  <signature>CABINET_A</signature>",
    "  <mode>SYNC</mode>",
    "  <date>03/02/2015 09:05</date>",
    "  <descriptif>Cr&#xe9;ation de PATCH_E`nd&apos;apr&#xe8;s &amp; &lt;avant&gt;</descriptif>",
    "  <sqx>CREATE TABLE PATCH_E`n(code INTEGER,`n\ttexte VARCHAR(20))`n;</sqx>",
    "  <TABLE nom=\"PATCH_E\" f0=\"code\" t0=\"int\" f1=\"texte\" t1=\"txt\">",
    "    <rec>",
    "      <f0>1</f0>",
    "      <f1>",
    "        <![CDATA[a`(b`)\r\n\xe9t\xe9]]>",
    "      </f1>",
    "    </rec>",
    "  </TABLE>",
    "</racine>",
});

// ---------------------------------------------------------------------------------------------
// Header fields of a document, without a window

TEST(DevHeaderFields, ReadByExactNameTheLaterWinning)
{
    // "TYPE" in capitals is not read as "type". Of the two "type" elements, B wins because it
    // comes later. Mode and date are absent and read as empty strings.
    TXmlDocument doc;
    doc.LoadFromBytes(Lines({kProlog, "<racine>", "  <TYPE>X</TYPE>", "  <type>A</type>", "  <type>B</type>",
                             "  <descriptif>un`ndeux`n</descriptif>", "  <sqx>S1`nS2</sqx>", "</racine>"}));
    const TFmvHeaderFields f = ReadHeaderFields(doc.Root());
    EXPECT_EQ(f.Type, Q("B"));
    EXPECT_EQ(f.Mode, QString());
    EXPECT_EQ(f.Date, QString());
    // A "`n" in the file reads back as CR LF: "un`ndeux`n" becomes "un\r\ndeux\r\n", the trailing
    // break kept.
    EXPECT_EQ(f.Descriptif, Q("un\r\ndeux\r\n"));
    EXPECT_EQ(f.Script, Q("S1\r\nS2"));
}

struct ScriptCase {
    const char* name;
    const char* script;      // as the memo holds it
    // Split on '|' when the expected bytes are built. An empty string yields one empty piece,
    // which is skipped, so the expected file has no sqx element.
    const char* sqxElements; // the script's lines of the saved file, joined by "|"; empty: none
};

// A script with any non-blank character keeps the earlier "ancien" element and replaces the later
// one. Tabs and empty lines are kept, each line break written as "`n". An empty script, or one of
// spaces, tabs and breaks only, removes both elements.
const ScriptCase kScriptCases[] = {
    {"one_line_stays", "EXIGE 8.1", "  <sqx>ancien</sqx>|  <sqx>EXIGE 8.1</sqx>"},
    {"two_lines", "EXIGE 8.1\nCREATE TABLE T", "  <sqx>ancien</sqx>|  <sqx>EXIGE 8.1`nCREATE TABLE T</sqx>"},
    {"tab_and_blank_lines_kept", "\tA\n\nB\n", "  <sqx>ancien</sqx>|  <sqx>\tA`n`nB`n</sqx>"},
    {"empty_removes", "", ""},
    {"blank_lines_remove", "  \n\t\n ", ""},
};

class DevScriptSave : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(DevScriptSave, ScriptIsRemovedOnlyWhenBlank)
{
    const ScriptCase& c = GetParam();
    // Two script elements: the later one, which every reader takes, gets the script; a blank
    // script removes both, so that the earlier one does not come back.
    TCXmlTools xml;
    // Two sqx elements, so the test can tell which one the writer replaces and whether removal
    // takes every one of them.
    xml.Document()->LoadFromBytes(Lines({kProlog, "<racine>", "  <type>RUREDIVO</type>", "  <sqx>ancien</sqx>",
                                         "  <sqx>autre</sqx>", "</racine>"}));
    TFmvHeaderFields f;
    f.Type = Q("RUREDIVO");
    f.Script = Q(c.script);
    // Only Type and Script are set. The writer still writes every header field, and the absent
    // ones come out as empty elements.
    WriteHeaderFields(xml.Root(), f);
    QByteArray expected = Lines({kProlog, "<racine>", "  <type>RUREDIVO</type>"});
    for (const QByteArray& line : QByteArray(c.sqxElements).split('|'))
        if (!line.isEmpty())
            expected += line + "\r\n";
    // The missing fields are appended after the existing children in this order: mode, date,
    // descriptif. The sqx lines sit where the originals were, before them.
    expected += Lines({"  <mode/>", "  <date/>", "  <descriptif/>", "</racine>"});
    // Shown prints the saved bytes readably when the comparison fails.
    EXPECT_EQ(xml.Document()->SaveToBytes(), expected) << Shown(xml.Document()->SaveToBytes());
}

// gtest needs each generated name to be a valid identifier, so the case names use underscores
// only.
INSTANTIATE_TEST_SUITE_P(Cases, DevScriptSave, ::testing::ValuesIn(kScriptCases),
                         [](const ::testing::TestParamInfo<ScriptCase>& i) { return std::string(i.param.name); });

TEST(DevHeaderFields, AValueHeldInCDataIsReplacedByThePlainValue)
{
    TCXmlTools xml;
    // The old value sits in CDATA, spread over several lines with indentation.
    xml.Document()->LoadFromBytes(Lines({kProlog, "<racine>", "  <descriptif>", "    <![CDATA[vieux]]>",
                                         "  </descriptif>", "</racine>"}));
    TFmvHeaderFields f;
    f.Descriptif = Q("neuf\r\nligne");
    WriteHeaderFields(xml.Root(), f);
    // The CDATA section and its surrounding whitespace give way to one plain element on one line,
    // CR LF written as "`n". Type, mode and date were absent and are appended empty in that order.
    EXPECT_EQ(xml.Document()->SaveToBytes(),
              Lines({kProlog, "<racine>", "  <descriptif>neuf`nligne</descriptif>", "  <type/>", "  <mode/>",
                     "  <date/>", "</racine>"}));
}

TEST(DevKnownKeys, SixteenTablesByTheirNameInCapitals)
{
    // The lookup is by exact name: "glb_medecin" in small letters finds nothing, and tables
    // outside the known list, such as QUE_STYLE, give an empty key.
    EXPECT_EQ(KnownPrimaryKey(Q("CCAM_MODIFICATEUR_ACTE")), Q("code_modif_acte"));
    EXPECT_EQ(KnownPrimaryKey(Q("CCAM_NOTES_ARBORESCENCE")), Q("code_note_arb"));
    EXPECT_EQ(KnownPrimaryKey(Q("GLB_MEDECIN")), Q("code_medecin"));
    EXPECT_EQ(KnownPrimaryKey(Q("glb_medecin")), QString());
    EXPECT_EQ(KnownPrimaryKey(Q("QUE_STYLE")), QString());
    EXPECT_EQ(KnownPrimaryKey(Q("GLB_GROUPE")), QString());
}

// The file dialogs' filters as the dialogs show them: each pattern once.
TEST(DevDialogs, FilterShowsItsPatternsOnce)
{
    // Each pair becomes "description (pattern)", and the pairs are joined by ";;". When the
    // description already ends in its bracketed pattern, as "(*.FMV)" does here, no second copy is
    // added. Semicolon-separated patterns become space-separated inside the brackets:
    // "*.png;*.jpg" gives "(*.png *.jpg)".
    EXPECT_EQ(ToQtFilter(kFilter), Q("Fichier de Maintenance Velmora (*.FMV);;Fichier XML (*.XML);;Tous (*.*)"));
    EXPECT_EQ(ToQtFilter(Q("Fichier d'Dadudud Velmora|*.fev|Tous|*.*")), Q("Fichier d'Dadudud Velmora (*.fev);;Tous (*.*)"));
    EXPECT_EQ(ToQtFilter(Q("Images|*.png;*.jpg")), Q("Images (*.png *.jpg)"));
}

// ---------------------------------------------------------------------------------------------
// The header editor

class DevEditFMVTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The temporary directory holds every file a test writes and reads. Without it, the paths
        // would point nowhere.
        ASSERT_TRUE(m_dir.isValid());
        // An end request left by an earlier test, such as the one the export's registry refusal
        // sets, would otherwise carry over into this one.
        ResetEndRequest();
        // The boxes are compared against ApplicationTitle(), so the title is fixed before the
        // window exists.
        SetApplicationTitle(QStringLiteral("ZuvoEchange"));
        window = std::make_unique<TfDevEditFMV>();
        window->show();
        // Shown and made active, so that typed keys and focus reach the window. The date tests
        // check hasFocus().
        QApplication::setActiveWindow(window.get());
    }
    // The window is released first. The temporary directory, a member, goes after the test body's
    // files are no longer used.
    void TearDown() override { window.reset(); }

    template <class T>
    T* Find(const char* name) const { return FindNamed<T>(window.get(), name); }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QString Write(const char* name, const QByteArray& bytes)
    {
        // EXPECT rather than ASSERT, since a helper that returns a value cannot use ASSERT. The
        // path is returned even if the write failed, and the comparisons that follow fail.
        EXPECT_TRUE(WriteFile(Path(name), bytes));
        return Path(name);
    }

    // Loads a file through the file button, as the user does.
    void Load(const QString& path)
    {
        // The scripted answer for the open dialog is the path. One click must raise exactly one
        // prompt, carrying the filter and the default extension "FMV".
        ScriptedPrompts prompts;
        prompts.OpenFile(path);
        QTest::mouseClick(Find<QToolButton>("bSelectFile"), Qt::LeftButton);
        ASSERT_EQ(prompts.Seen().size(), 1u);
        EXPECT_EQ(prompts.Seen().front().filter, kFilter);
        EXPECT_EQ(prompts.Seen().front().defaultExt, Q("FMV"));
    }
    // Saves through the button; the final message is expected.
    void Save()
    {
        ScriptedPrompts prompts;
        // The save ends with a plain box of this text. The status line that follows is the
        // editor's own text, spelled as it stands.
        prompts.Plain(Q("Sauvegarde terminée."));
        QTest::mouseClick(Find<QPushButton>("bSauve"), Qt::LeftButton);
        EXPECT_EQ(Status(), Q("Sauvergarde terminée. Prêt !"));
    }

    QString Type() const { return Find<QComboBox>("cbType")->currentText(); }
    QString Mode() const { return Find<QComboBox>("cbMode")->currentText(); }
    QString Date() const { return Find<TEditDateTime>("zDate")->text(); }
    QString Descriptif() const { return Find<QPlainTextEdit>("zDescriptif")->toPlainText(); }
    QString Script() const { return Find<QPlainTextEdit>("zSQX")->toPlainText(); }
    QString Status() const { return Find<QStatusBar>("StatusBar")->currentMessage(); }

    // Owned by the fixture and destroyed in TearDown. Tests reach its children by object name
    // through Find.
    std::unique_ptr<TfDevEditFMV> window;

private:
    QTemporaryDir m_dir;
};

TEST_F(DevEditFMVTest, Layout)
{
    EXPECT_EQ(window->windowTitle(), Q("Edition de l'entête d'un fichier FMV"));
    EXPECT_TRUE(Find<QLineEdit>("zFileName")->isReadOnly());
    EXPECT_EQ(Find<QPushButton>("bSauve")->text(), Q("&Sauver"));
    // Nothing is loaded yet, so there is nothing to save into.
    EXPECT_FALSE(Find<QPushButton>("bSauve")->isEnabled()); // nothing loaded yet
    EXPECT_EQ(Find<QCheckBox>("chkSauverSous")->text(), Q("Sauver sous ..."));
    EXPECT_TRUE(Find<QCheckBox>("chkIndenter")->isHidden());
    EXPECT_EQ(Type(), Q("RUREDIVO"));
    EXPECT_EQ(Mode(), Q("SYNC"));
    auto* sqx = Find<QPlainTextEdit>("zSQX");
    // No wrapping, and Tab types a tab instead of moving focus, so a script such as kPatch's, with
    // its tab, can be edited as it is.
    EXPECT_EQ(sqx->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(sqx->tabChangesFocus());
    // Every character as wide as the next (QFontInfo::fixedPitch depends on how the installed
    // fonts declare themselves: some monospaced fonts say they are not).
    const QFontMetrics metrics(sqx->font());
    // Advance widths of a narrow and a wide letter must be equal. QFontInfo::fixedPitch is not
    // trusted here.
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('M')));
    QStringList types;
    for (int i = 0; i < Find<QComboBox>("cbType")->count(); ++i)
        types << Find<QComboBox>("cbType")->itemText(i);
    // The three kinds, in the order the combo box offers them; the default shown is the second.
    EXPECT_EQ(types, QStringList({Q("VAVUVEZ"), Q("RUREDIVO"), Q("VODOREZAVE")}));
}

TEST_F(DevEditFMVTest, RoundTripKeepsEveryOtherByte)
{
    const QString path = Write("patch.FMV", kPatch);
    Load(path);
    EXPECT_EQ(Find<QLineEdit>("zFileName")->text(), path);
    EXPECT_EQ(Status(), Q("Prêt !"));
    EXPECT_EQ(Type(), Q("RUREDIVO"));
    EXPECT_EQ(Mode(), Q("SYNC"));
    EXPECT_EQ(Date(), Q("03/02/2015 09:05"));
    // The character references are decoded, and "`n" becomes a newline in the memo: "&#xe9;" shows
    // as "é", "&apos;" as "'", and "&lt;avant&gt;" as "<avant>".
    EXPECT_EQ(Descriptif(), Q("Création de PATCH_E\nd'après & <avant>"));
    EXPECT_EQ(Script(), Q("CREATE TABLE PATCH_E\n(code INTEGER,\n\ttexte VARCHAR(20))\n;"));

    // Saved unchanged: the same bytes.
    Save();
    // An unchanged save reproduces the input exactly, the CDATA of the table's row included, so
    // the header fields are written back as they were read.
    EXPECT_EQ(ReadFile(path), kPatch) << Shown(ReadFile(path));

    // Edited as the user does: only the edited values change.
    Find<QComboBox>("cbType")->setEditText(Q("VAVUVEZ"));
    // Index 1 of the mode list is RECREATE, as the expected bytes below show.
    Find<QComboBox>("cbMode")->setCurrentIndex(1);
    auto* date = Find<TEditDateTime>("zDate");
    date->setFocus();
    date->selectAll();
    // Typed key by key so the date field's own handling runs. "15/03/2015 9" is completed to
    // "15/03/2015 09:00", as the expected date shows.
    QTest::keyClicks(date, Q("15/03/2015 9"));
    // Brackets in the description stay as they are. The "è" is written as a character reference,
    // and the newline as "`n".
    Find<QPlainTextEdit>("zDescriptif")->setPlainText(Q("Première ligne\nseconde [ligne]"));
    Find<QPlainTextEdit>("zSQX")->setPlainText(Q("EXIGE 8.1"));
    Save();
    // Each edited element is swapped on its own; every other byte, the table and its CDATA
    // included, must be unchanged.
    QByteArray expected = kPatch;
    expected.replace("<type>RUREDIVO</type>", "<type>VAVUVEZ</type>")
        .replace("<mode>SYNC</mode>", "<mode>RECREATE</mode>")
        .replace("<date>03/02/2015 09:05</date>", "<date>15/03/2015 09:00</date>")
        .replace("<descriptif>Cr&#xe9;ation de PATCH_E`nd&apos;apr&#xe8;s &amp; &lt;avant&gt;</descriptif>",
                 "<descriptif>Premi&#xe8;re ligne`nseconde [ligne]</descriptif>")
        .replace("<sqx>CREATE TABLE PATCH_E`n(code INTEGER,`n\ttexte VARCHAR(20))`n;</sqx>", "<sqx>EXIGE 8.1</sqx>");
    EXPECT_EQ(ReadFile(path), expected) << Shown(ReadFile(path));

    // A second save writes the same file again; reloaded, the fields show what was saved.
    Save();
    // A second save with nothing edited gives the same bytes, so saving does not drift.
    EXPECT_EQ(ReadFile(path), expected);
    Load(path);
    EXPECT_EQ(Type(), Q("VAVUVEZ"));
    EXPECT_EQ(Mode(), Q("RECREATE"));
    EXPECT_EQ(Date(), Q("15/03/2015 09:00"));
    EXPECT_EQ(Descriptif(), Q("Première ligne\nseconde [ligne]"));
    EXPECT_EQ(Script(), Q("EXIGE 8.1"));
}

// A patch saved again in UTF-8 by a text editor shows the same fields, and is saved in ISO-8859-1,
// as the editor writes every file: the patch it was, byte for byte.
TEST_F(DevEditFMVTest, AUtf8FileIsSavedBackInIso88591)
{
    const QByteArray utf8 = InUtf8(kPatch);
    // Checks that the conversion really turned the raw single bytes into UTF-8 "été"; otherwise
    // the test would prove nothing about reading UTF-8.
    ASSERT_TRUE(utf8.contains(Q("<![CDATA[a`(b`)\r\nété]]>").toUtf8()));
    const QString path = Write("patch.FMV", utf8);
    Load(path);
    EXPECT_EQ(Descriptif(), Q("Création de PATCH_E\nd'après & <avant>"));
    Save();
    // Written back in ISO-8859-1: the same bytes as the original patch.
    EXPECT_EQ(ReadFile(path), kPatch) << Shown(ReadFile(path));
}

TEST_F(DevEditFMVTest, FieldsAreEmptiedBeforeAFileLoads)
{
    // A full patch is loaded first, so that every field holds a value the next load must clear.
    Load(Write("complet.FMV", kPatch));
    // A file without mode, description or script.
    const QByteArray bare = Lines({kProlog, "<racine>", "  <type>VAVUVEZ</type>", "  <format>1</format>",
                                   "  <date>01/01/2020 08:00</date>", "  <TABLE nom=\"T\"/>", "</racine>"});
    const QString path = Write("nu.FMV", bare);
    Load(path);
    EXPECT_EQ(Type(), Q("VAVUVEZ"));
    // The second file has no mode, description or script, so these fields are empty instead of
    // keeping the first file's values.
    EXPECT_EQ(Mode(), QString());
    EXPECT_EQ(Date(), Q("01/01/2020 08:00"));
    EXPECT_EQ(Descriptif(), QString());
    EXPECT_EQ(Script(), QString());

    // Nothing of the first file goes into the second; the fields it lacked are added empty.
    Save();
    // Format, date and TABLE stay where they were. Mode and descriptif are appended empty. The
    // blank script adds no sqx element.
    EXPECT_EQ(ReadFile(path), Lines({kProlog, "<racine>", "  <type>VAVUVEZ</type>", "  <format>1</format>",
                                     "  <date>01/01/2020 08:00</date>", "  <TABLE nom=\"T\"/>", "  <mode/>",
                                     "  <descriptif/>", "</racine>"}))
        << Shown(ReadFile(path));
}

TEST_F(DevEditFMVTest, AFileThatDoesNotLoadLeavesNothingToSave)
{
    // A good file is loaded first, so that the failed load has state to clear.
    Load(Write("bon.FMV", kPatch));
    // The root element is never closed, so the document cannot be parsed.
    const QByteArray garbage("<racine><type>RUREDIVO</type>");
    const QString path = Write("casse.FMV", garbage);
    {
        ScriptedPrompts prompts;
        // Two prompts are expected: the open dialog, then the error box, accepted whatever its
        // text.
        prompts.OpenFile(path).AnyError();
        QTest::mouseClick(Find<QToolButton>("bSelectFile"), Qt::LeftButton);
        ASSERT_EQ(prompts.Seen().size(), 2u);
        const QString shown = prompts.Seen().back().text;
        EXPECT_TRUE(shown.contains(Q("Erreur lors du chargement du fichier : ") + path + Q("\r\nDétails : ")))
            << shown.toStdString();
        // The box names where the failure happened as well as the file and its details.
        EXPECT_TRUE(shown.contains(Q("<TfDevEditFMV.bSelectFileClick>"))) << shown.toStdString();
    }
    // The failed load leaves nothing behind: no file name, fields empty, save disabled, even
    // though a good file was loaded before.
    EXPECT_EQ(Find<QLineEdit>("zFileName")->text(), QString());
    EXPECT_EQ(Type(), QString());
    EXPECT_EQ(Script(), QString());
    EXPECT_FALSE(Find<QPushButton>("bSauve")->isEnabled());
    // Saving by the button's shortcut does nothing either.
    {
        ScriptedPrompts prompts;
        // The slot is called directly, bypassing the disabled button. No prompt is scripted for
        // it.
        window->bSauveClick();
    }
    // The broken file is left as it was.
    EXPECT_EQ(ReadFile(path), garbage);
}

TEST_F(DevEditFMVTest, CancelledChoiceKeepsTheLoadedFile)
{
    const QString path = Write("patch.FMV", kPatch);
    Load(path);
    {
        ScriptedPrompts prompts;
        // An empty answer is the cancelled dialog.
        prompts.OpenFile(QString());
        QTest::mouseClick(Find<QToolButton>("bSelectFile"), Qt::LeftButton);
    }
    // After the cancel, the previous file, its fields and the enabled save all remain.
    EXPECT_EQ(Find<QLineEdit>("zFileName")->text(), path);
    EXPECT_EQ(Mode(), Q("SYNC"));
    EXPECT_TRUE(Find<QPushButton>("bSauve")->isEnabled());
}

TEST_F(DevEditFMVTest, SaveAsWritesTheChosenFileAndKeepsTheLoadedOne)
{
    const QString path = Write("patch.FMV", kPatch);
    Load(path);
    Find<QCheckBox>("chkSauverSous")->setChecked(true);
    // An emptied script means the saved copy loses its sqx element.
    Find<QPlainTextEdit>("zSQX")->clear();

    // Cancelled: nothing is written.
    {
        ScriptedPrompts prompts;
        // Cancelled save-as: one dialog with its caption and filter, and nothing written.
        prompts.SaveFile(QString());
        QTest::mouseClick(Find<QPushButton>("bSauve"), Qt::LeftButton);
        ASSERT_EQ(prompts.Seen().size(), 1u);
        EXPECT_EQ(prompts.Seen().front().caption, Q("Sauvegarde du fichier d'Export"));
        EXPECT_EQ(prompts.Seen().front().filter, kFilter);
    }
    EXPECT_EQ(ReadFile(path), kPatch);

    const QString copy = Path("copie.FMV");
    {
        ScriptedPrompts prompts;
        prompts.SaveFile(copy).Plain(Q("Sauvegarde terminée."));
        QTest::mouseClick(Find<QPushButton>("bSauve"), Qt::LeftButton);
    }
    QByteArray expected = kPatch;
    // The copy is the patch without its script line; every other byte is the same.
    expected.replace("  <sqx>CREATE TABLE PATCH_E`n(code INTEGER,`n\ttexte VARCHAR(20))`n;</sqx>\r\n", "");
    EXPECT_EQ(ReadFile(copy), expected) << Shown(ReadFile(copy));
    EXPECT_EQ(ReadFile(path), kPatch);
    // After a successful save-as, the editor works on the copy, and later saves go there.
    EXPECT_EQ(Find<QLineEdit>("zFileName")->text(), copy);
}

TEST_F(DevEditFMVTest, ARefusedDateIsNotSavedAndTheSaveSaysWhy)
{
    struct DateCase {
        const char* name;
        const char* date;
        bool typed;               // typed key by key, else pasted
        const char* fieldMessage; // the field's own box before the save's, "" for none
    };
    // A refused hour, a date typed without its year and time, and text pasted that is no number.
    // Only the last one raises the date field's own error box first.
    const DateCase cases[] = {
        {"hourOutOfRange", "15/03/2015 24:00", true, ""},
        {"dayAndMonthOnly", "1430", true, ""},
        {"notANumber", "ab:cd", false, "Erreur : "},
    };
    const QString path = Write("patch.FMV", kPatch);
    Load(path);
    auto* date = Find<TEditDateTime>("zDate");
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Focus and a full selection, so the typed text replaces the date instead of adding to it.
        date->setFocus();
        date->selectAll();
        if (c.typed) {
            QTest::keyClicks(date, Q(c.date));
        } else {
            // Pasting bypasses key handling. setModified marks the text as changed by the user.
            date->setText(Q(c.date));
            date->setModified(true);
        }
        ScriptedPrompts prompts;
        // Answers the field's own box before the save's box.
        if (*c.fieldMessage)
            prompts.AnyBox(IDOK);
        prompts.Box(Q("La date saisie n'est pas valide : ") + Q(c.date)
                        + Q("\r\nLe fichier n'a pas été enregistré."),
                    ApplicationTitle(), IDOK);
        window->bSauveClick();
        // Every scripted prompt was consumed, so the save's box came with exactly this text and
        // title.
        EXPECT_EQ(prompts.Pending(), 0);
        if (*c.fieldMessage) {
            ASSERT_FALSE(prompts.Seen().empty());
            EXPECT_TRUE(prompts.Seen().front().text.startsWith(Q(c.fieldMessage)));
        }
        // A refused date leaves the file as it was. Focus goes back to the field, with the text as
        // entered, for correction.
        EXPECT_EQ(ReadFile(path), kPatch);
        EXPECT_TRUE(date->hasFocus());
        EXPECT_EQ(date->text(), Q(c.date));
        EXPECT_EQ(Status(), Q("Le fichier n'a pas été enregistré."));
    }
}

TEST_F(DevEditFMVTest, AFileThatCannotBeWrittenIsReported)
{
    const QString path = Write("patch.FMV", kPatch);
    Load(path);
    Find<QCheckBox>("chkSauverSous")->setChecked(true);
    // The directory does not exist, so the write fails.
    const QString nowhere = Path("absent/copie.FMV");
    ScriptedPrompts prompts;
    prompts.SaveFile(nowhere).AnyError();
    QTest::mouseClick(Find<QPushButton>("bSauve"), Qt::LeftButton);
    // The save dialog, then the error box.
    ASSERT_EQ(prompts.Seen().size(), 2u);
    EXPECT_TRUE(prompts.Seen().back().text.contains(Q("Erreur lors de l'enregistrement du fichier : ") + nowhere))
        << prompts.Seen().back().text.toStdString();
    EXPECT_EQ(Status(), Q("Le fichier n'a pas été enregistré."));
    // Unlike a successful save-as, a failed one keeps the editor on the loaded file.
    EXPECT_EQ(Find<QLineEdit>("zFileName")->text(), path);
}

// Without a database the table export cannot list the tables: it says so and does not open.
TEST(DevModulePage, TableExportWithoutADatabaseIsReported)
{
    ResetEndRequest();
    // No connection, so the table list cannot be read.
    DestroyGlobalConnexion();
    TfDevModule page;
    EXPECT_EQ(page.windowTitle(), Q("Mode Développement"));
    QStringList opened;
    // Any modal window that opens is recorded and closed from the event loop, so a window opened
    // by mistake cannot block the test. The list must stay empty.
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened << modal->windowTitle();
            modal->close();
        }
    });
    ScriptedPrompts prompts;
    prompts.AnyError();
    QTest::mouseClick(page.findChild<QPushButton*>(Q("bExportTable")), Qt::LeftButton);
    ASSERT_EQ(prompts.Seen().size(), 1u);
    const QString shown = prompts.Seen().front().text;
    EXPECT_TRUE(shown.startsWith(Q("Une erreur est survenue dans le module <fDevModule> à l'emplacement "
                                   "<TfDevModule.bExportTableClick>\r\nImpossible de lire la liste des tables de la base.")))
        << shown.toStdString();
    // Reported as a non-critical error.
    EXPECT_FALSE(prompts.Seen().front().critical);
    // Runs the zero-delay timer in case no modal loop ran it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// The table export, on both servers

class DevExportTest : public GlobalCnxTest {
protected:
    void SetUp() override
    {
        GlobalCnxTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        ResetEndRequest();
        SetApplicationTitle(QStringLiteral("ZuvoEchange"));
    }
    // The window is released before the base fixture's teardown, in the reverse order of SetUp.
    void TearDown() override
    {
        window.reset();
        ResetEndRequest();
        GlobalCnxTest::TearDown();
    }

    void Create(const char* table) { CreateGlobalTable(table); }
    // Inserts one row through the row builder: values by column, the others at their defaults.
    void Insert(const char* table, const std::vector<std::pair<const char*, QVariant>>& values)
    {
        InsertGlobalRow(table, values);
    }

    // The export window, shown, handed the database identifier as the developer page hands it.
    void Open(const QString& signature = Q("CABINET_DEV"))
    {
        // The identifier is handed over before show, as the developer page does. An empty one
        // leaves the signature element out of the file.
        window = std::make_unique<TfExportTable>();
        window->SetSignatureBase(signature);
        window->show();
    }

    template <class T>
    T* Find(const char* name) const { return FindNamed<T>(window.get(), name); }

    QStringList Listed() const
    {
        QStringList names;
        auto* list = Find<QListWidget>("lstTable");
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
        return names;
    }

    // Ticks a table as the server names it (in capitals on Firebird, in small letters on MariaDB).
    void Tick(const char* table)
    {
        // Case-insensitive, since the listed name takes the server's case. A table not found is a
        // non-fatal failure, and the test goes on.
        auto* list = Find<QListWidget>("lstTable");
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().compare(QString::fromLatin1(table), Qt::CaseInsensitive) == 0) {
                list->item(i)->setCheckState(Qt::Checked);
                return;
            }
        ADD_FAILURE() << table << " not listed";
    }

    void ClickExport() { QTest::mouseClick(Find<QPushButton>("bExport"), Qt::LeftButton); }
    QString Status() const { return Find<QStatusBar>("StatusBar")->currentMessage(); }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // The TABLE elements of a written file, by name.
    static QStringList TablesIn(const QString& path) { return TableElementNames(path); }

    std::unique_ptr<TfExportTable> window;

private:
    QTemporaryDir m_dir;
};

TEST_P(DevExportTest, WritesTheGoldenFile)
{
    Create("CCAM_NOTES");
    Create("ANT_ANTECEDENT");
    Create("QUE_STYLE");
    // An empty QVariant inserts SQL NULL.
    const QVariant null;
    // Values with brackets, backquotes, accents, markup characters, CR LF, a long repeated text
    // and NULLs, so the golden bytes cover how each is written.
    Insert("CCAM_NOTES", {{"code_note", 7}, {"cle_acte", Q("a[b]")}, {"type_note", null},
                          {"note", Q("[x] `y` ").repeated(40)}});
    Insert("CCAM_NOTES", {{"code_note", 2}, {"cle_acte", Q("Élève d'été & <b>")}, {"type_note", 1},
                          {"note", Q("ligne 1\r\nligne 2")}});
    Insert("CCAM_NOTES", {{"code_note", 9}, {"cle_acte", null}, {"type_note", 3}, {"note", null}});
    Insert("ANT_ANTECEDENT", {{"code_antecedent", 1}, {"libelle", Q("Asthme \"sévère\" ; père")}});
    Open();
    EXPECT_EQ(window->windowTitle(), Q("Export d'une Table quelconque"));
    // Every table as the server names it (as created, on a server that tells case apart), in its
    // order, none ticked.
    EXPECT_EQ(Listed(), QStringList({Q("ANT_ANTECEDENT"), Q("CCAM_NOTES"), Q("QUE_STYLE")}));
    EXPECT_EQ(Find<QListWidget>("lstTable")->item(0)->checkState(), Qt::Unchecked);
    Tick("CCAM_NOTES");
    Tick("ANT_ANTECEDENT");

    const QString path = Path("export.FMV");
    // Fixes the header date, which is part of the golden bytes.
    FixedClock clock(QDateTime(QDate(2015, 2, 3), QTime(9, 5, 30)));
    ScriptedPrompts prompts;
    prompts.SaveFile(path);
    ClickExport();
    ASSERT_EQ(prompts.Seen().size(), 1u);
    const PromptRequest& dialog = prompts.Seen().front();
    EXPECT_EQ(dialog.caption, Q("Sauvegarde du fichier d'Export"));
    EXPECT_EQ(dialog.filter, kFilter);
    EXPECT_EQ(dialog.defaultExt, Q("FMV"));
    // The export's save dialog does not ask before overwriting.
    EXPECT_FALSE(dialog.confirmOverwrite);
    EXPECT_EQ(Status(), Q("Traitement terminé."));

    const QByteArray golden = ReadFile(QStringLiteral(ZUVO_TEST_DATA_DIR "/devtools/export.fmv"));
    ASSERT_FALSE(golden.isEmpty());
    // One golden file for both servers: the export must write the same bytes whichever server
    // holds the tables.
    EXPECT_EQ(ReadFile(path), golden) << Shown(ReadFile(path));
    EXPECT_FALSE(EndRequested());
}

TEST_P(DevExportTest, KeyAskedForATableWhoseKeyIsNotKnown)
{
    Create("QUE_STYLE");
    Create("QUE_CLASSE_QUESTION");
    Create("ANT_ANTECEDENT");
    Insert("QUE_STYLE", {{"code_style", 1}, {"libelle", Q("Gras")}});
    Insert("QUE_CLASSE_QUESTION", {{"code_classe_question", 1}, {"libelle", Q("Classe")}});
    Insert("ANT_ANTECEDENT", {{"code_antecedent", 1}, {"libelle", Q("Asthme")}});
    Open();
    Tick("QUE_STYLE");
    Tick("QUE_CLASSE_QUESTION");
    Tick("ANT_ANTECEDENT");
    const QString prompt = Q("La clé primaire n'a pas été gérée pour cette table. Entrez la :");
    const QString path = Path("cle.FMV");
    ScriptedPrompts prompts;
    // Tables are handled in list order. QUE_CLASSE_QUESTION's key is asked first, and the input is
    // cancelled, so a box says the table is left out. QUE_STYLE's key is then asked, and the blank
    // answer exports it.
    prompts.SaveFile(path)
        .Input(prompt, Q("code_classe_question"), false) // cancelled: the table is left out
        .Box(Q("La clé primaire de la table n'a pas été déterminée.\r\nLa table QUE_CLASSE_QUESTION ne sera pas exporetée."),
             Q("ZuvoEchange"), IDOK)
        .Input(prompt, Q(" "));                           // any answer, a blank too, exports it
    ClickExport();
    // The save dialog, the cancelled input, the box, the second input.
    ASSERT_EQ(prompts.Seen().size(), 4u);
    EXPECT_EQ(prompts.Seen().at(1).caption, Q("Entrez le nom de la clé primaire"));
    EXPECT_EQ(prompts.Seen().at(1).value, QString());
    EXPECT_EQ(prompts.Seen().at(2).options, MB_APP_OK);
    // Upper-cased from the server's list; ANT_ANTECEDENT's key is known and nothing is asked.
    EXPECT_EQ(TablesIn(path), QStringList({Q("ANT_ANTECEDENT"), Q("QUE_STYLE")}));
    // The status names each table left out.
    EXPECT_EQ(Status(), Q("Fichier enregistré, tables non exportées : QUE_CLASSE_QUESTION"));
    EXPECT_FALSE(EndRequested());
}

TEST_P(DevExportTest, ATableTheRegistryRefusesIsLeftOutThenTheProgramEnds)
{
    Create("WRK_SITE");
    Create("ANT_ANTECEDENT");
    Insert("ANT_ANTECEDENT", {{"code_antecedent", 1}, {"libelle", Q("Asthme")}});
    Open();
    Tick("WRK_SITE");
    Tick("ANT_ANTECEDENT");
    const QString path = Path("refus.FMV");
    ScriptedPrompts prompts;
    // The key is given for WRK_SITE, but the registry has no type for that table and raises a
    // critical error; that is the third prompt.
    prompts.SaveFile(path)
        .Input(Q("La clé primaire n'a pas été gérée pour cette table. Entrez la :"), Q("code_site"))
        .Error(BuildErrorWindowText(nullptr, Q("Erreur Interne : Type de Table non géré pour WRK_SITE"),
                                    Q("CTablesType:TableTypeByName")));
    ClickExport();
    EXPECT_TRUE(prompts.Seen().at(2).critical);
    // The file is written without the refused table; the window closes and the program ends.
    EXPECT_EQ(TablesIn(path), QStringList({Q("ANT_ANTECEDENT")}));
    EXPECT_EQ(Status(), Q("Fichier enregistré, tables non exportées : WRK_SITE"));
    EXPECT_TRUE(EndRequested());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Rejected);
}

TEST_P(DevExportTest, KindAndModeAsTypedAndNothingTicked)
{
    Create("ANT_ANTECEDENT");
    // No identifier, so the header has no signature element.
    Open(QString());
    Find<QComboBox>("cbType")->setCurrentText(Q("VODOREZAVE"));
    // The mode is written as typed, even though it is not one of the listed values.
    Find<QComboBox>("cbMode")->setEditText(Q("recreer"));
    const QString path = Path("entete.FMV");
    FixedClock clock(QDateTime(QDate(2024, 12, 31), QTime(23, 59)));
    {
        ScriptedPrompts prompts;
        prompts.SaveFile(path);
        ClickExport();
    }
    // Format "1" whatever the kind; no identifier, no signature element.
    EXPECT_EQ(ReadFile(path),
              Lines({kProlog, "<racine>", "  <type>VODOREZAVE</type>", "  <format>1</format>", "  <mode>recreer</mode>",
                     "  <date>31/12/2024 23:59</date>", "  <descriptif>pas de descriptif</descriptif>", "</racine>"}));

    // Cancelling the save dialog does nothing, not even the file.
    ASSERT_TRUE(QFile::remove(path));
    {
        ScriptedPrompts prompts;
        prompts.SaveFile(QString());
        ClickExport();
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(Status(), Q("Traitement terminé."));
}

TEST_P(DevExportTest, AFileThatCannotBeWrittenIsReported)
{
    Create("ANT_ANTECEDENT");
    Open();
    const QString nowhere = Path("absent/export.FMV");
    ScriptedPrompts prompts;
    prompts.SaveFile(nowhere).AnyError();
    ClickExport();
    ASSERT_EQ(prompts.Seen().size(), 2u);
    EXPECT_TRUE(prompts.Seen().back().text.contains(Q("Erreur lors de l'enregistrement du fichier : ") + nowhere));
    EXPECT_EQ(Status(), Q("Le fichier n'a pas été enregistré."));
}

// The developer page, docked from the version panel once the key sequence is typed, opens each
// tool as a modal window that it frees once closed.
TEST_P(DevExportTest, DeveloperPageOpensBothTools)
{
    Create("ANT_ANTECEDENT");
    auto shell = std::make_unique<TfMain>();
    // Set before show, as in the test that follows.
    shell->FirstActivation = false;
    shell->show();
    QApplication::setActiveWindow(shell.get());
    // Keys go to the focused widget, or else to the window itself.
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : shell.get();
    // The typed sequence switches developer mode on; the double click on the version panel then
    // docks the page.
    QTest::keyClicks(focus, Q("vimquar"));
    ASSERT_TRUE(shell->DeveloperMode);
    QTest::mouseDClick(shell->findChild<QLabel*>(Q("panelVersion")), Qt::LeftButton);
    auto* page = qobject_cast<TfDevModule*>(shell->DockedSubForm());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(shell->windowTitle(), Q("Velmora Dadudud : Mode Développement"));

    QStringList seen;
    QPointer<QWidget> opened;
    // A zero-delay timer fires once, inside the modal loop that the next click starts. It records
    // the title, and the list's count when there is one, checks that the page owns the window,
    // then closes it. It is scheduled again before each button.
    const auto closeModal = [&] {
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            opened = modal;
            seen << modal->windowTitle();
            EXPECT_EQ(modal->parentWidget(), page) << "owned by the page";
            if (auto* list = modal->findChild<QListWidget*>(Q("lstTable")))
                seen << QString::number(list->count());
            modal->close();
        });
    };
    for (const char* button : {"bExportTable", "bEditFMV"}) {
        auto* go = page->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(go, nullptr);
        EXPECT_EQ(go->text(), Q("Go"));
        closeModal();
        const int before = seen.size();
        QTest::mouseClick(go, Qt::LeftButton);
        EXPECT_GT(seen.size(), before) << button << " opened no window";
        // A QPointer becomes null when its object is deleted. A null one here shows that the
        // window was freed once closed.
        EXPECT_TRUE(opened.isNull()) << button; // freed once closed
        opened = nullptr;
    }
    EXPECT_EQ(seen, QStringList({Q("Export d'une Table quelconque"), Q("1"), Q("Edition de l'entête d'un fichier FMV")}));
}

// The identifier goes from the main window to the developer page it docks, and from the page to
// the table export it opens: the file carries the main window's identifier, and none when the
// main window holds none (a start-up that failed, developer mode typed all the same).
TEST_P(DevExportTest, TheTableExportOfTheDockedPageWritesTheMainWindowsIdentifier)
{
    Create("ANT_ANTECEDENT");
    struct Case {
        const char* name;
        QString signature;
        const char* line; // the header's signature line, or null when it has none
    };
    for (const Case& c : {Case{"identified", Q("CABINET_DEV"), "  <signature>CABINET_DEV</signature>\r\n"},
                          Case{"empty", QString(), nullptr}}) {
        SCOPED_TRACE(c.name);
        auto shell = std::make_unique<TfMain>();
        shell->FirstActivation = false;
        // Set directly, and the panel's slot called directly, instead of typing the sequence and
        // double-clicking.
        shell->SignatureBase = c.signature;
        shell->DeveloperMode = true;
        shell->show();
        shell->panelVersionDblClick();
        auto* page = qobject_cast<TfDevModule*>(shell->DockedSubForm());
        ASSERT_NE(page, nullptr);

        const QString path = Path(c.name);
        ScriptedPrompts prompts;
        prompts.SaveFile(path);
        bool exported = false;
        // Runs in the export window's modal loop: the export, answered by the scripted save path,
        // then the close that ends the loop.
        QTimer::singleShot(0, [&] {
            auto* modal = qobject_cast<TfExportTable*>(QApplication::activeModalWidget());
            if (!modal)
                return;
            QTest::mouseClick(modal->findChild<QPushButton*>(Q("bExport")), Qt::LeftButton);
            exported = true;
            modal->close();
        });
        QTest::mouseClick(page->findChild<QPushButton*>(Q("bExportTable")), Qt::LeftButton);
        ASSERT_TRUE(exported) << "the table export did not open";
        // The save dialog was the only prompt, and it was answered.
        EXPECT_EQ(prompts.Pending(), 0);
        const QByteArray written = ReadFile(path);
        ASSERT_TRUE(written.startsWith(kProlog)) << Shown(written);
        // The identifier written is the main window's, given to the page, and from the page to the
        // export.
        if (c.line)
            EXPECT_TRUE(written.contains(c.line)) << Shown(written);
        else
            EXPECT_FALSE(written.contains("<signature>")) << Shown(written);
    }
}

// Instantiates this fixture's TEST_P tests; the same expectations, the golden bytes included, hold
// on each server.
ZUVO_INSTANTIATE_DB_TEST(DevExportTest);

} // namespace
