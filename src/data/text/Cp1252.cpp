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
