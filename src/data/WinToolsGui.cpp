/*
 * Shows RTF text stripped of its formatting, with line breaks normalised to LF, as plain text.
 */
#include "WinToolsGui.h"

#include "WinTools.h"

#include <QTextEdit>

void LoadRichText(QTextEdit* field, const QString& text)
{
    QString plain = IsRichText(text) ? RtfToPlainText(text) : text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    field->setPlainText(plain);
}
