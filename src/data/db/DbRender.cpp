/*
 * Writes numbers as text by appending to a QString. Integers go through std::to_chars into a stack
 * buffer and are appended as Latin-1. Scaled decimals and decimal texts lose the trailing zeros of
 * their fraction and take the regional decimal separator from FormatSettings. Floats are passed to
 * FloatToStrExact. ParseInteger reads an integer text back.
 */
#include "DbRender.h"

#include "Regional.h"

#include <charconv>

namespace {

void AppendLatin1(QString& out, const char* p, qsizetype n)
{
    out.append(QLatin1StringView(p, n));
}

} // namespace

void AppendInteger(QString& out, qint64 value)
{
    // Room for any 64-bit value with its sign, which takes at most 20 characters.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    AppendLatin1(out, digits, r.ptr - digits);
}

void AppendDecimal(QString& out, qint64 unscaled, int decimals)
{
    if (decimals <= 0) {
        AppendInteger(out, unscaled);
        return;
    }
    char digits[24];
    // The magnitude as digits, without overflow for the smallest 64-bit value.
    const bool negative = unscaled < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(unscaled) : quint64(unscaled);
    const auto r = std::to_chars(digits, digits + sizeof digits, magnitude);
    const int count = int(r.ptr - digits);
    int last = count; // digits kept: the fraction loses its trailing zeros
    while (last > count - decimals && last > 0 && digits[last - 1] == '0')
        --last;
    // Example: -1250 with 3 decimals gives digits "1250" and last 3, then "-", "1", the separator
    // and "25", so "-1,25" with a comma separator.
    if (negative && last > 0)
        out.append(QLatin1Char('-'));
    const int integerDigits = count - decimals;
    if (integerDigits > 0)
        AppendLatin1(out, digits, integerDigits);
    else
        out.append(QLatin1Char('0'));
    if (last > std::max(integerDigits, 0)) {
        out.append(FormatSettings().DecimalSeparator);
        // A value shorter than its scale gets leading zeros: 5 with 3 decimals gives "0,005".
        for (int i = integerDigits; i < 0; ++i)
            out.append(QLatin1Char('0'));
        const int from = std::max(integerDigits, 0);
        AppendLatin1(out, digits + from, last - from);
    }
}

void AppendDecimalText(QString& out, const char* text, qsizetype size)
{
    // A text that is not a plain number (one leading sign, digits, at most one dot) is appended
    // unchanged, as is one without a dot.
    qsizetype dot = -1;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '.') {
            if (dot >= 0)
                return AppendLatin1(out, text, size);
            dot = i;
        } else if (!((c >= '0' && c <= '9') || ((c == '-' || c == '+') && i == 0))) {
            return AppendLatin1(out, text, size);
        }
    }
    if (dot < 0)
        return AppendLatin1(out, text, size);
    qsizetype end = size;
    while (end > dot + 1 && text[end - 1] == '0')
        --end;
    const bool fraction = end > dot + 1;
    // "-0.00" is 0.
    bool zero = !fraction;
    for (qsizetype i = 0; zero && i < dot; ++i)
        zero = text[i] < '1' || text[i] > '9';
    const bool sign = size > 0 && (text[0] == '-' || text[0] == '+');
    // Only a '-' is written, and not for a zero: "+3.10" gives "3,1", "-0.00" gives "0".
    if (!(zero && sign))
        AppendLatin1(out, text, sign && text[0] == '+' ? 0 : (sign ? 1 : 0));
    const qsizetype from = sign ? 1 : 0;
    // ".5" gets its leading zero and gives "0,5".
    if (dot == from)
        out.append(QLatin1Char('0'));
    else
        AppendLatin1(out, text + from, dot - from);
    if (fraction) {
        out.append(FormatSettings().DecimalSeparator);
        AppendLatin1(out, text + dot + 1, end - dot - 1);
    }
}

void AppendFloat(QString& out, double value) { out.append(FloatToStrExact(value)); }

bool ParseInteger(const char* text, qsizetype size, qint64& value)
{
    const char* begin = text;
    // std::from_chars takes no '+', so it is skipped. The whole text must be read, and something
    // must follow the sign. A value out of range fails.
    if (size > 0 && *begin == '+')
        ++begin;
    const auto r = std::from_chars(begin, text + size, value);
    return r.ec == std::errc() && r.ptr == text + size && begin != text + size;
}
