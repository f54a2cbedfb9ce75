#pragma once
// A one-line entry field for a date and a time. It filters and translates the keys typed into it,
// enters the present moment on Ctrl+Enter, and when the user leaves it completes an abbreviated
// entry into "dd/mm/yyyy hh:nn" (or "dd/mm/yyyy" for a date alone), or refuses the entry with a
// beep and keeps the focus.

#include <QLineEdit>
#include <QString>

class QFocusEvent;
class QKeyEvent;

class TEditDateTime : public QLineEdit {
    Q_OBJECT
public:
    // Every field of the program enters a date and a time, completed without shifting the date
    // towards the future or the past; those are the only modes the field has.
    enum TedtMode { edtModeDateHeure };
    Q_ENUM(TedtMode)
    enum TedtModeCompletion { edtComplStandard };
    Q_ENUM(TedtModeCompletion)
    Q_PROPERTY(TedtMode ModeSaisie READ ModeSaisie WRITE setModeSaisie)
    Q_PROPERTY(TedtModeCompletion ModeCompletion READ ModeCompletion WRITE setModeCompletion)

    explicit TEditDateTime(QWidget* parent = nullptr);

    TedtMode ModeSaisie() const { return m_modeSaisie; }
    void setModeSaisie(TedtMode mode) { m_modeSaisie = mode; }
    TedtModeCompletion ModeCompletion() const { return m_modeCompletion; }
    void setModeCompletion(TedtModeCompletion mode) { m_modeCompletion = mode; }

    // The completed entry computed at the last exit.
    const QString& Completed() const { return m_completed; }

    // Completes the field's text into Completed(); false when the entry is refused.
    bool CompleteDateTime();
    // Completes a date part (day; day and month; day, month and year; or their digits without
    // separators) into Completed(); false when it is refused.
    bool CompleteDate(const QString& d);
    // True when the text reads as "d/m/y", optionally followed by a blank and "h:n": digits only
    // in every part, a year of at most four digits (one or two go through the century window).
    static bool IsValid(const QString& text);

signals:
    // The field was left with an accepted (or empty) entry.
    void exited();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void KeyPress(QKeyEvent* event);
    void DoExit();

    TedtMode m_modeSaisie = edtModeDateHeure;
    TedtModeCompletion m_modeCompletion = edtComplStandard;
    QString m_completed;
};
