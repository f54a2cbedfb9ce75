#pragma once
// The workstation utilities that need widgets.

#include <QString>

class QTextEdit;

// Replaces the field's content with the text: an RTF text (WinTools.h, IsRichText) is shown
// without its formatting codes; any other text is shown as plain text, never as HTML.
void LoadRichText(QTextEdit* field, const QString& text);
