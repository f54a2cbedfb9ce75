#pragma once
// The Windows-1252 code page: the single-byte encoding of every text that the workstations store
// and exchange. Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which the code page leaves undefined, stand
// for the control characters of the same number (as Windows converts them), so every byte has a
// character and every character of the repertoire goes back to its byte.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The character of a byte.
char16_t Cp1252ToUnicode(unsigned char byte);
// The byte of a character, or -1 when the code page has no byte for it.
int UnicodeToCp1252(char32_t c);
// A character outside the code page is written as '?'.
QByteArray Cp1252Encode(const QString& text);
// The same bytes written to `out`, which has room for text.size() bytes; returns their number.
qsizetype Cp1252EncodeTo(QStringView text, char* out);
QString Cp1252Decode(QByteArrayView bytes);
