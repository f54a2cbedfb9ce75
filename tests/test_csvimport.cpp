// The buffered line reader (blocks, line ends, the last line, open flags, read errors) and the
// CSV import of the "script" folder into the coding tables on Firebird and MariaDB: header
// checks, escapes, values by type, dates, row questions, progress and commits.
#include "AppNames.h"
#include "CBinaryFile.h"
#include "CConnexion.h"
#include "CScriptSQX.h"
#include "CTablesPmsi.h"
#include "CsvImport.h"
#include "SchemaBuilder.h"
#include "ScriptedPrompts.h"
#include "TestConnexion.h"
#include "Trace.h"
#include "WinTools.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {

// Folder that CopyFixture copies the fixture files from, built from a path the build supplies.
const QString kFixtures = QStringLiteral(ZUVO_TEST_DATA_DIR "/csv");

// Every line ReadLine gives until EndOfLines, as the import reads them.
QList<QByteArray> LinesOf(const QString& path)
{
    TCBinaryFile f;
    QList<QByteArray> lines;
    // An open failure is reported as a test failure here, so a caller comparing the result sees an
    // empty list as well as the failure.
    if (f.Open(path, O_RDONLY, TCBinaryFile::ofMustExist) < 0) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return lines;
    }
    QByteArray line;
    // A do-while, so even an empty file yields one line, "", as the "empty" and "lf_only" cases
    // expect. The loop stops on the flag set by the ReadLine that returned the last line.
    do {
        f.ReadLine(line);
        lines.append(line);
    } while (!f.EndOfLines);
    return lines;
}

// The same lines read one ReadChar at a time, the reader's line rule written out plainly.
QList<QByteArray> LinesByChar(const QString& path)
{
    TCBinaryFile f;
    QList<QByteArray> lines;
    // Unlike LinesOf this returns an empty list quietly. LinesOf runs first on the same path in
    // every caller, so a failed open is already reported there.
    if (f.Open(path, O_RDONLY, TCBinaryFile::ofMustExist) < 0)
        return lines;
    // Set from the endOfFile of the last ReadChar. It is kept across iterations so the do-while
    // stops after the line in which the file ended.
    bool endOfLines = false;
    do {
        QByteArray line;
        // At the start of a line, a final block with nothing left means the file is used up: one
        // empty line is added and the loop ends. This is how "b1024_lf" gets its trailing "".
        if (f.LastBlock && f.Count == 0) {
            endOfLines = true;
        } else {
            for (;;) {
                bool endOfFile = false;
                char c = 0;
                // A line ends on '\n' or when ReadChar returns no character. A '\r' is dropped
                // wherever it falls, not only before '\n', so "a\rb\n" gives "ab".
                const bool got = f.ReadChar(endOfFile, c);
                endOfLines = endOfFile;
                if (!got || c == '\n')
                    break;
                if (c != '\r')
                    line.append(c);
            }
        }
        lines.append(line);
    } while (!endOfLines);
    return lines;
}

// Replaces the system's read for one test: `failAt` is the call (1-based) that fails with EIO;
// the others read the file.
class ReadFault {
public:
    explicit ReadFault(int failAt)
    {
        // The hook captures `this` and counts calls in m_calls. The object must therefore stay at
        // one address while installed, which is why copying is deleted below. Every call other
        // than the failAt-th reads the file with ::read, one read per call.
        TCBinaryFile::SetReadFunctionForTests([this, failAt](int fd, char* buffer, int count) -> long {
            // With failAt 2, the first read fills a block normally and the second returns -1 with
            // errno EIO. The "Err I/O: 5" boxes expected by the tests carry that errno's number.
            if (++m_calls == failAt) {
                errno = EIO;
                return -1;
            }
            return ::read(fd, buffer, static_cast<size_t>(count));
        });
    }
    // An empty function puts the system read back, so the next test reads normally even when this
    // one failed an ASSERT.
    ~ReadFault() { TCBinaryFile::SetReadFunctionForTests({}); }
    ReadFault(const ReadFault&) = delete;
    ReadFault& operator=(const ReadFault&) = delete;

private:
    int m_calls = 0;
};

// A program folder of its own with its "script" folder, for one test.
class ScriptFolder {
public:
    ScriptFolder()
    {
        // The temporary folder is both the program folder and, under "script", the folder the
        // import looks for its CSV files in.
        QDir(m_dir.path()).mkdir(QStringLiteral("script"));
        SetExeDirForTests(m_dir.path());
    }
    // Runs before m_dir is destroyed, so the program folder is reset before the temporary folder
    // is removed.
    ~ScriptFolder() { SetExeDirForTests(QString()); }
    ScriptFolder(const ScriptFolder&) = delete;
    ScriptFolder& operator=(const ScriptFolder&) = delete;

    // Path(QString()) gives the script folder itself with its trailing "/", used to fill "%path"
    // in the expected messages.
    QString Path(const QString& name) const { return m_dir.path() + QStringLiteral("/script/") + name; }
    // The ASSERT returns only from Write, not from the test. A failed write still shows as a
    // failure, but the test keeps running.
    void Write(const QString& name, const QByteArray& bytes) const { ASSERT_TRUE(WriteFile(Path(name), bytes)); }
    void CopyFixture(const QString& fixture) const
    {
        // The fixture keeps its name in the script folder. QFile::copy does not overwrite, so each
        // fixture can be copied once per ScriptFolder.
        ASSERT_TRUE(QFile::copy(kFixtures + QLatin1Char('/') + fixture, Path(fixture))) << fixture.toStdString();
    }

private:
    QTemporaryDir m_dir;
};

