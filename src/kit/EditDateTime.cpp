#include "EditDateTime.h"

#include "Errors.h"
#include "Prompt.h"
#include "Regional.h"
#include "StrMan.h"
#include "WinTools.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>

namespace {

const QChar kSlash = QLatin1Char('/');
const QChar kColon = QLatin1Char(':');
const QChar kSpace = QLatin1Char(' ');
const QChar kLineFeed = QLatin1Char('\n');

// The character a key event types, as the field sees it: Ctrl+Enter is a line feed, Ctrl with a
// letter the matching control character (so the clipboard keys pass the filter). Keys that type
// nothing (arrows, Delete, Home, ...) are not characters and reach the field untouched.
bool TypedChar(const QKeyEvent* event, QChar& c)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const int key = event->key();
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            c = kLineFeed;
            return true;
        }
        if (key >= Qt::Key_A && key <= Qt::Key_Z) {
            c = QChar(key - Qt::Key_A + 1);
            return true;
        }
    }
    const QString text = event->text();
    if (text.isEmpty() || text.at(0).unicode() == 0x7F)
        return false;
    c = text.at(0);
    return true;
}

bool AcceptedChar(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || u == ':' || u == '/' || u == '.' || u == ' ' || u == '-'
           || u == 'h' || u == 'H' || u <= 30;
}

// An hour or a minute read as the platform reads a 16-bit number: a text that is not an integer,
// or a value outside 0..65535, is an error that the completion reports.
int ReadWord(const QString& text)
{
    int value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(QStringLiteral("'%1' n'est pas une valeur entière correcte").arg(text));
    if (value < 0 || value > 65535)
        throw EConvertError(QStringLiteral("Erreur de vérification d'étendue"));
    return value;
}

QString TwoDigits(int value) { return gStringManager->WordToStrPad(value, 2, QLatin1Char('0')); }

bool IsStrictDate(const QString& text)
{
    const QStringList parts = text.split(kSlash);
    if (parts.size() != 3)
        return false;
    for (const QString& part : parts)
        if (!gStringManager->IsAllDigits(part))
            return false;
    return parts.at(2).size() <= 4;
}

} // namespace

TEditDateTime::TEditDateTime(QWidget* parent)
    : QLineEdit(parent)
{
}

bool TEditDateTime::IsValid(const QString& text)
{
    const int space = text.indexOf(kSpace);
    if (space < 0) {
        if (!IsStrictDate(text))
            return false;
        QDate date;
        return TryStrToDate(text, date);
    }
    const QString time = text.mid(space + 1);
    const int colon = time.indexOf(kColon);
    if (!IsStrictDate(text.left(space)) || colon < 0
        || !gStringManager->IsAllDigits(time.left(colon))
        || !gStringManager->IsAllDigits(time.mid(colon + 1)))
        return false;
    QDateTime value;
    return TryStrToDateTime(text, value);
}

void TEditDateTime::keyPressEvent(QKeyEvent* event)
{
    QChar c;
    if (!TypedChar(event, c)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    try {
        if (c == kLineFeed) {
            // The present moment, even in a read-only field.
            setText(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), Now()));
            event->accept();
            return;
        }
        if (!AcceptedChar(c)) {
            event->accept();
            return;
        }
        QChar typed = c;
        if (c == QLatin1Char('h') || c == QLatin1Char('H')) {
            typed = kColon;
        } else if (c == QLatin1Char('-')) {
            typed = kSlash;
        } else if (c == QLatin1Char('.')) {
            // After the blank that separates the date from the time a dot separates hours and
            // minutes; before it, day, month and year.
            const int caret = hasSelectedText() ? selectionStart() : cursorPosition();
            if (caret > 0)
                typed = text().left(caret).contains(kSpace) ? kColon : kSlash;
        }
        if (typed == c) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        QKeyEvent translated(event->type(), typed.unicode(), event->modifiers(), QString(typed),
                             event->isAutoRepeat(), event->count());
        QLineEdit::keyPressEvent(&translated);
        event->setAccepted(translated.isAccepted());
    } catch (...) {
        event->accept();
    }
}

void TEditDateTime::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Leaving the field means moving to another control of the window; the window losing the
    // activation, or a popup menu opening, does not.
    switch (event->reason()) {
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
        return;
    default:
        DoExit();
    }
}

void TEditDateTime::DoExit()
{
    if (!isVisible())
        return;
    bool accepted = true;
    try {
        if (!text().isEmpty()) {
            accepted = CompleteDateTime();
            if (accepted)
                setText(m_completed);
        }
    } catch (...) {
        clear();
        return;
    }
    if (!accepted) {
        QApplication::beep();
        setFocus(Qt::OtherFocusReason);
        return;
    }
    emit exited();
}

