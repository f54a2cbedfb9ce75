/*
 * Formats and parses dates, times and floating-point numbers with the program's regional settings,
 * which FormatSettings builds once and every routine here reads. Output goes through
 * FormatDateTime's pattern tokens, except that AppendDate and AppendTime write the standard
 * patterns directly and FloatText renders numbers with 15 significant digits or the shortest exact
 * digits. Input goes through a small Scanner that skips spaces before each token and feeds
 * ScanDate and ScanTime; the TryStrTo functions leave their output untouched when they fail. Now
 * and Today read a clock that SetNowForTests can fix, and FormatNowToTheSecond caches its text per
 * second and pattern in function statics.
 */
#include "Regional.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Local dates and times go through the C library's mktime; without TZ it reads the zone file
// again at every call (a date read per CSV row, per TABLE value). Naming the same zone file once
// keeps the same zone and lets the library keep what it has read.
const bool kZoneNamed = [] {
    // kZoneNamed is always true; what counts is that the lambda runs once while this file's
    // statics are initialised, and the zero passed to setenv never replaces a TZ that is already
    // set.
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 0);
    return true;
}();

} // namespace

const TFormatSettings& FormatSettings()
{
    // Default-constructed on the first call and never changed afterwards, so StandardPatterns can
    // cache what it reads from it.
    static const TFormatSettings settings;
    return settings;
}

namespace {
std::optional<QDateTime>& FixedNow()
{
    // Empty until SetNowForTests stores a value; while it holds one, Now, Today and
    // FormatNowToTheSecond use that fixed moment instead of the clock.
    static std::optional<QDateTime> fixed;
    return fixed;
}
} // namespace

QDateTime Now()
{
    return FixedNow() ? *FixedNow() : QDateTime::currentDateTime();
}

QDate Today() { return Now().date(); }

QString FormatNowToTheSecond(const QString& pattern)
{
    if (FixedNow())
        return FormatDateTime(pattern, *FixedNow());
    // The clock read cheaply, as seconds since the epoch: the local time and its text change only
    // with the second (a change of offset too happens on a second).
    static qint64 second = std::numeric_limits<qint64>::min();
    // Shared by every call: the text is rebuilt only when the second or the pattern differs from
    // the last call, and the minimum start value forces a rebuild on the first call.
    static QString lastPattern;
    static QString text;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // Rounds toward minus infinity, which plain division does not do for negative values: ms = -1
    // gives (-1 - 999) / 1000 = -1, the second before the epoch, not 0.
    const qint64 now = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (now != second || pattern != lastPattern) {
        // Formatted at the start of the second, so a 'z' token always shows 0 milliseconds on this
        // path.
        text = FormatDateTime(pattern, QDateTime::fromMSecsSinceEpoch(now * 1000));
        second = now;
        lastPattern = pattern;
    }
    return text;
}

void SetNowForTests(std::optional<QDateTime> fixed) { FixedNow() = std::move(fixed); }

