/*
 * Converts database values held in QVariant to int, double, text and dates, raising EConvertError
 * with French messages that name the variant's type. The helpers in the anonymous namespace build
 * those messages, bound a value to the int range and read byte arrays as UTF-8, so strings and
 * byte arrays go through every conversion alike. VarToDate tries a date-only parse of a text
 * before falling back on VarToDateTime.
 */
#include "DbValues.h"

#include "Errors.h"
#include "Regional.h"
#include "WinTools.h"

#include <cmath>
#include <limits>

namespace {

// The type name shown in messages: any type not listed (Int, Short, UInt and the like) reports as
// "Integer", and both 64-bit types as "Int64".
QString TypeName(const QVariant& v)
{
    if (VarIsNull(v))
        return QStringLiteral("Null");
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return QStringLiteral("String");
    case QMetaType::Double:
    case QMetaType::Float:
        return QStringLiteral("Double");
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime:
        return QStringLiteral("Date");
    case QMetaType::Bool:
        return QStringLiteral("Boolean");
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QStringLiteral("Int64");
    default:
        return QStringLiteral("Integer");
    }
}

[[noreturn]] void CannotConvert(const QVariant& v, const char* target)
{
    throw EConvertError(QStringLiteral("Impossible de convertir une variante de type (%1) en type (%2)")
                            .arg(TypeName(v), QLatin1String(target)));
}

[[noreturn]] void Overflow(const QVariant& v)
{
    throw EConvertError(
        QStringLiteral("Débordement lors de la conversion d'une variante de type (%1) en type (Integer)")
            .arg(TypeName(v)));
}

// Raises the overflow error outside the int range: 3000000000 fails, while -5 passes unchanged.
int CheckedInt(qint64 value, const QVariant& v)
{
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        Overflow(v);
    return static_cast<int>(value);
}

QString AsText(const QVariant& v)
{
    // Byte arrays are decoded as UTF-8; every other type uses QVariant's own toString.
    return v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
}

} // namespace

int VarToInteger(const QVariant& v)
{
    if (VarIsNull(v))
        CannotConvert(v, "Integer");
    switch (v.typeId()) {
    case QMetaType::Int:
        return v.toInt();
    case QMetaType::Bool:
        // True becomes -1 and false 0.
        return v.toBool() ? -1 : 0;
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return CheckedInt(v.toLongLong(), v);
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        // Unsigned 64-bit values are compared as unsigned, so one above the qint64 maximum cannot
        // wrap to a negative number; only the upper bound needs checking.
        const qulonglong u = v.toULongLong();
        if (u > static_cast<qulonglong>(std::numeric_limits<int>::max()))
            Overflow(v);
        return static_cast<int>(u);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // Rounds to the nearest integer, halves to even: 2.5 gives 2 and 3.5 gives 4. NaN,
        // infinities and out-of-range results raise the overflow error.
        const double d = std::nearbyint(v.toDouble()); // rounds half to even, as the platform does
        if (!std::isfinite(d) || d < std::numeric_limits<int>::min()
            || d > std::numeric_limits<int>::max())
            Overflow(v);
        return static_cast<int>(d);
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        // The text is trimmed before the integer check, but the error message quotes the untrimmed
        // text.
        const QString s = AsText(v).trimmed();
        if (!IsInteger(s))
            throw EConvertError(QStringLiteral("'%1' n'est pas une valeur entière correcte").arg(AsText(v)));
        return s.toInt();
    }
    default:
        CannotConvert(v, "Integer");
    }
}

double VarToFloat(const QVariant& v)
{
    if (VarIsNull(v))
        CannotConvert(v, "Double");
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        double d = 0;
        if (!TextToFloat(AsText(v), d))
            throw EConvertError(
                QStringLiteral("'%1' n'est pas une valeur à virgule flottante correcte").arg(AsText(v)));
        return d;
    }
    case QMetaType::Bool:
        // The same -1 and 0 as VarToInteger.
        return v.toBool() ? -1.0 : 0.0;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime:
        // CannotConvert never returns, so dates never reach the default branch.
        CannotConvert(v, "Double");
    default: {
        bool ok = false;
        // Any other type that QVariant cannot turn into a double fails through the ok flag.
        const double d = v.toDouble(&ok);
        if (!ok)
            CannotConvert(v, "Double");
        return d;
    }
    }
}

QString VarToText(const QVariant& v)
{
    // Null gives an empty string instead of raising.
    if (VarIsNull(v))
        return QString();
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatToStr(v.toDouble());
    case QMetaType::QDate:
        return DateToStr(v.toDate());
    case QMetaType::QDateTime:
        return DateTimeToStr(v.toDateTime());
    case QMetaType::QTime:
        return TimeToStr(v.toTime());
    case QMetaType::Bool:
        // Booleans become the English words True and False, not the -1 and 0 of the numeric
        // conversions.
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return v.toString();
    }
}

QDateTime VarToDateTime(const QVariant& v)
{
    if (VarIsNull(v))
        CannotConvert(v, "Date");
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime();
    case QMetaType::QDate:
        // A date alone becomes midnight of that day.
        return QDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        QDateTime dt;
        if (!TryStrToDateTime(AsText(v), dt))
            throw EConvertError(QStringLiteral("'%1' n'est pas une date et heure correcte").arg(AsText(v)));
        return dt;
    }
    default:
        CannotConvert(v, "Date");
    }
}

QDate VarToDate(const QVariant& v)
{
    // A text is first parsed as a date alone; if that fails, the date-time parse runs and only its
    // date is kept. Null and every other type go straight to VarToDateTime, which raises for Null.
    if (!VarIsNull(v) && (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray)) {
        QDate d;
        if (TryStrToDate(AsText(v), d))
            return d;
    }
    return VarToDateTime(v).date();
}
