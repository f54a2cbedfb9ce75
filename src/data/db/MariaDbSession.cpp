// MySQL and MariaDB through MariaDB Connector/C.
//
// The connection speaks utf8mb4: the server converts to and from each column's character set, so
// every Windows-1252 character is stored exactly in a latin1 column (the server's latin1 is that
// code page) and a text of a utf8 column loses nothing on reading. Updates count the rows they
// match, as on Firebird. Reads use the text protocol, their rows streamed from the server (the
// values are handed over as the server wrote them); writes use prepared statements, and the rows
// of a batch go in one round trip (array binding) where the server allows it.

#include "DbSession.h"

#include "Cp1252.h"
#include "DbRender.h"
#include "DbValues.h"
#include "Errors.h"
#include "Regional.h"

#include <mysql.h>
#include <mysqld_error.h>

#include <QDate>
#include <QDateTime>
#include <QStringEncoder>
#include <QTime>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <limits>
#include <memory>
#include <unordered_map>

namespace {

constexpr std::size_t kMaxStatements = 64;
constexpr unsigned int kBinaryCharset = 63;
// A batch's packet stays well below the server's limit, whatever that limit is.
constexpr qint64 kMaxBulkBytes = 8 * 1024 * 1024;
// Rows of an INSERT … RETURNING, and the parameters a prepared statement may have.
constexpr std::size_t kReturningRows = 1000;
constexpr std::size_t kMaxParameters = 65535;

QString Text(const char* message)
{
    const QString text = QString::fromUtf8(message).trimmed();
    return text.isEmpty() ? QStringLiteral("Erreur inconnue de la base de données") : text;
}

bool IsIntegerType(enum_field_types type)
{
    switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
        return true;
    default:
        return false;
    }
}

bool IsTextType(enum_field_types type)
{
    switch (type) {
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_JSON:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
        return true;
    default:
        return false;
    }
}

