#include "Cp1252.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Characters of the bytes 0x80 to 0x9F; the other bytes are the character of the same number.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

char16_t Cp1252ToUnicode(unsigned char byte)
{
    return (byte >= 0x80 && byte < 0xA0) ? kHigh[byte - 0x80] : char16_t(byte);
}

int UnicodeToCp1252(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return 0x80 + i;
    return -1;
}

qsizetype Cp1252EncodeTo(QStringView text, char* out)
{
    const qsizetype n = text.size();
    const char16_t* in = text.utf16();
    qsizetype k = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // Runs of four ASCII characters are narrowed together: most texts are nothing else.
        while (std::endian::native == std::endian::little && n - i >= 4) {
            std::uint64_t four;
            std::memcpy(&four, in + i, sizeof four);
            if (four & 0xFF80FF80FF80FF80ULL)
                break;
            out[k] = char(four);
            out[k + 1] = char(four >> 16);
            out[k + 2] = char(four >> 32);
            out[k + 3] = char(four >> 48);
            i += 4;
            k += 4;
        }
        if (i == n)
            break;
        const char16_t c = in[i];
        if (c < 0x80) {
            out[k++] = char(c);
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(in[i + 1]))
            ++i; // one character outside the code page
        const int b = UnicodeToCp1252(c);
        out[k++] = b < 0 ? '?' : char(b);
    }
    return k;
}

QByteArray Cp1252Encode(const QString& text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    out.truncate(Cp1252EncodeTo(text, out.data()));
    return out;
}

QString Cp1252Decode(QByteArrayView bytes)
{
    // Bytes below 0x80 and from 0xA0 up are the characters of the same number: a text without
    // any byte from 0x80 to 0x9F (most lines of a file) is read by Qt's own Latin-1 conversion.
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = at + bytes.size();
    for (; end - at >= 8; at += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, at, sizeof eight);
        if (eight & 0x8080808080808080ULL)
            break;
    }
    while (at != end && (*at & 0xE0) != 0x80)
        ++at;
    if (at == end && !bytes.isEmpty())
        return QString::fromLatin1(bytes.data(), bytes.size());
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    const qsizetype n = bytes.size();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char b = in[i];
        d[i] = QChar((b & 0xE0) == 0x80 ? kHigh[b - 0x80] : char16_t(b));
    }
    return out;
}

TUtf8Read Utf8ToCp1252(const char* in, std::size_t size, char* out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(in);
    TUtf8Read r;
    std::size_t i = 0;
    std::size_t k = 0;
    const auto stop = [&](TUtf8Read::Stop why, std::size_t length) {
        r.stop = why;
        r.read = i;
        r.written = k;
        r.length = length;
        return r;
    };
    while (i < size) {
        // Runs of eight ASCII bytes go together: most of a file is nothing else. The eight are
        // loaded before they are stored, so `out` may lag behind `in` by less than eight.
        while (size - i >= 8) {
            std::uint64_t eight;
            std::memcpy(&eight, s + i, sizeof eight);
            if (eight & 0x8080808080808080ULL)
                break;
            std::memcpy(out + k, &eight, sizeof eight);
            i += 8;
            k += 8;
        }
        if (i == size)
            break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            out[k++] = char(c);
            ++i;
            continue;
        }
        // The bytes that follow the first, and the range of the second (which rules out overlong
        // forms, surrogates and numbers past U+10FFFF).
        std::size_t more;
        char32_t code;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            code = c & 0x0F;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return stop(TUtf8Read::NotUtf8, 1);
        }
        for (std::size_t j = 1; j <= more; ++j) {
            if (i + j == size)
                return stop(TUtf8Read::Cut, 0);
            const unsigned char next = s[i + j];
            if (next < low || next > high)
                return stop(TUtf8Read::NotUtf8, j + 1);
            code = (code << 6) | (next & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        const int b = UnicodeToCp1252(code);
        if (b < 0) {
            r.character = code;
            return stop(TUtf8Read::Outside, more + 1);
        }
        out[k++] = char(b);
        i += more + 1;
    }
    return stop(TUtf8Read::End, 0);
}
