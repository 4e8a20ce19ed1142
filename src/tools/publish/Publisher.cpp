/*
 * Turns a folder of MP3 files into one book of a release folder. Every option and source file is
 * checked, and the earlier release's manifest and daily files are read, before anything is
 * written. Names already published keep their FileID, and new names get IDs above the highest one
 * known. Each file gets encoded download links, and the rows become this book's daily file in XML
 * or binary form. The manifest keeps the other books, replaces this one, and is written last,
 * after the ringtones, link pages and daily file.
 */
#include "publish/Publisher.h"

#include "extlib/LinkCodec.h"
#include "extlib/Md5.h"
#include "platform/ProgramFolder.h"
#include "publish/Mp3Probe.h"
#include "rowset/AdtgWriter.h"
#include "rowset/RowsetReader.h"
#include "rowset/RowsetWriter.h"
#include "update/Manifest.h"
#include "update/Publish.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <map>

namespace tunelix::publish {

namespace {

// Both direct and page mirrors use up these link slots, and every row fills exactly this many.
constexpr int kMaxLinks = 6;
constexpr int kMaxFileNameLength = 200;

// One source MP3 as it will be published; changed is set when an earlier book already lists its
// name.
struct Ringtone
{
    QString name;
    QString path;
    qint64 size = 0;
    QString md5;
    int seconds = 0;
    int fileId = 0;
    bool changed = false;
};

// Every check here ends the whole publish through a PublishError, and nothing is written before
// the last check has passed.
[[noreturn]] void fail(const QString &message) { throw PublishError(message.toStdString()); }

// Relative parts such as "Ring/" are appended straight to a base, so a base "x" becomes "x/" and
// one already ending in '/' stays as it is.
QString withSlash(QString base)
{
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base;
}

// Strict parsing, an http or https scheme and a host are all required; anything else stops the
// publish before anything is written.
void checkBase(const QString &base)
{
    const QUrl url(base, QUrl::StrictMode);
    const bool web = url.scheme() == QStringLiteral("http") || url.scheme() == QStringLiteral("https");
    if (!url.isValid() || !web || url.host().isEmpty())
        fail(QStringLiteral("'%1' is not an http:// or https:// base address").arg(base));
}

// Percent-encodes the name for use in an address, so a space becomes %20.
QByteArray encodedName(const QString &name) { return QUrl::toPercentEncoding(name); }

// Stable rating per name, so re-publishing a name keeps its stars.
int starsFor(const QString &name) { return static_cast<int>(qHash(name, 0x7475u) % 4u); }

// QSaveFile writes to a temporary file and replaces the target only on commit; a failed open, a
// short write or a failed commit leaves any earlier file untouched.
void writeFileAtomically(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        fail(QStringLiteral("cannot write '%1': %2").arg(path, file.errorString()));
}

// Copies in 1 MiB chunks through QSaveFile; a throw before commit drops the temporary file, so the
// target is either the old file or the whole new one.
void copyFileAtomically(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read '%1': %2").arg(from, in.errorString()));
    QDir().mkpath(QFileInfo(to).absolutePath());
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write '%1': %2").arg(to, out.errorString()));
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            fail(QStringLiteral("cannot read '%1': %2").arg(from, in.errorString()));
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n)
            fail(QStringLiteral("cannot write '%1': %2").arg(to, out.errorString()));
    }
    if (!out.commit())
        fail(QStringLiteral("cannot write '%1': %2").arg(to, out.errorString()));
}

