/*
 * Small helpers for folders, null database values, integer, float and date text checks, string
 * splitting and the build's version text.
 */
#include "WinTools.h"

#include "Regional.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString GetExeDir()
{
    // Without an application object, the current directory stands in for the executable's folder.
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                               : QDir::currentPath();
    // Trailing slashes are removed, but a root "/" is kept.
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

QString GetTempDir()
{
    QString dir = QDir::tempPath();
    // A temp path shorter than two characters is reported as empty.
    if (dir.size() < 2)
        return QString();
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

QString NullToStr(const QVariant& value, const QString& defaultText)
{
    // Both an invalid and a null variant give the default.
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
    // No leading separator when the text is still empty.
    if (text.isEmpty())
        text = item;
    else
        text += separator + item;
}

// Leading or trailing spaces make the text invalid, and value is left unchanged whenever false is
// returned.
bool TryStrToInt(const QString& text, int& value)
{
    // Optionally signed decimal digits within the signed 32-bit range; nothing else.
    int i = 0;
    const int n = text.size();
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // An empty text or a lone sign is rejected.
    if (i >= n)
        return false;
    qint64 v = 0;
    for (; i < n; ++i) {
        const ushort c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        // Stops long digit strings before they can overflow; 2147483648 is still allowed here so
        // that "-2147483648" can pass.
        if (v > qint64(2147483648LL))
            return false;
    }
    if (negative)
        v = -v;
    // Example: "2147483648" passes the loop but fails here because it is positive.
    if (v > 2147483647LL || v < -2147483648LL)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool IsInteger(const QString& text)
{
    int v;
    return TryStrToInt(text, v);
}

bool TryStrToFloat(const QString& text, double& value) { return TextToFloat(text, value); }

bool IsDate(const QString& text)
{
    // The text must contain exactly two of one of the separators '-', '/' or '.' before it is
    // parsed; "2024-1" is rejected without parsing.
    if (text.count(QLatin1Char('-')) != 2 && text.count(QLatin1Char('/')) != 2
        && text.count(QLatin1Char('.')) != 2)
        return false;
    QDateTime dt;
    return TryStrToDateTime(text, dt);
}

// Every delimiter ends a piece, even an empty one: "a,,b," gives "a", "", "b", "", and ",a" starts
// with "".
void Split(const QString& text, const TCharSet& delimiters, QStringList& list,
           bool dropTrailingBlanks, bool collapse)
{
    list.clear();
    QString piece;
    auto push = [&] { list.append(collapse ? gStringManager->CollapseBlanks(piece) : piece); };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!delimiters.Contains(c)) {
            piece += c;
            continue;
        }
        push();
        piece.clear();
        // A delimiter at the end yields a final empty piece, which is never collapsed.
        if (i == text.size() - 1)
            list.append(QString());
    }
    if (!piece.isEmpty())
        push();
    // Removes trailing entries that are empty or blank after trimming.
    if (dropTrailingBlanks)
        while (!list.isEmpty() && gStringManager->Trim(list.last()).isEmpty())
            list.removeLast();
}

// The version text is fixed at build time.
QString GetFileVersionString() { return QStringLiteral(ZUVO_VERSION_STRING); }
