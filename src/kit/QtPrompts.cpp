/*
 * Answers the program's prompt requests with Qt dialogs: Ask dispatches on the request's kind to a
 * message box, the error window, a plain message, an input box or a file dialog. Each dialog is
 * owned by the window of the request's owner, or else by the active window. Message boxes turn the
 * request's option bits into an icon, a button set and a default button, then turn the button
 * clicked back into the answer's code. File dialogs take the request's filter in its "|" form
 * through ToQtFilter, with a 1-based filter index.
 */
#include "QtPrompts.h"

#include "ErrorMessageBox.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace {

// The top-level window that holds the owner when the owner is a widget, so the dialog is modal to
// that window; any other owner, or none, falls back to the active window, which may itself be
// null.
QWidget* OwnerWidget(QObject* owner)
{
    if (auto* w = qobject_cast<QWidget*>(owner))
        return w->window();
    return QApplication::activeWindow();
}

// Message texts use CR LF; a plain-text label shows LF as a line break.
QString Shown(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

// Builds and runs a message box from the request's option bits; the answer it returns carries only
// the button code.
PromptAnswer MessageBoxAnswer(const PromptRequest& r)
{
    QMessageBox box(OwnerWidget(r.owner));
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(r.caption);
    box.setText(Shown(r.text));
    if (r.options & MB_APP_ICONEXCLAMATION)
        box.setIcon(QMessageBox::Warning);
    else if (r.options & MB_APP_ICONHAND)
        box.setIcon(QMessageBox::Critical);
    else if (r.options & MB_APP_ICONINFORMATION)
        box.setIcon(QMessageBox::Information);
    else if (r.options & MB_APP_ICONQUESTION)
        box.setIcon(QMessageBox::Question);

    // The last button element present wins, tested in the order OK, OK/Cancel, Yes/No,
    // Yes/No/Cancel.
    struct B {
        const char* text;
        int code;
        QMessageBox::ButtonRole role;
    };
    QList<B> buttons{{"OK", IDOK, QMessageBox::AcceptRole}};
    if (r.options & MB_APP_OKCANCEL)
        buttons = {{"OK", IDOK, QMessageBox::AcceptRole}, {"Annuler", IDCANCEL, QMessageBox::RejectRole}};
    if (r.options & MB_APP_YESNO)
        buttons = {{"&Oui", IDYES, QMessageBox::YesRole}, {"&Non", IDNO, QMessageBox::NoRole}};
    if (r.options & MB_APP_YESNOCANCEL)
        buttons = {{"&Oui", IDYES, QMessageBox::YesRole},
                   {"&Non", IDNO, QMessageBox::NoRole},
                   {"Annuler", IDCANCEL, QMessageBox::RejectRole}};
    QList<QPushButton*> made;
    for (const B& b : buttons)
        made.append(box.addButton(QString::fromUtf8(b.text), b.role));
    // def indexes `made`: when DEFBUTTON2 and DEFBUTTON3 are both set, the third wins. Example:
    // OK/Cancel with DEFBUTTON3 gives def 2, beyond the two buttons, so OK becomes the default.
    int def = 0;
    if (r.options & MB_APP_DEFBUTTON2)
        def = 1;
    if (r.options & MB_APP_DEFBUTTON3)
        def = 2;
    // A default button beyond the last one falls back to the first, as the platform does.
    box.setDefaultButton(made.at(def < made.size() ? def : 0));
    box.exec();
    PromptAnswer a;
    // The clicked button's place in `made`, which matches `buttons` index for index because both
    // come from one loop; it is -1 when the box closed without a click.
    const int index = static_cast<int>(made.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
    if (index >= 0)
        a.button = buttons.at(index).code;
    else // closed by Escape or the title bar: the platform answers Cancel, or No when there is none
        a.button = (r.options & (MB_APP_YESNO)) && !(r.options & MB_APP_YESNOCANCEL) ? IDNO : IDCANCEL;
    // A box with OK alone answers OK however it was closed, overriding the Cancel chosen just
    // above.
    if (buttons.size() == 1 && index < 0)
        a.button = IDOK;
    return a;
}

} // namespace

QString ToQtFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Parts come in description and patterns pairs, and a trailing description without patterns is
    // dropped. Example: "Tous|*.*|XML|*.xml;*.XML" gives "Tous (*.*);;XML (*.xml *.XML)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts.at(i + 1);
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // A description that already shows its patterns ("Fichier XML (*.XML)") is not given
        // them twice; Qt reads the patterns from the last parentheses.
        const QString shown = QStringLiteral("(") + patterns + QLatin1Char(')');
        if (parts.at(i).endsWith(shown))
            out.append(parts.at(i));
        else
            out.append(parts.at(i) + QLatin1Char(' ') + shown);
    }
    return out.join(QStringLiteral(";;"));
}

PromptAnswer QtPromptHandler::Ask(const PromptRequest& r)
{
    PromptAnswer a;
    switch (r.kind) {
    case PromptKind::MessageBox:
        return MessageBoxAnswer(r);
    case PromptKind::ErrorWindow:
        // The error window gives nothing back, so the default answer is returned.
        TfErrorMessageBox::Execute(OwnerWidget(r.owner), r.text, r.critical);
        return a;
    case PromptKind::PlainMessage: {
        QMessageBox box(OwnerWidget(r.owner));
        box.setTextFormat(Qt::PlainText);
        box.setWindowTitle(r.caption);
        box.setText(Shown(r.text));
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.exec();
        return a;
    }
    case PromptKind::InputQuery: {
        QInputDialog dlg(OwnerWidget(r.owner));
        dlg.setWindowTitle(r.caption);
        dlg.setLabelText(r.text);
        dlg.setTextValue(r.value);
        dlg.setOkButtonText(QStringLiteral("OK"));
        dlg.setCancelButtonText(QStringLiteral("Annuler"));
        // A cancelled input keeps the request's own value in the answer.
        a.accepted = dlg.exec() == QDialog::Accepted;
        a.value = a.accepted ? dlg.textValue() : r.value;
        return a;
    }
    case PromptKind::OpenFile:
    case PromptKind::SaveFile: {
        QFileDialog dlg(OwnerWidget(r.owner), r.caption, r.initialDir, ToQtFilter(r.filter));
        dlg.setAcceptMode(r.kind == PromptKind::OpenFile ? QFileDialog::AcceptOpen
                                                         : QFileDialog::AcceptSave);
        dlg.setFileMode(r.kind == PromptKind::OpenFile ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
        dlg.setDefaultSuffix(r.defaultExt);
        dlg.setOption(QFileDialog::DontConfirmOverwrite, !r.confirmOverwrite);
        // The filter index is 1-based against the list Qt built from the converted filter; an
        // index out of range leaves the selection as Qt set it.
        const QStringList filters = dlg.nameFilters();
        if (r.filterIndex >= 1 && r.filterIndex <= filters.size())
            dlg.selectNameFilter(filters.at(r.filterIndex - 1));
        if (!r.value.isEmpty())
            dlg.selectFile(r.value);
        // An accepted dialog with no selected file counts as cancelled, and only the first
        // selected file is returned.
        a.accepted = dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty();
        if (a.accepted)
            a.value = dlg.selectedFiles().constFirst();
        return a;
    }
    }
    return a;
}
