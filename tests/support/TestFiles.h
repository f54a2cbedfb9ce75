#pragma once
// Files that tests write and read back whole, and the TABLE elements of a file of the FMV family.

#include "CXmlTools.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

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
