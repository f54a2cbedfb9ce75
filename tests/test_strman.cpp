// The string toolkit and the error chain.
#include "Errors.h"
#include "QtPrint.h"
#include "StrMan.h"

#include <QObject>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Every test reaches the toolkit through this reference, which dereferences gStringManager when
// this file's statics are initialized, so the global manager must already exist by then.
const TStringManager& S = *gStringManager;

// Decodes literals explicitly as UTF-8, so accented test text such as "é" becomes a single QChar.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Code 0xA0 lies above the ASCII control range; the nbsp case uses it to show that Trim and
// CollapseBlanks leave it alone.
const QString NBSP = QString(QChar(0xA0));

} // namespace

// ---- blanks ---------------------------------------------------------------------------------

struct TrimCase {
    // Case name, printed through SCOPED_TRACE when an expectation fails.
    const char* name;
    QString text;
    // Expected results of Trim, TrimRight and CollapseBlanks for the same text.
    QString trim, trimRight, collapse;
};

TEST(StringToolkit, TrimAndCollapseBlanks)
{
    // Code 1 is below 32, and the cases show such codes are removed like spaces: Trim strips the
    // leading code 1 and the trailing NUL, while CollapseBlanks also turns the inner run of two
    // code 1s into one space, giving "x y".
    const QString ctl01 = QString(QChar(1));
    const QString nul = QString(QChar(0));
    // In code_32_and_33, the space (32) is blank but '!' (33) is not, so the ends stay put and
    // only the inner double space shrinks.
    const std::vector<TrimCase> cases = {
        {"empty", "", "", "", ""},
        {"only_spaces", "   ", "", "", ""},
        {"part_example", " a \t\r\n b ", "a \t\r\n b", " a \t\r\n b", "a b"},
        {"control_codes_are_blanks", ctl01 + "x" + ctl01 + ctl01 + "y" + nul,
         "x" + ctl01 + ctl01 + "y", ctl01 + "x" + ctl01 + ctl01 + "y", "x y"},
        {"nbsp_is_not_blank", NBSP + "x " + NBSP, NBSP + "x " + NBSP, NBSP + "x " + NBSP,
         NBSP + "x " + NBSP},
        {"code_32_and_33", "! a  !", "! a  !", "! a  !", "! a !"},
        {"inner_runs", "a\t\tb   c", "a\t\tb   c", "a\t\tb   c", "a b c"},
    };
    for (const TrimCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(S.Trim(c.text), c.trim);
        EXPECT_EQ(S.TrimRight(c.text), c.trimRight);
        EXPECT_EQ(S.CollapseBlanks(c.text), c.collapse);
    }
}

TEST(StringToolkit, UpperUsesTheCodePageTable)
{
    // Letters a-z, à-þ except ÷, and š œ ž ÿ change; ß, µ, digits, punctuation do not.
    EXPECT_EQ(S.Upper(Q("abcxyz àéîõöøùþ ÷ ß µ š œ ž ÿ 09 -_")),
              Q("ABCXYZ ÀÉÎÕÖØÙÞ ÷ ß µ Š Œ Ž Ÿ 09 -_"));
    // Text that is already upper-case passes through Upper unchanged.
    EXPECT_EQ(S.Upper(Q("ÀÉ")), Q("ÀÉ"));
    // SameText goes through the same upper-casing, so é and É are equal.
    EXPECT_TRUE(S.SameText(Q("Café"), Q("CAFÉ")));
    // ß has no single-letter upper-case form in the table, and the mapping never turns one letter
    // into two, so "Straße" never equals "STRASSE".
    EXPECT_FALSE(S.SameText(Q("Straße"), Q("STRASSE")));
}

TEST(StringToolkit, WordDelimitersHoldSixtyThreeCharacters)
{
    const TCharSet& d = WordDelimiters();
    // The probes sit at the edges of the ranges 1-47, 58-64, 91-95 and 123-126, and 47+7+5+4 = 63
    // matches the count; digits, letters, backquote (96), 127 and 0 fall outside.
    EXPECT_EQ(d.Count(), 63);
    for (int c : {1, 9, 32, 33, 47, 58, 64, 91, 95, 123, 126})
        EXPECT_TRUE(d.Contains(QChar(c))) << c;
    for (int c : {0, 48, 57, 65, 90, 96, 97, 122, 127, 0xA0, 0xE9})
        EXPECT_FALSE(d.Contains(QChar(c))) << c;
}

