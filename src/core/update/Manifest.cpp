/*
 * Reads the update manifest into ManifestEntry rows and turns one row into paths under the program
 * folder. Both readManifest overloads first cap the input size. They then parse it with the rowset
 * reader under the manifest bounds and pass the rowset to manifestEntries. manifestEntries
 * requires four columns, rejects NUL characters and parses the optional F_Size. entryPaths first
 * runs staysInside on the folder text and the name, then checks that the cleaned, joined paths
 * still lie under the folder root.
 */
#include "update/Manifest.h"

#include "rowset/RowsetReader.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace tunelix::update {

namespace {

// Fills the reader options for both kinds of file: the same column cap of kMaxRecordsetColumns,
// with value-count and text-byte caps chosen by the caller.
rowset::ReadOptions boundedReading(quint16 codePage, qint64 maxValues, qint64 maxValueBytes)
{
    rowset::ReadOptions options;
    options.codePage = codePage;
    options.maxColumns = kMaxRecordsetColumns;
    options.maxValues = maxValues;
    options.maxValueBytes = maxValueBytes;
    return options;
}

} // namespace

rowset::ReadOptions manifestReading(quint16 codePage)
{
    return boundedReading(codePage, kMaxManifestValues, kMaxManifestValueBytes);
}

rowset::ReadOptions dailyReading(quint16 codePage)
{
    return boundedReading(codePage, kMaxDailyValues, kMaxDailyValueBytes);
}

namespace {

std::vector<ManifestEntry> manifestEntries(const rowset::Rowset &rs, const QString &sourceName)
{
    const int link = rs.requireColumn(QStringLiteral("F_Link"));
    const int name = rs.requireColumn(QStringLiteral("F_FileName"));
    const int dir = rs.requireColumn(QStringLiteral("F_SaveDir"));
    const int md5 = rs.requireColumn(QStringLiteral("F_MD5"));
    // indexOf gives a negative index for a missing column, so size stays unset on every row of
    // such a manifest; the four columns above throw through requireColumn instead.
    const int size = rs.indexOf(QStringLiteral("F_Size")); // newer manifests only
    std::vector<ManifestEntry> entries;
    entries.reserve(rs.rows.size());
    for (int r = 0; r < rs.rowCount(); ++r) {
        // size starts as nullopt and is set below only from a non-null F_Size value.
        ManifestEntry entry { rs.text(r, link), rs.text(r, name), rs.text(r, dir), rs.text(r, md5), std::nullopt };
        // ADO's XML carries control characters raw, and the reader takes them; a NUL has
        // no place in an address, a name or a folder, and would cut a path short.
        for (const QString *text : { &entry.link, &entry.fileName, &entry.saveDir, &entry.md5 }) {
            if (text->contains(QChar(0)))
                throw rowset::RowsetError(
                    QStringLiteral("%1: row %2 holds a NUL character").arg(sourceName).arg(r + 1));
        }
        // A null F_Size leaves size unset, while an empty text fails toLongLong and throws;
        // messages count rows from 1, so r = 0 is reported as row 1.
        if (size >= 0 && !rs.isNull(r, size)) {
            bool ok = false;
            const QString text = rs.text(r, size);
            const qint64 bytes = text.toLongLong(&ok);
            // "12x" fails to parse and "-1" parses but is negative; both throw with the offending
            // text quoted.
            if (!ok || bytes < 0)
                throw rowset::RowsetError(QStringLiteral("%1: row %2 has the F_Size \"%3\", not a length in bytes")
                                              .arg(sourceName)
                                              .arg(r + 1)
                                              .arg(text));
            entry.size = bytes;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

std::vector<ManifestEntry> readManifest(const QString &path, quint16 codePage)
{
    // The size is checked before anything is read, so an oversized file is refused without loading
    // it; a missing file reports size 0 and goes on to the reader.
    if (QFileInfo(path).size() > kMaxManifestBytes)
        throw rowset::RowsetError(QStringLiteral("%1: %2 bytes, more than the %3 a manifest may have")
                                      .arg(path)
                                      .arg(QFileInfo(path).size())
                                      .arg(kMaxManifestBytes));
    return manifestEntries(rowset::readRowsetFile(path, manifestReading(codePage)), path);
}

std::vector<ManifestEntry> readManifest(const QByteArray &bytes, const QString &sourceName, quint16 codePage)
{
    if (bytes.size() > kMaxManifestBytes)
        throw rowset::RowsetError(QStringLiteral("%1: %2 bytes, more than the %3 a manifest may have")
                                      .arg(sourceName)
                                      .arg(bytes.size())
                                      .arg(kMaxManifestBytes));
    return manifestEntries(rowset::readRowset(bytes, sourceName, manifestReading(codePage)), sourceName);
}

QString TextBeforeDot(const QString &s)
{
    // "base.daily.xml" gives "base"; ".hidden" gives an empty string, since its dot is at index 0.
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    return dot < 0 ? s : s.left(dot);
}

// The match is case-sensitive and may sit anywhere: "x.daily.bin" and "a.dailyfoo" count,
// "X.DAILY" does not.
bool isDailyFile(const ManifestEntry &entry) { return entry.fileName.contains(QLatin1String(".daily")); }

namespace {

// A relative piece of a path that stays where it is put: no root, no drive, no "..".
bool staysInside(const QString &piece)
{
    // Both separators are tested because F_SaveDir uses '\' while other paths use '/'.
    if (piece.startsWith(QLatin1Char('/')) || piece.startsWith(QLatin1Char('\\')))
        return false;
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (drive.match(piece).hasMatch())
        return false;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // Splitting on either separator catches "a\..\b" and "a/../b", while parts such as "..b" or
    // "..." pass.
    const QStringList parts = piece.split(separators);
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return false;
    }
    return !piece.contains(QChar(0));
}

std::optional<QString> inside(const ProgramFolder &folder, const QString &relative)
{
    // folder.file joins the relative text to the folder; cleanPath folds "." parts and doubled
    // separators, so the result can be compared with the root as text.
    const QString cleaned = QDir::cleanPath(folder.file(relative));
    // A path equal to the root is refused as well: an entry must name something below the folder,
    // not the folder itself.
    if (!cleaned.startsWith(folder.root()) || cleaned.size() <= folder.root().size())
        return std::nullopt;
    return cleaned;
}

} // namespace

std::optional<EntryPaths> entryPaths(const ProgramFolder &folder, const ManifestEntry &entry)
{
    if (entry.fileName.isEmpty() || !staysInside(entry.saveDir) || !staysInside(entry.fileName))
        return std::nullopt;
    // The two joins differ only in the '/': with saveDir "data\" and name "a.bin" they read
    // "data\a.bin" and "data\/a.bin". Both must stay inside, or the row gets no paths.
    const auto check = inside(folder, entry.saveDir + entry.fileName);
    const auto write = inside(folder, entry.saveDir + QLatin1Char('/') + entry.fileName);
    if (!check || !write)
        return std::nullopt;
    return EntryPaths { *check, *write };
}

} // namespace tunelix::update
