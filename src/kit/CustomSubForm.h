#pragma once
// The base of every window docked in the main window's main panel. A docked window frees itself
// when it closes; the windows that derive from it keep that behaviour.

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

private:
    std::unique_ptr<Ui::TfCustomSubForm> ui;
    bool m_docked = false;
};
