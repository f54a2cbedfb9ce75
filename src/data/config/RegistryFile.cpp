/*
 * Reads regedit export text into, for each root, a set of key paths and a table of values per key,
 * with names upper-cased so lookups ignore case. TRegistry::OpenKeyReadOnly loads and parses the
 * root's file again on each call and copies the opened key's values. Reads therefore see the file
 * as it was at open time. Parse keeps only HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER sections;
 * other HKEY_ roots are read but not stored, and any other root fails the whole file.
 */
#include "RegistryFile.h"

#include "Errors.h"
#include "StrMan.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QStringList>
#include <QtDebug>

namespace {

// Reads a quoted text starting at `pos` (on the opening quote); `pos` ends after the closing
// quote. "\\" and "\"" are escapes; any other backslash stays as written (a path typed with
// single backslashes reads as typed).
bool ReadQuoted(const QString& line, qsizetype& pos, QString& out)
{
    if (pos >= line.size() || line.at(pos) != QLatin1Char('"'))
        return false;
    out.clear();
    for (qsizetype i = pos + 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            pos = i + 1;
            return true;
        }
        // Example: "C:\dir\\x" reads as C:\dir\x; the single backslash before d stays, and the
        // doubled one becomes one.
        if (c == QLatin1Char('\\') && i + 1 < line.size()
            && (line.at(i + 1) == QLatin1Char('\\') || line.at(i + 1) == QLatin1Char('"'))) {
            out += line.at(++i);
            continue;
        }
        out += c;
    }
    // No closing quote on the line: false, with pos left on the opening quote.
    return false;
}

void SkipSpaces(const QString& line, qsizetype& pos)
{
    while (pos < line.size() && (line.at(pos) == QLatin1Char(' ') || line.at(pos) == QLatin1Char('\t')))
        ++pos;
}

bool IsHexDigit(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

} // namespace

QString TRegistryFile::FoldName(const QString& name) { return gStringManager->Upper(name); }

QString TRegistryFile::FoldPath(const QString& path)
{
    // Empty parts are dropped, so leading, trailing or doubled separators do not matter. The empty
    // path folds to the empty text, which Parse stores as the root itself.
    const QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return gStringManager->Upper(parts.join(QLatin1Char('\\')));
}

// Starts by resetting the object, so parsing again never keeps keys of an earlier text.
bool TRegistryFile::Parse(const QByteArray& bytes, QString* error)
{
    *this = TRegistryFile();
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);

    // Every error empties the object again, so a malformed file contributes no key, not even those
    // read before the bad line.
    auto fail = [&](int lineNo, const char* why) {
        *this = TRegistryFile();
        if (error)
            *error = QStringLiteral("line %1: %2").arg(lineNo).arg(QLatin1String(why));
        return false;
    };

    const QString header = lines.isEmpty() ? QString() : lines.first().trimmed();
    if (header != QLatin1String("Windows Registry Editor Version 5.00")
        && header != QLatin1String("REGEDIT4"))
        return fail(1, "not a registry file");

    Root* root = nullptr;      // root of the current key; null for a key of another root
    QString key;               // folded path of the current key
    bool inSection = false;    // a key line was seen (values need one)
    for (int n = 1; n < lines.size(); ++n) {
        const int lineNo = n + 1;
        QString line = lines.at(n).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return fail(lineNo, "key line without ']'");
            const QString path = line.mid(1, line.size() - 2).trimmed();
            inSection = true;
            // Reset on each key line: values under a deletion line or a foreign root are checked
            // for syntax but not stored.
            root = nullptr;
            if (path.startsWith(QLatin1Char('-'))) // a deletion in an export: not a key
                continue;
            const qsizetype slash = path.indexOf(QLatin1Char('\\'));
            const QString rootName = gStringManager->Upper(slash < 0 ? path : path.left(slash));
            const QString rest = slash < 0 ? QString() : path.mid(slash + 1);
            if (rootName == QLatin1String("HKEY_LOCAL_MACHINE"))
                root = &RootOf(TRegRoot::LocalMachine);
            else if (rootName == QLatin1String("HKEY_CURRENT_USER"))
                root = &RootOf(TRegRoot::CurrentUser);
            else if (!rootName.startsWith(QLatin1String("HKEY_")))
                return fail(lineNo, "unknown registry root");
            if (!root)
                continue;
            key = FoldPath(rest);
            // A key implies its parents.
            QString parent = key;
            // Example: "[HKEY_LOCAL_MACHINE\Software\A\B]" inserts SOFTWARE\A\B, SOFTWARE\A and
            // SOFTWARE; the empty path for the root is added next.
            while (!parent.isEmpty()) {
                root->keys.insert(parent);
                const qsizetype cut = parent.lastIndexOf(QLatin1Char('\\'));
                parent = cut < 0 ? QString() : parent.left(cut);
            }
            root->keys.insert(QString());
            continue;
        }
        // Any key line, even a skipped one, satisfies this check.
        if (!inSection)
            return fail(lineNo, "value before any key");

        // Name: "quoted" or @ (the key's default value).
        qsizetype pos = 0;
        QString name;
        if (line.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else if (!ReadQuoted(line, pos, name)) {
            return fail(lineNo, "value name not quoted");
        }
        SkipSpaces(line, pos);
        if (pos >= line.size() || line.at(pos) != QLatin1Char('='))
            return fail(lineNo, "'=' expected");
        ++pos;
        SkipSpaces(line, pos);

        TRegValue value;
        const QString data = line.mid(pos);
        if (data.startsWith(QLatin1Char('"'))) {
            qsizetype q = pos;
            if (!ReadQuoted(line, q, value.text))
                return fail(lineNo, "text not closed");
            SkipSpaces(line, q);
            if (q != line.size())
                return fail(lineNo, "characters after the text");
            value.kind = TRegValue::Text;
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            const QString digits = data.mid(6).trimmed();
            // At most 8 hex digits always fit a quint32, so toUInt cannot overflow;
            // "dword:0000000a" gives 10.
            if (digits.isEmpty() || digits.size() > 8 || !std::all_of(digits.begin(), digits.end(), IsHexDigit))
                return fail(lineNo, "dword value needs 1 to 8 hexadecimal digits");
            value.kind = TRegValue::DWord;
            value.dword = digits.toUInt(nullptr, 16);
        } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            // Binary and other typed data: kept as a value of another type. A trailing
            // backslash continues the data on the next line.
            QString rest = data;
            // Continuation lines are consumed by advancing n, so they are never parsed as value
            // lines; the data itself is not kept.
            while (rest.endsWith(QLatin1Char('\\')) && n + 1 < lines.size())
                rest = lines.at(++n).trimmed();
            value.kind = TRegValue::Other;
        } else if (data == QLatin1String("-")) {
            continue; // a deletion in an export: no value
        } else {
            return fail(lineNo, "unknown value type");
        }
        // With an "@" name the value is stored under the empty name. A later value whose name
        // folds the same replaces the earlier one.
        if (root)
            root->values[key].insert(FoldName(name), value);
    }
    return true;
}

