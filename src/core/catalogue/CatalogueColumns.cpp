/*
 * Maps every column of RngFileInfo to its name, its kind, its text limit, where the programs use
 * it, its place in a daily file and a RowField that reads and writes it on a CatalogueRow. The
 * RowFields are made by small constexpr templates, whose captureless lambdas turn into the plain
 * function pointers RowField holds. kColumns is the one table behind catalogueColumns(), the name
 * look-up and dailyColumns(), which hands out pointers into it.
 */
#include "catalogue/CatalogueColumns.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace tunelix::catalogue {

namespace {

using namespace Qt::Literals::StringLiterals;

// An empty optional becomes a null QVariant that still carries the type Int, so a bound parameter
// keeps its SQL type.
QVariant intValue(const NullableInt &v) { return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Int)); }

NullableInt nullableInt(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    // Read through toLongLong, so both integer and text values from the driver convert.
    return static_cast<qint32>(v.toLongLong());
}

// One accessor pair per nullable integer member, chosen by the member pointer at compile time.
template <NullableInt CatalogueRow::*member> constexpr RowField integer()
{
    return { [](const CatalogueRow &r) { return intValue(r.*member); },
        [](CatalogueRow &r, const QVariant &v) { r.*member = nullableInt(v); } };
}

// A text column as stored; `emptyForNull`: a null text is written as an empty one (the
// columns the merge never writes, which the client reads as texts).
template <QString CatalogueRow::*member, bool emptyForNull = false> constexpr RowField text()
{
    // With emptyForNull false, a null QString is stored as it is, that is, as NULL.
    return { [](const CatalogueRow &r) {
                if (emptyForNull && (r.*member).isNull())
                    return QVariant(QString(QLatin1String("")));
                return QVariant(r.*member);
            },
        [](CatalogueRow &r, const QVariant &v) { r.*member = v.toString(); } };
}

template <std::size_t link> constexpr RowField webLink()
{
    // `link` is the WebLink column's index into webLinks: WebLink is 0, WebLink5 is 5.
    return { [](const CatalogueRow &r) { return QVariant(r.webLinks[link]); },
        [](CatalogueRow &r, const QVariant &v) { r.webLinks[link] = v.toString(); } };
}

// FileID has no null state: a null value read back becomes 0.
constexpr RowField fileId { [](const CatalogueRow &r) { return QVariant(r.fileId); },
    [](CatalogueRow &r, const QVariant &v) { r.fileId = static_cast<qint32>(v.toLongLong()); } };

constexpr RowField lastDateTime { [](const CatalogueRow &r) {
                                     // An empty text is written as a null of type QString, so both
                                     // "" and a null text are stored as NULL.
                                     return r.lastDateTime.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                                     : QVariant(r.lastDateTime);
                                 },
    [](CatalogueRow &r, const QVariant &v) { r.lastDateTime = v.toString(); } };

// Short names that keep the table's rows below readable.
constexpr ColumnKind Integer = ColumnKind::Integer;
constexpr ColumnKind Text = ColumnKind::Text;
constexpr DailyUse Merged = DailyUse::Merged;

// name, kind, most characters, in the view, in the grids, in a daily file, its place there
const std::array kColumns {
    CatalogueColumn { "FileID"_L1, Integer, 0, true, true, DailyUse::Key, 0, fileId },
    CatalogueColumn { "FileName"_L1, Text, 200, true, true, Merged, 1, text<&CatalogueRow::fileName>() },
    CatalogueColumn { "SongLength"_L1, Integer, 0, true, true, Merged, 9, integer<&CatalogueRow::songLength>() },
    CatalogueColumn { "StarLv"_L1, Integer, 0, true, true, Merged, 12, integer<&CatalogueRow::starLv>() },
    CatalogueColumn {
        "AuthorName"_L1, Text, 50, true, false, DailyUse::None, -1, text<&CatalogueRow::authorName, true>() },
    CatalogueColumn {
        "FilePath"_L1, Text, 200, true, false, DailyUse::None, -1, text<&CatalogueRow::filePath, true>() },
    CatalogueColumn { "FileSize"_L1, Integer, 0, true, true, Merged, 11, integer<&CatalogueRow::fileSize>() },
    CatalogueColumn {
        "FileType"_L1, Integer, 0, true, false, DailyUse::AppendOnly, 10, integer<&CatalogueRow::fileType>() },
    CatalogueColumn { "WebLink"_L1, Text, 200, true, false, Merged, 2, webLink<0>() },
    CatalogueColumn { "WebLink1"_L1, Text, 255, false, false, Merged, 3, webLink<1>() },
    CatalogueColumn { "WebLink2"_L1, Text, 255, false, false, Merged, 4, webLink<2>() },
    CatalogueColumn { "WebLink3"_L1, Text, 255, false, false, Merged, 5, webLink<3>() },
    CatalogueColumn { "WebLink4"_L1, Text, 255, false, false, Merged, 6, webLink<4>() },
    CatalogueColumn { "WebLink5"_L1, Text, 255, false, false, Merged, 7, webLink<5>() },
    CatalogueColumn { "MD5Code"_L1, Text, 200, true, false, Merged, 8, text<&CatalogueRow::md5Code>() },
    CatalogueColumn { "FileState"_L1, Integer, 0, true, true, DailyUse::None, -1, integer<&CatalogueRow::fileState>() },
    CatalogueColumn { "BookID"_L1, Integer, 0, true, true, DailyUse::None, -1, integer<&CatalogueRow::bookId>() },
    CatalogueColumn { "IsNew"_L1, Integer, 0, true, true, DailyUse::None, -1, integer<&CatalogueRow::isNew>() },
    CatalogueColumn { "LastDateTime"_L1, ColumnKind::DateTime, 0, false, false, Merged, 13, lastDateTime },
};

} // namespace

// Callers see the columns in kColumns' order.
std::span<const CatalogueColumn> catalogueColumns() { return kColumns; }

const CatalogueColumn &catalogueColumn(QLatin1StringView name)
{
    // A linear, case-sensitive search: "fileid" does not find FileID.
    const auto found
        = std::find_if(kColumns.begin(), kColumns.end(), [name](const CatalogueColumn &c) { return c.name == name; });
    // The message names the missing column so that a wrong literal elsewhere is easy to find.
    if (found == kColumns.end())
        throw std::out_of_range("RngFileInfo has no column " + QString(name).toStdString());
    return *found;
}

const std::vector<const CatalogueColumn *> &dailyColumns()
{
    // Built once, on the first call; the pointers stay valid because kColumns is a static array.
    static const std::vector<const CatalogueColumn *> columns = [] {
        std::vector<const CatalogueColumn *> daily;
        for (const CatalogueColumn &column : kColumns) {
            // Of the 19 columns, AuthorName, FilePath, FileState, BookID and IsNew are left out,
            // which leaves 14.
            if (column.daily != DailyUse::None)
                daily.push_back(&column);
        }
        // Sorted by dailyOrder, which runs without gaps from 0 (FileID) to 13 (LastDateTime), so
        // the vector's index is each column's place in a daily file.
        std::sort(daily.begin(), daily.end(), [](auto *a, auto *b) { return a->dailyOrder < b->dailyOrder; });
        return daily;
    }();
    return columns;
}

} // namespace tunelix::catalogue
