#pragma once
// How the sessions render a value as text for the export (the text that TDbRow::AppendText
// gives), from what the client libraries hand out.

#include <QString>

// A decimal number held as an integer and a count of decimals (12.50 is 1250 and 2): every digit,
// the regional decimal separator, no trailing zero after it ("12,5"; "12" when the fraction is 0).
void AppendDecimal(QString& out, qint64 unscaled, int decimals);
// The same from a server's text ("-12.50", "3", ".5"); a text that is no decimal is copied.
void AppendDecimalText(QString& out, const char* text, qsizetype size);
// An integer in decimal.
void AppendInteger(QString& out, qint64 value);
// A floating-point number (FloatToStrExact).
void AppendFloat(QString& out, double value);
// Parses an optionally signed decimal integer that fills the whole text.
bool ParseInteger(const char* text, qsizetype size, qint64& value);
