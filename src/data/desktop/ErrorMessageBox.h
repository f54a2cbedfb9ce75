#pragma once
// The error window that ShowError shows (through the prompt seam): where the failure happened and
// its message, a link that copies the text, and for a critical failure the notice that the
// program will end. Each window is shown once, modally, and frees itself when closed.

#include <QDialog>
#include <memory>

namespace Ui {
class TfErrorMessageBox;
}

class QTextEdit;

class TfErrorMessageBox : public QDialog {
    Q_OBJECT

public:
    explicit TfErrorMessageBox(QWidget* owner = nullptr);
    ~TfErrorMessageBox() override;

    // Creates the window, shows `text` modally and returns once it is closed. Closing a critical
    // window is followed by the end request that ShowError makes.
    static void Execute(QWidget* owner, const QString& text, bool critical);

    void SetMessage(const QString& text, bool critical);
    bool Critical = false;

    // Handlers.
    void bCloseClick();
    void urlCopierClick();
    void rtfMessageEnter();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    void FixSize();
    std::unique_ptr<Ui::TfErrorMessageBox> ui;
};