// Two digits at `p`.
int Two(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

QDate ParseDate(const char* p, qsizetype n)
{
    if (n < 10)
        return QDate();
    return QDate(Two(p) * 100 + Two(p + 2), Two(p + 5), Two(p + 8));
}

QTime ParseTime(const char* p, qsizetype n)
{
    if (n < 8)
        return QTime();
    int ms = 0;
    if (n > 9 && p[8] == '.') {
        int scale = 100;
        for (qsizetype i = 9; i < n && i < 12; ++i, scale /= 10)
            ms += (p[i] - '0') * scale;
    }
    return QTime(Two(p), Two(p + 3), Two(p + 6), ms);
}

class MariaDbRow final : public TDbRow {
public:
    // `latin1`, when set, marks the columns whose texts come as their latin1 column holds them
    // (the server's latin1 is the code page, its five undefined bytes standing for the control
    // characters of the same number, as Cp1252 has them), not converted to UTF-8.
    MariaDbRow(const MYSQL_FIELD* fields, int count, const std::vector<char>* latin1 = nullptr)
        : m_fields(fields), m_count(count), m_latin1(latin1)
    {
    }
    void Set(MYSQL_ROW row, const unsigned long* lengths)
    {
        m_row = row;
        m_lengths = lengths;
    }
    int Count() const override { return m_count; }
    bool IsNull(int i) const override
    {
        Check(i);
        return m_row[i] == nullptr;
    }
    bool ToInteger(int i, qint64& value) const override
    {
        Check(i);
        const char* p = m_row[i];
        if (!p)
            return false;
        qsizetype n = static_cast<qsizetype>(m_lengths[i]);
        const enum_field_types type = m_fields[i].type;
        if (IsIntegerType(type))
            return ParseInteger(p, n, value);
        if (!IsTextType(type))
            return false;
        while (n > 0 && p[0] == ' ')
            ++p, --n;
        while (n > 0 && p[n - 1] == ' ')
            --n;
        return ParseInteger(p, n, value);
    }
    bool IntegerValue(int i, qint64& value) const override
    {
        Check(i);
        const char* p = m_row[i];
        // An unsigned value beyond the signed range is Value's to give.
        return p && IsIntegerType(m_fields[i].type) && ParseInteger(p, static_cast<qsizetype>(m_lengths[i]), value);
    }
    bool TextValue(int i, QString& text) const override
    {
        Check(i);
        const char* p = m_row[i];
        if (!p || !IsTextType(m_fields[i].type) || m_fields[i].charsetnr == kBinaryCharset)
            return false;
        const qsizetype n = static_cast<qsizetype>(m_lengths[i]);
        text = Latin1(i) ? Cp1252Decode(QByteArrayView(p, n)) : QString::fromUtf8(p, n);
        return true;
    }
    bool AsciiText(int i, QLatin1StringView& text) const override
    {
        Check(i);
        if (!m_row[i] || !IsIntegerType(m_fields[i].type))
            return false;
        text = QLatin1StringView(m_row[i], static_cast<qsizetype>(m_lengths[i]));
        return true;
    }
    bool Cp1252Text(int i, QByteArrayView& bytes) const override
    {
        Check(i);
        const char* p = m_row[i];
        if (!p || !IsTextType(m_fields[i].type))
            return false;
        const qsizetype n = static_cast<qsizetype>(m_lengths[i]);
        // Binary columns keep their bytes, one character each; UTF-8 goes through as it is while
        // it is ASCII, else converted when every character has its byte.
        if (m_fields[i].charsetnr == kBinaryCharset || Latin1(i)) {
            bytes = QByteArrayView(p, n);
            return true;
        }
        const qsizetype ascii = AsciiPrefix(p, n);
        if (ascii == n) {
            bytes = QByteArrayView(p, n);
            return true;
        }
        if (!Utf8ToCp1252(p, n, ascii, m_bytes))
            return false;
        bytes = QByteArrayView(m_bytes.data(), static_cast<qsizetype>(m_bytes.size()));
        return true;
    }
    void AppendText(int i, QString& out) const override
    {
        Check(i);
        const char* p = m_row[i];
        if (!p)
            return;
        const qsizetype n = static_cast<qsizetype>(m_lengths[i]);
        const MYSQL_FIELD& f = m_fields[i];
        if (IsIntegerType(f.type)) {
            out.append(QLatin1StringView(p, n));
        } else if (f.type == MYSQL_TYPE_DECIMAL || f.type == MYSQL_TYPE_NEWDECIMAL) {
            AppendDecimalText(out, p, n);
        } else if (f.type == MYSQL_TYPE_FLOAT || f.type == MYSQL_TYPE_DOUBLE) {
            double v = 0;
            const auto r = std::from_chars(p, p + n, v);
            if (r.ec == std::errc() && r.ptr == p + n)
                AppendFloat(out, v);
            else
                out.append(QLatin1StringView(p, n));
        } else if (IsTextType(f.type)) {
            // Binary columns keep their bytes, one character each.
            if (f.charsetnr == kBinaryCharset || Latin1(i))
                out.append(Cp1252Decode(QByteArrayView(p, n)));
            else
                out.append(QString::fromUtf8(p, n));
        } else if ((f.type == MYSQL_TYPE_DATE || f.type == MYSQL_TYPE_NEWDATE) && ParseDate(p, n).isValid()) {
            AppendDate(out, ParseDate(p, n));
        } else if ((f.type == MYSQL_TYPE_DATETIME || f.type == MYSQL_TYPE_TIMESTAMP) && ParseDate(p, n).isValid()
                   && (n <= 11 || ParseTime(p + 11, n - 11).isValid())) {
            AppendDateTime(out, ParseDate(p, n), n > 11 ? ParseTime(p + 11, n - 11) : QTime(0, 0));
        } else {
            out.append(VarToText(Value(i)));
        }
    }
    QVariant Value(int i) const override
    {
        Check(i);
        const char* p = m_row[i];
        if (!p)
            return QVariant();
        const qsizetype n = static_cast<qsizetype>(m_lengths[i]);
        const MYSQL_FIELD& f = m_fields[i];
        switch (f.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_YEAR:
        case MYSQL_TYPE_LONGLONG: {
            qint64 v = 0;
            if (!ParseInteger(p, n, v)) {
                quint64 u = 0;
                std::from_chars(p, p + n, u);
                return QVariant(qulonglong(u));
            }
            if (f.type != MYSQL_TYPE_LONGLONG && v >= std::numeric_limits<int>::min()
                && v <= std::numeric_limits<int>::max())
                return QVariant(int(v));
            return QVariant(qlonglong(v));
        }
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE: {
            double v = 0;
            std::from_chars(p, p + n, v);
            return QVariant(v);
        }
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE:
            return QVariant(ParseDate(p, n));
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_TIMESTAMP:
            return QVariant(QDateTime(ParseDate(p, n), n > 11 ? ParseTime(p + 11, n - 11) : QTime(0, 0)));
        case MYSQL_TYPE_TIME:
            return QVariant(ParseTime(p, n));
        case MYSQL_TYPE_NULL:
            return QVariant();
        case MYSQL_TYPE_BIT:
        case MYSQL_TYPE_GEOMETRY:
            return QVariant(QByteArray(p, n));
        default:
            if (f.charsetnr == kBinaryCharset)
                return QVariant(QByteArray(p, n));
            if (Latin1(i))
                return QVariant(Cp1252Decode(QByteArrayView(p, n)));
            return QVariant(QString::fromUtf8(p, n));
        }
    }

private:
    bool Latin1(int i) const { return m_latin1 && (*m_latin1)[static_cast<std::size_t>(i)]; }
    void Check(int i) const
    {
        if (i < 0 || i >= m_count)
            throw Exception(QStringLiteral("Index de liste hors limites (%1)").arg(i));
    }
    // The bytes below 128 at the start.
    static qsizetype AsciiPrefix(const char* p, qsizetype n)
    {
        qsizetype k = 0;
        for (; n - k >= 8; k += 8) {
            std::uint64_t eight;
            std::memcpy(&eight, p + k, sizeof eight);
            if (eight & 0x8080808080808080ULL)
                break;
        }
        while (k < n && static_cast<unsigned char>(p[k]) < 0x80)
            ++k;
        return k;
    }
    // The Windows-1252 bytes of well-formed UTF-8 whose every character has one (its first
    // `ascii` bytes below 128); false for any other text (an ill-formed sequence reads as a
    // replacement character, which has no byte).
    static bool Utf8ToCp1252(const char* p, qsizetype n, qsizetype ascii, std::string& out)
    {
        out.resize(static_cast<std::size_t>(n));
        char* o = out.data();
        std::memcpy(o, p, static_cast<std::size_t>(ascii));
        o += ascii;
        const auto* s = reinterpret_cast<const unsigned char*>(p);
        for (qsizetype k = ascii; k < n;) {
            const unsigned char b = s[k];
            if (b < 0x80) {
                *o++ = static_cast<char>(b);
                ++k;
                continue;
            }
            char32_t c;
            if (b >= 0xC2 && b <= 0xDF && k + 1 < n && (s[k + 1] & 0xC0) == 0x80) {
                c = (char32_t(b & 0x1F) << 6) | (s[k + 1] & 0x3F);
                k += 2;
            } else if (b >= 0xE0 && b <= 0xEF && k + 2 < n && (s[k + 1] & 0xC0) == 0x80 && (s[k + 2] & 0xC0) == 0x80) {
                c = (char32_t(b & 0x0F) << 12) | (char32_t(s[k + 1] & 0x3F) << 6) | (s[k + 2] & 0x3F);
                if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
                    return false;
                k += 3;
            } else {
                return false; // ill-formed, or beyond the code page
            }
            const int byte = UnicodeToCp1252(c);
            if (byte < 0)
                return false;
            *o++ = static_cast<char>(byte);
        }
        out.resize(static_cast<std::size_t>(o - out.data()));
        return true;
    }
    const MYSQL_FIELD* m_fields;
    int m_count;
    const std::vector<char>* m_latin1;
    MYSQL_ROW m_row = nullptr;
    const unsigned long* m_lengths = nullptr;
    mutable std::string m_bytes;
};

// Room for the encoded texts of a statement's values, reserved for the worst case (three bytes of
// UTF-8 a character) and not filled beforehand: what is not written is never touched. Filled on
// resizing, as a vector is, the whole worst case was made resident: a text of 100 MB took 300 MB
// before the client library's own copy of the statement.
class TRoom {
public:
    char* Reserve(std::size_t size)
    {
        // Kept for the next statement unless it is far larger than that one needs.
        if (size > m_size || m_size > std::max<std::size_t>(2 * size, kKept)) {
            m_data.reset();
            m_data.reset(new char[size]);
            m_size = size;
        }
        return m_data.get();
    }
    char* Data() const { return m_data.get(); }

private:
    static constexpr std::size_t kKept = 1 << 20;
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
};

class FlatBinding;

// The values bound to a statement's parameters for one or many rows (column by column), and the
// storage they point into.
class Binding {
    friend class FlatBinding;

public:
    // False when a parameter's values are of kinds that cannot share one buffer type.
    // `array`: for a batch (array binding, even of one row); else one row bound plainly.
    bool Build(const TBulkRows& rows, std::size_t params, bool array)
    {
        const std::size_t count = rows.Count();
        m_binds.assign(params, MYSQL_BIND{});
        m_columns.clear();
        m_columns.resize(params);
        for (std::size_t c = 0; c < params; ++c) {
            Column& col = m_columns[c];
            MYSQL_BIND& b = m_binds[c];
            int kind = -1;
            qsizetype room = 0; // bytes the texts of the column take at most
            for (std::size_t r = 0; r < count; ++r) {
                const QVariant& v = rows.At(r, c);
                if (VarIsNull(v))
                    continue;
                const int k = KindOf(v);
                if (kind >= 0 && k != kind)
                    return false;
                kind = k;
                if (k == kText)
                    room += 3 * (v.typeId() == QMetaType::QString ? static_cast<const QString*>(v.constData())->size()
                                                                   : VarToText(v).size());
                else if (k == kBytes)
                    room += v.toByteArray().size();
            }
            col.indicators.assign(count, STMT_INDICATOR_NONE);
            col.lengths.assign(count, 0);
            switch (kind) {
            case kInteger:
                col.integers.assign(count, 0);
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = col.integers.data();
                break;
            case kDouble:
                col.doubles.assign(count, 0);
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = col.doubles.data();
                break;
            case kDate:
            case kDateTime:
            case kTime:
                // The library takes these, as texts, through an array of pointers.
                col.times.assign(count, MYSQL_TIME{});
                col.timePointers.assign(count, nullptr);
                for (std::size_t r = 0; r < count; ++r)
                    col.timePointers[r] = &col.times[r];
                b.buffer_type = kind == kDate ? MYSQL_TYPE_DATE : (kind == kTime ? MYSQL_TYPE_TIME : MYSQL_TYPE_DATETIME);
                b.buffer = array ? static_cast<void*>(col.timePointers.data()) : static_cast<void*>(col.times.data());
                break;
            case kBytes:
            case kText:
            default:
                // Every text of the column encoded one after the other in one buffer.
                col.bytes.Reserve(static_cast<std::size_t>(room) + 1);
                col.pointers.assign(count, nullptr);
                b.buffer_type = kind == kBytes ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
                b.buffer = col.pointers.data();
                b.length = col.lengths.data();
                break;
            }
            char* out = col.bytes.Data();
            for (std::size_t r = 0; r < count; ++r) {
                const QVariant& v = rows.At(r, c);
                if (VarIsNull(v)) {
                    col.indicators[r] = STMT_INDICATOR_NULL;
                    if (!col.pointers.empty())
                        col.pointers[r] = const_cast<char*>("");
                    continue;
                }
                switch (kind) {
                case kInteger:
                    col.integers[r] = v.typeId() == QMetaType::Bool ? (v.toBool() ? 1 : 0) : v.toLongLong();
                    break;
                case kDouble:
                    col.doubles[r] = v.toDouble();
                    break;
                case kDate:
                    col.times[r] = Time(v.toDate(), QTime(), MYSQL_TIMESTAMP_DATE);
                    break;
                case kDateTime: {
                    const QDateTime moment = v.toDateTime();
                    col.times[r] = Time(moment.date(), moment.time(), MYSQL_TIMESTAMP_DATETIME);
                    break;
                }
                case kTime:
                    col.times[r] = Time(QDate(), v.toTime(), MYSQL_TIMESTAMP_TIME);
                    break;
                default: {
                    char* end = out;
                    if (kind == kBytes) {
                        const QByteArray bytes = v.toByteArray();
                        std::memcpy(out, bytes.constData(), static_cast<std::size_t>(bytes.size()));
                        end = out + bytes.size();
                    } else if (v.typeId() == QMetaType::QString) {
                        end = m_utf8.appendToBuffer(out, *static_cast<const QString*>(v.constData()));
                    } else {
                        end = m_utf8.appendToBuffer(out, VarToText(v));
                    }
                    col.pointers[r] = out;
                    col.lengths[r] = static_cast<unsigned long>(end - out);
                    m_size += end - out;
                    out = end;
                    break;
                }
                }
            }
            if (!array) {
                // One row bound plainly (the indicator array is for batches).
                b.is_null = col.indicators[0] == STMT_INDICATOR_NULL ? &m_true : nullptr;
                if (!col.pointers.empty())
                    b.buffer = col.pointers[0];
                if (!col.lengths.empty() && b.length)
                    b.length = &col.lengths[0];
                if (b.buffer_type == MYSQL_TYPE_STRING || b.buffer_type == MYSQL_TYPE_BLOB)
                    b.buffer_length = col.lengths[0];
            } else {
                b.u.indicator = col.indicators.data();
            }
        }
        m_size += static_cast<qint64>(count * params * 9);
        return true;
    }
    MYSQL_BIND* Binds() { return m_binds.empty() ? nullptr : m_binds.data(); }
    qint64 Size() const { return m_size; }

private:
    enum { kInteger, kDouble, kDate, kDateTime, kTime, kText, kBytes };
    struct Column {
        std::vector<char> indicators;
        std::vector<unsigned long> lengths;
        std::vector<long long> integers;
        std::vector<double> doubles;
        std::vector<MYSQL_TIME> times;
        std::vector<MYSQL_TIME*> timePointers;
        TRoom bytes;
        std::vector<char*> pointers;
    };
    static int KindOf(const QVariant& v)
    {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Bool:
            return kInteger;
        case QMetaType::Double:
        case QMetaType::Float:
            return kDouble;
        case QMetaType::QDate:
            return kDate;
        case QMetaType::QDateTime:
            return kDateTime;
        case QMetaType::QTime:
            return kTime;
        case QMetaType::QByteArray:
            return kBytes;
        default:
            return kText;
        }
    }
    static MYSQL_TIME Time(const QDate& d, const QTime& h, enum_mysql_timestamp_type type)
    {
        MYSQL_TIME t{};
        if (type != MYSQL_TIMESTAMP_TIME) {
            t.year = static_cast<unsigned int>(d.year());
            t.month = static_cast<unsigned int>(d.month());
            t.day = static_cast<unsigned int>(d.day());
        }
        if (type != MYSQL_TIMESTAMP_DATE) {
            t.hour = static_cast<unsigned int>(h.hour());
            t.minute = static_cast<unsigned int>(h.minute());
            t.second = static_cast<unsigned int>(h.second());
            t.second_part = static_cast<unsigned long>(h.msec()) * 1000;
        }
        t.time_type = type;
        return t;
    }
    std::vector<MYSQL_BIND> m_binds;
    std::vector<Column> m_columns;
    QStringEncoder m_utf8{QStringEncoder::Utf8};
    my_bool m_true = 1;
    qint64 m_size = 0;
};

