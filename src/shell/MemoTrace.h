#pragma once
// A window's trace memo as the trace that long operations write to: each line appended shows at
// the end of the memo, and a progress line replaces the last line in place. The lines are also
// kept as written, so the memo's whole text can be read back exactly (line breaks CR LF).

#include "Trace.h"

#include <QString>
#include <QStringList>
#include <vector>

class QPlainTextEdit;

class TMemoTrace final : public TTrace {
public:
    explicit TMemoTrace(QPlainTextEdit* memo);

    void Append(const QString& line) override;
    void ReplaceLast(const QString& line) override;
    void RemoveLast() override;
    QStringList Lines() const override { return m_lines; }

    // The memo's whole text: the lines joined by CR LF.
    QString Text() const;
    void Clear();

private:
    void ShowEnd();

    QPlainTextEdit* m_memo;
    QStringList m_lines;
    // Where each line starts in the memo's document.
    std::vector<int> m_starts;
};