namespace {

QString Pad(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Length of the run of character c starting at i (case-insensitive letter runs).
int Run(const QString& p, int i, QChar c)
{
    int n = 0;
    while (i + n < p.size() && p.at(i + n).toLower() == c)
        ++n;
    return n;
}

} // namespace

QString FormatDateTime(const QString& pattern, const QDateTime& value)
{
    const TFormatSettings& fs = FormatSettings();
    const QDate d = value.date();
    const QTime t = value.time();
    QString out;
    int i = 0;
    const int n = pattern.size();
    while (i < n) {
        const QChar c = pattern.at(i).toLower();
        // Text between a pair of like quotes is copied without the quotes; an unclosed quote
        // copies the rest of the pattern and ends the loop, since i then passes n.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const QChar quote = pattern.at(i);
            int j = i + 1;
            while (j < n && pattern.at(j) != quote)
                out += pattern.at(j++);
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('/')) {
            out += fs.DateSeparator;
            ++i;
            continue;
        }
        if (c == QLatin1Char(':')) {
            out += fs.TimeSeparator;
            ++i;
            continue;
        }
        // The whole run is measured, but most tokens consume at most two letters, and the rest of
        // the run is read again as a new token: for day 5, "d" gives "5", "dd" gives "05" and
        // "ddd" gives "055".
        int len = Run(pattern, i, c);
        if (c == QLatin1Char('d')) {
            out += len >= 2 ? Pad(d.day(), 2) : QString::number(d.day());
            len = qMin(len, 2);
        } else if (c == QLatin1Char('m')) {
            out += len >= 2 ? Pad(d.month(), 2) : QString::number(d.month());
            len = qMin(len, 2);
        } else if (c == QLatin1Char('y')) {
            // The year consumes its whole run: one or two letters give the last two digits (year
            // 1987 gives "87"), and three or more give four digits.
            out += len >= 3 ? Pad(d.year(), 4) : Pad(d.year() % 100, 2);
        } else if (c == QLatin1Char('h')) {
            out += len >= 2 ? Pad(t.hour(), 2) : QString::number(t.hour());
            len = qMin(len, 2);
        } else if (c == QLatin1Char('n')) {
            out += len >= 2 ? Pad(t.minute(), 2) : QString::number(t.minute());
            len = qMin(len, 2);
        } else if (c == QLatin1Char('s')) {
            out += len >= 2 ? Pad(t.second(), 2) : QString::number(t.second());
            len = qMin(len, 2);
        } else if (c == QLatin1Char('z')) {
            // Three or more letters give three padded digits and consume three letters; a shorter
            // run gives unpadded milliseconds and consumes one letter.
            out += len >= 3 ? Pad(t.msec(), 3) : QString::number(t.msec());
            len = len >= 3 ? 3 : 1;
        } else {
            out += pattern.at(i);
            len = 1;
        }
        i += len;
    }
    return out;
}

namespace {

// Whether the settings' date and time patterns are the fixed ones, which AppendDate and
// AppendTime write without reading them.
bool StandardPatterns()
{
    static const bool standard = FormatSettings().ShortDateFormat == QLatin1String("dd/mm/yyyy")
                                 && FormatSettings().LongTimeFormat == QLatin1String("hh:nn:ss");
    return standard;
}

void PutTwoDigits(char16_t* at, int value)
{
    // value must be 0 to 99; the callers pass day, month, hour, minute, second and the two halves
    // of a year from 0 to 9999.
    at[0] = char16_t(u'0' + value / 10);
    at[1] = char16_t(u'0' + value % 10);
}

} // namespace

void AppendDate(QString& out, const QDate& date)
{
    const int year = date.year();
    if (!StandardPatterns() || !date.isValid() || year < 0 || year > 9999) {
        out += FormatDateTime(FormatSettings().ShortDateFormat, QDateTime(date, QTime(0, 0)));
        return;
    }
    const char16_t separator = FormatSettings().DateSeparator.unicode();
    char16_t text[10];
    PutTwoDigits(text, date.day());
    text[2] = separator;
    PutTwoDigits(text + 3, date.month());
    text[5] = separator;
    // The year is written as two pairs: 1987 gives "19" then "87", and year 5 gives "00" then
    // "05".
    PutTwoDigits(text + 6, year / 100);
    PutTwoDigits(text + 8, year % 100);
    out.append(reinterpret_cast<const QChar*>(text), 10);
}

void AppendTime(QString& out, const QTime& time)
{
    if (!StandardPatterns() || !time.isValid()) {
        out += FormatDateTime(FormatSettings().LongTimeFormat, QDateTime(QDate(2000, 1, 1), time));
        return;
    }
    const char16_t separator = FormatSettings().TimeSeparator.unicode();
    char16_t text[8];
    PutTwoDigits(text, time.hour());
    text[2] = separator;
    PutTwoDigits(text + 3, time.minute());
    text[5] = separator;
    PutTwoDigits(text + 6, time.second());
    out.append(reinterpret_cast<const QChar*>(text), 8);
}

