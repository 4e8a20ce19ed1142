/*
 * Builds the rowsets that publishing writes: one from manifest entries under the five F_ columns,
 * one from catalogue rows under the daily columns in catalogue::dailyColumns() order. Each row's
 * values are pushed in the same order as its columns, so a value and its column share an index;
 * the types come from each column's kind.
 */
#include "update/Publish.h"

#include "catalogue/CatalogueColumns.h"
#include "rowset/DateTimeText.h"
#include "rowset/RowsetWriter.h"

namespace tunelix::update {

using rowset::ColumnType;
using rowset::makeColumn;

rowset::Rowset manifestRowset(const std::vector<ManifestEntry> &entries)
{
    rowset::Rowset rs;
    rs.columns = { makeColumn(QStringLiteral("F_Link")), makeColumn(QStringLiteral("F_FileName")),
        makeColumn(QStringLiteral("F_SaveDir")), makeColumn(QStringLiteral("F_MD5")),
        makeColumn(QStringLiteral("F_Size"), ColumnType::Int) };
    rs.rows.reserve(entries.size());
    // An entry without a size gets a null F_Size rather than 0.
    for (const ManifestEntry &e : entries)
        rs.rows.push_back({ e.link, e.fileName, e.saveDir, e.md5, e.size ? QVariant(qlonglong(*e.size)) : QVariant() });
    return rs;
}

namespace {

// Text, and any kind the switch does not name, falls through to String.
ColumnType dailyType(catalogue::ColumnKind kind)
{
    switch (kind) {
    case catalogue::ColumnKind::Integer:
        return ColumnType::Int;
    case catalogue::ColumnKind::DateTime:
        return ColumnType::DateTime;
    case catalogue::ColumnKind::Text:
        break;
    }
    return ColumnType::String;
}

// A row's value as a daily file holds it: numbers as 64-bit integers, a date and time
// as one (held as UTC, so that no zone shifts it), a text that reads as neither as it is.
QVariant dailyValue(const catalogue::CatalogueColumn &column, const catalogue::CatalogueRow &row)
{
    const QVariant value = column.field.get(row);
    if (value.isNull())
        return QVariant();
    switch (column.kind) {
    case catalogue::ColumnKind::Integer:
        // Read as an int, then widened, so the 64-bit column carries the catalogue's 32-bit value.
        return qlonglong(value.toInt());
    case catalogue::ColumnKind::DateTime:
        // A text that does not parse, or that parses to a date and time Qt cannot hold, is kept as
        // text rather than dropped to null.
        if (const auto when = rowset::parseDateTimeText(value.toString()); when && when->toDateTime().isValid())
            return when->toDateTime();
        return value.toString();
    case catalogue::ColumnKind::Text:
        break;
    }
    return value;
}

} // namespace

rowset::Rowset dailyRowset(const std::vector<catalogue::CatalogueRow> &rows)
{
    const auto &columns = catalogue::dailyColumns();
    rowset::Rowset rs;
    for (const catalogue::CatalogueColumn *column : columns) {
        // Every daily row has its FileID.
        rs.columns.push_back(
            makeColumn(QString(column->name), dailyType(column->kind), column->daily != catalogue::DailyUse::Key));
    }
    rs.rows.reserve(rows.size());
    // Every row gets one value per daily column, in the columns' order, so its length always
    // matches rs.columns.
    for (const catalogue::CatalogueRow &r : rows) {
        rowset::Row row;
        row.reserve(columns.size());
        for (const catalogue::CatalogueColumn *column : columns)
            row.push_back(dailyValue(*column, r));
        rs.rows.push_back(std::move(row));
    }
    return rs;
}

} // namespace tunelix::update
