// Workstation utilities and the French regional settings: numbers, dates, splitting, versions,
// the Windows-1252 code page.
#include "AppControl.h"
#include "Cp1252.h"
#include "QtPrint.h"
#include "Regional.h"
#include "TestFiles.h"
#include "WinTools.h"

#include <QDir>
#include <QTemporaryDir>
#include <QMetaType>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Fixes the clock for one test: two-digit years and missing years depend on it.
class FixedClock {
public:
    explicit FixedClock(const QDateTime& now) { SetNowForTests(now); }
    ~FixedClock() { SetNowForTests(std::nullopt); }
};

const QDateTime kJune2024(QDate(2024, 6, 11), QTime(9, 30));

} // namespace

TEST(WinTools, IsInteger)
{
    struct C {
        const char* text;
        bool want;
    };
    const C cases[] = {
        {"0", true},           {"123", true},          {"-17", true},          {"+5", true},
        {"00012", true},       {"2147483647", true},   {"-2147483648", true},  {"2147483648", false},
        {"-2147483649", false}, {"99999999999999999999", false}, {"", false},   {"-", false},
        {"+", false},          {" 5", false},          {"5 ", false},          {"1,0", false},
        {"1.0", false},        {"0x10", false},        {"$10", false},         {"1e3", false},
        {"--1", false},        {"١", false},
    };
    for (const C& c : cases)
        EXPECT_EQ(IsInteger(QString::fromUtf8(c.text)), c.want) << c.text;
    int v = 0;
    ASSERT_TRUE(TryStrToInt("-2147483648", v));
    EXPECT_EQ(v, -2147483647 - 1);
}

TEST(WinTools, TryStrToFloatWithTheDecimalComma)
{
    struct C {
        const char* text;
        bool ok;
        double value;
    };
    const C cases[] = {
        {"1,5", true, 1.5},       {"-2,25", true, -2.25},  {"+3", true, 3},
        {" 2,5 ", true, 2.5},     {",5", true, 0.5},       {"-,5", true, -0.5},
        {"7,", true, 7},          {"1e3", true, 1000},     {"1,5E-3", true, 0.0015},
        {"2E+2", true, 200},      {"0", true, 0},          {"1.5", false, 0},
        {"1 000", false, 0},      {"1,2,3", false, 0},     {",", false, 0},
        {"", false, 0},           {"  ", false, 0},        {"abc", false, 0},
        {"1E", false, 0},         {"E5", false, 0},        {"1e400", false, 0},
        {"12abc", false, 0},      {"\t1", false, 0},
    };
    for (const C& c : cases) {
        double v = -999;
        EXPECT_EQ(TryStrToFloat(QString::fromUtf8(c.text), v), c.ok) << c.text;
        if (c.ok)
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        else
            EXPECT_EQ(v, -999) << c.text << ": value changed on failure";
    }
}

