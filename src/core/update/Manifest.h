#pragma once

#include "platform/ProgramFolder.h"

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

// Loads the manifest; throws rowset::RowsetError when the file is not a loadable
// recordset, is larger than kMaxManifestBytes, lacks one of the four columns, or has an
// F_Size that is not a whole number of 0 or more. The F_Size column is optional (older
// manifests have none). Rows keep the file's order.
std::vector<ManifestEntry> readManifest(const QString &path);
// The same from the manifest's bytes in memory (the ones whose signature was checked);
// `sourceName` names it in messages.
std::vector<ManifestEntry> readManifest(const QByteArray &bytes, const QString &sourceName);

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
