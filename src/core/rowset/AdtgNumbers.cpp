/*
 * Converts the TableGram's exact-number and date-time encodings to canonical text or QDateTime,
 * and back. Decoders gather a magnitude into little-endian 32-bit words; digitsOf turns them into
 * decimal digits and scaledText places the point and sign. Encoders run text through parseDecimal
 * into digits and a scale, then pack them with toWords96. Dates go through day counts from the OLE
 * epoch (1899-12-30) or the FILETIME epoch (1601-01-01), are held as UTC QDateTime values, and are
 * limited to years 1 to 9999. codePageNamed maps a setting's text to a code page that codecName
 * knows.
 */
#include "rowset/AdtgNumbers.h"

#include "rowset/AdtgFormat.h"
#include "rowset/Rowset.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tunelix::rowset::adtg {

namespace {

constexpr qint64 kMsPerDay = 86400000;

// Decimal digits of a little-endian magnitude of 32-bit words.
std::string digitsOf(std::vector<quint32> words)
{
    // Divides the by-value copy of the words by 10 in place, most significant word first, carrying
    // each remainder down, so each pass yields the lowest remaining digit. For {123} the passes
    // give 12 rem 3, then 1 rem 2, then 0 rem 1; out becomes "321" and is reversed to "123". A
    // zero input gives "0".
    std::string out;
    for (;;) {
        bool zero = true;
        quint64 rem = 0;
        for (size_t i = words.size(); i-- > 0;) {
            // rem is below 10, so rem shifted by 32 and combined with a 32-bit word fits in 64
            // bits.
            const quint64 cur = (rem << 32) | words[i];
            words[i] = static_cast<quint32>(cur / 10);
            rem = cur % 10;
            zero = zero && words[i] == 0;
        }
        out.push_back(static_cast<char>('0' + rem));
        if (zero)
            break;
    }
    while (out.size() > 1 && out.back() == '0')
        out.pop_back();
    std::reverse(out.begin(), out.end());
    return out;
}

// The one text form of an exact number, whatever its layout or scale: no trailing zeros
// after the point, no point without a fraction, "0" before it, no sign on zero ("0",
// "-1.5", "0.25", "12000").
QString scaledText(std::string digits, int scale, bool negative)
{
    // Pads with zeros so a digit precedes the point, then trims trailing fraction zeros and a bare
    // point. For example, "5" at scale 3 becomes "0005", then "0.005"; "1230" at scale 2 becomes
    // "12.30", then "12.3". A negative scale appends zeros instead: "12" at scale -3 is "12000".
    if (scale > 0) {
        if (digits.size() <= size_t(scale))
            digits.insert(0, size_t(scale) + 1 - digits.size(), '0');
        digits.insert(digits.size() - size_t(scale), 1, '.');
        while (digits.back() == '0')
            digits.pop_back();
        if (digits.back() == '.')
            digits.pop_back();
    } else if (scale < 0 && digits != "0") {
        digits.append(size_t(-scale), '0');
    }
    // The sign is added only when some digit is nonzero, so a negative zero reads "0".
    const bool zero = digits.find_first_not_of("0.") == std::string::npos;
    if (negative && !zero)
        digits.insert(0, 1, '-');
    return QString::fromLatin1(digits.data(), qsizetype(digits.size()));
}

// A decimal text as its digits (no sign, leading zeros dropped) and scale.
struct Parsed
{
    // The value's digits with the point removed; the value is digits x 10^-scale.
    std::string digits;
    int scale = 0;
    bool negative = false;
};

// Accepts an optional sign, digits with at most one point, and an optional exponent; no digit at
// all ("." or "-") gives nullopt. "-12.30" yields digits "1230", scale 2, negative. "1e3" yields
// scale -3, which is then widened to digits "1000" at scale 0.
std::optional<Parsed> parseDecimal(QStringView text)
{
    const QByteArray s = text.toLatin1();
    Parsed p;
    qsizetype i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        p.negative = s[i++] == '-';
    bool any = false;
    bool point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            p.digits.push_back(c);
            any = true;
            if (point)
                ++p.scale;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any)
        return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negExp = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            negExp = s[i++] == '-';
        int exp = 0;
        bool expDigits = false;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            // Clamping at 1000 keeps exp from overflowing on a long exponent; such a value then
            // fails the scale limit below.
            exp = std::min(exp * 10 + (s[i] - '0'), 1000);
            expDigits = true;
        }
        if (!expDigits)
            return std::nullopt;
        p.scale += negExp ? exp : -exp;
    }
    // Any character left after the number or its exponent rejects the whole text.
    if (i != s.size() || p.scale > kMaxDecimalScale)
        return std::nullopt;
    if (p.scale < 0) {
        if (p.scale < -kMaxDecimalScale)
            return std::nullopt;
        p.digits.append(size_t(-p.scale), '0');
        p.scale = 0;
    }
    // Leading zeros are dropped only after the scale has been counted, so they never shift it:
    // ".0000" gives digits "0" at scale 4, which scaledText prints as "0".
    const size_t first = p.digits.find_first_not_of('0');
    p.digits = first == std::string::npos ? std::string("0") : p.digits.substr(first);
    return p;
}

