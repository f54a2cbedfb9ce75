/*
 * Shows workstation text in a plain-text field and opens a file in the desktop's editor, through a
 * single static launcher that stays empty unless a test sets one.
 */
#include "WinToolsGui.h"

#include "WinTools.h"

#include <QDesktopServices>
#include <QTextEdit>
#include <QUrl>

void LoadRichText(QTextEdit* field, const QString& text)
{
    QString plain = IsRichText(text) ? RtfToPlainText(text) : text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Windows line ends are replaced first: doing lone carriage returns first would turn each
    // "\r\n" into two line breaks.
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    field->setPlainText(plain);
}

namespace {

std::function<bool(const QString&)>& TextEditorLauncher()
{
    static std::function<bool(const QString&)> launcher;
    return launcher;
}

} // namespace

bool OpenInTextEditor(const QString& fileName)
{
    if (const auto& launcher = TextEditorLauncher())
        return launcher(fileName);
    // The desktop chooses the program that opens a text file, as notepad does on a workstation.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

void SetTextEditorLauncherForTests(std::function<bool(const QString&)> launcher)
{
    TextEditorLauncher() = std::move(launcher);
}