// The memo and the interpreter's trace routine as the import receives them.
struct Memo {
    // Collects what the import traces. Its Lines() are compared with the expected lists.
    TListTrace trace;
    // The fixed "hh:nn - " stands where a clock time would be, so expected lines do not depend on
    // when the test runs. The lambda writes to this Memo's own trace through the captured `this`.
    std::function<void(const QString&)> log = [this](const QString& text) {
        trace.Append(QStringLiteral("hh:nn - ") + text);
    };
};

// The expected prompts are compared with these texts, so they are kept exactly as the import shows
// them, character for character.
const QString kQuestion = QStringLiteral("Une erreur est survenue à l'importatation de la ligne n° ");
const QString kGoOn = QStringLiteral("\r\nVoulez-vous copntinuer l'importation ?");

QString RowQuestion(int line, const QString& error) { return kQuestion + QString::number(line) + QStringLiteral("\r\n") + error + kGoOn; }

} // namespace

// ---------------------------------------------------------------------------------------------
// The line reader

struct LineCase {
    const char* name;
    QByteArray content;
    // Expected result of both readers, including any trailing "" that an end seen only on an empty
    // read produces.
    QList<QByteArray> lines;
};

class LineReader : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReader, Lines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.csv"));
    // The block reader and the character rule must both give the expected lines. A case where only
    // one of them differs shows which rule changed.
    ASSERT_TRUE(WriteFile(path, GetParam().content));
    EXPECT_EQ(LinesOf(path), GetParam().lines);
    EXPECT_EQ(LinesByChar(path), GetParam().lines);
}