// digits into three 32-bit words (little-endian); false past 96 bits.
bool toWords96(const std::string &digits, quint32 words[3])
{
    // Multiplies the 96-bit value by 10 and adds each digit, word by word with carry; a carry out
    // of the top word means the value needs more than 96 bits. "4294967296" ends as {0, 1, 0}.
    words[0] = words[1] = words[2] = 0;
    for (char ch : digits) {
        quint64 carry = quint64(ch - '0');
        for (int w = 0; w < 3; ++w) {
            const quint64 cur = quint64(words[w]) * 10 + carry;
            words[w] = static_cast<quint32>(cur);
            carry = cur >> 32;
        }
        if (carry)
            return false;
    }
    return true;
}

QDateTime naive(QDate date, QTime time) { return QDateTime(date, time, Qt::UTC); }

bool inRange(QDate d) { return d.isValid() && d.year() >= 1 && d.year() <= 9999; }

const QDate kOleEpoch(1899, 12, 30);
const QDate kFiletimeEpoch(1601, 1, 1);

} // namespace

QString currencyText(qint64 scaled)
{
    const bool negative = scaled < 0;
    // The magnitude is negated in unsigned arithmetic, so the most negative qint64 does not
    // overflow. 125000 is printed at scale 4 as "12.5".
    const quint64 magnitude = negative ? 0 - quint64(scaled) : quint64(scaled);
    return scaledText(std::to_string(magnitude), 4, negative);
}

std::optional<QString> decimalText(const unsigned char *p)
{
    // Byte 2 is the scale and byte 3 the sign (0 or 0x80). The 96-bit magnitude is stored high,
    // low, middle, and is reordered low, middle, high for digitsOf.
    const int scale = p[2];
    const unsigned char sign = p[3];
    if (scale > 28 || (sign != 0 && sign != 0x80))
        return std::nullopt;
    const quint32 hi = qFromLittleEndian<quint32>(p + 4);
    const quint32 lo = qFromLittleEndian<quint32>(p + 8);
    const quint32 mid = qFromLittleEndian<quint32>(p + 12);
    return scaledText(digitsOf({ lo, mid, hi }), scale, sign == 0x80);
}

std::optional<QString> varNumericText(const unsigned char *p, qint64 size)
{
    // size counts the three header bytes, and the precision byte is not read. The magnitude bytes
    // are ORed into at least enough 32-bit words. With size 5 and bytes 0x39, 0x30, the magnitude
    // is 0x3039 = 12345, which is "123.45" at scale 2.
    if (size < 3 || size > 3 + kMaxVarNumericBytes)
        return std::nullopt;
    const int scale = static_cast<qint8>(p[1]);
    const unsigned char sign = p[2];
    if (sign > 1)
        return std::nullopt;
    std::vector<quint32> words(size_t((size - 3 + 3) / 4) + 1, 0);
    for (qint64 i = 3; i < size; ++i)
        words[size_t((i - 3) / 4)] |= quint32(p[i]) << (8 * ((i - 3) % 4));
    // Sign byte 1 means positive, so the negative flag is sign == 0.
    return scaledText(digitsOf(std::move(words)), scale, sign == 0);
}

std::optional<QString> numericText(const unsigned char *p)
{
    // The precision byte is not read; the scale is bounded by kMaxDecimalScale like a parsed text,
    // and the 16 magnitude bytes from offset 3 fill four words.
    const int scale = static_cast<qint8>(p[1]);
    const unsigned char sign = p[2];
    if (sign > 1 || scale > kMaxDecimalScale || scale < -kMaxDecimalScale)
        return std::nullopt;
    std::vector<quint32> words(4, 0);
    for (int i = 0; i < 16; ++i)
        words[size_t(i / 4)] |= quint32(p[3 + i]) << (8 * (i % 4));
    return scaledText(digitsOf(std::move(words)), scale, sign == 0);
}

