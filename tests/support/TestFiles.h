#pragma once
// Files that tests write and read back whole, and the TABLE elements of a file of the FMV family.

#include "CXmlTools.h"

#include <QByteArray>
#include <QFile>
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
