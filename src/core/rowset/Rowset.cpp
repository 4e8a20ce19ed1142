/*
 * Finds columns by name and turns stored values into their field text, and holds two conversions
 * that make the binary and XML readers keep the same values. Numbers and dates are formatted in
 * the C locale or by hand, so the text does not depend on the user's locale.
 */
#include "rowset/Rowset.h"

#include <QDateTime>
#include <QLocale>
#include <QUuid>

#include <charconv>
#include <cstdio>
#include <limits>

namespace tunelix::rowset {

int columnIndex(const std::vector<Column> &columns, const QString &name)
{
    // A linear scan; when two names differ only in letter case, the first in ordinal order wins.
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int requireColumn(const std::vector<Column> &columns, const QString &name)
{
    const int index = columnIndex(columns, name);
    if (index < 0)
        throw RowsetError(QStringLiteral("The recordset has no column '%1'.").arg(name));
    return index;
}

int Rowset::indexOf(const QString &name) const { return columnIndex(columns, name); }

int Rowset::requireColumn(const QString &name) const { return rowset::requireColumn(columns, name); }

QString Rowset::text(int row, int column) const { return valueText(rows[row][column], columns[column].type); }

QString valueText(const QVariant &value, ColumnType type)
{
    if (!value.isValid())
        return {};
    switch (type) {
    case ColumnType::Int:
        // A qulonglong above 2^63-1 is printed as unsigned, so 18446744073709551615 stays exact
        // instead of going through toLongLong.
        if (value.typeId() == QMetaType::ULongLong)
            return QString::number(value.toULongLong());
        return QString::number(value.toLongLong());
    case ColumnType::Double:
        // The shortest text that reads back as the same double, with '.' as the point: 0.1 gives
        // "0.1".
        return QLocale::c().toString(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case ColumnType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case ColumnType::Bytes:
        return QString::fromLatin1(value.toByteArray().toHex());
    case ColumnType::DateTime: {
        // By hand: a daily file has one per row, and a format string is parsed per call.
        const QDateTime dt = value.toDateTime();
        const QDate d = dt.date();
        const QTime t = dt.time();
        char buffer[32];
        // 12:00:00.5 prints as "...T12:00:00.500", and a whole second prints without a fraction.
        if (t.msec() != 0)
            std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(), d.day(),
                t.hour(), t.minute(), t.second(), t.msec());
        else
            std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", d.year(), d.month(), d.day(),
                t.hour(), t.minute(), t.second());
        return QString::fromLatin1(buffer);
    }
    case ColumnType::Uuid:
        return value.toUuid().toString(QUuid::WithBraces).toUpper();
    case ColumnType::Decimal:
    case ColumnType::String:
        break;
    }
    // Decimal and String values are already held as QString text.
    return value.toString();
}

QVariant integerValue(quint64 value)
{
    // 2^63 becomes a qulonglong; 2^63-1 and below stay qlonglong.
    if (value > quint64(std::numeric_limits<qint64>::max()))
        return QVariant::fromValue<qulonglong>(value);
    return QVariant::fromValue<qlonglong>(qlonglong(value));
}

double singleValue(float value)
{
    char buffer[64];
    // The float's shortest round-trip text is parsed as a double: 4.325f gives "4.325" and then
    // the double 4.325, not the float's widened value.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    double d = 0;
    std::from_chars(buffer, r.ptr, d);
    return d;
}

} // namespace tunelix::rowset
