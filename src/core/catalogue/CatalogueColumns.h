#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <span>

namespace tunelix::catalogue {

enum class ColumnKind { Integer, Text, DateTime };

// A column of RngFileInfo, as the programs use it.
struct CatalogueColumn
{
    QLatin1StringView name;
    ColumnKind kind;
    // The most characters of a text the catalogue holds (Jet's sizes); 0 when unlimited.
    int maxChars = 0;
    // Read by the client's view: its rows (viewColumns) and, of those, its grids.
    bool inView = false;
    bool inGrid = false;
};

// Every column of RngFileInfo in the table's order: the one list the schema (a test
// holds schema.sql to it), the catalogue checks, the writers and the view's select
// list come from.
std::span<const CatalogueColumn> catalogueColumns();

// The columns of a daily catalogue file, in the order the publisher writes them; the
// merge pass finds them by name.
enum DailyColumn {
    DailyFileID,
    DailyFileName,
    DailyWebLink,
    DailyWebLink1,
    DailyWebLink2,
    DailyWebLink3,
    DailyWebLink4,
    DailyWebLink5,
    DailyMD5Code,
    DailySongLength,
    DailyFileType,
    DailyFileSize,
    DailyStarLv,
    DailyLastDateTime,
    DailyColumnCount
};
const CatalogueColumn &dailyColumn(int which);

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

} // namespace tunelix::catalogue
