/*
 * Keeps one argument list in function-local statics. Until SetCommandLine stores one, each read
 * copies QCoreApplication::arguments() when an application object exists; with no application
 * object, reads give an empty list.
 */
#include "CommandLine.h"

#include <QCoreApplication>

namespace {
QStringList& Args()
{
    static QStringList args;
    return args;
}
bool& IsSet()
{
    static bool set = false;
    return set;
}
const QStringList& Current()
{
    if (!IsSet() && QCoreApplication::instance())
        return Args() = QCoreApplication::arguments(), Args();
    return Args();
}
} // namespace

void SetCommandLine(const QStringList& arguments)
{
    Args() = arguments;
    IsSet() = true;
}

void SetCommandLine(int argc, char** argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    SetCommandLine(list);
}

int ParamCount()
{
    // An empty list would give -1; it is clamped to 0.
    const int n = static_cast<int>(Current().size()) - 1;
    return n < 0 ? 0 : n;
}

QString ParamStr(int index)
{
    const QStringList& a = Current();
    return index >= 0 && index < a.size() ? a.at(index) : QString();
}

QString RawCommandLine() { return Current().join(QLatin1Char(' ')); }
