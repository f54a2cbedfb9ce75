#pragma once
// The supervisor-password dialog. It accepts the user only when the typed password matches the
// password of the built-in user "superviseur" of the users table.

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfSuperPass;
}

class TfSuperPass : public QDialog {
    Q_OBJECT
public:
    // Also creates the global users list gMedecins when there is none yet (it loads on first use).
    explicit TfSuperPass(QWidget* owner = nullptr);
    ~TfSuperPass() override;

    // True once a typed password has matched the supervisor's.
    bool Accepted = false;
    // The name (without regard to case) of the user whose password is asked.
    QString UserName;

    // The typed password.
    QString Password() const;

    void bOkClick();
    void bCancelClick();

    // Escape and the window's close button count as "&Annuler".
    void reject() override;

private:
    void FormCreate();

    std::unique_ptr<Ui::TfSuperPass> ui;
};

// Shows a new password dialog owned by `owner`; returns whether the password was accepted, with
// the typed text in `password` (empty after "&Annuler").
bool AskSuperPass(QWidget* owner, QString& password);
