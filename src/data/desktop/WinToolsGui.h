#pragma once
// The workstation utilities that need widgets.

#include <QString>
#include <functional>

class QTextEdit;

// Replaces the field's content with the text: an RTF text (WinTools.h, IsRichText) is shown
// without its formatting codes; any other text is shown as plain text, never as HTML.
void LoadRichText(QTextEdit* field, const QString& text);

// Opens a text file in the desktop's default text editor, without waiting for it; false when no
// editor could be started. Tests put a launcher of their own in its place (an empty one gives the
// desktop's back).
bool OpenInTextEditor(const QString& fileName);
void SetTextEditorLauncherForTests(std::function<bool(const QString&)> launcher);
