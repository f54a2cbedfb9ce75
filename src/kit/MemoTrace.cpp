#include "MemoTrace.h"

#include "Prompt.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>

namespace {

// At most this often, a bounded journal shows what was written since it last did.
constexpr int kIntervalMs = 100;

// The memo shows line breaks inside a line as the document's own paragraph breaks.
QString ForDisplay(const QString& line)
{
    QString text = line;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

TMemoTrace::TMemoTrace(QPlainTextEdit* memo)
    : m_memo(memo)
{
    // A trace is read, never edited: no undo record of each line.
    m_memo->setUndoRedoEnabled(false);
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Flush(); });
    m_beforePrompt = AddBeforePrompt([this] { Flush(); });
}

TMemoTrace::~TMemoTrace() { RemoveBeforePrompt(m_beforePrompt); }

void TMemoTrace::Append(const QString& line)
{
    m_lines.append(line);
    Changed(m_lines.size() - 1);
}

void TMemoTrace::ReplaceLast(const QString& line)
{
    if (m_lines.isEmpty()) {
        Append(line);
        return;
    }
    m_lines.last() = line;
    Changed(m_lines.size() - 1);
}

void TMemoTrace::RemoveLast()
{
    if (m_lines.isEmpty())
        return;
    m_lines.removeLast();
    Changed(m_lines.size());
}

QString TMemoTrace::Text() const
{
    return m_lines.join(QStringLiteral("\r\n"));
}

void TMemoTrace::Clear()
{
    m_timer.stop();
    m_memo->clear();
    m_lines.clear();
    m_starts.clear();
    m_changedFrom = 0;
}

void TMemoTrace::SetBoundedRate(bool bounded)
{
    m_bounded = bounded;
    if (!bounded)
        Flush();
}

void TMemoTrace::Changed(qsizetype from)
{
    m_changedFrom = std::min(m_changedFrom, from);
    if (!m_bounded || !m_shownAt.isValid() || m_shownAt.elapsed() >= kIntervalMs) {
        Flush();
        return;
    }
    // The lines written last show once the message loop runs after the interval, if no other
    // line shows them before.
    if (!m_timer.isActive())
        m_timer.start(static_cast<int>(std::max<qint64>(0, kIntervalMs - m_shownAt.elapsed())));
}

void TMemoTrace::Flush()
{
    m_timer.stop();
    m_shownAt.start();
    const qsizetype shown = static_cast<qsizetype>(m_starts.size());
    const qsizetype from = std::min(m_changedFrom, shown);
    if (from == shown && shown == m_lines.size())
        return;
    QTextCursor cursor(m_memo->document());
    if (from < shown) {
        // The lines from `from` on go, with the paragraph break before them.
        cursor.setPosition(from > 0 ? m_starts[static_cast<std::size_t>(from)] - 1 : 0);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        m_starts.resize(static_cast<std::size_t>(from));
    } else {
        cursor.movePosition(QTextCursor::End);
    }
    // Then every line from `from` on, in one insertion: a paragraph break counts one position.
    QString text;
    int position = cursor.position();
    for (qsizetype i = from; i < m_lines.size(); ++i) {
        if (i > 0) {
            text += QLatin1Char('\n');
            ++position;
        }
        m_starts.push_back(position);
        const QString line = ForDisplay(m_lines.at(i));
        text += line;
        position += static_cast<int>(line.size());
    }
    if (!text.isEmpty())
        cursor.insertText(text);
    m_changedFrom = m_lines.size();
    ShowEnd();
}

void TMemoTrace::ShowEnd()
{
    QScrollBar* bar = m_memo->verticalScrollBar();
    bar->setValue(bar->maximum());
}