// The values of many rows bound as the parameters of one statement, one after the other (a
// multi-row INSERT), converted as Binding converts a row's; few allocations for many values.
class FlatBinding {
public:
    void Build(const TBulkRows& rows, std::size_t from, std::size_t to)
    {
        const std::size_t width = rows.Width();
        const std::size_t count = (to - from) * width;
        m_binds.assign(count, MYSQL_BIND{});
        m_lengths.assign(count, 0);
        m_numbers.assign(count, Number{});
        m_times.clear();
        qsizetype room = 0;
        for (std::size_t r = from; r < to; ++r)
            for (std::size_t k = 0; k < width; ++k) {
                const QVariant& v = rows.At(r, k);
                if (v.typeId() == QMetaType::QString)
                    room += 3 * static_cast<const QString*>(v.constData())->size();
                else if (v.typeId() == QMetaType::QByteArray)
                    room += v.toByteArray().size();
                else if (Binding::KindOf(v) == Binding::kText && !VarIsNull(v))
                    room += 3 * VarToText(v).size();
            }
        char* out = m_bytes.Reserve(static_cast<std::size_t>(room) + 1);
        m_times.reserve(count);
        std::size_t i = 0;
        for (std::size_t r = from; r < to; ++r)
            for (std::size_t k = 0; k < width; ++k, ++i) {
                const QVariant& v = rows.At(r, k);
                MYSQL_BIND& b = m_binds[i];
                if (VarIsNull(v)) {
                    b.buffer_type = MYSQL_TYPE_NULL;
                    continue;
                }
                switch (Binding::KindOf(v)) {
                case Binding::kInteger:
                    m_numbers[i].integer = v.typeId() == QMetaType::Bool ? (v.toBool() ? 1 : 0) : v.toLongLong();
                    b.buffer_type = MYSQL_TYPE_LONGLONG;
                    b.buffer = &m_numbers[i].integer;
                    break;
                case Binding::kDouble:
                    m_numbers[i].real = v.toDouble();
                    b.buffer_type = MYSQL_TYPE_DOUBLE;
                    b.buffer = &m_numbers[i].real;
                    break;
                case Binding::kDate:
                    m_times.push_back(Binding::Time(v.toDate(), QTime(), MYSQL_TIMESTAMP_DATE));
                    b.buffer_type = MYSQL_TYPE_DATE;
                    b.buffer = &m_times.back();
                    break;
                case Binding::kDateTime: {
                    const QDateTime moment = v.toDateTime();
                    m_times.push_back(Binding::Time(moment.date(), moment.time(), MYSQL_TIMESTAMP_DATETIME));
                    b.buffer_type = MYSQL_TYPE_DATETIME;
                    b.buffer = &m_times.back();
                    break;
                }
                case Binding::kTime:
                    m_times.push_back(Binding::Time(QDate(), v.toTime(), MYSQL_TIMESTAMP_TIME));
                    b.buffer_type = MYSQL_TYPE_TIME;
                    b.buffer = &m_times.back();
                    break;
                case Binding::kBytes: {
                    const QByteArray bytes = v.toByteArray();
                    std::memcpy(out, bytes.constData(), static_cast<std::size_t>(bytes.size()));
                    b.buffer_type = MYSQL_TYPE_BLOB;
                    b.buffer = out;
                    m_lengths[i] = static_cast<unsigned long>(bytes.size());
                    out += bytes.size();
                    break;
                }
                default: {
                    char* end = v.typeId() == QMetaType::QString
                                    ? m_utf8.appendToBuffer(out, *static_cast<const QString*>(v.constData()))
                                    : m_utf8.appendToBuffer(out, VarToText(v));
                    b.buffer_type = MYSQL_TYPE_STRING;
                    b.buffer = out;
                    m_lengths[i] = static_cast<unsigned long>(end - out);
                    out = end;
                    break;
                }
                }
                if (b.buffer_type == MYSQL_TYPE_STRING || b.buffer_type == MYSQL_TYPE_BLOB) {
                    b.buffer_length = m_lengths[i];
                    b.length = &m_lengths[i];
                }
            }
    }
    MYSQL_BIND* Binds() { return m_binds.empty() ? nullptr : m_binds.data(); }

private:
    union Number {
        long long integer;
        double real;
    };
    std::vector<MYSQL_BIND> m_binds;
    std::vector<unsigned long> m_lengths;
    std::vector<Number> m_numbers;
    std::vector<MYSQL_TIME> m_times; // reserved whole: the binds point into it
    TRoom m_bytes;
    QStringEncoder m_utf8{QStringEncoder::Utf8};
};

