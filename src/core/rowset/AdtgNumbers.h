#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// Value encodings of the binary TableGram form that need more than a byte swap:
// exact decimals (CY, DECIMAL, VARNUMERIC) and the date and time layouts. Pure
// functions, shared by the reader, the writer and their tests.
namespace tunelix::rowset::adtg {

// The largest VARNUMERIC digit field read (a 154-digit number).
inline constexpr int kMaxVarNumericBytes = 64;
// The most fraction digits (or the largest exponent) an exact number may have: beyond
// every wire type, and small enough that no text expands much when it is written out.
inline constexpr int kMaxDecimalScale = 160;

// Every exact number (CY, DECIMAL, NUMERIC, VARNUMERIC, and the XML form's `number`)
// has one text form, the shortest that holds its exact value: "12.12", "-0.5", "7", "0",
// "12000" (no trailing fraction zeros, no exponent, no sign on zero), whatever scale the
// value was stored with, so that a binary file and ADO's XML of it read alike.

// CY: an integer scaled by 10000.
QString currencyText(qint64 scaled);
// DECIMAL (16 bytes: 2 reserved, scale, sign, high 32, low 32, middle 32 bits); nullopt
// for a scale above 28 or an unknown sign.
std::optional<QString> decimalText(const unsigned char *p);
// VARNUMERIC (precision, scale as a signed byte, sign 1 positive / 0 negative, then the
// magnitude little-endian, `size` bytes in all): the value is magnitude x 10^-scale.
std::optional<QString> varNumericText(const unsigned char *p, qint64 size);
// NUMERIC (19 bytes: precision, scale as a signed byte, sign 1 positive / 0 negative,
// 16 bytes of magnitude little-endian).
std::optional<QString> numericText(const unsigned char *p);
// A number's text ("-12.30", ".0000", "1e3") in the one form above; nullopt when it is not
// a decimal number or its scale or exponent goes beyond kMaxDecimalScale.
std::optional<QString> decimalTextOf(QStringView text);

// A VARIANT (16 bytes: its type, 6 reserved bytes, 8 bytes of value; a DECIMAL fills all
// 16, its type in the reserved field) as ADO's XML writes it: the subtype's value as text
// (integers, numbers and currency as their texts, "True"/"False", a date as
// "M/D/YYYY h:mm:ss AM"); a null QVariant for VT_EMPTY and VT_NULL; nullopt for another
// subtype or an invalid value.
std::optional<QVariant> variantValue(const unsigned char *p);

// Date-time values of the types TypeDate (OLE DATE), TypeDbDate, TypeDbTime,
// TypeDbTimestamp and TypeFiletime, as a naive time held in UTC like the XML reader's;
// nullopt when the bytes are not a date of the years 1 to 9999.
std::optional<QDateTime> dateTimeValue(quint16 type, const unsigned char *p);

// The writer's side: the bytes of a decimal text ("-12.30", "1e3") as a DECIMAL or as
// CY; nullopt when the number does not fit (more than 28 fraction digits, beyond 96 bits,
// CY beyond four fraction digits or 64 bits) or is not a number.
std::optional<QByteArray> decimalBytes(QStringView text);
std::optional<QByteArray> currencyBytes(QStringView text);
// The bytes of a date-time in one of the date types above (size fixedSize(type)).
// TypeDbDate keeps the date only and TypeDbTime the time of day only.
std::optional<QByteArray> dateTimeBytes(quint16 type, const QDateTime &value);

} // namespace tunelix::rowset::adtg