TEST(WinTools, FloatToStrRenderings)
{
    struct C {
        double value;
        const char* want;
    };
    const C cases[] = {
        {0, "0"},
        {1, "1"},
        {-2.5, "-2,5"},
        {100, "100"},
        {0.1, "0,1"},
        {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"},
        {123456.789, "123456,789"},
        {999999999999999, "999999999999999"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {-1.5e20, "-1,5E20"},
        {123456789012345678.0, "1,23456789012346E17"},
        {0.0001, "0,0001"},
        {0.00001, "0,00001"},
        {0.000015, "0,000015"},
        {0.0000099999999999999995, "0,00001"}, // rounds up to the fixed range
        {0.000001, "1E-6"},
        {1.5e-7, "1,5E-7"},
        {-1.5e-7, "-1,5E-7"},
        {1e-300, "1E-300"},
    };
    for (const C& c : cases)
        EXPECT_EQ(FloatToStr(c.value), QString::fromLatin1(c.want)) << c.want;
    // What FloatToStr writes, TryStrToFloat reads back.
    for (double v : {1.5e-7, 123456.789, -1.5e20, 0.00001}) {
        double back = 0;
        ASSERT_TRUE(TryStrToFloat(FloatToStr(v), back)) << v;
        EXPECT_DOUBLE_EQ(back, v);
    }
}

TEST(WinTools, IsDateNeedsTwoSeparatorsAndAValidDate)
{
    FixedClock clock(kJune2024);
    struct C {
        const char* text;
        bool want;
    };
    const C cases[] = {
        {"11/06/2024", true},
        {"11/06/24", true},
        {"1/2/3", true},
        {"29/02/2024", true},
        {"29/02/2023", false},
        {"31/04/2024", false},
        {"01/13/2024", false},
        {"00/01/2024", false},
        {"11/06/2024 10:30", true},
        {"11/06/2024 10:30:15", true},
        {"11/06/2024 10:30:15,250", true},
        {" 11 / 06 / 2024 ", true},
        {"11/06/2024 25:00", false},
        {"11/06/2024 10:60", false},
        {"11/06/2024 abc", false},
        {"11/06/2024 10h30", false},
        {"11/06", false},      // one slash: no conversion attempted
        {"11/06/2024/", false}, // three slashes
        {"11-06-2024", false},  // two hyphens, but the workstation's separator is "/"
        {"11.06.2024", false},
        {"a/b/c", false},
        {"1/1/-5", false},
        {"", false},
    };
    for (const C& c : cases)
        EXPECT_EQ(IsDate(QString::fromLatin1(c.text)), c.want) << c.text;
}

TEST(WinTools, TwoDigitYearsFallInTheHundredYearsFromFiftyYearsBack)
{
    struct C {
        int nowYear;
        const char* text;
        int year;
    };
    const C cases[] = {
        {2024, "1/1/74", 1974}, {2024, "1/1/73", 2073}, {2024, "1/1/99", 1999},
        {2024, "1/1/0", 2000},  {2024, "1/1/5", 2005},  {2024, "1/1/24", 2024},
        {2024, "1/1/100", 100}, {2024, "1/1/0024", 24}, {2051, "1/1/00", 2100},
        {2051, "1/1/01", 2001}, {2051, "1/1/99", 2099}, {2000, "1/1/50", 1950},
        {2000, "1/1/49", 2049},
    };
    for (const C& c : cases) {
        FixedClock clock(QDateTime(QDate(c.nowYear, 3, 1), QTime(12, 0)));
        QDate d;
        ASSERT_TRUE(TryStrToDate(QString::fromLatin1(c.text), d)) << c.text;
        EXPECT_EQ(d.year(), c.year) << c.text << " in " << c.nowYear;
    }
}

TEST(WinTools, DateConversions)
{
    FixedClock clock(kJune2024);
    QDate d;
    ASSERT_TRUE(TryStrToDate("12/05", d));
    EXPECT_EQ(d, QDate(2024, 5, 12)); // a missing year is the current one
    EXPECT_FALSE(TryStrToDate("12/05/2024 10:00", d));
    EXPECT_FALSE(TryStrToDate("12", d));

    QDateTime dt;
    ASSERT_TRUE(TryStrToDateTime("03/02/2001 4:05:06", dt));
    EXPECT_EQ(dt, QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
    ASSERT_TRUE(TryStrToDateTime("03/02/2001", dt));
    EXPECT_EQ(dt, QDateTime(QDate(2001, 2, 3), QTime(0, 0)));
    ASSERT_TRUE(TryStrToDateTime("03/02/2001 10:15 PM", dt));
    EXPECT_EQ(dt.time(), QTime(22, 15));
    EXPECT_FALSE(TryStrToDateTime("03/02/2001 13:15 PM", dt));
    ASSERT_TRUE(TryStrToDateTime("03/02/2001 10", dt));
    EXPECT_EQ(dt.time(), QTime(10, 0));

    EXPECT_EQ(DateToStr(QDate(2024, 6, 1)), "01/06/2024");
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2024, 6, 1), QTime(0, 0))), "01/06/2024");
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2024, 6, 1), QTime(8, 5, 3))), "01/06/2024 08:05:03");
    const QDateTime v(QDate(2024, 6, 1), QTime(8, 5, 3, 7));
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss", v), "01/06/2024 08:05:03");
    EXPECT_EQ(FormatDateTime("d/m/yy h:n:s", v), "1/6/24 8:5:3");
    EXPECT_EQ(FormatDateTime("hh:nn - ", v), "08:05 - ");
    EXPECT_EQ(FormatDateTime("yyyymmdd\"T\"hhnnsszzz", v), "20240601T080503007");
    // A date read back from its text is the same date.
    ASSERT_TRUE(TryStrToDateTime(DateTimeToStr(v), dt));
    EXPECT_EQ(dt, QDateTime(QDate(2024, 6, 1), QTime(8, 5, 3)));
}

