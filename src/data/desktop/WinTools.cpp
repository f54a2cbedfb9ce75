#include "WinTools.h"

#include "AppControl.h"
#include "Regional.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <unistd.h>

namespace {
// Null unless a test installs one. CommitSaveFile calls it between the fsync and the end check.
void (*fileSyncedHook)() = nullptr;

QString& ExeDirForTests()
{
    // An empty value means no override, so GetExeDir falls back to the real folder.
    static QString dir;
    return dir;
}
} // namespace

void SetExeDirForTests(const QString& dir) { ExeDirForTests() = dir; }

QString GetExeDir()
{
    QString dir = ExeDirForTests();
    if (dir.isEmpty())
        dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    // Trailing slashes are stripped, but a lone "/" is kept: "/opt/app//" becomes "/opt/app".
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

void SetFileSyncedHookForTests(void (*hook)()) { fileSyncedHook = hook; }

bool CommitSaveFile(QSaveFile& file)
{
    // A failed flush cancels the writing, so the commit never puts a short file in the old one's
    // place.
    if (!file.flush()) {
        file.cancelWriting();
        return false;
    }
    // The new file goes to the disk before it takes the old one's place: for a big file that is
    // the longest step of the commit, and the desktop may end the program meanwhile. The end is
    // looked at once it is over, right before the old file is replaced. (The commit syncs again,
    // with nothing left to write.)
    if (file.handle() >= 0 && ::fsync(file.handle()) != 0) {
        file.cancelWriting();
        return false;
    }
    // The hook runs before the end check, so a test that ends the program here reaches the throw
    // below.
    if (fileSyncedHook)
        fileSyncedHook();
    // Writing is cancelled before the throw, so the old file stays intact. SaveFileWhole catches
    // this exception.
    if (DesktopEndRequested()) {
        file.cancelWriting();
        throw EProgramEnding();
    }
    return file.commit();
}

bool SaveFileWhole(const QString& fileName, const QByteArray& bytes, bool directFallback, QString& error)
{
    QSaveFile file(fileName);
    file.setDirectWriteFallback(directFallback);
    // If opening fails, whole stays false, the loop and the commit are skipped, and the error
    // comes from errorString.
    bool whole = file.open(QIODevice::WriteOnly);
    // A write cut short is followed by another: a full disk then says why.
    for (qsizetype at = 0; whole && at < bytes.size();) {
        // With 10 bytes, a first write of 6 moves at to 6, and the next call asks for the
        // remaining 4. A result of 0 or -1 ends the loop with whole false.
        const qint64 written = file.write(bytes.constData() + at, bytes.size() - at);
        whole = written > 0;
        at += whole ? qsizetype(written) : 0;
    }
    try {
        // A false commit falls through to errorString. A program end reports the exception's
        // message instead.
        if (whole && CommitSaveFile(file))
            return true;
    } catch (const EProgramEnding& ending) {
        error = ending.Message();
        return false;
    }
    error = file.errorString();
    return false;
}

QString GetTempDir()
{
    QString dir = QDir::tempPath();
    // An empty path or a bare "/" yields an empty string.
    if (dir.size() < 2)
        return QString();
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

QString NullToStr(const QVariant& value, const QString& defaultText)
{
    // Both an invalid QVariant and a valid one holding null give the default.
    if (!value.isValid() || value.isNull())
        return defaultText;
    return value.toString();
}

int NullToInt(const QVariant& value, int defaultValue)
{
    if (!value.isValid() || value.isNull())
        return defaultValue;
    return value.toInt();
}

void AppendWithSeparator(QString& text, const QString& item, const QString& separator)
{
    // No leading separator is ever added: "" plus "a" gives "a", then ", " and "b" give "a, b".
    if (text.isEmpty())
        text = item;
    else
        text += separator + item;
}

bool TryStrToInt(QStringView text, int& value)
{
    // Optionally signed decimal digits within the signed 32-bit range; nothing else.
    int i = 0;
    const int n = text.size();
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= n)
        return false;
    // Digits accumulate in 64 bits, so the value cannot overflow before the checks.
    qint64 v = 0;
    for (; i < n; ++i) {
        const ushort c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        // The bound is 2147483648 rather than 2147483647, so "-2147483648" survives the loop.
        // "2147483648" unsigned also passes here, and the range check below rejects it.
        if (v > qint64(2147483648LL))
            return false;
    }
    if (negative)
        v = -v;
    if (v > 2147483647LL || v < -2147483648LL)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool TryStrToInt(const QString& text, int& value) { return TryStrToInt(QStringView(text), value); }

bool IsInteger(const QString& text)
{
    int v;
    // The parsed value is thrown away. Only success matters.
    return TryStrToInt(text, v);
}

// Parsing is left entirely to TextToFloat.
bool TryStrToFloat(const QString& text, double& value) { return TextToFloat(text, value); }

bool IsDate(const QString& text, QDateTime* value)
{
    // This count is a cheap filter before the conversion. A text with a single "/" is rejected
    // without being parsed.
    if (text.count(QLatin1Char('-')) != 2 && text.count(QLatin1Char('/')) != 2
        && text.count(QLatin1Char('.')) != 2)
        return false;
    QDateTime dt;
    if (!TryStrToDateTime(text, dt))
        return false;
    // The output is written only on success and only when a pointer is given.
    if (value)
        *value = dt;
    return true;
}

void Split(const QString& text, const TCharSet& delimiters, QStringList& list,
           bool dropTrailingBlanks, bool collapse)
{
    // The list is cleared first, so nothing the caller put in it survives.
    list.clear();
    // Each piece is taken whole from the text between two delimiters (a CSV line of the import
    // is split this way, row after row).
    auto push = [&](qsizetype from, qsizetype to) {
        // Adjacent delimiters give an empty piece: "a;;b" split on ";" gives "a", "", "b".
        const QString piece = to > from ? text.sliced(from, to - from) : QString();
        list.append(collapse ? gStringManager->CollapseBlanks(piece) : piece);
    };
    const qsizetype size = text.size();
    const QChar* data = text.constData();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (!delimiters.Contains(data[i]))
            continue;
        push(start, i);
        start = i + 1;
        // A delimiter at the very end adds one empty piece: "a;b;" gives "a", "b", "". Because
        // start then equals size, the push below is skipped.
        if (i == size - 1)
            list.append(QString());
    }
    // The text after the last delimiter, or the whole text when there is none.
    if (start < size)
        push(start, size);
    // Trailing entries that are blank after trimming are removed: "a; ;" first gives "a", " ", ""
    // and ends as just "a".
    if (dropTrailingBlanks)
        while (!list.isEmpty() && gStringManager->Trim(list.last()).isEmpty())
            list.removeLast();
}

bool IsRichText(const QString& text) { return text.startsWith(QLatin1String("{\\rtf")); }

namespace {

// Groups whose text is not shown: tables, pictures, document information, headers.
bool IsHiddenDestination(const QString& word)
{
    static const QStringList hidden{
        QStringLiteral("fonttbl"),   QStringLiteral("colortbl"),   QStringLiteral("stylesheet"),
        QStringLiteral("info"),      QStringLiteral("pict"),       QStringLiteral("object"),
        QStringLiteral("header"),    QStringLiteral("headerl"),    QStringLiteral("headerr"),
        QStringLiteral("headerf"),   QStringLiteral("footer"),     QStringLiteral("footerl"),
        QStringLiteral("footerr"),   QStringLiteral("footerf"),    QStringLiteral("listtable"),
        QStringLiteral("listoverridetable"), QStringLiteral("rsidtbl"), QStringLiteral("generator"),
        QStringLiteral("themedata"), QStringLiteral("colorschememapping"), QStringLiteral("datastore"),
        QStringLiteral("latentstyles"), QStringLiteral("xmlnstbl"), QStringLiteral("filetbl"),
        QStringLiteral("revtbl"),    QStringLiteral("fldinst"),
    };
    return hidden.contains(word);
}

} // namespace

QString RtfToPlainText(const QString& rtf)
{
    struct Group {
        bool hidden = false;
        int ucSkip = 1; // characters that stand for the previous \u character
    };
    // The base group is never popped (see the size check at "}"), so stack.last() always exists.
    QList<Group> stack{Group{}};
    QString out;
    QByteArray pendingBytes; // \'hh bytes, decoded together (Windows-1252)
    // Runs of \'hh bytes are decoded together and flushed before any other output, so the text
    // keeps its order.
    auto flushBytes = [&] {
        if (!pendingBytes.isEmpty()) {
            out += QStringDecoder("windows-1252").decode(pendingBytes);
            pendingBytes.clear();
        }
    };
    int skip = 0; // fallback characters still to skip after \u
    const qsizetype n = rtf.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = rtf.at(i);
        Group& g = stack.last();
        if (c == QLatin1Char('{')) {
            flushBytes();
            // The copy is taken before the append because the append may reallocate the list and
            // invalidate the reference g.
            const Group inner = g;
            stack.append(inner);
            skip = 0;
            continue;
        }
        if (c == QLatin1Char('}')) {
            flushBytes();
            if (stack.size() > 1)
                stack.removeLast();
            skip = 0;
            continue;
        }
        // Raw line ends in RTF source are formatting only. Paragraphs come from \par or from a
        // backslash before a line end.
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            continue;
        if (c != QLatin1Char('\\')) {
            flushBytes();
            if (skip > 0)
                --skip;
            else if (!g.hidden)
                out += c;
            continue;
        }
        // A control symbol or word.
        if (i + 1 >= n)
            break;
        const QChar next = rtf.at(++i);
        if (next == QLatin1Char('\'')) {
            // Two characters after the quote are needed. i always advances by two, and a byte that
            // is not valid hex is dropped.
            const bool ok = i + 2 < n;
            bool hexOk = false;
            const int byte = ok ? rtf.mid(i + 1, 2).toInt(&hexOk, 16) : 0;
            i += 2;
            if (skip > 0) {
                --skip;
            } else if (hexOk && !g.hidden) {
                pendingBytes.append(static_cast<char>(byte));
            }
            continue;
        }
        flushBytes();
        // This branch handles control symbols. \* hides the rest of its group as an ignorable
        // destination.
        if (!next.isLetter()) {
            if (skip > 0) {
                --skip;
                continue;
            }
            if (next == QLatin1Char('*'))
                g.hidden = true;
            else if (g.hidden)
                continue;
            else if (next == QLatin1Char('\\') || next == QLatin1Char('{') || next == QLatin1Char('}'))
                out += next;
            else if (next == QLatin1Char('~'))
                out += QChar(0xA0);
            else if (next == QLatin1Char('_'))
                out += QLatin1Char('-');
            else if (next == QLatin1Char('\r') || next == QLatin1Char('\n'))
                out += QLatin1Char('\n'); // a backslash before a line end is a paragraph
            continue;
        }
        qsizetype j = i;
        // Control word names are ASCII letters only. One optional "-" or digit starts the
        // parameter.
        while (j < n && rtf.at(j).isLetter() && rtf.at(j).unicode() < 128)
            ++j;
        const QString word = rtf.mid(i, j - i);
        qsizetype k = j;
        if (k < n && (rtf.at(k) == QLatin1Char('-') || rtf.at(k).isDigit()))
            ++k;
        while (k < n && rtf.at(k).isDigit() && rtf.at(k).unicode() < 128)
            ++k;
        bool hasParam = false;
        const int param = rtf.mid(j, k - j).toInt(&hasParam);
        // A single space after a control word is its delimiter, not text.
        if (k < n && rtf.at(k) == QLatin1Char(' '))
            ++k; // the delimiter belongs to the control word
        // The loop's ++i then lands just past the control word.
        i = k - 1;
        if (word == QLatin1String("uc")) {
            g.ucSkip = hasParam ? param : 1;
            continue;
        }
        // A control word also counts as one fallback character.
        if (skip > 0) {
            --skip;
            continue;
        }
        // This hides only the current group and its children, until the matching "}".
        if (IsHiddenDestination(word)) {
            g.hidden = true;
            continue;
        }
        if (g.hidden)
            continue;
        if (word == QLatin1String("par") || word == QLatin1String("line") || word == QLatin1String("sect")
            || word == QLatin1String("row"))
            out += QLatin1Char('\n');
        else if (word == QLatin1String("tab") || word == QLatin1String("cell"))
            out += QLatin1Char('\t');
        else if (word == QLatin1String("emdash"))
            out += QChar(0x2014);
        else if (word == QLatin1String("endash"))
            out += QChar(0x2013);
        else if (word == QLatin1String("bullet"))
            out += QChar(0x2022);
        else if (word == QLatin1String("lquote"))
            out += QChar(0x2018);
        else if (word == QLatin1String("rquote"))
            out += QChar(0x2019);
        else if (word == QLatin1String("ldblquote"))
            out += QChar(0x201C);
        else if (word == QLatin1String("rdblquote"))
            out += QChar(0x201D);
        else if (word == QLatin1String("u") && hasParam) {
            out += QChar(static_cast<char16_t>(param < 0 ? param + 65536 : param));
            skip = g.ucSkip;
        }
    }
    // Bytes left at the end are decoded, and trailing line breaks are removed.
    flushBytes();
    while (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

// The version text comes from the ZUVO_VERSION_STRING build macro.
QString GetFileVersionString() { return QStringLiteral(ZUVO_VERSION_STRING); }
