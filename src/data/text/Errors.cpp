#include "Errors.h"

#include "StrMan.h"

#include <QObject>
#include <QStringList>

Exception::Exception(QString message)
    : m_message(std::move(message)), m_utf8(m_message.toUtf8())
{
}

QString CurrentErrorMessage()
{
    std::exception_ptr p = std::current_exception();
    if (!p)
        return QString();
    try {
        std::rethrow_exception(p);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Erreur inconnue");
    }
}

namespace {

// Adds one item to a comma-separated list unless the list already holds it (as a substring,
// without regard to case): an item that is part of an earlier one is not repeated.
void AddItem(QString& list, const QString& rawItem)
{
    const QString item = gStringManager->CollapseBlanks(rawItem);
    if (item.isEmpty())
        return;
    if (list.isEmpty()) {
        list = item;
        return;
    }
    if (gStringManager->PosText(item, list, 1) == 0)
        list += QLatin1Char(',') + item;
}

// Handles a "Func:" or "Class:" line: true when `line` (after its leading blanks) starts with
// `tag`; the text after the first "tag " goes to `list`.
bool TakeTrailLine(const QString& line, const QString& tag, QString& list)
{
    int i = 0;
    while (i < line.size() && line.at(i).unicode() <= 32)
        ++i;
    if (!QStringView(line).mid(i).startsWith(tag))
        return false;
    const QString withBlank = tag + QLatin1Char(' ');
    const int at = line.indexOf(withBlank);
    if (at >= 0)
        AddItem(list, line.mid(at + withBlank.size()));
    return true;
}

} // namespace

QString BuildRaisedErrorText(const QString& message, const QString& place,
                             const QString& className, const QString& handled)
{
    const QString crlf = QStringLiteral("\r\n");
    QString kept;
    QString funcs;
    QString classes;
    if (!handled.isEmpty()) {
        const QStringList lines = handled.split(crlf);
        for (const QString& line : lines) {
            if (gStringManager->CollapseBlanks(line).isEmpty())
                continue;
            if (TakeTrailLine(line, QStringLiteral("Func:"), funcs))
                continue;
            if (TakeTrailLine(line, QStringLiteral("Class:"), classes))
                continue;
            if (!kept.isEmpty())
                kept += crlf;
            kept += line;
        }
    }
    AddItem(funcs, place);
    if (!className.isEmpty())
        AddItem(classes, className);

    QString text;
    if (!message.isEmpty())
        text += message + crlf;
    if (!kept.isEmpty())
        text += kept + crlf;
    if (!funcs.isEmpty())
        text += QStringLiteral("Func: ") + funcs + crlf;
    if (!classes.isEmpty())
        text += QStringLiteral("Class: ") + classes;
    return text;
}

void RaiseError(const QString& message, const QString& place, const QObject* object)
{
    const QString className = object ? QString::fromLatin1(object->metaObject()->className())
                                     : QString();
    throw Exception(BuildRaisedErrorText(message, place, className, CurrentErrorMessage()));
}