// A date-time's text has its time of day on the 24-hour clock whenever the time is not exactly
// midnight, a second or a millisecond past it included; the milliseconds themselves are not
// written. The same text appended to another, the time alone, and through the patterns.
TEST(WinTools, DateTimesWriteTheirTimeOfDayUnlessExactlyMidnight)
{
    struct C {
        const char* name;
        QTime time;          // on 01/06/2024
        const char* text;    // DateTimeToStr
        const char* clock;   // TimeToStr
        const char* pattern; // FormatDateTime with kPattern
    };
    static const QString kPattern = QStringLiteral("dd/mm/yyyy hh:nn:ss.zzz (h)");
    const C cases[] = {
        {"midnight", QTime(0, 0), "01/06/2024", "00:00:00", "01/06/2024 00:00:00.000 (0)"},
        {"morning", QTime(8, 5, 3, 7), "01/06/2024 08:05:03", "08:05:03", "01/06/2024 08:05:03.007 (8)"},
        {"an_hour_after_noon", QTime(23, 0), "01/06/2024 23:00:00", "23:00:00", "01/06/2024 23:00:00.000 (23)"},
        {"seconds_only", QTime(0, 0, 30), "01/06/2024 00:00:30", "00:00:30", "01/06/2024 00:00:30.000 (0)"},
        {"milliseconds_only", QTime(0, 0, 0, 500), "01/06/2024 00:00:00", "00:00:00", "01/06/2024 00:00:00.500 (0)"},
    };
    const QDate day(2024, 6, 1);
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DateTimeToStr(QDateTime(day, c.time)), QString::fromLatin1(c.text));
        QString row = QStringLiteral("7|");
        AppendDateTime(row, day, c.time);
        EXPECT_EQ(row, QStringLiteral("7|") + QString::fromLatin1(c.text));
        EXPECT_EQ(TimeToStr(c.time), QString::fromLatin1(c.clock));
        EXPECT_EQ(FormatDateTime(kPattern, QDateTime(day, c.time)), QString::fromLatin1(c.pattern));
    }
}

TEST(WinTools, Split)
{
    struct C {
        const char* name;
        QString text;
        bool drop, collapse;
        QStringList want;
    };
    const std::vector<C> cases = {
        {"empty", "", false, false, {}},
        {"lone_delimiter", ";", false, false, {"", ""}},
        {"lone_delimiter_dropped", ";", true, false, {}},
        {"part_example", "a;;b;", false, false, {"a", "", "b", ""}},
        {"part_example_dropped", "a;;b;", true, false, {"a", "", "b"}},
        {"no_delimiter", "abc", false, false, {"abc"}},
        {"collapse_pieces", " a ; b \t c ;", false, true, {"a", "b c", ""}},
        {"collapse_and_drop", " a ; b \t c ;  ", true, true, {"a", "b c"}},
        {"drop_blank_pieces_from_the_end", "a; ;\t", true, false, {"a"}},
        {"inner_blank_kept", "a; ;b", true, false, {"a", " ", "b"}},
        {"two_delimiters", "a,b;c", false, false, {"a", "b", "c"}},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList list{"old"};
        Split(c.text, TCharSet{';', ','}, list, c.drop, c.collapse);
        EXPECT_EQ(list, c.want);
    }
}

TEST(WinTools, SmallConversions)
{
    EXPECT_EQ(NullToStr(QVariant(), "def"), "def");
    EXPECT_EQ(NullToStr(QVariant(QMetaType(QMetaType::QString)), "def"), "def");
    EXPECT_EQ(NullToStr(QVariant(12), "def"), "12");
    EXPECT_EQ(NullToStr(QVariant(QString()), "def"), ""); // an empty text is not Null
    EXPECT_EQ(NullToInt(QVariant(QMetaType(QMetaType::Int)), -1), -1);
    EXPECT_EQ(NullToInt(QVariant(QStringLiteral("42")), -1), 42);
    EXPECT_EQ(BoolToInt(true), -1);
    EXPECT_EQ(BoolToInt(false), 0);
    QString s;
    AppendWithSeparator(s, "a", ", ");
    AppendWithSeparator(s, "b", ", ");
    EXPECT_EQ(s, "a, b");
}