// ---- cutting and searching --------------------------------------------------------------------

TEST(StringToolkit, CuttingClipsPositionsAndCounts)
{
    const QString t = QStringLiteral("abcdef");
    struct C {
        QString got, want;
    };
    // Positions are 1-based and clipped. Copy(t,2,3) starts at the second character, giving "bcd".
    // A start of -3 is raised to 1, giving "ab". CopyFrom(t,6) keeps only "f", and 7 lies past the
    // end, giving "". A count of zero or less yields an empty string.
    const std::vector<C> cases = {
        {S.Left(t, 2), "ab"},      {S.Left(t, 6), "abcdef"},    {S.Left(t, 99), "abcdef"},
        {S.Left(t, 0), ""},        {S.Left(t, -3), ""},         {S.Right(t, 2), "ef"},
        {S.Right(t, 99), "abcdef"}, {S.Right(t, 0), ""},        {S.Right(t, -1), ""},
        {S.CopyFrom(t, 3), "cdef"}, {S.CopyFrom(t, 0), "abcdef"}, {S.CopyFrom(t, -5), "abcdef"},
        {S.CopyFrom(t, 6), "f"},   {S.CopyFrom(t, 7), ""},      {S.CopyFrom(QString(), 1), ""},
        {S.Copy(t, 2, 3), "bcd"},  {S.Copy(t, 5, 10), "ef"},    {S.Copy(t, 0, 2), "ab"},
        {S.Copy(t, -3, 2), "ab"},  {S.Copy(t, 7, 1), ""},       {S.Copy(t, 2, 0), ""},
        {S.Copy(t, 2, -1), ""},
    };
    // The cases have no names, so the index identifies a failing one.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(StringToolkit, PositionsAreOneBasedAndZeroWhenAbsent)
{
    // The search starts at the 1-based start: from 3 it skips the 'b' at 2 and finds the one at 4,
    // a start at or below 1 searches from 1, and 0 means not found.
    EXPECT_EQ(S.Pos("b", "abcb", 3), 4);
    EXPECT_EQ(S.Pos("b", "abc", 4), 0);
    EXPECT_EQ(S.Pos("b", "abcb", 1), 2);
    EXPECT_EQ(S.Pos("b", "abcb", 0), 2);
    EXPECT_EQ(S.Pos("b", "abcb", -7), 2);
    EXPECT_EQ(S.Pos("cb", "abcb", 1), 3);
    // Pos compares case-sensitively, so "B" is not found in "abcb".
    EXPECT_EQ(S.Pos("B", "abcb", 1), 0);
    EXPECT_EQ(S.Pos("bcbx", "abcb", 1), 0);
    EXPECT_EQ(S.Pos("a", "", 1), 0);
    // PosText upper-cases both sides, so "É" is found at position 4 of "café"; ß still never
    // matches "ss".
    EXPECT_EQ(S.PosText(Q("É"), Q("café"), 1), 4);
    EXPECT_EQ(S.PosText(Q("CB"), Q("abcb"), 1), 3);
    EXPECT_EQ(S.PosText(Q("b"), Q("abcb"), 5), 0);
    EXPECT_EQ(S.PosText(Q("ss"), Q("Straße"), 1), 0);
    // PosChar follows the same start rules: from 4 it finds the 'c' at 6, and from 7 it is past
    // the end.
    EXPECT_EQ(S.PosChar('c', "abcabc", 4), 6);
    EXPECT_EQ(S.PosChar('c', "abcabc", 0), 3);
    EXPECT_EQ(S.PosChar('c', "abcabc", 7), 0);
    EXPECT_EQ(S.PosChar('z', "abc", 1), 0);
    EXPECT_TRUE(S.ContainsChar('b', "abc"));
    EXPECT_FALSE(S.ContainsChar('B', "abc"));
    EXPECT_FALSE(S.ContainsChar('b', ""));
}

TEST(StringToolkit, CopyAfterAndBefore)
{
    // The text after the first match at or after start: from 3 the '=' at 2 is skipped and the one
    // at 4 matches, leaving "c". No match, or a match at the very end, gives "".
    EXPECT_EQ(S.CopyAfter("=", "a=b=c", 1), "b=c");
    EXPECT_EQ(S.CopyAfter("=", "a=b=c", 3), "c");
    EXPECT_EQ(S.CopyAfter("=", "abc", 1), "");
    EXPECT_EQ(S.CopyAfter("=", "abc=", 1), "");
    // The Text variant matches "X=" against "x=" regardless of case; the plain variant does not.
    EXPECT_EQ(S.CopyAfterText("X=", "ax=b", 1), "b");
    EXPECT_EQ(S.CopyAfter("X=", "ax=b", 1), "");
    // Without a match, CopyBefore returns the whole text.
    EXPECT_EQ(S.CopyBefore("=", "abc", 1), "abc");
    EXPECT_EQ(S.CopyBefore("=", "a=b=c", 1), "a");
    // The search starts at `start`, the copy always at position 1.
    EXPECT_EQ(S.CopyBefore("=", "a=b=c", 3), "a=b");
    // From 5 no '=' remains, so the whole text comes back.
    EXPECT_EQ(S.CopyBefore("=", "a=b=c", 5), "a=b=c");
}

TEST(StringToolkit, WordsAndSplitting)
{
    const TCharSet space{' '};
    // Words are 1-based, a run of delimiters separates only once, and leading delimiters create no
    // empty word; an index below 1 or past the last word gives "".
    EXPECT_EQ(S.ExtractWord(2, "  un  deux trois", space), "deux");
    EXPECT_EQ(S.ExtractWord(3, "  un  deux trois", space), "trois");
    EXPECT_EQ(S.ExtractWord(4, "  un  deux trois", space), "");
    EXPECT_EQ(S.ExtractWord(0, "un", space), "");
    EXPECT_EQ(S.ExtractWord(-1, "un", space), "");
    EXPECT_EQ(S.FirstWord("  un deux", space), "un");
    EXPECT_EQ(S.FirstWord("(a,b)", WordDelimiters()), "a");
    EXPECT_EQ(S.ExtractWord(2, "x`y z", WordDelimiters()), "z"); // the backquote is no delimiter
    EXPECT_EQ(S.FirstWord("", space), "");

    // SplitToList appends to the given list, so "keep" stays, and adjacent delimiters add no empty
    // items.
    QStringList list{"keep"};
    S.SplitToList(",a,,b,", list, TCharSet{','});
    EXPECT_EQ(list, QStringList({"keep", "a", "b"}));
    EXPECT_TRUE(S.SplitToList(",,,", TCharSet{','}).isEmpty());
    // With an empty delimiter set, nothing splits and the whole text becomes one item.
    EXPECT_EQ(S.SplitToList("a b", TCharSet{}), QStringList({"a b"}));
}

TEST(StringToolkit, CountsAndDigits)
{
    // Every occurrence of any character in the set counts: two '-' and one '/' give 3.
    EXPECT_EQ(S.CountChars("a-b/c-d", TCharSet{'-', '/'}), 3);
    EXPECT_EQ(S.CountChars("", TCharSet{'-'}), 0);
    EXPECT_TRUE(S.IsAllDigits("0123456789"));
    EXPECT_FALSE(S.IsAllDigits(""));
    EXPECT_FALSE(S.IsAllDigits("-1"));
    EXPECT_FALSE(S.IsAllDigits("12 "));
    EXPECT_FALSE(S.IsAllDigits(Q("١٢"))); // other scripts' digits are not '0'-'9'

    // Empty text counts as one line. A CRLF pair is one break, while a lone CR or LF is one break
    // each. So "a\rb\n\r" has three breaks (CR, LF, CR), since LF followed by CR is not a pair,
    // and four lines.
    EXPECT_EQ(S.LineCount(""), 1);
    EXPECT_EQ(S.LineCount("a\r\n\r\nb"), 3);
    EXPECT_EQ(S.LineCount("a\n\nb"), 3);
    EXPECT_EQ(S.LineCount("a\r\n"), 2);
    EXPECT_EQ(S.LineCount("a\rb\n\r"), 4);
}

TEST(StringToolkit, PaddedNumbers)
{
    // The width is a minimum: shorter numbers are padded on the left with the fill character, and
    // longer ones are never cut.
    EXPECT_EQ(S.WordToStrPad(7, 2, '0'), "07");
    EXPECT_EQ(S.WordToStrPad(123, 2, '0'), "123");
    EXPECT_EQ(S.WordToStrPad(0, 3, ' '), "  0");
    EXPECT_EQ(S.WordToStrPad(65535, 0, '0'), "65535");
    EXPECT_EQ(S.IntToStrPad(-5, 0, '0'), "-5");
    EXPECT_EQ(S.IntToStrPad(42, 5, '*'), "***42");
    // The minimum int is written as -2147483647 - 1 because 2147483648 does not fit in an int
    // literal; its 11 characters already exceed width 3.
    EXPECT_EQ(S.IntToStrPad(-2147483647 - 1, 3, '0'), "-2147483648");
}

// ---- replacing --------------------------------------------------------------------------------

TEST(StringToolkit, ReplaceChar)
{
    // ReplaceChar replaces every occurrence and leaves text without the character unchanged.
    EXPECT_EQ(S.ReplaceChar('a', 'o', "banana"), "bonono");
    EXPECT_EQ(S.ReplaceChar('x', 'o', "banana"), "banana");
    EXPECT_EQ(S.ReplaceChar('a', 'o', ""), "");
}

struct ReplaceCase {
    const char* name;
    QString oldText, newText, text;
    // The delimiters field only matters when wholeWord is true.
    bool ignoreCase, wholeWord;
    TCharSet delimiters;
    QString want;
};

TEST(StringToolkit, ReplaceWholeWordAndCaseRules)
{
    const TCharSet params{' ', '(', ')', ','};
    // Replacement resumes after the inserted text. In "aaaa", "aa" at 1 becomes "a", giving "aaa".
    // The scan resumes at 2 and finds "aa" there, giving "aa", and the inserted text is never
    // rescanned. Whole-word boundaries are read from the result: in "bb", with delimiters {'b','
    // '}, the first 'b' becomes "c". The second 'b' then follows "c", which is not a delimiter, so
    // it stays. With ignoreCase, boundaries still compare exactly: 'A' is not in {'a'}, so the
    // second "b" survives.
    const std::vector<ReplaceCase> cases = {
        {"resumes_after_inserted_text", "aa", "a", "aaaa", false, false, {}, "aa"},
        {"part_example_param", ":x", "NULL", "(:x, :xy)", true, true, params, "(NULL, :xy)"},
        {"part_example_upper", ":x", "NULL", "(:X, :xy)", true, true, params, "(NULL, :xy)"},
        {"case_kept_without_ignorecase", ":x", "NULL", "(:X, :x)", false, true, params, "(:X, NULL)"},
        {"empty_old", "", "z", "abc", true, true, params, "abc"},
        {"empty_text", "a", "z", "", false, false, {}, ""},
        {"every_occurrence", "ab", "x", "ababab", false, false, {}, "xxx"},
        {"longer_new_not_searched_again", "a", "aa", "aaa", false, false, {}, "aaaaaa"},
        {"empty_new", "ab", "", "aabb", false, false, {}, "ab"},
        {"whole_word_without_set_is_off", "ab", "x", "cabd", false, true, TCharSet{}, "cxd"},
        {"whole_word_at_both_ends", "ab", "x", "ab cab ab", false, true, TCharSet{' '}, "x cab x"},
        {"whole_word_needs_delimiter_after", "ab", "x", "ab abc", false, true, TCharSet{' '}, "x abc"},
        // The boundary before a candidate is the result's character, inserted text included.
        {"boundary_from_inserted_text", "b", "c", "bb", false, true, TCharSet{'b', ' '}, "cb"},
        {"boundary_after_empty_new", "bx", "", "bxbx", false, true, TCharSet{'b'}, ""},
        {"whole_word_with_word_delimiters", "nom", "NAME", "nom,prenom;nom_x `nom`", true, true,
         WordDelimiters(), "NAME,prenom;NAME_x `nom`"},
        // Boundaries are tested as they stand, even with ignoreCase.
        {"boundary_case_sensitive", "b", "_", "aba Aba", true, true, TCharSet{'a'}, "a_a Aba"},
        {"accented_ignore_case", Q("é"), "e", Q("ÉtÉ été"), true, false, {}, "ete ete"},
        {"sharp_s_is_not_ss", "ss", "_", Q("Straße STRASSE"), true, false, {}, Q("Straße STRA_E")},
        {"old_longer_than_text", "abcd", "x", "abc", false, false, {}, "abc"},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(S.Replace(c.oldText, c.newText, c.text, c.ignoreCase, c.wholeWord, c.delimiters),
                  c.want);
    }
}

namespace {

// The replacement as an in-place edit of one buffer: scan, replace, resume after the inserted
// text. Slow but obviously right; the toolkit's single pass must give the same results.
QString ReplaceInPlace(const QString& oldText, const QString& newText, const QString& text,
                       bool ignoreCase, bool wholeWord, const TCharSet& delimiters)
{
    QString r = text;
    if (r.isEmpty() || oldText.isEmpty())
        return r;
    // Whole-word checking applies only when the delimiter set is non-empty, matching the
    // whole_word_without_set_is_off case.
    const bool words = wholeWord && !delimiters.IsEmpty();
    qsizetype i = 0;
    // r.size() is re-read on every pass because each replacement changes the buffer's length.
    while (i + oldText.size() <= r.size()) {
        bool match = true;
        for (qsizetype k = 0; k < oldText.size() && match; ++k) {
            QChar a = r.at(i + k), b = oldText.at(k);
            if (ignoreCase) {
                a = gStringManager->UpperChar(a);
                b = gStringManager->UpperChar(b);
            }
            match = a == b;
        }
        if (match && words) {
            const qsizetype end = i + oldText.size();
            // Both boundaries are read from r, so inserted text, or text that slid into place
            // after an empty replacement, decides the match.
            match = (i == 0 || delimiters.Contains(r.at(i - 1)))
                    && (end == r.size() || delimiters.Contains(r.at(end)));
        }
        if (match) {
            r.replace(i, oldText.size(), newText);
            // Skipping past newText keeps inserted text from being searched. With an empty
            // newText, i stays put, so the text that moved into place is checked next.
            i += newText.size();
        } else {
            ++i;
        }
    }
    return r;
}

QString RandomText(QRandomGenerator& g, const QString& alphabet, int maxLen)
{
    // bounded(maxLen + 1) returns 0..maxLen inclusive, so empty texts and empty search strings are
    // generated too.
    const int n = static_cast<int>(g.bounded(maxLen + 1));
    QString s;
    for (int i = 0; i < n; ++i)
        s += alphabet.at(g.bounded(static_cast<int>(alphabet.size())));
    return s;
}

} // namespace

TEST(StringToolkit, ReplaceMatchesTheInPlaceEdit)
{
    // The fixed seed makes all 20000 rounds repeat identically, so a failure reproduces on every
    // run.
    QRandomGenerator g(20240611);
    // The short alphabet makes matches frequent. It includes both cases of 'a' for ignoreCase,
    // plus space and comma as delimiters.
    const QString alphabet = QStringLiteral("aAb ,");
    // The sets cover three cases: whole-word disabled, ordinary separators, and a delimiter that
    // also appears inside the matched text.
    const TCharSet sets[] = {TCharSet{}, TCharSet{' ', ','}, TCharSet{'a'}};
    for (int round = 0; round < 20000; ++round) {
        const QString text = RandomText(g, alphabet, 12);
        const QString oldText = RandomText(g, alphabet, 3);
        const QString newText = RandomText(g, alphabet, 4);
        const bool ignoreCase = g.bounded(2) == 1;
        const bool wholeWord = g.bounded(2) == 1;
        const TCharSet& set = sets[g.bounded(3)];
        const QString want = ReplaceInPlace(oldText, newText, text, ignoreCase, wholeWord, set);
        const QString got = S.Replace(oldText, newText, text, ignoreCase, wholeWord, set);
        // ASSERT stops at the first mismatch and prints the inputs that caused it.
        ASSERT_EQ(got, want) << "text '" << text.toStdString() << "' old '" << oldText.toStdString()
                             << "' new '" << newText.toStdString() << "' ignoreCase " << ignoreCase
                             << " wholeWord " << wholeWord;
    }
}

// ---- error chain ------------------------------------------------------------------------------

namespace {

// Runs f and returns the message of the Exception it throws; any other exception propagates. If
// nothing is thrown, the test is marked failed and an empty string is returned.
QString Raised(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    ADD_FAILURE() << "nothing raised";
    return QString();
}

} // namespace

TEST(ErrorChain, OutsideAHandler)
{
    // The message takes one CRLF-terminated line, followed by a "Func: " line for the place. An
    // empty message drops its line, and an empty place drops the Func line, so both empty give "".
    // Blanks in the place are trimmed and collapsed: "  A   B " becomes "A B".
    EXPECT_EQ(Raised([] { RaiseError("Pas de connexion en cours", "TCConnexion.TableExist"); }),
              "Pas de connexion en cours\r\nFunc: TCConnexion.TableExist\r\n");
    EXPECT_EQ(Raised([] { RaiseError("", "A"); }), "Func: A\r\n");
    EXPECT_EQ(Raised([] { RaiseError("", ""); }), "");
    EXPECT_EQ(Raised([] { RaiseError("M", ""); }), "M\r\n");
    EXPECT_EQ(Raised([] { RaiseError("M", "  A   B "); }), "M\r\nFunc: A B\r\n");
}

TEST(ErrorChain, ChainsTwoLevelsDeep)
{
    // Passing owner adds a final "Class: " line with the object's class name and no trailing CRLF.
    QObject owner; // the class line takes the object's class name
    const QString text = Raised([&] {
        try {
            try {
                // Each RaiseError inside a catch chains the exception being handled. Messages run
                // newest first, while places gather in one Func line, innermost first.
                RaiseError("Pas de connexion en cours", "TCConnexion.TableExist");
            } catch (...) {
                RaiseError("Table absente", "TCTable.Charger");
            }
        } catch (...) {
            RaiseError("Import impossible", "TCImportEngine.Lancer", &owner);
        }
    });
    EXPECT_EQ(text, "Import impossible\r\nTable absente\r\nPas de connexion en cours\r\n"
                    "Func: TCConnexion.TableExist,TCTable.Charger,TCImportEngine.Lancer\r\n"
                    "Class: QObject");
}

TEST(ErrorChain, HandledTextRules)
{
    struct C {
        const char* name;
        QString handled, message, place;
        QString want;
    };
    // Places are added unless already present: "A" is in "A,B", and "charger" matches part of
    // "TCTable.Charger" without regard to case. Blank lines are dropped, and kept lines stay
    // untouched. A lone LF does not split a line. A Class line is recognized even after leading
    // blanks and moved last. The lowercase "func:" tag stays as a message line. Earlier Func items
    // merge whole, so "A" can appear twice.
    const std::vector<C> cases = {
        {"part_example_caller", "Pas de connexion en cours\r\nFunc: TCConnexion.TableExist\r\n", "M",
         "P", "M\r\nPas de connexion en cours\r\nFunc: TCConnexion.TableExist,P\r\n"},
        {"place_already_listed", "X\r\nFunc: A,B", "M", "A", "M\r\nX\r\nFunc: A,B\r\n"},
        {"part_of_earlier_item_not_repeated", "Func: TCTable.Charger", "", "charger",
         "Func: TCTable.Charger\r\n"},
        {"class_line_with_leading_blanks", "E\r\n  Class: TFoo", "M", "P",
         "M\r\nE\r\nFunc: P\r\nClass: TFoo"},
        {"blank_lines_dropped_and_kept_lines_unchanged", "  a  \r\n \t \r\n\r\n b", "M", "",
         "M\r\n  a  \r\n b\r\n"},
        {"lone_lf_does_not_cut", "a\nFunc: X\r\nFunc: Y", "M", "P", "M\r\na\nFunc: X\r\nFunc: Y,P\r\n"},
        {"func_needs_its_blank", "Func:X\r\nFunc:  Y   Z", "M", "", "M\r\nFunc: Y Z\r\n"},
        {"case_of_tag_matters", "func: X", "M", "P", "M\r\nfunc: X\r\nFunc: P\r\n"},
        {"item_with_commas_is_one_piece", "Func: A,B\r\nFunc: C,A", "", "D", "Func: A,B,C,A,D\r\n"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument is left empty, so no Class line is added from it.
        EXPECT_EQ(BuildRaisedErrorText(c.message, c.place, QString(), c.handled), c.want);
    }
}

TEST(ErrorChain, ChainsAnyHandledException)
{
    // A foreign exception caught by catch(...) is chained too: its text "disk full" becomes the
    // second message line.
    const QString text = Raised([] {
        try {
            throw std::runtime_error("disk full");
        } catch (...) {
            RaiseError("Sauvegarde impossible", "TCXmlTools.Sauver");
        }
    });
    EXPECT_EQ(text, "Sauvegarde impossible\r\ndisk full\r\nFunc: TCXmlTools.Sauver\r\n");
}
