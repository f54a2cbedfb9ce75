#pragma once
// The base of every window docked in the main window's main panel. A docked window frees itself
// when it closes; the windows that derive from it keep that behaviour.

#include <QString>
#include <QWidget>
#include <memory>

namespace Ui {
class TfCustomSubForm;
}

class TfCustomSubForm : public QWidget {
    Q_OBJECT
public:
    explicit TfCustomSubForm(QWidget* owner = nullptr);
    ~TfCustomSubForm() override;

    // Set by the window that docks this one in its panel: a docked window that has done its work
    // may close itself, which frees it and empties the panel; one shown by itself stays.
    void SetDocked(bool docked) { m_docked = docked; }
    bool Docked() const { return m_docked; }

    // The database identifier, handed over by the window that docks this one (the main window's
    // once the start-up has read it; empty on the command-line patch path). The exports write it
    // into their files as the emitter; the complete import compares a file's emitter with it.
    void SetSignatureBase(const QString& signature) { m_signatureBase = signature; }
    const QString& SignatureBase() const { return m_signatureBase; }

private:
    std::unique_ptr<Ui::TfCustomSubForm> ui;
    bool m_docked = false;
    QString m_signatureBase;
};
