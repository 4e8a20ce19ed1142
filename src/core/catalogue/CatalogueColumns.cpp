#include "catalogue/CatalogueColumns.h"

#include <QtGlobal>

#include <algorithm>
#include <array>

namespace tunelix::catalogue {

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr ColumnKind Integer = ColumnKind::Integer;
constexpr ColumnKind Text = ColumnKind::Text;

// name, kind, most characters, in the view, in the grids
constexpr std::array kColumns {
    CatalogueColumn { "FileID"_L1, Integer, 0, true, true },
    CatalogueColumn { "FileName"_L1, Text, 200, true, true },
    CatalogueColumn { "SongLength"_L1, Integer, 0, true, true },
    CatalogueColumn { "StarLv"_L1, Integer, 0, true, true },
    CatalogueColumn { "AuthorName"_L1, Text, 50, true, false },
    CatalogueColumn { "FilePath"_L1, Text, 200, true, false },
    CatalogueColumn { "FileSize"_L1, Integer, 0, true, true },
    CatalogueColumn { "FileType"_L1, Integer, 0, true, false },
    CatalogueColumn { "WebLink"_L1, Text, 200, true, false },
    CatalogueColumn { "WebLink1"_L1, Text, 255 },
    CatalogueColumn { "WebLink2"_L1, Text, 255 },
    CatalogueColumn { "WebLink3"_L1, Text, 255 },
    CatalogueColumn { "WebLink4"_L1, Text, 255 },
    CatalogueColumn { "WebLink5"_L1, Text, 255 },
    CatalogueColumn { "MD5Code"_L1, Text, 200, true, false },
    CatalogueColumn { "FileState"_L1, Integer, 0, true, true },
    CatalogueColumn { "BookID"_L1, Integer, 0, true, true },
    CatalogueColumn { "IsNew"_L1, Integer, 0, true, true },
    CatalogueColumn { "LastDateTime"_L1, ColumnKind::DateTime },
};

const CatalogueColumn &named(QLatin1StringView name)
{
    const auto found
        = std::find_if(kColumns.begin(), kColumns.end(), [name](const CatalogueColumn &c) { return c.name == name; });
    Q_ASSERT(found != kColumns.end());
    return *found;
}

} // namespace

std::span<const CatalogueColumn> catalogueColumns() { return kColumns; }

const CatalogueColumn &dailyColumn(int which)
{
    static const std::array<const CatalogueColumn *, DailyColumnCount> columns = [] {
        const QLatin1StringView names[DailyColumnCount] = { "FileID"_L1, "FileName"_L1, "WebLink"_L1, "WebLink1"_L1,
            "WebLink2"_L1, "WebLink3"_L1, "WebLink4"_L1, "WebLink5"_L1, "MD5Code"_L1, "SongLength"_L1, "FileType"_L1,
            "FileSize"_L1, "StarLv"_L1, "LastDateTime"_L1 };
        std::array<const CatalogueColumn *, DailyColumnCount> found {};
        for (int i = 0; i < DailyColumnCount; ++i)
            found[size_t(i)] = &named(names[i]);
        return found;
    }();
    return *columns[size_t(which)];
}

} // namespace tunelix::catalogue