class MariaDbSession final : public TDbSession {
public:
    ~MariaDbSession() override { Close(); }

    void Open(const TDbConnectParams& params) override
    {
        Close();
        m_mysql = mysql_init(nullptr);
        if (!m_mysql)
            throw EDatabaseError(QStringLiteral("Mémoire insuffisante pour la connexion"));
        mysql_optionsv(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        const QByteArray host = params.host.toUtf8();
        const QByteArray user = params.user.toUtf8();
        const QByteArray password = params.password.toUtf8();
        const QByteArray database = params.database.toUtf8();
        if (!mysql_real_connect(m_mysql, host.isEmpty() ? nullptr : host.constData(), user.constData(),
                                password.constData(), database.isEmpty() ? nullptr : database.constData(),
                                static_cast<unsigned int>(std::max(params.port, 0)), nullptr, CLIENT_FOUND_ROWS)) {
            const QString message = Text(mysql_error(m_mysql));
            Close();
            throw EDatabaseError(message);
        }
        try {
            // An explicit 0 in an AUTO_INCREMENT column must stay 0 (rows keep the keys they are
            // given, the key 0 included): the session's sql_mode gets NO_AUTO_VALUE_ON_ZERO
            // beside the server's own modes. A session that cannot be set up that way is closed:
            // it would renumber such rows without a word.
            Query("SET SESSION sql_mode = TRIM(BOTH ',' FROM CONCAT(@@SESSION.sql_mode, ',NO_AUTO_VALUE_ON_ZERO'))");
            // Bulk execution is MariaDB's (10.2 and later), not MySQL's.
            unsigned long capabilities = 0;
            unsigned long extended = 0;
            mariadb_get_infov(m_mysql, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities);
            mariadb_get_infov(m_mysql, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &extended);
            m_bulk = !(capabilities & CLIENT_MYSQL) && (extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32));
            m_maxPacket = kMaxBulkBytes;
            m_returning = false;
            // The server says what it is: a proxy or a MySQL server may announce itself otherwise
            // in the handshake.
            Read(QStringLiteral("SELECT @@max_allowed_packet, VERSION()"), nullptr, [&](const TDbRow& row) {
                qint64 v = 0;
                if (row.ToInteger(0, v) && v > 0)
                    m_maxPacket = std::min<qint64>(kMaxBulkBytes, v / 2);
                m_returning = VersionReturnsKeysOfManyRows(row.Value(1).toString());
            });
        } catch (...) {
            Close();
            throw;
        }
    }