// Block cases sit on either side of 1024 bytes. For "b2048_lf", 2 + 2045 + 1 bytes fill two blocks
// exactly, so, as with "b1024_lf", a final "" appears. In "crlf_across_blocks", the '\r' is byte
// 1024 and the '\n' starts the next block, yet the line is still the 1023 'a's.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineReader,
    ::testing::Values(
        LineCase{"empty", "", {""}},
        LineCase{"lf_only", "\n", {""}},
        LineCase{"b1023_lf", QByteArray(1022, 'a') + "\n", {QByteArray(1022, 'a')}},
        LineCase{"b1023_nolf", QByteArray(1023, 'a'), {QByteArray(1023, 'a')}},
        // A file of exactly one block: the end is only seen on the next, empty, read.
        LineCase{"b1024_lf", QByteArray(1023, 'a') + "\n", {QByteArray(1023, 'a'), ""}},
        LineCase{"b1024_nolf", QByteArray(1024, 'a'), {QByteArray(1024, 'a')}},
        LineCase{"b1025_lf", QByteArray(1024, 'a') + "\n", {QByteArray(1024, 'a')}},
        LineCase{"b1025_nolf", QByteArray(1025, 'a'), {QByteArray(1025, 'a')}},
        LineCase{"b2048_lf", "x\n" + QByteArray(2045, 'a') + "\n", {"x", QByteArray(2045, 'a'), ""}},
        LineCase{"crlf", "ab\r\ncd\r\n", {"ab", "cd"}},
        LineCase{"cr_inside_line", "a\rb\nc\r", {"ab", "c"}},
        LineCase{"crlf_across_blocks", QByteArray(1023, 'a') + "\r\nz", {QByteArray(1023, 'a'), "z"}},
        LineCase{"blank_lines", "x\n\n\ny", {"x", "", "", "y"}}),
    [](const ::testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

TEST(LineReaderRule, BlockwiseReadingMatchesTheCharacterRule)
{
    // Random line feeds and carriage returns at every size around the block boundaries.
    std::mt19937 random(20240611);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.csv"));
    // Steps of 37 up to 900, then every size from 900 to 3100, so each size around the 1024-,
    // 2048- and 3072-byte block ends is tried.
    for (int size = 0; size <= 3100; size += (size < 900 ? 37 : 1)) {
        QByteArray content(size, 'a');
        for (char& c : content) {
            // About one byte in 16 becomes '\n' and one in 16 '\r'. The rest are letters from 'c'
            // to 'p', so every line-end mix occurs, including lone '\r'.
            const unsigned r = random() % 16;
            c = r == 0 ? '\n' : r == 1 ? '\r' : static_cast<char>('a' + r);
        }
        ASSERT_TRUE(WriteFile(path, content));
        // ASSERT stops at the first size where the two readers differ, and the message names that
        // size.
        ASSERT_EQ(LinesOf(path), LinesByChar(path)) << "size " << size;
    }
}

// Pipes and network file systems give short reads: none of them is taken for the end of the file.
TEST(LineReaderRule, ShortReadsAreNotTheEndOfTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.csv"));
    QByteArray content;
    for (int i = 1; i <= 100; ++i)
        content += "ligne " + QByteArray::number(i) + ";" + QByteArray(20 + i % 13, 'x') + "\r\n";
    content += "derniere sans fin de ligne";
    ASSERT_TRUE(WriteFile(path, content));
    const QList<QByteArray> whole = LinesOf(path);
    ASSERT_EQ(whole.size(), 101);
    // A cap of 1 gives byte-by-byte reads. A cap of 1023 gives reads one byte short of a block.
    // All must give the 101 lines read without a cap.
    for (const int most : {1, 7, 1000, 1023}) {
        SCOPED_TRACE(most);
        TCBinaryFile::SetReadFunctionForTests([most](int fd, char* buffer, int count) -> long {
            return ::read(fd, buffer, static_cast<size_t>(std::min(count, most)));
        });
        EXPECT_EQ(LinesOf(path), whole);
        // The hook is removed at the end of each pass, so the next cap, and the next test, start
        // from the plain read.
        TCBinaryFile::SetReadFunctionForTests({});
    }
}

TEST(LineReaderRule, DecodesTheSingleByteCodePage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.csv"));
    ASSERT_TRUE(WriteFile(path, QByteArray("\x80 \xe9\xe8\xe0 \x9c\n")));
    TCBinaryFile f;
    ASSERT_GE(f.Open(path, O_RDONLY, TCBinaryFile::ofMustExist), 0);
    QString line;
    // The QString overload of ReadLine turns the single-byte text into the expected characters.
    f.ReadLine(line);
    EXPECT_EQ(line, QStringLiteral("€ éèà œ"));
    // The line ended with '\n' at the end of a file shorter than a block, so the end is already
    // known after this one line.
    EXPECT_TRUE(f.EndOfLines);
    f.ReadLine(line);
    // A read after the end gives an empty line. QString equality treats null and empty as the
    // same.
    EXPECT_EQ(line, QString());
}

TEST(LineReaderRule, OpenFlagsAndErrorCodes)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.csv"));
    {
        TCBinaryFile f;
        // LastError is static and shared by all objects, so it is cleared first to keep an earlier
        // test's value from passing the first check.
        TCBinaryFile::LastError = 0;
        EXPECT_EQ(f.Open(missing, O_RDONLY, TCBinaryFile::ofMustExist), -1);
        EXPECT_EQ(TCBinaryFile::LastError, 3);
        EXPECT_FALSE(QFile::exists(missing));
    }
    {
        TCBinaryFile f; // without flags a missing file is created empty
        EXPECT_GE(f.Open(missing, O_RDONLY, 0), 0);
        EXPECT_EQ(f.FileName, missing);
        EXPECT_TRUE(QFile::exists(missing));
        // Opening a second time through the same, already-open object fails with 5. The next block
        // shows that a fresh object opening an existing file without flags succeeds.
        EXPECT_EQ(f.Open(missing, O_RDONLY, 0), -1);
        EXPECT_EQ(TCBinaryFile::LastError, 5);
    }
    {
        const QString full = dir.filePath(QStringLiteral("full.csv"));
        ASSERT_TRUE(WriteFile(full, "abc\n"));
        TCBinaryFile keep;
        EXPECT_GE(keep.Open(full, O_RDONLY, 0), 0);
        // Without flags, an existing file is opened as it is and its contents are kept.
        EXPECT_EQ(ReadFile(full), QByteArray("abc\n"));
        TCBinaryFile recreate;
        // ofRecreate empties an existing file on open.
        EXPECT_GE(recreate.Open(full, O_RDONLY, TCBinaryFile::ofRecreate), 0);
        EXPECT_EQ(ReadFile(full), QByteArray());
    }
    {
        TCBinaryFile f;
        // A folder that does not exist fails with code 2 and no file is created.
        EXPECT_EQ(f.Open(dir.filePath(QStringLiteral("no/such/folder.csv")), O_RDONLY, 0), -1);
        EXPECT_EQ(TCBinaryFile::LastError, 2);
    }
    {
        TCBinaryFile f; // a folder cannot be deleted as a file
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        // ofRecreate on a path that is a folder fails with code 1.
        EXPECT_EQ(f.Open(dir.filePath(QStringLiteral("sub")), O_RDONLY, TCBinaryFile::ofRecreate), -1);
        EXPECT_EQ(TCBinaryFile::LastError, 1);
    }
}

TEST(LineReaderRule, ReadErrorIsShownAndEndsTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.csv"));
    // "first\n" is 6 bytes, so the first 1024-byte block holds it and 1018 'b's. The rest of the
    // 'b's would come from the second read, the one made to fail.
    ASSERT_TRUE(WriteFile(path, "first\n" + QByteArray(1100, 'b') + "\nlast\n"));
    ReadFault fault(2);
    ScriptedPrompts prompts;
    bool committed = false;
    prompts.Box(QStringLiteral("Err I/O: 5"), ApplicationTitle(), IDOK);
    TCBinaryFile f;
    // BeforeMessage runs before the error box is shown. The import uses that moment to commit,
    // which is checked later by counting rows during the box.
    f.BeforeMessage = [&] { committed = true; };
    ASSERT_GE(f.Open(path, O_RDONLY, TCBinaryFile::ofMustExist), 0);
    QByteArray line;
    f.ReadLine(line);
    EXPECT_EQ(line, QByteArray("first"));
    EXPECT_FALSE(f.ReadFailed);
    f.ReadLine(line);
    // The line under way when the read failed is returned with what the first block held, and the
    // reader then counts as ended.
    EXPECT_EQ(line, QByteArray(1018, 'b')); // what the first block held
    EXPECT_TRUE(f.ReadFailed);
    EXPECT_TRUE(f.EndOfLines);
    EXPECT_TRUE(committed);
    // After a failed read, further reads give only empty lines.
    f.ReadLine(line);
    EXPECT_EQ(line, QByteArray());
}

