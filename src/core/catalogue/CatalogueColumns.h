#pragma once

#include "catalogue/CatalogueRow.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <span>
#include <vector>

namespace tunelix::catalogue {

enum class ColumnKind { Integer, Text, DateTime };

// What a daily catalogue file and the merge of it do with a column.
enum class DailyUse {
    None, // not in a daily file
    Key, // FileID: finds the catalogue row; written when a row is appended
    AppendOnly, // written when a row is appended, never when one is overwritten
    Merged, // written when a row is appended and when it is overwritten
};

// How a column's value is taken from and put into a CatalogueRow: an Integer as an int
// (a null value as a null QVariant of type int), a Text as a QString, a DateTime as its
// stored text (empty: null).
struct RowField
{
    QVariant (*get)(const CatalogueRow &row) = nullptr;
    void (*set)(CatalogueRow &row, const QVariant &value) = nullptr;
};

// A column of RngFileInfo, as the programs use it.
struct CatalogueColumn
{
    QLatin1StringView name;
    ColumnKind kind;
    // The most characters of a text the catalogue holds (Jet's sizes); 0 when unlimited.
    int maxChars = 0;
    // Read by the client (CatalogueDatabase::clientColumns) and, of those, held in its
    // view's rows (ViewRow, the grids' select list).
    bool inView = false;
    bool inGrid = false;
    DailyUse daily = DailyUse::None;
    // The column's place in a daily file, in the order the publisher writes them; -1
    // when it is not in one.
    int dailyOrder = -1;
    RowField field;
};

// Every column of RngFileInfo in the table's order: the one list the schema (a test
// holds schema.sql to it), the catalogue checks, the writers, the readers, the daily
// files and the merge come from.
std::span<const CatalogueColumn> catalogueColumns();

// The column of that name; throws std::out_of_range for a name the table lacks.
const CatalogueColumn &catalogueColumn(QLatin1StringView name);

// The columns of a daily catalogue file, in the order the publisher writes them; the
// merge finds them by name.
const std::vector<const CatalogueColumn *> &dailyColumns();

// The names of the columns that pass `keep`, in the table's order.
template <typename Keep> QStringList columnNames(Keep keep)
{
    QStringList names;
    for (const CatalogueColumn &column : catalogueColumns()) {
        if (keep(column))
            names << QString(column.name);
    }
    return names;
}

// A whole row from values read by column (`valueOf(column)` gives the stored value).
template <typename ValueOf> CatalogueRow rowFromValues(ValueOf valueOf)
{
    CatalogueRow row;
    for (const CatalogueColumn &column : catalogueColumns())
        column.field.set(row, valueOf(column));
    return row;
}

} // namespace tunelix::catalogue