// Only plain files are listed, sorted by name, and any file not ending in .mp3 fails the run
// rather than being skipped; an empty folder fails too.
std::vector<Ringtone> readSourceFolder(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        fail(QStringLiteral("the source folder '%1' does not exist").arg(folder));
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    if (entries.isEmpty())
        fail(QStringLiteral("the source folder '%1' holds no MP3 file").arg(folder));

    std::vector<Ringtone> tones;
    // Keys are case-folded, so "A.mp3" and "a.mp3" are refused as one ringtone named twice.
    QHash<QString, QString> seen; // folded name -> name
    for (const QFileInfo &info : entries) {
        const QString name = info.fileName();
        if (!name.endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive))
            fail(QStringLiteral("'%1' is not an MP3 file (its name does not end in .mp3)").arg(name));
        if (name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char('/')))
            fail(QStringLiteral("'%1': a ringtone name holds no path separator").arg(name));
        if (name.size() > kMaxFileNameLength)
            fail(QStringLiteral("'%1': the name is longer than %2 characters").arg(name).arg(kMaxFileNameLength));
        // What the client's downloads would refuse is not published either.
        if (const QString problem = ringFileNameProblem(name); !problem.isEmpty())
            fail(QStringLiteral("'%1': %2").arg(name, problem));
        const QString folded = name.toCaseFolded();
        if (seen.contains(folded))
            fail(QStringLiteral("'%1' and '%2' name the same ringtone").arg(seen.value(folded), name));
        seen.insert(folded, name);

        Ringtone tone;
        tone.name = name;
        tone.path = info.absoluteFilePath();
        try {
            // A probe failure already names the file, so its text is passed on as the
            // PublishError's message.
            tone.seconds = probeMp3(tone.path).seconds;
        } catch (const std::runtime_error &e) {
            fail(QString::fromStdString(e.what()));
        }
        tone.size = info.size();
        // The catalogue stores the size as an int, so anything above qint32's maximum is refused
        // here rather than truncated later.
        if (tone.size > std::numeric_limits<qint32>::max())
            fail(QStringLiteral("'%1' is too large for the catalogue").arg(name));
        tone.md5 = extlib::FileDirectoryMD5(tone.path);
        // A result that does not look like an MD5 digest is taken as a failed read.
        if (!extlib::looksLikeMd5(tone.md5))
            fail(QStringLiteral("cannot read '%1'").arg(tone.path));
        tones.push_back(tone);
    }
    return tones;
}

// Stays empty (no rows, no IDs, highest 0) when the release has no ver.xml yet.
struct EarlierRelease
{
    rowset::Rowset manifest;
    // folded name -> FileID, from every book listed (a re-published book keeps its own)
    std::map<QString, int> fileIdByName;
    // FileID -> the latest LastDateTime any listed book gives it
    std::map<int, QDateTime> lastChange;
    int highestFileId = 0;
};

// "12.daily" gives 12; a name whose first section is not a number gives -1, which sorts before
// every book.
int bookOf(const QString &dailyName)
{
    bool ok = false;
    const int book = dailyName.section(QLatin1Char('.'), 0, 0).toInt(&ok);
    return ok ? book : -1;
}

// Reads every daily file the manifest lists, at its save directory under the release, to learn
// each name's FileID, the highest ID and each ID's latest change time.
EarlierRelease readEarlierRelease(const QString &release, quint16 codePage)
{
    EarlierRelease earlier;
    const QString manifestPath = release + QStringLiteral("/ver.xml");
    // A first release: the first new FileID will then be 1.
    if (!QFile::exists(manifestPath))
        return earlier;
    try {
        earlier.manifest = rowset::readRowsetFile(manifestPath, update::manifestReading(codePage));
        const int iName = earlier.manifest.requireColumn(QStringLiteral("F_FileName"));
        const int iDir = earlier.manifest.requireColumn(QStringLiteral("F_SaveDir"));
        for (int r = 0; r < earlier.manifest.rowCount(); ++r) {
            const QString name = earlier.manifest.text(r, iName);
            if (!name.contains(QStringLiteral(".daily")))
                continue;
            QString dir = earlier.manifest.text(r, iDir);
            // Save directories may use backslashes, which are turned into '/' before they are
            // joined into a path.
            dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
            const rowset::Rowset daily = rowset::readRowsetFile(
                release + QLatin1Char('/') + dir + QLatin1Char('/') + name, update::dailyReading(codePage));
            const int iId = daily.requireColumn(QStringLiteral("FileID"));
            const int iFile = daily.requireColumn(QStringLiteral("FileName"));
            for (int d = 0; d < daily.rowCount(); ++d) {
                const int id = daily.text(d, iId).toInt();
                // The highest ID counts every row of every daily file, so a new FileID never
                // reuses one that any book has given.
                earlier.highestFileId = std::max(earlier.highestFileId, id);
                // emplace keeps the first entry, so a name listed by several daily files keeps the
                // FileID of the first one read in manifest order.
                earlier.fileIdByName.emplace(daily.text(d, iFile).toCaseFolded(), id);
                const int iTime = daily.indexOf(QStringLiteral("LastDateTime"));
                if (iTime >= 0 && !daily.isNull(d, iTime)) {
                    const QDateTime when = daily.rows[static_cast<size_t>(d)][static_cast<size_t>(iTime)].toDateTime();
                    // Keeps the latest time any book gives this ID; a null or missing LastDateTime
                    // leaves it alone.
                    QDateTime &latest = earlier.lastChange[id];
                    if (!latest.isValid() || when > latest)
                        latest = when;
                }
            }
        }
    } catch (const rowset::RowsetError &e) {
        // Any unreadable earlier file stops the publish before anything is written.
        fail(QStringLiteral("the earlier release cannot be read: %1").arg(e.message()));
    }
    return earlier;
}

} // namespace

