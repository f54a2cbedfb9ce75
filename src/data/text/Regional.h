#pragma once
// The workstation's regional settings, fixed to the French ones whatever the machine's locale, so
// that files are the same everywhere: day/month/year with "/", time with ":", decimal comma.
// Conversions follow the rules the records application's workstations use.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

struct TFormatSettings {
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QChar DecimalSeparator = QLatin1Char(',');
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    // A one- or two-digit year falls in the hundred years that begin this many years before the
    // current year.
    int TwoDigitYearCenturyWindow = 50;
};

const TFormatSettings& FormatSettings();

// The clock. Tests may fix it (two-digit years and "today" depend on it).
QDateTime Now();
QDate Today();
void SetNowForTests(std::optional<QDateTime> fixed);

// Formatting with the patterns the system uses: d, dd, m, mm, yy, yyyy, h, hh, n, nn, s, ss, z,
// zzz; "/" and ":" give the separators; text between quotes is copied; anything else is copied.
QString FormatDateTime(const QString& pattern, const QDateTime& value);
// FormatDateTime(pattern, Now()) for a pattern that stops at the second, for lines written many
// times a second: the text is made again only when the second (or the pattern) changes.
QString FormatNowToTheSecond(const QString& pattern);
QString DateToStr(const QDate& date);               // dd/mm/yyyy
QString TimeToStr(const QTime& time);               // hh:nn:ss
QString DateTimeToStr(const QDateTime& value);      // date, and " hh:nn:ss" unless midnight
// The same texts appended to `out`, built straight in place where the settings' patterns are the
// fixed ones (exports write a date in every row); the date and the time of a date-time given
// apart, so that a row's value needs no QDateTime.
void AppendDate(QString& out, const QDate& date);
void AppendTime(QString& out, const QTime& time);
void AppendDateTime(QString& out, const QDate& date, const QTime& time);

// Shortest text with at most 15 significant digits, no trailing zeros, decimal comma; scientific
// notation ("1E20", "1,5E-7") when more than 15 digits stand before the separator or the
// magnitude, rounded to 15 digits, is below 0.00001 (0 is "0").
QString FloatToStr(double value);
// The same layout with every digit the value needs to be read back exactly (15 digits when they
// are enough, as FloatToStr; up to 17 otherwise).
QString FloatToStrExact(double value);
// Optional sign, digits, optional decimal comma and digits, optional exponent; blanks around.
bool TextToFloat(const QString& text, double& value);

// Date and time conversions of the workstation: day, month, year separated by "/" (a missing year
// is the current one; a one- or two-digit year goes through the century window), then, for the
// date-and-time conversion, an optional time "h[:n[:s[,z]]]" after blanks.
bool TryStrToDate(const QString& text, QDate& value);
bool TryStrToTime(const QString& text, QTime& value);
bool TryStrToDateTime(const QString& text, QDateTime& value);