// ---------------------------------------------------------------------------------------------
// The import before any row: file, table and first line (no server needed)

struct HeaderCase {
    const char* name;
    QString table;
    QString asked;                                  // file name of the statement
    // Name and bytes of each file written to the script folder. A case may write two names
    // differing only in case.
    std::vector<std::pair<QString, QByteArray>> files;
    // The message, with "%path" for the file's path in the script folder.
    QString message;
    // True when the failure comes as an error window with details, not as a plain box.
    bool errorWindow = false;
};

class ImportBeforeRows : public ::testing::TestWithParam<HeaderCase> {
protected:
    // Each case gets its own global connection, created and destroyed around it.
    void SetUp() override { CreateGlobalConnexion(); }
    void TearDown() override { DestroyGlobalConnexion(); }
};

TEST_P(ImportBeforeRows, EndsWithItsMessage)
{
    const HeaderCase& c = GetParam();
    ScriptFolder folder;
    for (const auto& [name, bytes] : c.files)
        folder.Write(name, bytes);
    QString message = c.message;
    // For example, "%pathE.CSV" becomes "<temporary folder>/script/E.CSV".
    message.replace(QStringLiteral("%path"), folder.Path(QString()));
    ScriptedPrompts prompts;
    if (c.errorWindow)
        prompts.Error(BuildErrorWindowText(nullptr, message, QStringLiteral("TCScriptSQX.ImporterCSV")));
    else
        prompts.Box(message, ApplicationTitle(), IDOK);
    Memo memo;
    // Every case fails before any row, and the import traces nothing before these checks, so the
    // memo stays empty.
    EXPECT_FALSE(ImporterCSVFichier(&memo.trace, c.table, c.asked, false, memo.log));
    EXPECT_EQ(memo.trace.Lines(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportBeforeRows,
    ::testing::Values(
        HeaderCase{"missing_file", "CCAM_ACTES", "ABSENT.CSV", {{"OTHER.CSV", "code_acte\n"}},
                   "Le fichier : <%pathABSENT.CSV>\r\nn'existe pas. \r\nImportation impossible dans la table : CCAM_ACTES"},
        HeaderCase{"table_not_accepted", "GLB_PATIENT", "P.CSV", {{"P.CSV", "nom\nx\n"}},
                   "L'importation dans la table  <GLB_PATIENT> \r\nn'est pas géré par RedezurUzid.\r\nImportation impossible !"},
        HeaderCase{"empty_file", "CCAM_ACTES", "E.CSV", {{"E.CSV", ""}},
                   "La première ligne du fichier : <%pathE.CSV>\r\nne contient pas le nom des champs.\r\nImportation impossible !"},
        HeaderCase{"separators_only", "CCAM_ACTES", "E.CSV", {{"E.CSV", ";;;\r\nx\n"}},
                   "La première ligne du fichier : <%pathE.CSV>\r\nne contient pas le nom des champs.\r\nImportation impossible !"},
        HeaderCase{"blank_beside_a_name", "CCAM_ACTIVITE_ACTE", "A.CSV", {{"A.CSV", "CLE_ACTE; activite\n"}},
                   "Le champ < activite> spécifié sur la première ligne\r\ndu fichier : %pathA.CSV\r\n"
                   "n'existe pas dans la table CCAM_ACTIVITE_ACTE\r\nImportation impossible !"},
        // The exact name first, then a name differing in case only.
        HeaderCase{"exact_name_first", "CCAM_NOTES", "H.CSV", {{"H.CSV", "nom_exact\n"}, {"h.csv", "nom_autre\n"}},
                   "Le champ <nom_exact> spécifié sur la première ligne\r\ndu fichier : %pathH.CSV\r\n"
                   "n'existe pas dans la table CCAM_NOTES\r\nImportation impossible !"},
        HeaderCase{"name_in_other_case", "CCAM_NOTES", "LOWER.CSV", {{"lower.csv", "note;nom\n"}},
                   "Le champ <nom> spécifié sur la première ligne\r\ndu fichier : %pathlower.csv\r\n"
                   "n'existe pas dans la table CCAM_NOTES\r\nImportation impossible !"},
        HeaderCase{"more_than_256_names", "CCAM_NOTES", "N.CSV",
                   {{"N.CSV", QByteArray("note;").repeated(257) + "\n"}},
                   "Erreur lors de l'importation\r\nDétails : La première ligne nomme plus de 256 champs.", true}),
    [](const ::testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

TEST(ImportBeforeRowsRule, ReadErrorOnTheFirstLineShowsOnlyTheErrorBox)
{
    CreateGlobalConnexion();
    {
        ScriptFolder folder;
        folder.Write(QStringLiteral("F.CSV"), "cle_acte\nA\n");
        // The very first read fails, so the I/O box is the only prompt. No header message follows
        // it and nothing is traced.
        ReadFault fault(1);
        ScriptedPrompts prompts;
        prompts.Box(QStringLiteral("Err I/O: 5"), ApplicationTitle(), IDOK);
        Memo memo;
        ImporterCSVFichier(&memo.trace, QStringLiteral("CCAM_NOTES"), QStringLiteral("F.CSV"), false, memo.log);
        EXPECT_EQ(memo.trace.Lines(), QStringList());
    }
    DestroyGlobalConnexion();
}

// ---------------------------------------------------------------------------------------------
// Rows on both servers

class CsvImport : public GlobalCnxTest {
protected:
    // Each test makes the table it imports into, on the raw connection of the server under test.
    void Create(const TTableDef& definition) { CreateKnownTable(Db().Raw(), definition); }
    int Count(const QString& table) { return Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }
};

TEST_P(CsvImport, ValuesEscapesAndBlankLines)
{
    Create(defPMSI_CIM10);
    ScriptFolder folder;
    folder.CopyFixture(QStringLiteral("pmsi_cim10.csv"));
    ScriptedPrompts prompts;
    prompts.Box(RowQuestion(9, QStringLiteral("Index de liste hors limites (3)")), ApplicationTitle(), IDYES);
    Memo memo;
    // Line 9 passed over: the file is not wholly imported, though the import went to its end.
    EXPECT_FALSE(ImporterCSVFichier(&memo.trace, QStringLiteral("PMSI_CIM10"), QStringLiteral("PMSI_CIM10.CSV"), false,
                                    memo.log));

    ASSERT_EQ(prompts.Seen().size(), 1u);
    // The row question offers Yes and No, with No as the default button.
    EXPECT_EQ(prompts.Seen()[0].options, MB_APP_YESNO | MB_APP_DEFBUTTON2);
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT sid, clef, libelle, level_ligne, paragraphe FROM PMSI_CIM10 ORDER BY sid")),
              (QStringList{
                  QStringLiteral("1|A00|Choléra|1|x"),
                  QStringLiteral("2|A01|Fièvre ; typhoïde|2|p\r\nq"),
                  QStringLiteral("3|A02|C:\\;fin|7|'a' \"b\""),
                  QStringLiteral("4|A03|abc|<null>|z"),
                  QStringLiteral("5|A04|trailing|<null>|"),
                  QStringLiteral("7|A06|\\\r\n|-3|last"),
              }));
    EXPECT_EQ(memo.trace.Lines(), (QStringList{QStringLiteral("hh:nn - Import PMSI_CIM10.CSV"),
                                               QStringLiteral("Progression ..."),
                                               QStringLiteral("hh:nn - Import PMSI_CIM10.CSV terminé.")}));
}

// The rows go to the server in batches; a batch whose 500th row is refused (a text too long for
// its column) is replayed row by row: the retry question and the question on line 501 come while
// the progress says 500, and the answer to the second decides, as for rows written alone, whether
// the rows after it go in.
TEST_P(CsvImport, ABatchWhoseRowFailsEndsAsRowByRow)
{
    Create(defPMSI_CIM10);
    ScriptFolder folder;
    QByteArray csv = "sid;clef\n";
    for (int i = 1; i <= 1000; ++i)
        csv += QByteArray::number(i) + ";" + (i == 500 ? QByteArray(300, 'x') : "C" + QByteArray::number(i)) + "\n";
    folder.Write(QStringLiteral("LOT.CSV"), csv);
    struct Case {
        const char* name;
        int goOn;
        int rows;
        bool finished;
    };
    // "Oui" to the line-501 question keeps all rows but key 500: 1000 - 1 = 999. "Non" keeps keys
    // 1 to 499, those before the failed row.
    for (const Case& c : {Case{"yes_goes_on", IDYES, 999, true}, Case{"no_stops", IDNO, 499, false}}) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty table, since the first case leaves 999 rows.
        Db().Exec(QStringLiteral("DELETE FROM PMSI_CIM10"));
        Memo memo;
        QStringList progress;
        // Records the last trace line at the moment each box is shown.
        const auto look = [&](const PromptRequest&) { progress << memo.trace.Lines().last(); };
        ScriptedPrompts prompts;
        prompts.AnyBox(IDNO, look).AnyBox(c.goOn, look);
        EXPECT_FALSE(ImporterCSVFichier(&memo.trace, QStringLiteral("PMSI_CIM10"), QStringLiteral("LOT.CSV"), false, memo.log));
        ASSERT_EQ(prompts.Seen().size(), 2u);
        EXPECT_TRUE(prompts.Seen()[0].text.startsWith(QStringLiteral("Impossible de créer l'enregistrement dans la table PMSI_CIM10\r\n")));
        EXPECT_TRUE(prompts.Seen()[1].text.startsWith(kQuestion + QStringLiteral("501\r\n"))) << prompts.Seen()[1].text.toStdString();
        EXPECT_EQ(progress, QStringList(2, QStringLiteral("Progression Import LOT.CSV : 500")));
        EXPECT_EQ(Count(QStringLiteral("PMSI_CIM10")), c.rows);
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM PMSI_CIM10 WHERE sid = 500")).toInt(), 0);
        // Only the run that went on to the end traces "terminé".
        EXPECT_EQ(memo.trace.Lines().last() == QStringLiteral("hh:nn - Import LOT.CSV terminé."), c.finished);
    }
}

// The program's session ends in the middle of an import (between two batches of rows, no
// transaction of the program's open): the next batch is replayed row by row, its first row asks
// whether to retry, and "Oui" writes it on a connection opened anew; the import goes on to its end.
TEST_P(CsvImport, ALostConnectionMidRunIsOpenedAgainBeforeTheRetry)
{
    Create(defPMSI_CIM10);
    ScriptFolder folder;
    QByteArray csv = "sid;clef\n";
    for (int i = 1; i <= 2500; ++i)
        csv += QByteArray::number(i) + ";C" + QByteArray::number(i) + "\n";
    folder.Write(QStringLiteral("LOT.CSV"), csv);
    bool killed = false;
    // The session is killed when the trace receives the progress line for 1200, between two
    // batches.
    HookedTrace memo(QStringLiteral("Progression Import LOT.CSV : 1200"), [&] {
        KillGlobalSession(Db());
        killed = true;
    });
    ScriptedPrompts prompts;
    // Every box is answered Yes. Only one comes, the retry of the first row of the next batch.
    prompts.AnyBox(IDYES);
    EXPECT_TRUE(ImporterCSVFichier(&memo, QStringLiteral("PMSI_CIM10"), QStringLiteral("LOT.CSV"), false,
                                   [&](const QString& text) { memo.Append(text); }));
    EXPECT_TRUE(killed);
    ASSERT_EQ(prompts.Seen().size(), 1u);
    EXPECT_TRUE(prompts.Seen()[0].text.startsWith(QStringLiteral("Impossible de créer l'enregistrement dans la table PMSI_CIM10\r\n")));
    EXPECT_EQ(Count(QStringLiteral("PMSI_CIM10")), 2500);
    // This log routine adds no time prefix, so the last line is compared without "hh:nn - ".
    EXPECT_EQ(memo.Lines().last(), QStringLiteral("Import LOT.CSV terminé."));
}

TEST_P(CsvImport, SecondImportMeetsTheKeysAndNoEndsIt)
{
    Create(defPMSI_CIM10);
    ScriptFolder folder;
    folder.CopyFixture(QStringLiteral("pmsi_cim10.csv"));
    {
        ScriptedPrompts prompts;
        prompts.AnyBox(IDYES);
        // A first import fills the table. With no memo and an empty log routine, nothing is
        // traced.
        ImporterCSVFichier(nullptr, QStringLiteral("PMSI_CIM10"), QStringLiteral("PMSI_CIM10.CSV"), false, {});
    }
    ScriptedPrompts prompts;
    prompts.AnyBox(IDNO).AnyBox(IDNO);
    Memo memo;
    ImporterCSVFichier(&memo.trace, QStringLiteral("PMSI_CIM10"), QStringLiteral("PMSI_CIM10.CSV"), false, memo.log);

    ASSERT_EQ(prompts.Seen().size(), 2u);
    const PromptRequest& retry = prompts.Seen()[0];
    EXPECT_TRUE(retry.text.startsWith(QStringLiteral("Impossible de créer l'enregistrement dans la table PMSI_CIM10\r\n")));
    EXPECT_TRUE(retry.text.endsWith(QStringLiteral("\r\nRé-essayer ?")));
    EXPECT_EQ(retry.caption, gAppNames->AppTitle);
    const PromptRequest& question = prompts.Seen()[1];
    EXPECT_TRUE(question.text.startsWith(kQuestion + QStringLiteral("2\r\n"))) << question.text.toStdString();
    EXPECT_TRUE(question.text.endsWith(kGoOn));
    // Still the six rows of the first import: the stopped run adds none.
    EXPECT_EQ(Count(QStringLiteral("PMSI_CIM10")), 6);
    // Stopped by the user: the import is not reported as finished.
    EXPECT_EQ(memo.trace.Lines(),
              (QStringList{QStringLiteral("hh:nn - Import PMSI_CIM10.CSV"), QStringLiteral("Progression ...")}));
}

TEST_P(CsvImport, DatesInBothModes)
{
    Create(defCCAM_INCOMPATIBILITE);
    ScriptFolder folder;
    folder.CopyFixture(QStringLiteral("ccam_incompatibilite.csv"));
    const QString select = QStringLiteral("SELECT cle_acte, date_effet, incompatible FROM CCAM_INCOMPATIBILITE ORDER BY cle_acte");
    ScriptedPrompts prompts;
    Memo memo;
    // With false, only A's date is read and the others are left NULL.
    ImporterCSVFichier(&memo.trace, QStringLiteral("CCAM_INCOMPATIBILITE"), QStringLiteral("CCAM_INCOMPATIBILITE.CSV"),
                       false, memo.log);
    EXPECT_EQ(Db().Rows(select), (QStringList{QStringLiteral("A|2020-03-15|x"), QStringLiteral("B|<null>|y"),
                                              QStringLiteral("C|<null>|z"), QStringLiteral("D|<null>|w")}));
    ASSERT_TRUE(Db().Exec(QStringLiteral("DELETE FROM CCAM_INCOMPATIBILITE")));

    // With true, the other date mode reads B's date and not A's.
    ImporterCSVFichier(&memo.trace, QStringLiteral("CCAM_INCOMPATIBILITE"), QStringLiteral("CCAM_INCOMPATIBILITE.CSV"),
                       true, memo.log);
    EXPECT_EQ(Db().Rows(select), (QStringList{QStringLiteral("A|<null>|x"), QStringLiteral("B|2020-03-15|y"),
                                              QStringLiteral("C|<null>|z"), QStringLiteral("D|<null>|w")}));
    // Dates that a mode cannot read become NULL with no question asked.
    EXPECT_EQ(prompts.Seen().size(), 0u);
}

TEST_P(CsvImport, FloatsAndIntegersWithoutMemo)
{
    Create(defCCAM_PHASE_ACTE);
    ScriptFolder folder;
    folder.CopyFixture(QStringLiteral("ccam_phase_acte.csv"));
    ScriptedPrompts prompts;
    bool logged = false;
    // With no memo, the log routine is never called, even for the start and end lines.
    ImporterCSVFichier(nullptr, QStringLiteral("CCAM_PHASE_ACTE"), QStringLiteral("CCAM_PHASE_ACTE.CSV"), false,
                       [&](const QString&) { logged = true; });
    EXPECT_FALSE(logged);
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT cle_acte, uniteoeuvre, nbdents FROM CCAM_PHASE_ACTE ORDER BY cle_acte")),
              (QStringList{QStringLiteral("A|1.5|3"), QStringLiteral("B|2.25|<null>"), QStringLiteral("C|<null>|<null>"),
                           QStringLiteral("D|<null>|0")}));
}

// A CSV number into a NUMERIC column rounds half away from zero by the digits written (2.675 into
// two decimals is 2.68, though the double nearest it lies below), large and small numbers keep
// every digit, and one too big for the column at its scale is refused with the server's message,
// its line left out, each sign.
TEST_P(CsvImport, NumbersRoundByTheirWrittenDigitsAndThoseTooBigForTheirColumnAreRefused)
{
    for (QString sql : TableCreationStatements(defCCAM_PHASE_ACTE, IsFirebird())) {
        // The column becomes NUMERIC(18,2), so values are rounded to 2 decimals and limited to 16
        // digits before the point.
        sql.replace(QStringLiteral("uniteoeuvre DOUBLE PRECISION"), QStringLiteral("uniteoeuvre NUMERIC(18,2)"));
        ASSERT_TRUE(Db().Exec(sql)) << sql.toStdString();
    }
    ScriptFolder folder;
    // Both '.' and ',' are read as the decimal mark: -0,125 gives -0.13. I (10^15) has 16 digits
    // before the point and fits. K and L (10^17) have 18 and are refused.
    folder.Write(QStringLiteral("PHASES.CSV"), "cle_acte;uniteoeuvre\n"
                                               "A;0.125\nB;-0,125\nC;2.675\nD;-2,675\nE;0,01\nF;-0.01\n"
                                               "G;1000000\nH;-1000000\nI;1000000000000000\nJ;-1000000000000000\n"
                                               "K;100000000000000000\nL;-100000000000000000\n");
    ScriptedPrompts prompts;
    // The two refused lines: not retried, the import goes on.
    prompts.AnyBox(IDNO).AnyBox(IDYES).AnyBox(IDNO).AnyBox(IDYES);
    Memo memo;
    EXPECT_FALSE(ImporterCSVFichier(&memo.trace, QStringLiteral("CCAM_PHASE_ACTE"), QStringLiteral("PHASES.CSV"), false,
                                    memo.log));
    // Cast to text so both servers show the 2 decimal digits. MariaDB's CAST takes CHAR, not
    // VARCHAR.
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT cle_acte, CAST(uniteoeuvre AS %1) FROM CCAM_PHASE_ACTE ORDER BY cle_acte")
                            .arg(IsFirebird() ? QStringLiteral("VARCHAR(40)") : QStringLiteral("CHAR(40)"))),
              (QStringList{QStringLiteral("A|0.13"), QStringLiteral("B|-0.13"), QStringLiteral("C|2.68"),
                           QStringLiteral("D|-2.68"), QStringLiteral("E|0.01"), QStringLiteral("F|-0.01"),
                           QStringLiteral("G|1000000.00"), QStringLiteral("H|-1000000.00"),
                           QStringLiteral("I|1000000000000000.00"), QStringLiteral("J|-1000000000000000.00")}));
    ASSERT_EQ(prompts.Seen().size(), 4u);
    // Boxes 0 and 2 are the retry questions, and they carry the server's overflow message.
    for (int i : {0, 2}) {
        const QString& text = prompts.Seen()[static_cast<std::size_t>(i)].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Impossible de créer l'enregistrement dans la table CCAM_PHASE_ACTE\r\n")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(IsFirebird() ? QStringLiteral("numeric overflow") : QStringLiteral("Out of range value")))
            << text.toStdString();
    }
}

