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

private:
    std::unique_ptr<Ui::TfCustomSubForm> ui;
};
