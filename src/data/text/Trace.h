#pragma once
// Where long operations write their trace: a window's memo in the program, a list in tests.
// A progress line replaces the last line instead of adding one.

#include <QString>
#include <QStringList>

class TTrace {
public:
    virtual ~TTrace() = default;
    virtual void Append(const QString& line) = 0;
    virtual void ReplaceLast(const QString& line) = 0; // appends when there is no line yet
    virtual void RemoveLast() = 0;                     // nothing when there is no line
    virtual QStringList Lines() const = 0;
};

class TListTrace final : public TTrace {
public:
    void Append(const QString& line) override { m_lines.append(line); }
    void ReplaceLast(const QString& line) override
    {
        if (m_lines.isEmpty())
            m_lines.append(line);
        else
            m_lines.last() = line;
    }
    void RemoveLast() override
    {
        if (!m_lines.isEmpty())
            m_lines.removeLast();
    }
    QStringList Lines() const override { return m_lines; }
    void Clear() { m_lines.clear(); }

private:
    QStringList m_lines;
};
