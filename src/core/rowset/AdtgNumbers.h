#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// Value encodings of the binary TableGram form that need more than a byte swap:
// exact decimals (CY, DECIMAL, VARNUMERIC) and the date and time layouts. Pure
// functions, shared by the reader, the writer and their tests.
namespace tunelix::rowset::adtg {

// The largest VARNUMERIC digit field read (a 154-digit number).
inline constexpr int kMaxVarNumericBytes = 64;

// CY: an integer scaled by 10000. "12.12", "-0.5", "7" (trailing zeros dropped).
QString currencyText(qint64 scaled);
// DECIMAL (16 bytes: 2 reserved, scale, sign, high 32, low 32, middle 32 bits), written
// with exactly `scale` fraction digits; nullopt for a scale above 28 or an unknown sign.
std::optional<QString> decimalText(const unsigned char *p);
// VARNUMERIC (precision, scale as a signed byte, sign 1 positive / 0 negative, then the
// magnitude little-endian): the value is magnitude x 10^-scale.
std::optional<QString> varNumericText(const unsigned char *p, qint64 size);

// Date-time values of the types TypeDate (OLE DATE), TypeDbDate, TypeDbTime,
// TypeDbTimestamp and TypeFiletime, as a naive time held in UTC like the XML reader's;
// nullopt when the bytes are not a date of the years 1 to 9999.
std::optional<QDateTime> dateTimeValue(quint16 type, const unsigned char *p);

// The writer's side: the bytes of a decimal text ("-12.30", "1e3") as a DECIMAL or as
// CY; nullopt when the number does not fit (more than 28 fraction digits, beyond 96 bits,
// CY beyond four fraction digits or 64 bits) or is not a number.
std::optional<QByteArray> decimalBytes(const QString &text);
std::optional<QByteArray> currencyBytes(const QString &text);
// The bytes of a date-time in one of the date types above (size fixedSize(type)).
// TypeDbDate keeps the date only and TypeDbTime the time of day only.
std::optional<QByteArray> dateTimeBytes(quint16 type, const QDateTime &value);

} // namespace tunelix::rowset::adtg