std::optional<QString> decimalTextOf(QStringView text)
{
    const auto parsed = parseDecimal(text);
    if (!parsed)
        return std::nullopt;
    return scaledText(parsed->digits, parsed->scale, parsed->negative);
}

std::optional<QDateTime> dateTimeValue(quint16 type, const unsigned char *p)
{
    switch (type) {
    case TypeDate: {
        const double v = qFromLittleEndian<double>(p);
        // Values beyond three million days are rejected before rounding; inRange later rejects
        // dates past the year 9999.
        if (!std::isfinite(v) || std::fabs(v) > 3.0e6)
            return std::nullopt;
        // The whole part counts days from the epoch; the fraction is the time of day, also
        // for days before the epoch (-1.25 is 1899-12-29 06:00).
        qint64 day = 0;
        qint64 ms = 0;
        // For example, 2.5 rounds to 216000000 ms, which is day 2 plus 43200000 ms, or 1900-01-01
        // 12:00.
        if (v >= 0) {
            const qint64 total = std::llround(v * double(kMsPerDay));
            day = total / kMsPerDay;
            ms = total % kMsPerDay;
        } else {
            // For -1.25, ceil gives day -1, and (-1 - -1.25) x 86400000 = 21600000 ms, or 06:00;
            // the clamp keeps rounding from reaching the next day.
            const double whole = std::ceil(v);
            day = static_cast<qint64>(whole);
            ms = std::min<qint64>(std::llround((whole - v) * double(kMsPerDay)), kMsPerDay - 1);
        }
        const QDate d = kOleEpoch.addDays(day);
        if (!inRange(d))
            return std::nullopt;
        return naive(d, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
    }
    case TypeDbDate: {
        // The year is a signed 16-bit value at offset 0, with month and day at offsets 2 and 4; a
        // month or day out of range makes the QDate invalid, and inRange rejects it.
        const QDate d(
            qFromLittleEndian<qint16>(p), qFromLittleEndian<quint16>(p + 2), qFromLittleEndian<quint16>(p + 4));
        if (!inRange(d))
            return std::nullopt;
        return naive(d, QTime(0, 0));
    }
    case TypeDbTime: {
        const QTime t(
            qFromLittleEndian<quint16>(p), qFromLittleEndian<quint16>(p + 2), qFromLittleEndian<quint16>(p + 4));
        if (!t.isValid())
            return std::nullopt;
        // A time alone is placed on the OLE epoch day, which variantValue prints as a time only.
        return naive(kOleEpoch, t);
    }
    case TypeDbTimestamp: {
        const QDate d(
            qFromLittleEndian<qint16>(p), qFromLittleEndian<quint16>(p + 2), qFromLittleEndian<quint16>(p + 4));
        // The nanosecond fraction at offset 12 is cut to whole milliseconds; a fraction of a full
        // second or more fails.
        const quint32 ns = qFromLittleEndian<quint32>(p + 12);
        if (!inRange(d) || ns >= 1000000000u)
            return std::nullopt;
        const QTime t(qFromLittleEndian<quint16>(p + 6), qFromLittleEndian<quint16>(p + 8),
            qFromLittleEndian<quint16>(p + 10), static_cast<int>(ns / 1000000));
        if (!t.isValid())
            return std::nullopt;
        return naive(d, t);
    }
    case TypeFiletime: {
        // One day is 864000000000 ticks, and sub-millisecond ticks are dropped. Because the ticks
        // are unsigned, the date is never before 1601.
        const quint64 ticks = qFromLittleEndian<quint64>(p); // 100 ns since 1601-01-01
        const quint64 perDay = quint64(kMsPerDay) * 10000;
        const QDate d = kFiletimeEpoch.addDays(static_cast<qint64>(ticks / perDay));
        if (!inRange(d))
            return std::nullopt;
        return naive(d, QTime::fromMSecsSinceStartOfDay(static_cast<int>((ticks % perDay) / 10000)));
    }
    default:
        return std::nullopt;
    }
}

std::optional<QVariant> variantValue(const unsigned char *p)
{
    // The subtype is at offset 0 and its value at offset 8; VT_INT and VT_UINT are read like the
    // 32-bit integers.
    const quint16 vt = qFromLittleEndian<quint16>(p);
    const unsigned char *v = p + 8;
    switch (vt) {
    case TypeEmpty:
    case TypeNull:
        return QVariant();
    case TypeI1:
        return QString::number(static_cast<qint8>(v[0]));
    case TypeUI1:
        return QString::number(v[0]);
    case TypeI2:
        return QString::number(qFromLittleEndian<qint16>(v));
    case TypeUI2:
        return QString::number(qFromLittleEndian<quint16>(v));
    case TypeI4:
    case 0x16: // VT_INT
        return QString::number(qFromLittleEndian<qint32>(v));
    case TypeUI4:
    case 0x17: // VT_UINT
        return QString::number(qFromLittleEndian<quint32>(v));
    case TypeI8:
        return QString::number(qFromLittleEndian<qint64>(v));
    case TypeUI8:
        return QString::number(qFromLittleEndian<quint64>(v));
    case TypeR4: {
        const float f = qFromLittleEndian<float>(v);
        if (!std::isfinite(f))
            return std::nullopt;
        return valueText(singleValue(f), ColumnType::Double);
    }
    case TypeR8: {
        const double d = qFromLittleEndian<double>(v);
        if (!std::isfinite(d))
            return std::nullopt;
        return valueText(d, ColumnType::Double);
    }
    case TypeCy:
        return currencyText(qFromLittleEndian<qint64>(v));
    case TypeBool:
        return qFromLittleEndian<quint16>(v) != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case TypeDecimal: {
        // DECIMAL is read from the VARIANT's start, since its own layout fills all 16 bytes.
        const auto text = decimalText(p);
        if (!text)
            return std::nullopt;
        return *text;
    }
    case TypeDate: {
        const auto dt = dateTimeValue(TypeDate, v);
        if (!dt)
            return std::nullopt;
        // The text of a date in a VARIANT is Windows' own (United States English): the date
        // alone at midnight, the time alone on day 0.
        const QDate d = dt->date();
        const QTime t = dt->time();
        // Hour 0 prints as 12 AM and hour 13 as 1 PM; minutes and seconds are zero-padded.
        const QString time = QStringLiteral("%1:%2:%3 %4")
                                 .arg(t.hour() % 12 == 0 ? 12 : t.hour() % 12)
                                 .arg(t.minute(), 2, 10, QLatin1Char('0'))
                                 .arg(t.second(), 2, 10, QLatin1Char('0'))
                                 .arg(t.hour() < 12 ? QLatin1String("AM") : QLatin1String("PM"));
        // Day 0 prints only the time, even at midnight: 0.0 gives "12:00:00 AM" and 0.25 gives
        // "6:00:00 AM". Otherwise 2.0 gives "1/1/1900" and 2.5 gives "1/1/1900 12:00:00 PM".
        if (d == kOleEpoch)
            return time;
        const QString date = QStringLiteral("%1/%2/%3").arg(d.month()).arg(d.day()).arg(d.year());
        if (t.msecsSinceStartOfDay() == 0)
            return date;
        return QString(date + QLatin1Char(' ') + time);
    }
    default:
        return std::nullopt;
    }
}

std::optional<QByteArray> decimalBytes(QStringView text)
{
    const auto parsed = parseDecimal(text);
    // The scale is never negative here, because parseDecimal folds a negative scale into the
    // digits.
    if (!parsed || parsed->scale > 28)
        return std::nullopt;
    quint32 words[3];
    if (!toWords96(parsed->digits, words))
        return std::nullopt;
    QByteArray out(16, '\0');
    auto *p = reinterpret_cast<uchar *>(out.data());
    p[2] = static_cast<uchar>(parsed->scale);
    // Zero never gets the sign byte. The words go out high, low, middle, as decimalText reads
    // them, and bytes 0 and 1 stay zero.
    p[3] = parsed->negative && parsed->digits != "0" ? 0x80 : 0;
    qToLittleEndian<quint32>(words[2], p + 4);
    qToLittleEndian<quint32>(words[0], p + 8);
    qToLittleEndian<quint32>(words[1], p + 12);
    return out;
}

std::optional<QByteArray> currencyBytes(QStringView text)
{
    auto parsed = parseDecimal(text);
    if (!parsed || parsed->scale > 4)
        return std::nullopt;
    // Appending zeros scales the value by 10000: "-12.3" has digits "123" at scale 1, becomes
    // 123000, and is stored as -123000.
    parsed->digits.append(size_t(4 - parsed->scale), '0');
    quint32 words[3];
    if (!toWords96(parsed->digits, words) || words[2] != 0)
        return std::nullopt;
    const quint64 magnitude = (quint64(words[1]) << 32) | words[0];
    // The negative limit is one larger so that the most negative qint64 fits; words[2] must
    // already be zero for the value to fit in 64 bits.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (parsed->negative ? 1 : 0);
    if (magnitude > limit)
        return std::nullopt;
    const qint64 v = parsed->negative ? qint64(0 - magnitude) : qint64(magnitude);
    QByteArray out(8, '\0');
    qToLittleEndian<qint64>(v, out.data());
    return out;
}

std::optional<QByteArray> dateTimeBytes(quint16 type, const QDateTime &value)
{
    if (!value.isValid())
        return std::nullopt;
    const QDate d = value.date();
    const QTime t = value.time();
    if (!inRange(d))
        return std::nullopt;
    QByteArray out(fixedSize(type), '\0');
    auto *p = reinterpret_cast<uchar *>(out.data());
    switch (type) {
    case TypeDate: {
        const qint64 day = kOleEpoch.daysTo(d);
        const double fraction = double(t.msecsSinceStartOfDay()) / double(kMsPerDay);
        // Before the epoch the fraction is subtracted, mirroring the reader: day -1 at 06:00
        // becomes -1.25.
        qToLittleEndian<double>(day >= 0 ? double(day) + fraction : double(day) - fraction, p);
        return out;
    }
    case TypeDbDate:
        qToLittleEndian<qint16>(static_cast<qint16>(d.year()), p);
        qToLittleEndian<quint16>(static_cast<quint16>(d.month()), p + 2);
        qToLittleEndian<quint16>(static_cast<quint16>(d.day()), p + 4);
        return out;
    // Whole seconds only; the milliseconds are dropped.
    case TypeDbTime:
        qToLittleEndian<quint16>(static_cast<quint16>(t.hour()), p);
        qToLittleEndian<quint16>(static_cast<quint16>(t.minute()), p + 2);
        qToLittleEndian<quint16>(static_cast<quint16>(t.second()), p + 4);
        return out;
    case TypeDbTimestamp:
        qToLittleEndian<qint16>(static_cast<qint16>(d.year()), p);
        qToLittleEndian<quint16>(static_cast<quint16>(d.month()), p + 2);
        qToLittleEndian<quint16>(static_cast<quint16>(d.day()), p + 4);
        qToLittleEndian<quint16>(static_cast<quint16>(t.hour()), p + 6);
        qToLittleEndian<quint16>(static_cast<quint16>(t.minute()), p + 8);
        qToLittleEndian<quint16>(static_cast<quint16>(t.second()), p + 10);
        qToLittleEndian<quint32>(static_cast<quint32>(t.msec()) * 1000000u, p + 12);
        return out;
    case TypeFiletime: {
        // A date before 1601 has no unsigned tick count.
        if (d < kFiletimeEpoch)
            return std::nullopt;
        const quint64 ticks = quint64(kFiletimeEpoch.daysTo(d)) * quint64(kMsPerDay) * 10000
            + quint64(t.msecsSinceStartOfDay()) * 10000;
        qToLittleEndian<quint64>(ticks, p);
        return out;
    }
    default:
        return std::nullopt;
    }
}

std::optional<quint16> codePageNamed(QStringView name)
{
    // Strips one "windows-" or "cp" prefix in any letter case, then reads a number, so "cp949" and
    // "windows-949" both give 949. Any number from 1 to 0xFFFF that codecName knows is returned as
    // it is.
    QStringView number = name.trimmed();
    for (const QLatin1String prefix : { QLatin1String("windows-"), QLatin1String("cp") }) {
        if (number.startsWith(prefix, Qt::CaseInsensitive)) {
            number = number.mid(prefix.size());
            break;
        }
    }
    bool ok = false;
    const uint page = number.toUInt(&ok);
    if (ok && page > 0 && page <= 0xFFFF && codecName(static_cast<quint16>(page)))
        return static_cast<quint16>(page);
    // Code pages by their codec's name: the numbers that name a code page, not a language.
    static const quint16 pages[]
        = { 936, 950, 932, 949, 874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 20127, 28591, 65001 };
    // The name match uses the whole trimmed text and only the listed code-page numbers, so "GBK"
    // gives 936.
    for (const quint16 p : pages) {
        if (name.trimmed().compare(QLatin1String(codecName(p)), Qt::CaseInsensitive) == 0)
            return p;
    }
    return std::nullopt;
}

} // namespace tunelix::rowset::adtg
