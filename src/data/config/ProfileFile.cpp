/*
 * Parses a whole INI text into a two-level hash keyed by folded section and key names, once per
 * Load or LoadText. ReadString folds its arguments the same way, so lookups ignore case and
 * surrounding blanks. Load only opens and decodes the file, then hands the text to LoadText, which
 * clears the previous content.
 */
#include "ProfileFile.h"

#include "StrMan.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

namespace {

// Trimmed, then upper-cased, so "[ main ]" and "[Main]" name the same section.
QString Fold(const QString& name) { return gStringManager->Upper(gStringManager->Trim(name)); }

QString Unquoted(const QString& value)
{
    if (value.size() >= 2) {
        const QChar q = value.front();
        // The value must start and end with the same quote, so "'abc\"" is kept as written and a
        // lone quote character stays.
        if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && value.back() == q)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

} // namespace

TProfileFile::LoadResult TProfileFile::Load(const QString& fileName)
{
    m_sections.clear();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return LoadResult::CannotOpen;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return LoadResult::CannotRead;

    // Files written on Windows workstations are in Windows-1252; ours are UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // The stateless decoder flags any invalid sequence; the whole byte array is then decoded again
    // as Windows-1252, not just the bad part.
    if (utf8.hasError())
        text = QStringDecoder("windows-1252").decode(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    LoadText(text);
    return LoadResult::Ok;
}

void TProfileFile::LoadText(const QString& text)
{
    m_sections.clear();
    QString section;       // folded name of the section being read
    bool reading = false;  // false before any section and in a section written a second time
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = gStringManager->Trim(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            if (close < 0)
                continue;
            section = Fold(line.mid(1, close - 1));
            // A section written twice: only its first occurrence is read.
            reading = !m_sections.contains(section);
            if (reading)
                m_sections.insert(section, {});
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Drops lines with no '=' and lines starting with '=' (empty key). It also drops lines
        // before any section and lines in a repeated section.
        if (!reading || eq <= 0)
            continue;
        const QString key = Fold(line.left(eq));
        QHash<QString, QString>& values = m_sections[section];
        // Only the first occurrence of a key within a section is kept; a key that folds to empty
        // is dropped.
        if (key.isEmpty() || values.contains(key))
            continue;
        values.insert(key, Unquoted(gStringManager->Trim(line.mid(eq + 1))));
    }
}

QString TProfileFile::ReadString(const QString& section, const QString& key) const
{
    const auto s = m_sections.constFind(Fold(section));
    if (s == m_sections.cend())
        return QString();
    return s->value(Fold(key));
}
