#pragma once

#include "platform/ProgramFolder.h"
#include "rowset/RowsetReader.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace tunelix::update {

// One row of the version manifest ver.xml, each column read as text.
struct ManifestEntry
{
    QString link; // F_Link: the file's address; empty keeps the row out of the file pass
    QString fileName; // F_FileName; a name holding ".daily" is a daily catalogue file
    QString saveDir; // F_SaveDir: folder relative to the program folder; '\' separates folders
    QString md5; // F_MD5: compared exactly, letter case included
    // F_Size: the file's length in bytes, when the manifest has the column and the row a
    // value (a 64-bit integer, 0 or more). A body longer than it is never written.
    std::optional<qint64> size = std::nullopt;
};

// A manifest lists the programs' files and the daily books: a few hundred rows. Far
// larger is not a manifest, and would be held whole in memory: it is refused.
constexpr qint64 kMaxManifestBytes = 16 * 1024 * 1024;

// What a manifest or a daily file may expand to in memory, whatever its size on disk: a
// binary file of 16 MiB can hold millions of rows of empty values, each a value in
// memory. A manifest is held whole: 400,000 values (a manifest lists a few hundred
// files) and 64 MiB of text. A daily file is streamed into the catalogue row by row, so
// only a row's width matters to memory; its values and text are bounded far above any
// real day (the largest bench file has 100,000 rows of 20 columns). Beyond a bound the
// file is refused, saying which.
constexpr int kMaxRecordsetColumns = 256;
constexpr qint64 kMaxManifestValues = 400'000;
constexpr qint64 kMaxManifestValueBytes = 64 * 1024 * 1024;
constexpr qint64 kMaxDailyValues = 200'000'000;
constexpr qint64 kMaxDailyValueBytes = qint64(4) * 1024 * 1024 * 1024;

// The reader's options for a manifest and for a daily file: the bounds above, and the
// code page of 8-bit text in a binary file (kelvox's KELVOX_CODE_PAGE, else GBK).
rowset::ReadOptions manifestReading(quint16 codePage = rowset::ReadOptions {}.codePage);
rowset::ReadOptions dailyReading(quint16 codePage = rowset::ReadOptions {}.codePage);

// Loads the manifest; throws rowset::RowsetError when the file is not a loadable
// recordset, is larger than kMaxManifestBytes or beyond the bounds above, lacks one of
// the four columns, or has an F_Size that is not a whole number of 0 or more. The F_Size
// column is optional (older manifests have none). Rows keep the file's order.
std::vector<ManifestEntry> readManifest(const QString &path, quint16 codePage = rowset::ReadOptions {}.codePage);
// The same from the manifest's bytes in memory (the ones whose signature was checked);
// `sourceName` names it in messages.
std::vector<ManifestEntry> readManifest(
    const QByteArray &bytes, const QString &sourceName, quint16 codePage = rowset::ReadOptions {}.codePage);

// The text before the first '.', or the whole text when it holds none.
QString TextBeforeDot(const QString &s);

// Whether the row names a daily catalogue file (".daily" anywhere in its name).
bool isDailyFile(const ManifestEntry &entry);

// The two paths of a row under the program folder: the check path (folder + F_SaveDir
// + F_FileName) and the write path (folder + F_SaveDir + "/" + F_FileName); they name
// one file when F_SaveDir is empty or ends with a separator. nullopt when either
// would leave the program folder (an absolute name, a drive, a ".." part) or the name
// is empty: such a row is skipped, never written.
struct EntryPaths
{
    QString checkPath;
    QString writePath;
};
std::optional<EntryPaths> entryPaths(const ProgramFolder &folder, const ManifestEntry &entry);

} // namespace tunelix::update