PublishResult publishRelease(const PublishOptions &options)
{
    // 1. Check everything before writing anything.
    if (options.book < 1)
        fail(QStringLiteral("the book number must be 1 or more"));
    // Example: two direct and one page mirror make 3 links; more than 6 in all is refused.
    const int linkCount = static_cast<int>(options.mirrors.size() + options.pageMirrors.size());
    if (linkCount < 1 || linkCount > kMaxLinks)
        fail(QStringLiteral("give 1 to %1 mirrors in all (direct and page)").arg(kMaxLinks));
    QStringList direct, pages;
    for (const QString &m : options.mirrors) {
        checkBase(m);
        direct << withSlash(m);
    }
    for (const QString &m : options.pageMirrors) {
        checkBase(m);
        pages << withSlash(m);
    }
    // Without an explicit update base, the first direct mirror is used, or the first page mirror
    // when there are no direct ones.
    const QString updateBase = withSlash(options.updateBase.isEmpty() ? (direct + pages).first() : options.updateBase);
    checkBase(updateBase);

    std::vector<Ringtone> tones = readSourceFolder(options.sourceFolder);
    const QString release = QDir(options.releaseFolder).absolutePath();
    EarlierRelease earlier = readEarlierRelease(release, options.codePage);

    PublishResult result;
    // New IDs continue after the highest known one: with a highest of 40 and two new names, they
    // get 41 and 42, and the result records 41 to 42.
    int nextId = earlier.highestFileId;
    for (Ringtone &tone : tones) {
        const auto known = earlier.fileIdByName.find(tone.name.toCaseFolded());
        if (known != earlier.fileIdByName.end()) {
            tone.fileId = known->second;
            tone.changed = true;
            ++result.changed;
        } else {
            tone.fileId = ++nextId;
            if (result.firstNewFileId == 0)
                result.firstNewFileId = tone.fileId;
            result.lastNewFileId = tone.fileId;
            ++result.added;
        }
    }

    // 2. The daily file of this book. Times are naive wall-clock times, as the daily
    // files hold them, so that they compare with the earlier books' times as written.
    const QDateTime stamp(options.now.date(),
        QTime(options.now.time().hour(), options.now.time().minute(), options.now.time().second()), Qt::UTC);
    // Link pages by FileID; a std::map writes them in ascending ID order.
    std::map<int, QByteArray> linkPages;
    std::vector<catalogue::CatalogueRow> rows;
    rows.reserve(tones.size());
    for (const Ringtone &tone : tones) {
        // Every link of a row is encoded with this FileID's key.
        const QByteArray key = extlib::linkKey(tone.fileId);
        QList<QByteArray> addresses;
        for (const QString &m : direct)
            addresses << m.toUtf8().append("Ring/").append(encodedName(tone.name));
        QByteArray page;
        // The page lists only the direct addresses, built before the page addresses are appended,
        // so a page never points to itself.
        for (const QByteArray &a : addresses)
            page.append("<a href=\"").append(a).append("\">").append(a).append("</a>\n");
        // Page addresses follow the direct ones, so direct links take the first slots.
        for (const QString &m : pages)
            addresses << m.toUtf8().append("links/").append(QByteArray::number(tone.fileId)).append(".html");
        // A page is kept only when page mirrors exist; with no direct mirrors it is written empty.
        if (!pages.isEmpty())
            linkPages.emplace(tone.fileId, page);

        catalogue::CatalogueRow row;
        row.fileId = tone.fileId;
        row.fileName = tone.name;
        // Slots past the last address hold an empty, non-null string.
        for (int i = 0; i < kMaxLinks; ++i) {
            QString link = QLatin1String("");
            if (i < addresses.size()) {
                // An address longer than a catalogue link can hold fails the run instead of being
                // cut short.
                if (addresses[i].size() > extlib::kMaxLinkAddressLength)
                    fail(QStringLiteral("'%1': its download address is longer than a catalogue link holds")
                             .arg(tone.name));
                link = QString::fromLatin1(extlib::encodeLink(addresses[i], key));
            }
            row.webLinks[size_t(i)] = link;
        }
        row.md5Code = tone.md5;
        row.songLength = tone.seconds;
        row.fileType = 1;
        // Cannot overflow, since sizes above qint32's maximum were refused while reading the
        // folder.
        row.fileSize = static_cast<int>(tone.size);
        row.starLv = starsFor(tone.name);
        // The merge overwrites a row only when its time differs to the second, so a changed
        // row never keeps the time an earlier book gave it (two books published within one
        // second would otherwise leave the old row in every catalogue).
        QDateTime changedAt = stamp;
        // Example: an earlier book stamped this ID 10:00:05 and this run's stamp is also 10:00:05,
        // so the row gets 10:00:06.
        if (const auto before = earlier.lastChange.find(tone.fileId); before != earlier.lastChange.end()) {
            if (changedAt <= before->second)
                changedAt = before->second.addSecs(1);
        }
        row.lastDateTime = changedAt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        rows.push_back(std::move(row));
    }
    // Both forms come from the same rowset, and the manifest's MD5 and size are taken from the
    // bytes actually written.
    const bool binary = options.form == PublishOptions::Form::Binary;
    const QByteArray dailyXml
        = binary ? rowset::rowsetToAdtg(update::dailyRowset(rows)) : rowset::rowsetToXml(update::dailyRowset(rows));
    const QString dailyName = QStringLiteral("%1.daily").arg(options.book);

    // 3. The manifest: earlier rows kept (this book's replaced), this book's daily file added.
    std::vector<update::ManifestEntry> manifest;
    // The manifest is read again only when the earlier one had rows; otherwise this book's entry
    // is the only one.
    if (earlier.manifest.rowCount() > 0) {
        try {
            manifest = update::readManifest(release + QStringLiteral("/ver.xml"));
        } catch (const rowset::RowsetError &e) {
            fail(QStringLiteral("the earlier release cannot be read: %1").arg(e.message()));
        }
        // Publishing the same book number again replaces its entry instead of listing it twice.
        std::erase_if(manifest, [&](const update::ManifestEntry &e) { return e.fileName == dailyName; });
        // A row an older publisher wrote has no size: the file's own, when the release
        // holds the very file the row lists.
        for (update::ManifestEntry &e : manifest) {
            if (e.size)
                continue;
            QString dir = e.saveDir;
            dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
            const QString path = release + QLatin1Char('/') + dir + QLatin1Char('/') + e.fileName;
            // Digests are compared without regard to case, since a manifest may hold them in
            // either case; a file that differs leaves the size unset.
            if (QFileInfo(path).isFile() && extlib::FileDirectoryMD5(path).compare(e.md5, Qt::CaseInsensitive) == 0)
                e.size = QFileInfo(path).size();
        }
    }
    // The new entry's URL, name, save directory, hex MD5 and size all describe the daily bytes
    // built above.
    manifest.push_back({ updateBase + QStringLiteral("daily/") + dailyName, dailyName, QStringLiteral("daily"),
        QString::fromLatin1(QCryptographicHash::hash(dailyXml, QCryptographicHash::Md5).toHex()), dailyXml.size() });
    // The sort is stable, so entries with the same book number keep their order, and entries that
    // are not daily files (book -1) go first.
    std::stable_sort(
        manifest.begin(), manifest.end(), [](const update::ManifestEntry &a, const update::ManifestEntry &b) {
            return bookOf(a.fileName) < bookOf(b.fileName);
        });

    // 4. Write: ringtones and link pages, the daily file, the manifest last.
    for (const Ringtone &tone : tones) {
        // A target whose MD5 already matches is left as it is, so re-publishing does not rewrite
        // unchanged ringtones.
        const QString target = release + QStringLiteral("/Ring/") + tone.name;
        if (extlib::FileDirectoryMD5(target) != tone.md5)
            copyFileAtomically(tone.path, target);
    }
    for (const auto &[fileId, page] : linkPages)
        writeFileAtomically(release + QStringLiteral("/links/%1.html").arg(fileId), page);
    // The daily file is in place before the manifest names it, since the manifest is written after
    // it.
    writeFileAtomically(release + QStringLiteral("/daily/") + dailyName, dailyXml);
    try {
        if (binary)
            rowset::writeAdtgFile(release + QStringLiteral("/ver.xml"), update::manifestRowset(manifest));
        else
            rowset::writeRowsetFile(release + QStringLiteral("/ver.xml"), update::manifestRowset(manifest));
    } catch (const rowset::RowsetError &e) {
        // A failed manifest write also reaches the caller as a PublishError.
        fail(e.message());
    }
    // Holds how many names changed and were added, and the range of new FileIDs (0 when none were
    // added).
    return result;
}

} // namespace tunelix::publish