void AppendDateTime(QString& out, const QDate& date, const QTime& time)
{
    AppendDate(out, date);
    // The time is left out only at exact midnight. Milliseconds count in this test but are not
    // written, so 00:00:00.500 adds " 00:00:00" on the standard path.
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0 || time.msec() != 0) {
        out += QLatin1Char(' ');
        AppendTime(out, time);
    }
}

QString DateToStr(const QDate& date)
{
    QString s;
    AppendDate(s, date);
    return s;
}

QString TimeToStr(const QTime& time)
{
    QString s;
    AppendTime(s, time);
    return s;
}

QString DateTimeToStr(const QDateTime& value)
{
    QString s;
    AppendDateTime(s, value.date(), value.time());
    return s;
}

namespace {

// The layout of FloatToStr for the significant digits of a number (no trailing zeros) and its
// decimal exponent.
QString FloatLayout(bool negative, const char* digits, int count, int exp10)
{
    const char16_t sep = FormatSettings().DecimalSeparator.unicode();
    char16_t out[48];
    int n = 0;
    if (negative)
        out[n++] = u'-';
    // The scientific form is used from exponent 15 up or below -5: 1.5e-6 (exp10 = -6) gives 1,
    // separator, "5E-6", while 0.00012 (exp10 = -4) takes the next branch and gives "0",
    // separator, "00012".
    if (exp10 >= 15 || exp10 < -5) {
        out[n++] = char16_t(digits[0]);
        if (count > 1) {
            out[n++] = sep;
            for (int i = 1; i < count; ++i)
                out[n++] = char16_t(digits[i]);
        }
        out[n++] = u'E';
        char ebuf[8];
        const std::to_chars_result er = std::to_chars(ebuf, ebuf + sizeof ebuf, exp10);
        for (const char* q = ebuf; q < er.ptr; ++q)
            out[n++] = char16_t(*q);
    } else if (exp10 < 0) {
        out[n++] = u'0';
        out[n++] = sep;
        for (int i = 0; i < -exp10 - 1; ++i)
            out[n++] = u'0';
        for (int i = 0; i < count; ++i)
            out[n++] = char16_t(digits[i]);
    } else {
        // Positions past count are filled with zeros: digits "12" with exp10 = 3 give "1200", and
        // digits "125" with exp10 = 1 give "12", separator, "5".
        const int intLen = exp10 + 1;
        for (int i = 0; i < intLen; ++i)
            out[n++] = i < count ? char16_t(digits[i]) : u'0';
        if (count > intLen) {
            out[n++] = sep;
            for (int i = intLen; i < count; ++i)
                out[n++] = char16_t(digits[i]);
        }
    }
    return QString(reinterpret_cast<const QChar*>(out), n);
}

// The significant digits (trailing zeros dropped) and exponent of a scientific rendering such as
// "-1.2345e+07".
void SplitScientific(const char* p, const char* end, bool& negative, char* digits, int& count, int& exp10)
{
    negative = *p == '-';
    if (negative)
        ++p;
    count = 0;
    const char* e = p;
    while (e < end && *e != 'e') {
        if (*e != '.')
            digits[count++] = *e;
        ++e;
    }
    exp10 = 0;
    // from_chars accepts a '-' but not a '+', so a '+' after the 'e' is stepped over first.
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exp10);
    while (count > 1 && digits[count - 1] == '0')
        --count;
}