    void Close() override
    {
        ReleaseStatements();
        if (m_mysql) {
            mysql_close(m_mysql);
            m_mysql = nullptr;
        }
        m_reading = false;
        m_raw = false;
    }

    bool IsOpen() const override { return m_mysql != nullptr; }

    // While the rows of a read are coming the connection is in use, so it answers.
    bool Answers() override { return m_mysql && (m_reading || mysql_ping(m_mysql) == 0); }

    void Begin() override { Query("START TRANSACTION"); }

    // The snapshot is taken at once, not at the first read, and kept for the whole transaction
    // whatever isolation the server or the session is set to (a server configured for READ
    // COMMITTED would otherwise show each table as of the moment it is read).
    void BeginSnapshot() override
    {
        Query("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
        Query("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");
    }

    void Commit() override
    {
        Ready();
        ++m_count;
        if (mysql_commit(m_mysql)) {
            const QString message = Text(mysql_error(m_mysql));
            Rollback();
            throw EDatabaseError(message);
        }
    }

    void Rollback() override
    {
        if (!m_mysql || m_reading)
            return;
        ++m_count;
        mysql_rollback(m_mysql);
    }

    int Execute(const QString& sql) override
    {
        const QByteArray text = sql.toUtf8();
        Run(text.constData(), text.size());
        if (mysql_field_count(m_mysql) > 0) {
            MYSQL_RES* result = mysql_use_result(m_mysql);
            if (result)
                mysql_free_result(result);
            return 0;
        }
        return static_cast<int>(mysql_affected_rows(m_mysql));
    }

    void ExecuteStructure(const QString& sql) override
    {
        ReleaseStatements();
        Execute(sql);
    }

    int ExecPrepared(const QString& sql, const std::vector<QVariant>& values) override
    {
        Ready();
        MYSQL_STMT* statement = nullptr;
        try {
            statement = Prepare(sql);
            Binding binding;
            TBulkRows rows;
            rows.rows.push_back(&values);
            binding.Build(rows, values.size(), false);
            unsigned int none = 0;
            mysql_stmt_attr_set(statement, STMT_ATTR_ARRAY_SIZE, &none);
            if (mysql_stmt_bind_param(statement, binding.Binds()))
                throw EDatabaseError(Text(mysql_stmt_error(statement)));
            ++m_count;
            if (mysql_stmt_execute(statement))
                throw EDatabaseError(Text(mysql_stmt_error(statement)));
            m_lastInsertId = mysql_stmt_insert_id(statement);
            return static_cast<int>(mysql_stmt_affected_rows(statement));
        } catch (...) {
            m_lastInsertId = 0;
            Release(sql);
            throw;
        }
    }

    void ExecBulk(const QString& sql, const TBulkRows& rows) override
    {
        Ready();
        m_lastInsertId = 0;
        if (rows.Count() == 0)
            return;
        MYSQL_STMT* statement = Prepare(sql);
        const std::size_t params = mysql_stmt_param_count(statement);
        if (rows.Width() != params)
            throw EDatabaseError(QStringLiteral("Nombre de valeurs (%1) différent du nombre de paramètres (%2)")
                                     .arg(rows.Width())
                                     .arg(params));
        bool bulk = m_bulk && params > 0;
        // The rows go in packets that the server accepts.
        std::size_t from = 0;
        while (bulk && from < rows.Count()) {
            TBulkRows part;
            part.keep = rows.keep;
            qint64 size = 0;
            std::size_t to = from;
            while (to < rows.Count() && (part.rows.empty() || size < m_maxPacket / 2)) {
                for (std::size_t k = 0; k < params; ++k) {
                    const QVariant& v = rows.At(to, k);
                    size += v.typeId() == QMetaType::QString ? static_cast<const QString*>(v.constData())->size() * 3 + 9 : 17;
                }
                part.rows.push_back(rows.rows[to]);
                ++to;
            }
            Binding binding;
            if (!binding.Build(part, params, true)) {
                bulk = false;
                break;
            }
            try {
                unsigned int count = static_cast<unsigned int>(part.Count());
                mysql_stmt_attr_set(statement, STMT_ATTR_ARRAY_SIZE, &count);
                if (mysql_stmt_bind_param(statement, binding.Binds()))
                    throw EDatabaseError(Text(mysql_stmt_error(statement)));
                ++m_count;
                const bool failed = mysql_stmt_execute(statement) != 0;
                unsigned int none = 0;
                mysql_stmt_attr_set(statement, STMT_ATTR_ARRAY_SIZE, &none);
                if (failed)
                    throw EDatabaseError(Text(mysql_stmt_error(statement)));
                // The key the server gave to the first row of the packet.
                m_lastInsertId = mysql_stmt_insert_id(statement);
            } catch (...) {
                Release(sql);
                throw;
            }
            from = to;
        }
        // A server without bulk execution: one execution a row, in the same work.
        for (; from < rows.Count(); ++from) {
            std::vector<QVariant> values;
            for (std::size_t k = 0; k < params; ++k)
                values.push_back(rows.At(from, k));
            ExecPrepared(sql, values);
        }
    }

    void ReleaseStatements() override
    {
        for (auto& entry : m_statements)
            mysql_stmt_close(entry.second);
        m_statements.clear();
    }

    qint64 InsertedKey() override
    {
        if (m_lastInsertId != 0)
            return static_cast<qint64>(m_lastInsertId);
        // The library gives nothing when the insert generated no value; the server's function
        // then answers what it has kept for this connection.
        QVariant key;
        const int rows = Read(QStringLiteral("SELECT LAST_INSERT_ID() as NewCode"), nullptr,
                              [&](const TDbRow& row) { key = row.Value(0); });
        if (rows == 0)
            throw EDatabaseError(QStringLiteral("Aucune valeur de LAST_INSERT_ID()"));
        return key.toLongLong();
    }

    bool ReturnsKeysOfManyRows() const override { return m_returning; }

    void InsertReturning(const QString& table, const QStringList& columns, const QString& keyColumn,
                         const TBulkRows& rows, std::vector<qint64>& keys) override
    {
        Ready();
        m_lastInsertId = 0;
        const std::size_t width = static_cast<std::size_t>(columns.size());
        if (rows.Count() == 0)
            return;
        if (rows.Width() != width || width == 0)
            throw EDatabaseError(QStringLiteral("Nombre de valeurs (%1) différent du nombre de colonnes (%2)")
                                     .arg(rows.Width())
                                     .arg(width));
        const QString head = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" ( ")
                             + columns.join(QStringLiteral(", ")) + QStringLiteral(" ) VALUES ");
        const QString group =
            QStringLiteral("( ") + QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")) + QStringLiteral(" )");
        const QString tail = QStringLiteral(" RETURNING ") + keyColumn;
        // Rows a statement holds: its parameters within the protocol's limit, its packet within
        // the server's.
        const std::size_t most = std::max<std::size_t>(1, std::min(kReturningRows, kMaxParameters / width));
        for (std::size_t from = 0; from < rows.Count();) {
            std::size_t to = from;
            qint64 size = 0;
            while (to < rows.Count() && to - from < most && (to == from || size < m_maxPacket / 2)) {
                for (std::size_t k = 0; k < width; ++k) {
                    const QVariant& v = rows.At(to, k);
                    size += v.typeId() == QMetaType::QString ? static_cast<const QString*>(v.constData())->size() * 3 + 9 : 17;
                }
                ++to;
            }
            const std::size_t count = to - from;
            QString sql;
            sql.reserve(head.size() + static_cast<qsizetype>(count) * (group.size() + 2) + tail.size());
            sql += head;
            for (std::size_t r = 0; r < count; ++r) {
                if (r > 0)
                    sql += QStringLiteral(", ");
                sql += group;
            }
            sql += tail;
            MYSQL_STMT* statement = nullptr;
            try {
                statement = Prepare(sql);
                // Every value of the statement's rows, one row after the other.
                m_flat.Build(rows, from, to);
                unsigned int none = 0;
                mysql_stmt_attr_set(statement, STMT_ATTR_ARRAY_SIZE, &none);
                if (mysql_stmt_bind_param(statement, m_flat.Binds()))
                    throw EDatabaseError(Text(mysql_stmt_error(statement)));
                ++m_count;
                if (mysql_stmt_execute(statement))
                    throw EDatabaseError(Text(mysql_stmt_error(statement)));
                // One row a key, in the order of the rows inserted.
                long long value = 0;
                my_bool isNull = 0;
                MYSQL_BIND result{};
                result.buffer_type = MYSQL_TYPE_LONGLONG;
                result.buffer = &value;
                result.is_null = &isNull;
                if (mysql_stmt_bind_result(statement, &result))
                    throw EDatabaseError(Text(mysql_stmt_error(statement)));
                std::size_t got = 0;
                int fetched = 0;
                while ((fetched = mysql_stmt_fetch(statement)) == 0) {
                    if (isNull)
                        throw EDatabaseError(QStringLiteral("Clé vide rendue par le serveur pour la table ") + table);
                    keys.push_back(value);
                    ++got;
                }
                if (fetched != MYSQL_NO_DATA)
                    throw EDatabaseError(Text(mysql_stmt_error(statement)));
                mysql_stmt_free_result(statement);
                if (got != count)
                    throw EDatabaseError(QStringLiteral("%1 clés rendues par le serveur pour %2 lignes de la table ")
                                             .arg(got)
                                             .arg(count)
                                         + table);
                // A statement of a size that comes back is kept; another would only fill the cache.
                if (count != most)
                    Release(sql);
            } catch (...) {
                Release(sql);
                throw;
            }
            from = to;
        }
    }

    int Read(const QString& sql, const std::function<void(const QStringList& names)>& columns,
             const std::function<void(const TDbRow& row)>& each) override
    {
        return Rows(sql, columns, each, false);
    }

    // The texts of a whole table come as their columns hold them, not converted by the server:
    // converting every latin1 text into UTF-8 costs the server about a third of the read, and the
    // code page's bytes are what a latin1 text gives the file. A table with texts of another
    // character set than latin1, UTF-8 or binary is read as any query.
    int ReadTable(const QString& table, const QString& orderColumn,
                  const std::function<void(const QStringList& names)>& columns,
                  const std::function<void(const TDbRow& row)>& row, const std::function<void()>&) override
    {
        const QString sql = QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY ") + orderColumn;
        const int rows = Rows(sql, columns, row, true);
        return rows >= 0 ? rows : Rows(sql, columns, row, false);
    }

    QVariant GeneratorValue(const QString&, int, bool& found) override
    {
        found = false;
        return QVariant();
    }

    quint64 StatementCount() const override { return m_count; }

    // A named lock of the server: it belongs to the connection, whatever its transactions do,
    // and the server lets it go when the connection ends, however it ends.
    bool TryGuard(const QString& what) override
    {
        qint64 taken = -1;
        bool null = false;
        Read(QStringLiteral("SELECT GET_LOCK(") + what + QStringLiteral(", 0)"), nullptr, [&](const TDbRow& row) {
            null = row.IsNull(0);
            row.ToInteger(0, taken);
        });
        if (null || (taken != 0 && taken != 1))
            throw EDatabaseError(QStringLiteral("Le serveur n'a pas pu poser le verrou de la base (GET_LOCK)."));
        return taken == 1;
    }

    void ReleaseGuard(const QString& what) override
    {
        if (!m_mysql || m_reading)
            return;
        try {
            Execute(QStringLiteral("DO RELEASE_LOCK(") + what + QLatin1Char(')'));
        } catch (...) {
            // Lost with the connection: the server has let it go.
        }
    }

    bool HoldsGuard(const QString& what) override
    {
        if (!m_mysql || m_reading)
            return false;
        try {
            qint64 held = 0;
            Read(QStringLiteral("SELECT IS_USED_LOCK(") + what + QStringLiteral(") = CONNECTION_ID()"), nullptr,
                 [&](const TDbRow& row) { row.ToInteger(0, held); });
            return held == 1;
        } catch (...) {
            return false;
        }
    }

    bool RefusedAsExisting(const EDatabaseError& error, TExisting what) const override
    {
        switch (what) {
        case TExisting::Table:
            return error.Codes().contains(ER_TABLE_EXISTS_ERROR);
        case TExisting::Index:
            return error.Codes().contains(ER_DUP_KEYNAME);
        case TExisting::Column:
            return error.Codes().contains(ER_DUP_FIELDNAME);
        case TExisting::Key:
            return error.Codes().contains(ER_DUP_ENTRY);
        case TExisting::Generator:
            break; // MySQL has none
        }
        return false;
    }

