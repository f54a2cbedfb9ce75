#pragma once
// A window's trace memo as the trace that long operations write to: each line appended shows at
// the end of the memo, and a progress line replaces the last line in place. The lines are also
// kept as written, so the memo's whole text can be read back exactly (line breaks CR LF).
//
// A journal that gets a line per row (the complete import's) is shown at a bounded rate
// (SetBoundedRate): the lines are gathered and the memo gets those written since it last showed
// them at most every tenth of a second, in one insertion, and before any prompt, so that a line
// costs the same however long the journal is. Every line stays; Flush shows them at once.

#include "Trace.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <vector>

class QPlainTextEdit;

class TMemoTrace final : public TTrace {
public:
    explicit TMemoTrace(QPlainTextEdit* memo);
    ~TMemoTrace() override;
    TMemoTrace(const TMemoTrace&) = delete;
    TMemoTrace& operator=(const TMemoTrace&) = delete;

    void Append(const QString& line) override;
    void ReplaceLast(const QString& line) override;
    void RemoveLast() override;
    QStringList Lines() const override { return m_lines; }

    // The memo's whole text: the lines joined by CR LF.
    QString Text() const;
    void Clear();

    // Off (the default): the memo shows each change as it is made.
    void SetBoundedRate(bool bounded);
    // Shows in the memo every line written so far.
    void Flush();

private:
    // The lines from `from` on have changed (or gone).
    void Changed(qsizetype from);
    void ShowEnd();

    QPlainTextEdit* m_memo;
    QStringList m_lines;
    // Where each line shown starts in the memo's document; its size is the number of lines shown.
    std::vector<int> m_starts;
    // The first line whose text in the memo may differ from m_lines.
    qsizetype m_changedFrom = 0;
    bool m_bounded = false;
    QElapsedTimer m_shownAt;
    QTimer m_timer;
    int m_beforePrompt = 0;
};
