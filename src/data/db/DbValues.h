#pragma once
// Conversions of database values (QVariant) as the system reads and binds them. An invalid or
// null QVariant is Null. Failures raise EConvertError with the platform's French texts.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

inline bool VarIsNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Integers within the signed 32-bit range; numbers are rounded; texts must hold an integer;
// true is -1 and false 0. Null, dates and anything out of range raise EConvertError.
int VarToInteger(const QVariant& v);
// Numbers; texts with the regional decimal comma. Null raises EConvertError.
double VarToFloat(const QVariant& v);
// Null is ""; numbers, dates and date-times with the regional settings; bytes as UTF-8.
QString VarToText(const QVariant& v);
// Dates and date-times; texts through the regional conversion. Null raises EConvertError.
QDate VarToDate(const QVariant& v);
QDateTime VarToDateTime(const QVariant& v);