QString FloatText(double value, bool exact)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Also true for -0, which is therefore written as "0".
    if (value == 0)
        return QStringLiteral("0");
    // 15 significant digits, correctly rounded, then the notation is decided from the rounded
    // value's exponent. Built in a character buffer: exports render every number this way.
    char buf[64];
    // Precision 14 in scientific form means one digit before the point and 14 after it, 15 in all.
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    // For 0.1 + 0.2, the 15 digits read back as 0.3, which is not the value, so the exact form
    // takes the shortest form, 30000000000000004, while the plain form gives "0", separator, "3".
    if (exact) {
        double back = 0;
        std::from_chars(buf, r.ptr, back);
        // The shortest digits that give the value back, when 15 do not.
        if (back != value)
            r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    }
    bool negative = false;
    char digits[24];
    int count = 0;
    int exp10 = 0;
    SplitScientific(buf, r.ptr, negative, digits, count, exp10);
    return FloatLayout(negative, digits, count, exp10);
}

} // namespace

QString FloatToStr(double value) { return FloatText(value, false); }

QString FloatToStrExact(double value) { return FloatText(value, true); }

bool TextToFloat(const QString& text, double& value)
{
    const QChar sep = FormatSettings().DecimalSeparator;
    int i = 0;
    const int n = text.size();
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    QByteArray c;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        c += text.at(i++).toLatin1();
    int digits = 0;
    while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128) {
        c += text.at(i++).toLatin1();
        ++digits;
    }
    if (i < n && text.at(i) == sep) {
        c += '.';
        ++i;
        while (i < n && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9') {
            c += text.at(i++).toLatin1();
            ++digits;
        }
    }
    // Digits on one side of the separator are enough: with a comma separator, "5", "5," and ",5"
    // pass, while a lone sign or separator does not.
    if (digits == 0)
        return false;
    if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        c += 'e';
        ++i;
        if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
            c += text.at(i++).toLatin1();
        int expDigits = 0;
        while (i < n && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9') {
            c += text.at(i++).toLatin1();
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    if (i != n)
        return false;
    bool ok = false;
    const double v = c.toDouble(&ok);
    // Overflowing input such as "1e999" is refused, and value is left untouched on every failure.
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

namespace {

// Holds a reference to the text, so it must not outlive it. Each reading method skips spaces
// first, and those stay skipped even when the token that follows does not match.
struct Scanner {
    const QString& s;
    int pos = 0;

    void Blanks()
    {
        while (pos < s.size() && s.at(pos) == QLatin1Char(' '))
            ++pos;
    }
    bool Char(QChar c)
    {
        Blanks();
        if (pos < s.size() && s.at(pos) == c) {
            ++pos;
            return true;
        }
        return false;
    }
    // Reads digits while the number stays below 1000 (a longer run leaves digits behind).
    bool Number(int& value, int& length)
    {
        Blanks();
        int i = pos;
        int v = 0;
        // The test runs before each digit, so up to four digits are taken: "12345" reads 1234 and
        // leaves "5".
        while (i < s.size() && s.at(i).unicode() >= '0' && s.at(i).unicode() <= '9' && v < 1000) {
            v = v * 10 + (s.at(i).unicode() - '0');
            ++i;
        }
        if (i == pos)
            return false;
        length = i - pos;
        pos = i;
        value = v;
        return true;
    }
    bool Word(const char* w)
    {
        Blanks();
        const QString word = QString::fromLatin1(w);
        // Matches a prefix from pos without regard to case; near the end, mid returns fewer
        // characters, which never compare equal.
        if (s.mid(pos, word.size()).compare(word, Qt::CaseInsensitive) == 0) {
            pos += word.size();
            return true;
        }
        return false;
    }
    bool AtEnd() const { return pos >= s.size(); }
};

bool ScanDate(Scanner& sc, QDate& out)
{
    const TFormatSettings& fs = FormatSettings();
    int n1, n2, n3, l1, l2, l3;
    // The day comes first, then the month, and the year is optional; a missing year is the current
    // one, taken from Now.
    if (!(sc.Number(n1, l1) && sc.Char(fs.DateSeparator) && sc.Number(n2, l2)))
        return false;
    int y, m, d;
    if (sc.Char(fs.DateSeparator)) {
        if (!sc.Number(n3, l3))
            return false;
        d = n1;
        m = n2;
        y = n3;
        // A one- or two-digit year falls in the hundred years starting TwoDigitYearCenturyWindow
        // years before this year: with the current year 2030 and a window of 50, the base is 1980,
        // so "85" gives 1985, and "45" gives 1945, which is below the base and becomes 2045.
        if (l3 <= 2) {
            const int centuryBase = Today().year() - fs.TwoDigitYearCenturyWindow;
            y += centuryBase / 100 * 100;
            if (fs.TwoDigitYearCenturyWindow > 0 && y < centuryBase)
                y += 100;
        }
    } else {
        d = n1;
        m = n2;
        y = Today().year();
    }
    // One separator after a three-part date is accepted and dropped; after a two-part date, the
    // same test has already failed above.
    sc.Char(fs.DateSeparator);
    sc.Blanks();
    if (y < 1 || y > 9999 || !QDate::isValid(y, m, d))
        return false;
    out = QDate(y, m, d);
    return true;
}

bool ScanTime(Scanner& sc, QTime& out)
{
    const TFormatSettings& fs = FormatSettings();
    int baseHour = -1;
    // The AM or PM marker may stand before the hour or after the time, but it is taken only once.
    if (sc.Word("AM"))
        baseHour = 0;
    else if (sc.Word("PM"))
        baseHour = 12;
    int hour, minute = 0, second = 0, msec = 0, junk;
    if (!sc.Number(hour, junk))
        return false;
    if (sc.Char(fs.TimeSeparator)) {
        if (!sc.Number(minute, junk))
            return false;
        if (sc.Char(fs.TimeSeparator)) {
            if (!sc.Number(second, junk))
                return false;
            // The part after the decimal separator is read as a plain number of milliseconds:
            // "10:00:00,5" gives 5 ms, not 500.
            if (sc.Char(fs.DecimalSeparator))
                if (!sc.Number(msec, junk))
                    return false;
        }
    }
    if (baseHour < 0) {
        if (sc.Word("AM"))
            baseHour = 0;
        else if (sc.Word("PM"))
            baseHour = 12;
    }
    if (baseHour >= 0) {
        // With a marker, the hour must be 1 to 12; 12 first becomes 0, so 12 AM is hour 0, 12 PM
        // is hour 12, and 3 PM is hour 15.
        if (hour == 0 || hour > 12)
            return false;
        if (hour == 12)
            hour = 0;
        hour += baseHour;
    }
    sc.Blanks();
    // The time must reach the end of the text, so TryStrToTime needs no end check of its own,
    // unlike TryStrToDate after ScanDate.
    if (!sc.AtEnd() || hour >= 24 || minute >= 60 || second >= 60 || msec >= 1000)
        return false;
    out = QTime(hour, minute, second, msec);
    return true;
}

} // namespace

bool TryStrToDate(const QString& text, QDate& value)
{
    Scanner sc{text};
    QDate d;
    if (!ScanDate(sc, d) || !sc.AtEnd())
        return false;
    value = d;
    return true;
}

bool TryStrToTime(const QString& text, QTime& value)
{
    Scanner sc{text};
    QTime t;
    if (!ScanTime(sc, t))
        return false;
    value = t;
    return true;
}

bool TryStrToDateTime(const QString& text, QDateTime& value)
{
    Scanner sc{text};
    QDate d;
    QTime t(0, 0);
    // When the date is not followed by a valid time, the text is tried again below as a time
    // alone, with a new Scanner from the start.
    if (ScanDate(sc, d) && (sc.AtEnd() || ScanTime(sc, t))) {
        value = QDateTime(d, t);
        return true;
    }
    // A time alone is a date-and-time on the zero day.
    if (TryStrToTime(text, t)) {
        value = QDateTime(QDate(1899, 12, 30), t);
        return true;
    }
    return false;
}
