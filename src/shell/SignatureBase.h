#pragma once
// The database-identification dialog, shown while the database carries no identifier yet: a notice
// says why the identifier matters, then the user types one, stored as the global option
// SIGNATURE_BASE.

#include <QDialog>
#include <memory>

namespace Ui {
class TfSignatureBase;
}

class TfSignatureBase : public QDialog {
    Q_OBJECT
public:
    explicit TfSignatureBase(QWidget* owner = nullptr);
    ~TfSignatureBase() override;

    void bJaiLuClick();
    void bNextClick();
    void bPreviousClick();
    // Asks the program to end and closes the dialog at once, saving nothing.
    void bQuitClick();

    // Leaves the dialog only once the end of the program has been asked.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    // Filters a character typed into zSign: false when it is swallowed; `c` may be changed.
    static bool zSignKeyPress(QChar& c);
    void SaveIdentifier();

    std::unique_ptr<Ui::TfSignatureBase> ui;
};
