/*
 * Implements the character sets and the string manager declared in StrMan.h. Every
 * case-insensitive operation (PosText, CopyAfterText, Replace with ignoreCase, SameText, Upper)
 * maps each character through one upper-case table, built on first use and then only read.
 * TCharSet keeps a 256-bit mask, so a character above 255 is never a member of any set.
 * Position-taking methods clamp a start below 1 to 1, and those that return a position give
 * 1-based results with 0 for "not found". gStringManager points at the single instance in this
 * file.
 */
#include "StrMan.h"

#include <array>

namespace {

// Upper-case form of every 16-bit character. Only the letters of the Windows-1252 repertoire
// change: a-z, the accented small letters à-þ (not ÷), š, œ, ž and ÿ. Everything else, ß and µ
// included, maps to itself (unlike QString::toUpper).
struct UpperTable {
    // One entry per UTF-16 code unit (65536 × 2 bytes, 128 KiB), so Up is a plain index with no
    // range check.
    std::array<char16_t, 65536> map{};
    UpperTable()
    {
        // Identity first; the loops below overwrite only the letters that have an upper-case form.
        for (int i = 0; i < 65536; ++i)
            map[i] = static_cast<char16_t>(i);
        for (int c = 'a'; c <= 'z'; ++c)
            map[c] = static_cast<char16_t>(c - 32);
        // Latin-1 small letters sit 32 above their capitals, e.g. é 0xE9 becomes É 0xC9; ß 0xDF
        // lies below the range and stays unchanged.
        for (int c = 0xE0; c <= 0xFE; ++c)
            if (c != 0xF7)
                map[c] = static_cast<char16_t>(c - 32);
        map[0x0161] = 0x0160; // š
        map[0x0153] = 0x0152; // œ
        map[0x017E] = 0x017D; // ž
        // The capital of ÿ lies outside Latin-1, so it gets its own entry rather than the -32
        // rule.
        map[0x00FF] = 0x0178; // ÿ
    }
};

const UpperTable& Table()
{
    // A function-local static is built once, on the first call, and C++ makes that first
    // construction thread-safe.
    static const UpperTable table;
    return table;
}

inline QChar Up(QChar c) { return QChar(Table().map[c.unicode()]); }

TStringManager theStringManager;

} // namespace

TStringManager* const gStringManager = &theStringManager;

// The cast to unsigned char puts chars above 127, which are negative where char is signed, at
// 128–255 instead of a negative index.
TCharSet::TCharSet(std::initializer_list<char> chars)
{
    for (char c : chars)
        m_bits.set(static_cast<unsigned char>(c));
}

TCharSet TCharSet::Range(int from, int to)
{
    TCharSet s;
    for (int c = from; c <= to; ++c)
        s.Add(c);
    return s;
}

TCharSet& TCharSet::Add(int code)
{
    // Codes outside 0–255 are ignored, so Range(250, 300) adds only 250–255.
    if (code >= 0 && code < 256)
        m_bits.set(static_cast<size_t>(code));
    return *this;
}

TCharSet& TCharSet::Add(const TCharSet& other)
{
    m_bits |= other.m_bits;
    return *this;
}

const TCharSet& WordDelimiters()
{
    static const TCharSet set = [] {
        // Code 0 is left out, so a NUL inside a text is part of a word.
        TCharSet s = TCharSet::Range(1, 47);
        s.Add(TCharSet::Range(58, 64));
        s.Add(TCharSet::Range(91, 95));
        s.Add(TCharSet::Range(123, 126));
        return s;
    }();
    return set;
}

QChar TStringManager::UpperChar(QChar c) const { return Up(c); }

