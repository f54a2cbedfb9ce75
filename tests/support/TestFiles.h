#pragma once
// Files that tests write and read back whole, and the TABLE elements of a file of the FMV family.

#include "CXmlTools.h"
#include "Cp1252.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

// Writes the bytes over the file (created or truncated); false when it cannot.
inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The file's bytes; empty when it cannot be read.
inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file of the family as a text editor saves it again in UTF-8: every character in UTF-8, those
// the writer put as character references too (the fixtures hold no such text in a CDATA section),
// under a prolog that declares UTF-8.
inline QByteArray InUtf8(const QByteArray& written)
{
    const QString text = Cp1252Decode(written);
    static const QRegularExpression reference(QStringLiteral("&#x([89a-f][0-9a-f]);"));
    QString out;
    qsizetype from = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(from, m.capturedStart() - from);
        out += QChar(Cp1252ToUnicode(static_cast<unsigned char>(m.captured(1).toUInt(nullptr, 16))));
        from = m.capturedEnd();
    }
    out += QStringView(text).mid(from);
    out.replace(QStringLiteral("encoding=\"iso-8859-1\""), QStringLiteral("encoding=\"utf-8\""));
    return out.toUtf8();
}

// The names (attribute nom) of the TABLE elements of a file of the family, in order.
inline QStringList TableElementNames(const QString& path)
{
    TCXmlTools xml;
    xml.LoadFromFile(path);
    QStringList names;
    for (const TXmlNode& child : xml.Root().Children())
        if (child.IsElement() && child.Name() == QLatin1String("TABLE"))
            names << child.AttributeValue(QStringLiteral("nom"));
    return names;
}

// A limit on the size of the files this process writes, with the signal that a write past it
// sends ignored: such a write then fails as on a full disk (its part below the limit written, the
// rest refused). Both are set back when it goes.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(qint64 bytes)
    {
        if (getrlimit(RLIMIT_FSIZE, &m_old) != 0)
            return;
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = std::min(rlim_t(bytes), m_old.rlim_max);
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~TFileSizeLimit() { Lift(); }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

    bool IsSet() const { return m_set; }
    void Lift()
    {
        if (m_set)
            setrlimit(RLIMIT_FSIZE, &m_old);
        m_set = false;
        if (m_handler != SIG_ERR)
            std::signal(SIGXFSZ, m_handler);
        m_handler = SIG_ERR;
    }

private:
    rlimit m_old{};
    void (*m_handler)(int) = SIG_ERR;
    bool m_set = false;
};
