/*
 * Mirrors the trace into the memo's document while keeping two lists in step: m_lines holds each
 * line as written and m_starts the position where its paragraph starts, so the last line is
 * replaced or removed by selecting from its start to the document's end.
 */
#include "MemoTrace.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

namespace {

// The memo shows line breaks inside a line as the document's own paragraph breaks.
QString ForDisplay(const QString& line)
{
    QString text = line;
    // CR LF is replaced first so that it gives one break, not two: "a\r\nb\rc" shows as "a\nb\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

TMemoTrace::TMemoTrace(QPlainTextEdit* memo)
    : m_memo(memo)
{
}

void TMemoTrace::Append(const QString& line)
{
    QTextCursor cursor(m_memo->document());
    cursor.movePosition(QTextCursor::End);
    if (!m_lines.isEmpty())
        cursor.insertBlock();
    // Taken after the break is inserted, so the first line starts at 0 and each later one just
    // past its break.
    m_starts.push_back(cursor.position());
    cursor.insertText(ForDisplay(line));
    m_lines.append(line);
    ShowEnd();
}

void TMemoTrace::ReplaceLast(const QString& line)
{
    if (m_lines.isEmpty()) {
        Append(line);
        return;
    }
    QTextCursor cursor(m_memo->document());
    cursor.setPosition(m_starts.back());
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.insertText(ForDisplay(line));
    m_lines.last() = line;
    ShowEnd();
}

void TMemoTrace::RemoveLast()
{
    if (m_lines.isEmpty())
        return;
    // With lines "ab" and "cd", the second starts at 3 and the removal starts at 2, the break
    // before it.
    QTextCursor cursor(m_memo->document());
    // With the line goes the paragraph break before it.
    cursor.setPosition(m_lines.size() > 1 ? m_starts.back() - 1 : 0);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    m_lines.removeLast();
    m_starts.pop_back();
    ShowEnd();
}

QString TMemoTrace::Text() const
{
    return m_lines.join(QStringLiteral("\r\n"));
}

void TMemoTrace::Clear()
{
    m_memo->clear();
    m_lines.clear();
    m_starts.clear();
}

void TMemoTrace::ShowEnd()
{
    QScrollBar* bar = m_memo->verticalScrollBar();
    bar->setValue(bar->maximum());
}