bool TEditDateTime::CompleteDateTime()
{
    const TStringManager& sm = *gStringManager;
    try {
        QString s = text();
        // A time of four digits typed after a blank: " 1430" -> " 14:30".
        if (s.size() == 5 && s.at(0) == kSpace)
            s = s.left(3) + kColon + s.right(2);
        s = sm.TrimRight(s);
        int colon = s.indexOf(kColon);
        if (colon >= 0 && colon == s.size() - 1)
            s += QStringLiteral("00");
        s = sm.Trim(s);

        // A date followed by hours without a colon: "15/03 9" -> "15/03 09:00".
        int space = s.indexOf(kSpace);
        if (space > 0 && !s.contains(kColon)) {
            QString after = s.mid(space + 1);
            if (after.size() == 1)
                after.prepend(QLatin1Char('0'));
            if (after.size() == 2)
                after += QStringLiteral("00");
            if (IsInteger(after))
                after = after.left(2) + kColon + after.right(2);
            s = s.left(space + 1) + after;
        }

        if (!s.contains(kSlash) && !s.contains(kColon))
            return CompleteDate(s);

        const int slash1 = s.indexOf(kSlash);
        if (slash1 >= 0) {
            if (slash1 == 0 || slash1 == s.size() - 1)
                return false;
            const int slash2 = s.indexOf(kSlash, slash1 + 1);
            if (slash2 >= 0 && (slash2 == slash1 + 1 || slash2 == s.size() - 1))
                return false;
        }
        colon = s.indexOf(kColon);
        space = s.indexOf(kSpace);
        if (colon >= 0) {
            if (colon == s.size() - 1)
                return false;
            if (space >= 0 && colon <= space + 1)
                return false;
        }

        if (space < 0 && colon < 0)
            return CompleteDate(s);

        if (space >= 0 && colon >= 0) {
            if (!CompleteDate(s.left(space)))
                return false;
            const QString date = m_completed;
            const QString time = sm.Trim(s.mid(space + 1));
            const int timeColon = time.indexOf(kColon);
            const QString hourPart = time.left(timeColon);
            const QString minutePart = time.mid(timeColon + 1);
            if (!sm.IsAllDigits(hourPart) || !sm.IsAllDigits(minutePart))
                return false;
            const int hour = ReadWord(hourPart);
            const int minute = ReadWord(minutePart);
            if (hour > 23 || minute > 59)
                return false;
            m_completed = date + kSpace + TwoDigits(hour) + kColon + TwoDigits(minute);
            return true;
        }

        if (colon >= 0) {
            // A time alone: today at that time.
            const int hour = ReadWord(s.left(colon));
            const int minute = ReadWord(s.mid(colon + 1));
            if (hour > 23 || minute > 59)
                return false;
            m_completed = DateToStr(Today()) + kSpace + TwoDigits(hour) + kColon + TwoDigits(minute);
            return true;
        }

        // A blank without a time after it.
        return false;
    } catch (...) {
        AppMessageBox(nullptr, QStringLiteral("Erreur : ") + CurrentErrorMessage(),
                      QStringLiteral("*APP*"), MB_APP_OK);
        return false;
    }
}

bool TEditDateTime::CompleteDate(const QString& d0)
{
    QString d = d0;
    try {
        if (d.isEmpty()) {
            m_completed.clear();
            return true;
        }
        // Digits typed without separators: ddmm, ddmmyy or ddmmyyyy.
        if (!d.contains(kSlash) && !d.contains(kColon)) {
            if (d.size() == 4)
                d = d.left(2) + kSlash + d.mid(2, 2);
            else if (d.size() == 6 || d.size() == 8)
                d = d.left(2) + kSlash + d.mid(2, 2) + kSlash + d.mid(4);
        }
        const int slash1 = d.indexOf(kSlash);
        if (slash1 < 0) {
            // A day alone, in the current month and year; the day stays as typed.
            const QString full = d + kSlash + FormatDateTime(QStringLiteral("mm/yyyy"), Now());
            if (!IsValid(full))
                return false;
            m_completed = full;
            return true;
        }
        const int slash2 = d.indexOf(kSlash, slash1 + 1);
        if (slash2 < 0) {
            // A day and a month, in the current year; both stay as typed.
            if (slash1 == 0 || slash1 == d.size() - 1)
                return false;
            const int month = ReadWord(d.mid(slash1 + 1));
            if (month < 1 || month > 12)
                return false;
            const QString full = d + kSlash + FormatDateTime(QStringLiteral("yyyy"), Now());
            if (!IsValid(full))
                return false;
            m_completed = full;
            return true;
        }
        if (slash1 == 0 || slash2 == d.size() - 1)
            return false;
        if (!gStringManager->IsAllDigits(d.left(slash1))
            || !gStringManager->IsAllDigits(d.mid(slash1 + 1, slash2 - slash1 - 1))
            || !gStringManager->IsAllDigits(d.mid(slash2 + 1)) || !IsValid(d))
            return false;
        QDate date;
        if (!TryStrToDate(d, date))
            return false;
        m_completed = DateToStr(date);
        return true;
    } catch (...) {
        m_completed = d;
        return false;
    }
}