private:
    // A statement may not start while the rows of a read are still coming.
    void Ready() const
    {
        if (!m_mysql)
            throw EDatabaseError(QStringLiteral("Pas de connexion à la base de données"));
        if (m_reading)
            throw Exception(QStringLiteral("ERREUR INTERNE : requête lancée pendant la lecture des lignes d'une autre."));
    }

    // `raw`: the texts of the result as their columns hold them (see ReadTable); the session
    // otherwise has them in UTF-8, set back at the first statement that follows such a read.
    void Run(const char* text, qsizetype size, bool raw = false)
    {
        Ready();
        if (m_raw != raw) {
            Send(raw ? "SET character_set_results = NULL" : "SET character_set_results = utf8mb4");
            m_raw = raw;
        }
        Send(text, size);
    }

    void Send(const char* text, qsizetype size)
    {
        ++m_count;
        if (mysql_real_query(m_mysql, text, static_cast<unsigned long>(size)))
            throw ServerError();
    }
    // The server's refusal of the last statement: its text and its error number.
    EDatabaseError ServerError() const
    {
        return EDatabaseError(Text(mysql_error(m_mysql)), {static_cast<qint64>(mysql_errno(m_mysql))});
    }
    void Send(const char* sql) { Send(sql, static_cast<qsizetype>(std::strlen(sql))); }

    // Runs a query and hands each row over; with `raw` (ReadTable), -1 without a row when a text
    // column is of a character set that the rows cannot give as it comes.
    int Rows(const QString& sql, const std::function<void(const QStringList& names)>& columns,
             const std::function<void(const TDbRow& row)>& each, bool raw)
    {
        const QByteArray text = sql.toUtf8();
        Run(text.constData(), text.size(), raw);
        const unsigned int count = mysql_field_count(m_mysql);
        if (count == 0)
            return 0;
        MYSQL_RES* result = mysql_use_result(m_mysql);
        if (!result)
            throw EDatabaseError(Text(mysql_error(m_mysql)));
        struct Free {
            MYSQL_RES* r;
            bool& reading;
            ~Free()
            {
                mysql_free_result(r); // reads what is left of the rows
                reading = false;
            }
        } free{result, m_reading};
        m_reading = true;
        const MYSQL_FIELD* fields = mysql_fetch_fields(result);
        std::vector<char> latin1;
        if (raw) {
            latin1.assign(count, 0);
            for (unsigned int i = 0; i < count; ++i) {
                if (!IsTextType(fields[i].type) || fields[i].charsetnr == kBinaryCharset)
                    continue;
                const MARIADB_CHARSET_INFO* charset = mariadb_get_charset_by_nr(fields[i].charsetnr);
                const std::string_view name = charset && charset->csname ? charset->csname : "";
                if (name == "latin1")
                    latin1[i] = 1;
                else if (name != "utf8" && name != "utf8mb3" && name != "utf8mb4")
                    return -1;
            }
        }
        if (columns) {
            QStringList names;
            for (unsigned int i = 0; i < count; ++i)
                names.append(QString::fromUtf8(fields[i].name, fields[i].name_length));
            columns(names);
        }
        MariaDbRow row(fields, static_cast<int>(count), raw ? &latin1 : nullptr);
        int rows = 0;
        while (MYSQL_ROW values = mysql_fetch_row(result)) {
            row.Set(values, mysql_fetch_lengths(result));
            ++rows;
            each(row);
        }
        if (mysql_errno(m_mysql))
            throw EDatabaseError(Text(mysql_error(m_mysql)));
        return rows;
    }

    void Query(const char* sql) { Run(sql, static_cast<qsizetype>(std::strlen(sql))); }

    MYSQL_STMT* Prepare(const QString& sql)
    {
        const auto found = m_statements.find(sql);
        if (found != m_statements.end())
            return found->second;
        if (m_statements.size() >= kMaxStatements)
            ReleaseStatements();
        MYSQL_STMT* statement = mysql_stmt_init(m_mysql);
        if (!statement)
            throw EDatabaseError(Text(mysql_error(m_mysql)));
        const QByteArray text = sql.toUtf8();
        ++m_count;
        if (mysql_stmt_prepare(statement, text.constData(), static_cast<unsigned long>(text.size()))) {
            const QString message = Text(mysql_stmt_error(statement));
            mysql_stmt_close(statement);
            throw EDatabaseError(message);
        }
        m_statements.emplace(sql, statement);
        return statement;
    }

    void Release(const QString& sql)
    {
        const auto found = m_statements.find(sql);
        if (found == m_statements.end())
            return;
        mysql_stmt_close(found->second);
        m_statements.erase(found);
    }

    MYSQL* m_mysql = nullptr;
    std::unordered_map<QString, MYSQL_STMT*> m_statements;
    unsigned long long m_lastInsertId = 0;
    qint64 m_maxPacket = kMaxBulkBytes;
    bool m_reading = false;
    bool m_raw = false; // texts as their columns hold them (SET character_set_results = NULL)
    bool m_bulk = false;
    bool m_returning = false;
    FlatBinding m_flat;
    quint64 m_count = 0;
};

} // namespace

bool VersionReturnsKeysOfManyRows(const QString& version)
{
    if (!version.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive))
        return false;
    // An old replication prefix ("5.5.5-10.11.6-MariaDB") stands before the real number.
    QString number = version;
    if (number.startsWith(QLatin1String("5.5.5-")))
        number = number.mid(6);
    const QStringList parts = number.section(QLatin1Char('-'), 0, 0).split(QLatin1Char('.'));
    bool majorOk = false;
    bool minorOk = false;
    const int major = parts.value(0).toInt(&majorOk);
    const int minor = parts.value(1).toInt(&minorOk);
    if (!majorOk || !minorOk)
        return false;
    return major > 10 || (major == 10 && minor >= 5);
}

std::unique_ptr<TDbSession> NewMySqlSession() { return std::make_unique<MariaDbSession>(); }