TRegistryFile TRegistryFile::Load(const QString& fileName)
{
    TRegistryFile result;
    QFile f(fileName);
    // A missing file gives an empty result without a warning; unreadable or malformed files are
    // logged and also give an empty result.
    if (fileName.isEmpty() || !f.exists())
        return result;
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "registry file" << fileName << "cannot be read:" << f.errorString();
        return result;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        qWarning().noquote() << "registry file" << fileName << "cannot be read:" << f.errorString();
        return result;
    }
    QString error;
    if (!result.Parse(bytes, &error))
        qWarning().noquote() << "registry file" << fileName << "ignored:" << error;
    return result;
}

bool TRegistryFile::KeyExists(TRegRoot root, const QString& path) const
{
    // Because keys holds every parent, a path such as "Software" exists when only a sub-key is
    // listed.
    return RootOf(root).keys.contains(FoldPath(path));
}

const QHash<QString, TRegValue>* TRegistryFile::Values(TRegRoot root, const QString& path) const
{
    const Root& r = RootOf(root);
    const auto it = r.values.constFind(FoldPath(path));
    // The pointer points into this object's hash, so it is valid only while this TRegistryFile
    // lives; OpenKeyReadOnly copies the values at once.
    return it == r.values.cend() ? nullptr : &it.value();
}

QString RegistryFileName(TRegRoot root)
{
    // When the variable is set, both roots read the same file, and each key line decides which
    // root a key goes to.
    const QString single = qEnvironmentVariable("VELMORA_REGISTRY");
    if (!single.isEmpty())
        return single;
    if (root == TRegRoot::LocalMachine)
        return QStringLiteral("/etc/xdg/Kestrel-Vane/velmora.reg");
    return QDir::homePath() + QStringLiteral("/.config/Kestrel-Vane/velmora.reg");
}

bool TRegistry::OpenKeyReadOnly(const QString& path)
{
    CloseKey();
    const TRegistryFile file = TRegistryFile::Load(RegistryFileName(m_root));
    if (!file.KeyExists(m_root, path))
        return false;
    // A key listed with no value line opens with an empty table, because Values returns null for
    // it.
    if (const auto* values = file.Values(m_root, path))
        m_values = *values;
    m_open = true;
    return true;
}

void TRegistry::CloseKey()
{
    m_open = false;
    m_values.clear();
}

bool TRegistry::ValueExists(const QString& name) const
{
    // Folded as Parse stored names, so "Serveur" finds "SERVEUR".
    return m_open && m_values.contains(TRegistryFile::FoldName(name));
}

const TRegValue& TRegistry::Get(const QString& name, TRegValue::Kind kind) const
{
    const auto it = m_values.constFind(TRegistryFile::FoldName(name));
    // A closed key and a missing name give the same error; the type is checked only after that.
    if (!m_open || it == m_values.cend())
        throw Exception(QStringLiteral("Valeur absente : '%1'").arg(name));
    if (it->kind != kind)
        throw Exception(QStringLiteral("Type de données incorrect pour '%1'").arg(name));
    return *it;
}

QString TRegistry::ReadString(const QString& name) const { return Get(name, TRegValue::Text).text; }

int TRegistry::ReadInteger(const QString& name) const
{
    // The unsigned value is cast to int, so dword:ffffffff reads as -1.
    return static_cast<int>(Get(name, TRegValue::DWord).dword);
}
