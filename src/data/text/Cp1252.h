#pragma once
// The Windows-1252 code page: the single-byte encoding of every text that the workstations store
// and exchange. Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which the code page leaves undefined, stand
// for the control characters of the same number (as Windows converts them), so every byte has a
// character and every character of the repertoire goes back to its byte.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstddef>

// The character of a byte.
char16_t Cp1252ToUnicode(unsigned char byte);
// The byte of a character, or -1 when the code page has no byte for it.
int UnicodeToCp1252(char32_t c);
// A character outside the code page is written as '?'.
QByteArray Cp1252Encode(const QString& text);
// The same bytes written to `out`, which has room for text.size() bytes; returns their number.
qsizetype Cp1252EncodeTo(QStringView text, char* out);
QString Cp1252Decode(QByteArrayView bytes);

// Where reading UTF-8 into the code page stopped.
struct TUtf8Read {
    enum Stop {
        End,     // every byte read
        Cut,     // a character cut by the end of the bytes: the rest of it may follow
        NotUtf8, // bytes that make no character of UTF-8
        Outside, // a character that the code page has not
    };
    Stop stop = End;
    std::size_t read = 0;    // bytes read up to the stop
    std::size_t written = 0; // bytes of the code page written
    // NotUtf8: the bytes that make no character, up to the first wrong one (at most 4);
    // Outside: the bytes of the character.
    std::size_t length = 0;
    char32_t character = 0; // Outside: the character
};
// Writes at `out` the Windows-1252 bytes of the characters of `size` bytes of UTF-8 from `in`, up
// to the first stop. `out` may be `in` itself: a character never takes more bytes in the code
// page than in UTF-8. Overlong forms, surrogates and numbers past U+10FFFF are not UTF-8.
TUtf8Read Utf8ToCp1252(const char* in, std::size_t size, char* out);