TEST(WinTools, FoldersAndVersion)
{
    EXPECT_EQ(GetFileVersionString(), "8.0.5.19");
    EXPECT_FALSE(GetExeDir().isEmpty());
    EXPECT_FALSE(GetExeDir().endsWith('/'));

    const QByteArray saved = qgetenv("TMPDIR");
    const QString dir = QDir::tempPath() + QStringLiteral("/zuvo-tmpdir-test");
    QDir().mkpath(dir);
    qputenv("TMPDIR", (dir + QStringLiteral("/")).toLocal8Bit());
    EXPECT_EQ(GetTempDir(), dir);
    qputenv("TMPDIR", "/");
    EXPECT_EQ(GetTempDir(), ""); // fewer than two characters
    if (saved.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", saved);
    QDir(dir).removeRecursively();
}

// Texts are decoded and encoded a run of plain ASCII at a time: a byte of the code page's upper
// half anywhere in a line, before, inside or after such a run, still comes out as its own
// character and goes back to its own byte.
// A file saved whole or not at all: one that can only be written in part (a full disk, here a file
// size limit) leaves the old one and says why, whether it is cut short in one write or in the
// buffer emptied at the end; one that can be written replaces the old one. Once the desktop has
// ended the program while the new file went to the disk, the old one stays too, and the end is
// the reason.
TEST(WinTools, SaveFileWholeOrNotAtAll)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("journal.log"));
    const QByteArray small(2000, 'j');
    const QByteArray large(1 << 20, 'J');
    const struct {
        const char* name;
        const QByteArray& bytes;
        qint64 limit; // 0: none
        bool ended = false; // the desktop ends the program once the new file is on the disk
    } cases[] = {
        {"small", small, 1000},  {"smallLastByte", small, 1999}, {"large", large, 1 << 19},
        {"largeLastByte", large, (1 << 20) - 1}, {"written", large, 0}, {"ended", large, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(path, "ancien"));
        QString error;
        bool saved = false;
        {
            std::optional<TFileSizeLimit> limited;
            if (c.limit) {
                limited.emplace(c.limit);
                ASSERT_TRUE(limited->IsSet());
            }
            if (c.ended)
                SetFileSyncedHookForTests([] { MarkDesktopEnd(); });
            saved = SaveFileWhole(path, c.bytes, true, error);
            SetFileSyncedHookForTests(nullptr);
            ResetEndRequest();
        }
        EXPECT_EQ(saved, c.limit == 0 && !c.ended);
        EXPECT_TRUE(ReadFile(path) == (saved ? c.bytes : QByteArray("ancien")));
        EXPECT_EQ(error.isEmpty(), saved) << error.toStdString();
        if (c.ended)
            EXPECT_EQ(error, EProgramEnding().Message());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("journal.log")});
    }
}

TEST(Cp1252, EveryByteAtEveryPlaceOfALine)
{
    const QByteArray ascii = "abcdefghijklmnopqrs"; // longer than two runs
    for (int b = 0; b < 256; ++b) {
        for (qsizetype at = 0; at < ascii.size(); ++at) {
            QByteArray bytes = ascii;
            bytes[at] = char(b);
            QString want = QString::fromLatin1(ascii);
            want[at] = QChar(Cp1252ToUnicode(static_cast<unsigned char>(b)));
            const QString text = Cp1252Decode(bytes);
            ASSERT_EQ(text, want) << "byte " << b << " at " << at;
            ASSERT_EQ(Cp1252Encode(text), bytes) << "byte " << b << " at " << at;
        }
    }
    // A character outside the code page between runs is a '?' and takes one byte.
    EXPECT_EQ(Cp1252Encode(QStringLiteral("abcdefgh\u4e2dijklmnop")), QByteArray("abcdefgh?ijklmnop"));
    EXPECT_EQ(Cp1252Encode(QStringLiteral("abcd\U0001F600efgh")), QByteArray("abcd?efgh"));
    // An empty line is an empty text, not a null one.
    EXPECT_FALSE(Cp1252Decode(QByteArray()).isNull());
    EXPECT_TRUE(Cp1252Decode(QByteArray()).isEmpty());
}