QString TStringManager::Trim(const QString& s) const
{
    qsizetype b = 0;
    qsizetype e = s.size();
    // Stops at b == e, so a text of blanks only gives an empty string.
    while (b < e && IsBlank(s.at(b)))
        ++b;
    while (e > b && IsBlank(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

QString TStringManager::TrimRight(const QString& s) const
{
    qsizetype e = s.size();
    while (e > 0 && IsBlank(s.at(e - 1)))
        --e;
    return s.left(e);
}

QString TStringManager::CollapseBlanks(const QString& s) const
{
    // Trimming first keeps a blank run at either end from becoming a space, e.g. "  a\t\tb " gives
    // "a b".
    const QString t = Trim(s);
    QString out;
    out.reserve(t.size());
    bool inBlank = false;
    for (QChar c : t) {
        if (IsBlank(c)) {
            inBlank = true;
            continue;
        }
        if (inBlank) {
            out += QLatin1Char(' ');
            inBlank = false;
        }
        out += c;
    }
    return out;
}

QString TStringManager::Upper(const QString& s) const
{
    QString out(s);
    for (QChar& c : out)
        c = Up(c);
    return out;
}

QString TStringManager::Left(const QString& s, int n) const
{
    if (n <= 0)
        return QString();
    return s.left(n);
}

QString TStringManager::Right(const QString& s, int n) const
{
    if (n <= 0)
        return QString();
    return s.right(n);
}

QString TStringManager::CopyFrom(const QString& s, int position) const
{
    // A position below 1 counts as 1; past the end gives an empty string, e.g. ("abc", 2) gives
    // "bc" and ("abc", 4) gives "".
    if (position < 1)
        position = 1;
    if (position > s.size())
        return QString();
    return s.mid(position - 1);
}

QString TStringManager::Copy(const QString& s, int position, int count) const
{
    if (position < 1)
        position = 1;
    // A count that runs past the end is cut by QString::mid, e.g. ("abc", 2, 10) gives "bc".
    if (count <= 0 || position > s.size())
        return QString();
    return s.mid(position - 1, count);
}

int TStringManager::Pos(const QString& sub, const QString& s, int start) const
{
    if (start < 1)
        start = 1;
    // An empty sub never matches, so the result is never a position inside an empty search.
    if (sub.isEmpty() || start > s.size())
        return 0;
    const qsizetype at = s.indexOf(sub, start - 1, Qt::CaseSensitive);
    return at < 0 ? 0 : static_cast<int>(at + 1);
}

int TStringManager::PosText(const QString& sub, const QString& s, int start) const
{
    if (start < 1)
        start = 1;
    const qsizetype n = s.size();
    const qsizetype m = sub.size();
    if (m == 0 || start > n)
        return 0;
    const QChar first = Up(sub.at(0));
    // i + m <= n stops where sub can no longer fit, so s.at(i + k) never reads past the end.
    for (qsizetype i = start - 1; i + m <= n; ++i) {
        if (Up(s.at(i)) != first)
            continue;
        qsizetype k = 1;
        while (k < m && Up(s.at(i + k)) == Up(sub.at(k)))
            ++k;
        if (k == m)
            return static_cast<int>(i + 1);
    }
    return 0;
}

int TStringManager::PosChar(QChar c, const QString& s, int start) const
{
    if (start < 1)
        start = 1;
    if (start > s.size())
        return 0;
    const qsizetype at = s.indexOf(c, start - 1);
    return at < 0 ? 0 : static_cast<int>(at + 1);
}

bool TStringManager::ContainsChar(QChar c, const QString& s) const { return s.contains(c); }

QString TStringManager::CopyAfter(const QString& sub, const QString& s, int start) const
{
    const int p = Pos(sub, s, start);
    // Pos is 1-based, so p - 1 is the match's index, plus its length: ("=", "a=b") gives p 2, then
    // mid(2), "b".
    return p == 0 ? QString() : s.mid(p - 1 + sub.size());
}

QString TStringManager::CopyAfterText(const QString& sub, const QString& s, int start) const
{
    const int p = PosText(sub, s, start);
    return p == 0 ? QString() : s.mid(p - 1 + sub.size());
}

QString TStringManager::CopyBefore(const QString& sub, const QString& s, int start) const
{
    const int p = Pos(sub, s, start);
    // Unlike CopyAfter, a missing sub returns the whole text, not an empty one.
    return p == 0 ? s : s.left(p - 1);
}

QString TStringManager::ExtractWord(int n, const QString& s, const TCharSet& delimiters) const
{
    if (n < 1)
        return QString();
    int count = 0;
    qsizetype i = 0;
    const qsizetype len = s.size();
    while (i < len) {
        // Runs of delimiters are skipped whole, so empty words are never counted: word 2 of "a,,b"
        // is "b".
        while (i < len && delimiters.Contains(s.at(i)))
            ++i;
        if (i >= len)
            break;
        qsizetype j = i;
        while (j < len && !delimiters.Contains(s.at(j)))
            ++j;
        if (++count == n)
            return s.mid(i, j - i);
        i = j;
    }
    return QString();
}

QString TStringManager::FirstWord(const QString& s, const TCharSet& delimiters) const
{
    return ExtractWord(1, s, delimiters);
}

QStringList& TStringManager::SplitToList(const QString& s, QStringList& list,
                                         const TCharSet& delimiters) const
{
    qsizetype i = 0;
    const qsizetype len = s.size();
    while (i < len) {
        while (i < len && delimiters.Contains(s.at(i)))
            ++i;
        if (i >= len)
            break;
        qsizetype j = i;
        while (j < len && !delimiters.Contains(s.at(j)))
            ++j;
        list.append(s.mid(i, j - i));
        i = j;
    }
    return list;
}

QStringList TStringManager::SplitToList(const QString& s, const TCharSet& delimiters) const
{
    QStringList list;
    SplitToList(s, list, delimiters);
    return list;
}

int TStringManager::CountChars(const QString& s, const TCharSet& set) const
{
    int n = 0;
    for (QChar c : s)
        if (set.Contains(c))
            ++n;
    return n;
}

bool TStringManager::IsAllDigits(const QString& s) const
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

int TStringManager::LineCount(const QString& s) const
{
    // An empty text counts as one line, and a trailing break adds one: "a\r\n" gives 2.
    int lines = 1;
    const qsizetype len = s.size();
    for (qsizetype i = 0; i < len; ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\r')) {
            ++lines;
            // CR LF counts as a single break; a lone CR or lone LF counts as one each.
            if (i + 1 < len && s.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('\n')) {
            ++lines;
        }
    }
    return lines;
}

QString TStringManager::WordToStrPad(int value, int width, QChar pad) const
{
    // Only the low 16 bits are shown, e.g. -1 gives "65535".
    const QString digits = QString::number(value & 0xFFFF);
    if (digits.size() >= width)
        return digits;
    return QString(width - digits.size(), pad) + digits;
}

QString TStringManager::IntToStrPad(qint32 value, int width, QChar pad) const
{
    const QString digits = QString::number(value);
    // A width of 0, or one the digits already reach, leaves the number unpadded.
    if (width == 0 || digits.size() >= width)
        return digits;
    return QString(width - digits.size(), pad) + digits;
}

QString TStringManager::ReplaceChar(QChar oldChar, QChar newChar, const QString& s) const
{
    QString out(s);
    out.replace(oldChar, newChar);
    return out;
}

// One linear pass over the original text, appending to the result: the same result as replacing
// in place and resuming the scan after the inserted text. The character before a candidate is
// the result's last character when nothing of the original is pending, else the original's.
QString TStringManager::Replace(const QString& oldText, const QString& newText, const QString& s,
                                bool ignoreCase, bool wholeWord,
                                const TCharSet& delimiters, qsizetype maxLength, bool* tooLong) const
{
    if (tooLong)
        *tooLong = false;
    if (s.isEmpty() || oldText.isEmpty())
        return s;
    // Whole-word matching with an empty delimiter set matches anywhere, as a plain replace.
    const bool words = wholeWord && !delimiters.IsEmpty();
    const qsizetype n = s.size();
    const qsizetype m = oldText.size();
    QString out;
    out.reserve(n);
    qsizetype copied = 0; // characters of s already moved to out
    qsizetype i = 0;
    while (i + m <= n) {
        bool match = true;
        for (qsizetype k = 0; k < m; ++k) {
            const QChar a = s.at(i + k);
            const QChar b = oldText.at(k);
            if (ignoreCase ? Up(a) != Up(b) : a != b) {
                match = false;
                break;
            }
        }
        if (match && words) {
            bool startOk;
            if (i > copied)
                startOk = delimiters.Contains(s.at(i - 1));
            else
                startOk = out.isEmpty() || delimiters.Contains(out.at(out.size() - 1));
            // The end is checked on the original text, since nothing after the candidate has been
            // written yet.
            const bool endOk = (i + m == n) || delimiters.Contains(s.at(i + m));
            match = startOk && endOk;
        }
        if (match) {
            out.append(QStringView(s).mid(copied, i - copied));
            out.append(newText);
            i += m;
            copied = i;
            // What is written, and the rest of the text at least, must fit.
            if (maxLength >= 0 && out.size() + (n - copied) > maxLength) {
                if (tooLong)
                    *tooLong = true;
                return QString();
            }
        } else {
            // After a match the scan resumes past it, so occurrences never overlap: "aa" to "x" in
            // "aaa" gives "xa".
            ++i;
        }
    }
    out.append(QStringView(s).mid(copied));
    return out;
}

bool TStringManager::SameText(const QString& a, const QString& b) const
{
    // Texts of different lengths are never equal, since the table maps each character to exactly
    // one other.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (Up(a.at(i)) != Up(b.at(i)))
            return false;
    return true;
}