TEST_P(CsvImport, ProgressAndCommitsBeforeEveryQuestion)
{
    Create(defPMSI_CIM10);
    ScriptFolder folder;
    // Lines 2 to 2501 hold keys 2 to 2501, except line 1500 that repeats key 2 and line 2200
    // that has too few values.
    QByteArray csv = "sid;clef\n";
    for (int line = 2; line <= 2501; ++line) {
        if (line == 2200)
            csv += "2200\n";
        else
            csv += QByteArray::number(line == 1500 ? 2 : line) + ";C" + QByteArray::number(line) + "\n";
    }
    folder.Write(QStringLiteral("BIG.CSV"), csv);
    const QString table = QStringLiteral("PMSI_CIM10");
    std::vector<int> seen;
    // Counts the table's rows at the moment each box is shown.
    const auto countNow = [&](const PromptRequest&) { seen.push_back(Count(table)); };
    ScriptedPrompts prompts;
    prompts.AnyBox(IDNO, countNow)
        .AnyBox(IDYES, countNow)
        .Box(RowQuestion(2200, QStringLiteral("Index de liste hors limites (1)")), ApplicationTitle(), IDYES);
    Memo memo;
    ImporterCSVFichier(&memo.trace, table, QStringLiteral("BIG.CSV"), false, memo.log);

    ASSERT_EQ(prompts.Seen().size(), 3u);
    EXPECT_TRUE(prompts.Seen()[1].text.startsWith(kQuestion + QStringLiteral("1500\r\n")));
    // Every row before a question is in the table while it is asked.
    EXPECT_EQ(seen, (std::vector<int>{1498, 1498}));
    // 2500 data lines less the two refused ones.
    EXPECT_EQ(Count(table), 2498);
    EXPECT_EQ(memo.trace.Lines(), (QStringList{QStringLiteral("hh:nn - Import BIG.CSV"),
                                               QStringLiteral("Progression Import BIG.CSV : 2500"),
                                               QStringLiteral("hh:nn - Import BIG.CSV terminé.")}));
}

TEST_P(CsvImport, ReadErrorKeepsTheRowsBeforeAndIsNotTracedAsFinished)
{
    Create(defCCAM_TYPE_NOTE);
    ScriptFolder folder;
    // The first block holds the first line (18 bytes) and 100 rows of 10 bytes; the next row is cut
    // by the block's end.
    QByteArray csv = "type_note;libelle\n";
    for (int i = 0; i < 150; ++i)
        csv += QByteArray::number(1000 + i) + ";note\n";
    // Checks the 10-byte row size that the block arithmetic below relies on.
    ASSERT_EQ(QByteArray("1000;note\n").size(), 10);
    folder.Write(QStringLiteral("T.CSV"), csv);
    // The second read fails, so only the first 1024-byte block is ever read.
    ReadFault fault(2);
    int countDuringBox = -1;
    ScriptedPrompts prompts;
    // A box with no particular answer. The lambda counts the rows that are already in the table
    // while the box is shown.
    prompts.Expect({PromptKind::MessageBox, QStringLiteral("Err I/O: 5"), ApplicationTitle(), PromptAnswer{},
                    [&](const PromptRequest&) { countDuringBox = Count(QStringLiteral("CCAM_TYPE_NOTE")); }});
    Memo memo;
    ImporterCSVFichier(&memo.trace, QStringLiteral("CCAM_TYPE_NOTE"), QStringLiteral("T.CSV"), false, memo.log);

    // (1024 - 18) / 10 = 100 whole rows. The 6 bytes left over begin the cut row.
    const int whole = (1024 - 18) / 10;
    EXPECT_EQ(countDuringBox, whole);
    EXPECT_EQ(Count(QStringLiteral("CCAM_TYPE_NOTE")), whole); // the cut line is not a row
    // Keys start at 1000, so the 100 rows end at key 1099.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT MAX(type_note) FROM CCAM_TYPE_NOTE")).toInt(), 1000 + whole - 1);
    EXPECT_EQ(memo.trace.Lines(),
              (QStringList{QStringLiteral("hh:nn - Import T.CSV"), QStringLiteral("Progression Import T.CSV : 100")}));
}

TEST_P(CsvImport, ScriptStatementImportsWithItsDateMode)
{
    Create(defCCAM_INCOMPATIBILITE);
    ScriptFolder folder;
    folder.CopyFixture(QStringLiteral("ccam_incompatibilite.csv"));
    ScriptedPrompts prompts;
    TListTrace memo;
    TCScriptSQX sqx(gConnexion);
    // Statements are separated by lines holding ";". MODE DATE sets the date mode used by the
    // IMPORT that follows, giving the same rows as the true mode above.
    sqx.SetScript(QStringLiteral("MODE DATE aaaammjj\n;\nIMPORT INTO ccam_incompatibilite ccam_incompatibilite.csv\n;\n"));
    sqx.ExecuteScriptEx(QString(), &memo);
    EXPECT_TRUE(sqx.Succeeded);
    EXPECT_EQ(Db().Rows(QStringLiteral("SELECT cle_acte, date_effet FROM CCAM_INCOMPATIBILITE ORDER BY cle_acte")),
              (QStringList{QStringLiteral("A|<null>"), QStringLiteral("B|2020-03-15"), QStringLiteral("C|<null>"),
                           QStringLiteral("D|<null>")}));
    QStringList lines = memo.Lines();
    // Script trace lines start with a real time such as "12:34 - ". When the line has ':' at index
    // 2 and " - " at 5 to 7, the text from index 8 is kept.
    for (QString& line : lines)
        if (line.size() > 8 && line.at(2) == QLatin1Char(':') && line.mid(5, 3) == QLatin1String(" - "))
            line = line.mid(8);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Import CCAM_INCOMPATIBILITE.CSV"), QStringLiteral("Progression ..."),
                                  QStringLiteral("Import CCAM_INCOMPATIBILITE.CSV terminé."),
                                  QStringLiteral("Script SQL/SQX terminé")}));
}

// Runs every CsvImport test once per server. The IsFirebird() branches above cover where the two
// servers' statements and messages differ.
ZUVO_INSTANTIATE_DB_TEST(CsvImport);
