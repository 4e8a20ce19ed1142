// A download's files in Ring/: one download of a file at a time, names that cannot
// reach another row's files, nothing written through a symbolic link, and a download
// that is complete only once its verified file is in place.
#include "support/FileSizeLimit.h"
#include "support/TempProgramFolder.h"
#include "transfer/TransmitManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace tunelix;
using namespace tunelix::transfer;
using tunelix::test::TempProgramFolder;

namespace {

// Hashes `bytes` as lowercase hex MD5, the same form set as FileMD5Code, so a download of exactly
// these bytes verifies.
QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Each test gets a fresh program folder with Ring/ already made and a new engine. It also records,
// in order, every MD5 the engine reports through downloadCompleted, so a test can show that a
// failed install raised no completion.
class WorkFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(ring());
        engine = std::make_unique<TransferEngine>();
        QObject::connect(&engine->events(), &TransferEvents::downloadCompleted,
            [this](const QString &md5, quint64) { completed << md5; });
    }

    // For example, file("x.mp3") is <program folder>/Ring/x.mp3; every work-file path below is
    // checked against this form.
    QString ring() const { return folder.path(QStringLiteral("Ring")); }
    QString file(const QString &name) const { return ring() + QLatin1Char('/') + name; }

    // Builds a manager whose name, MD5 and size all describe `bytes`. Filesize is 32 bits, so the
    // cast would cut down any size past 4 GiB, but every size used here is far below that.
    std::shared_ptr<TTransmitManager> manager(const QString &name, const QByteArray &bytes)
    {
        auto m = std::make_shared<TTransmitManager>(*engine);
        m->FileName = name;
        m->FileMD5Code = md5Of(bytes);
        m->Filesize = std::uint32_t(bytes.size());
        return m;
    }

    // Lays out, loads and fills every segment of `name`, as a start and its workers do.
    std::shared_ptr<TTransmitManager> fetchAll(const QString &name, const QByteArray &bytes)
    {
        auto m = manager(name, bytes);
        // The map is made at the final file's path, then loaded. A problem found while loading
        // shows up as Active() being false, with failure().reason() saying why, and is printed
        // here.
        m->LoadDownloadMap(m->CreateDownloadMap(file(name), m->Filesize, kSegmentSize, m->FileMD5Code));
        EXPECT_TRUE(m->Active()) << m->failure().reason().toStdString();
        for (int i = 0; i < m->progress().segmentCount(); ++i) {
            // Segment i starts at i * kSegmentSize; segment 0 starts at 0, segment 1 at
            // kSegmentSize, and so on.
            const std::uint32_t offset = std::uint32_t(i) * kSegmentSize;
            // The part asks for one byte more than a segment, so the write's own bound decides how
            // much is taken. On the last segment, mid stops at the end of `bytes`. UpdateSegment
            // records the count the write returned, not the size of the part.
            const QByteArray part = bytes.mid(offset, kSegmentSize + 1);
            const auto written = m->WriteSegmentData(i, part.constData(), std::uint32_t(part.size()), offset);
            m->UpdateSegment(i, offset, written, {});
        }
        return m;
    }

    // Runs the completion check and then the finishing step. Together they settle outcome(), and
    // only on success do they raise the downloadCompleted report that `completed` collects.
    void finish(TTransmitManager &m)
    {
        m.CheckCompleted();
        m.CheckFinished();
    }

    TempProgramFolder folder;
    std::unique_ptr<TransferEngine> engine;
    // MD5s in the order downloadCompleted reported them; an empty list means no download was
    // reported complete.
    QStringList completed;
};

} // namespace

// Names that only contain ".map" or ".data", or that start with "..", are kept. A refused name is
// one that ends in a work-file suffix (in any letter case), that leaves Ring/ by a separator or
// "..", that is empty, or that holds a control character. For each refused name, ringFilePath
// gives nullopt.
TEST(RingFileName, WorkFileEndingsAndWaysOutAreRefusedOtherNamesKept)
{
    const QString ring = QStringLiteral("/prog/Ring/");
    // "data" has no dot, so no work-file ending matches it.
    for (const char *good : { "a b.mp3", "Mr.Data.mp3", "x.map.mp3", "Don't Stop.mp3", "..x.mp3", "data" })
        EXPECT_EQ(ringFileNameProblem(QString::fromLatin1(good)), QString()) << good;
    struct Case
    {
        const char *name;
        const char *says;
    };
    for (const Case &c :
        { Case { "y.mp3.map", "\".map\"" }, Case { "Y.MP3.MAP", "\".map\"" }, Case { "z.data", "\".data\"" },
            Case { "song.mp3.lock", "\".lock\"" }, Case { "v.tmp", "\".tmp\"" }, Case { "../x.mp3", "leaves" },
            Case { "sub/x.mp3", "leaves" }, Case { "", "leaves" }, Case { "a\nok b.mp3", "control character" },
            Case { "\x1b[2Jx.mp3", "control character" }, Case { "c\r.mp3", "control character" } }) {
        // Only a fragment of each reason is required, and the full reason is printed when it is
        // missing.
        EXPECT_TRUE(ringFileNameProblem(QString::fromLatin1(c.name)).contains(QLatin1String(c.says)))
            << c.name << ": " << ringFileNameProblem(QString::fromLatin1(c.name)).toStdString();
        EXPECT_EQ(ringFilePath(ring, QString::fromLatin1(c.name)), std::nullopt) << c.name;
    }
    // A 254-character name, every character of it allowed, is still refused, so length alone is
    // enough for a refusal.
    EXPECT_FALSE(ringFileNameProblem(QString(250, QLatin1Char('n')) + QStringLiteral(".mp3")).isEmpty());
}

// The lock belongs to one file name in Ring/. A second manager for that name is refused while the
// first holds it, and another name can still be locked.
TEST_F(WorkFiles, ASecondDownloadOfTheSameFileIsRefusedUntilTheFirstIsReleased)
{
    const QByteArray bytes(150000, 'a');
    auto first = manager(QStringLiteral("one.mp3"), bytes);
    first->lockDownload(ring());
    auto second = manager(QStringLiteral("one.mp3"), bytes);
    EXPECT_THROW(second->lockDownload(ring()), DownloadBusyError);
    // A start that skipped the lock does not get past the map either.
    EXPECT_THROW(
        second->CreateDownloadMap(file(QStringLiteral("one.mp3")), second->Filesize, kSegmentSize, second->FileMD5Code),
        DownloadBusyError);
    // The refused map call leaves no map file behind.
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("one.mp3.map"))));
    // Another file is not held up.
    EXPECT_NO_THROW(manager(QStringLiteral("two.mp3"), bytes)->lockDownload(ring()));

    // Releasing the first manager removes its lock file, so a third manager for the same name can
    // lock again.
    engine->releaseManager(first, DownloadOutcome::Stopped);
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("one.mp3.lock")))) << "the lock file stays after its release";
    auto third = manager(QStringLiteral("one.mp3"), bytes);
    EXPECT_NO_THROW(third->lockDownload(ring()));
}

// Mr.mp3 sits where a work-file name cut short at ".Data" would lead. It must still hold its own
// bytes after Mr.Data.mp3 is installed beside it.
TEST_F(WorkFiles, ANameHoldingDotDataKeepsItsOwnWorkFiles)
{
    folder.writeFile(QStringLiteral("Ring/Mr.mp3"), "the finished Mr.mp3");
    const QByteArray bytes(120000, 'd');
    auto m = fetchAll(QStringLiteral("Mr.Data.mp3"), bytes);
    EXPECT_EQ(m->mapFileName(), file(QStringLiteral("Mr.Data.mp3.map")));
    EXPECT_EQ(m->dataFileName(), file(QStringLiteral("Mr.Data.mp3.data")));
    finish(*m);
    EXPECT_EQ(m->outcome(), DownloadOutcome::Completed);
    EXPECT_EQ(folder.readFile(QStringLiteral("Ring/Mr.Data.mp3")), bytes);
    EXPECT_EQ(folder.readFile(QStringLiteral("Ring/Mr.mp3")), QByteArray("the finished Mr.mp3"));
}

// A folder at the final path makes the install fail with a reason naming a folder, and no
// completion is reported. The folder itself stays, and the .data and .map stay too, so the
// verified bytes are not lost.
TEST_F(WorkFiles, AFolderInTheWayFailsTheDownloadAndKeepsTheVerifiedBytes)
{
    // Making a child inside blocked.mp3 leaves it a folder that is not empty.
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("blocked.mp3/inside"))));
    const QByteArray bytes(130000, 'b');
    auto m = fetchAll(QStringLiteral("blocked.mp3"), bytes);
    finish(*m);
    EXPECT_EQ(m->outcome(), DownloadOutcome::Failed);
    EXPECT_TRUE(m->failure().failed());
    EXPECT_TRUE(m->failure().reason().contains(QLatin1String("folder"))) << m->failure().reason().toStdString();
    EXPECT_TRUE(completed.isEmpty()) << "reported complete without the file in place";
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("blocked.mp3"))).isDir());
    EXPECT_EQ(folder.readFile(QStringLiteral("Ring/blocked.mp3.data")), bytes);
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("blocked.mp3.map"))));
}

TEST_F(WorkFiles, SymbolicLinksAreNeverWrittenThrough)
{
    QTemporaryDir outside;
    // The victim lies outside the program folder. Its contents, and the fact that it is that
    // folder's only file, are checked at the end of the test.
    const QString victim = outside.filePath(QStringLiteral("victim"));
    tunelix::test::writeFileAt(victim, "keep me");
    const QByteArray bytes(100, 'x');

    // A .data that leads elsewhere: the download fails with the reason, the target stays.
    ASSERT_TRUE(QFile::link(victim, file(QStringLiteral("d.mp3.data"))));
    // Creating the map works, but loading it meets the linked .data and fails without writing
    // through the link.
    auto m = manager(QStringLiteral("d.mp3"), bytes);
    m->LoadDownloadMap(m->CreateDownloadMap(file(QStringLiteral("d.mp3")), m->Filesize, kSegmentSize, m->FileMD5Code));
    EXPECT_FALSE(m->Active());
    EXPECT_TRUE(m->failure().reason().contains(QLatin1String("symbolic link"))) << m->failure().reason().toStdString();

    // A new map where a link lies is refused with the reason.
    ASSERT_TRUE(QFile::link(victim, file(QStringLiteral("e.mp3.map"))));
    // Here it is the map path that is the link, so creating the map throws UnsafePathError.
    auto e = manager(QStringLiteral("e.mp3"), bytes);
    EXPECT_THROW(e->CreateDownloadMap(file(QStringLiteral("e.mp3")), e->Filesize, kSegmentSize, e->FileMD5Code),
        UnsafePathError);
    // Releasing `e` frees the name, so `f` can start the same file next.
    engine->releaseManager(e, DownloadOutcome::Stopped);
    // An existing map that is a link is not read through: it goes (the link itself) and
    // the download starts afresh.
    auto f = manager(QStringLiteral("e.mp3"), bytes);
    f->LoadDownloadMap(file(QStringLiteral("e.mp3.map")));
    EXPECT_TRUE(f->Active()) << f->failure().reason().toStdString();
    EXPECT_FALSE(QFileInfo(file(QStringLiteral("e.mp3.map"))).isSymLink());

    // Ring itself leading out of the program folder: refused before anything is written.
    TempProgramFolder other;
    // This second program folder's Ring is a symbolic link into `outside`.
    ASSERT_TRUE(QFile::link(outside.path(), other.path(QStringLiteral("Ring"))));
    auto r = std::make_shared<TTransmitManager>(*engine);
    r->FileName = QStringLiteral("r.mp3");
    // lockDownload throws before the lock file is made, so nothing lands in `outside`.
    EXPECT_THROW(r->lockDownload(other.path(QStringLiteral("Ring"))), UnsafePathError);

    EXPECT_EQ(tunelix::test::readFileAt(victim), QByteArray("keep me"));
    // Only the victim is in `outside`, so no lock, map or data file was made there through any of
    // the links.
    EXPECT_EQ(
        QDir(outside.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList { QStringLiteral("victim") });
}

TEST_F(WorkFiles, HardLinksAreNeverWrittenThrough)
{
    // O_NOFOLLOW does not see a hard link: the same file outside under a second name.
    QTemporaryDir outside; // the same file system as the program folder's: both in the temporary folder
    const QString victim = outside.filePath(QStringLiteral("victim"));
    tunelix::test::writeFileAt(victim, "keep me");
    // h.mp3.data becomes a second name for the victim. ::link works only within one file system,
    // which is why both folders are temporary folders.
    ASSERT_EQ(::link(QFile::encodeName(victim).constData(),
                  QFile::encodeName(file(QStringLiteral("h.mp3.data"))).constData()),
        0)
        << std::strerror(errno);
    const QByteArray bytes(100, 'x');
    auto m = manager(QStringLiteral("h.mp3"), bytes);
    m->LoadDownloadMap(m->CreateDownloadMap(file(QStringLiteral("h.mp3")), m->Filesize, kSegmentSize, m->FileMD5Code));
    // The link count gives the file away, and loading fails with a reason naming a hard link.
    EXPECT_FALSE(m->Active());
    EXPECT_TRUE(m->failure().reason().contains(QLatin1String("hard link"))) << m->failure().reason().toStdString();
    EXPECT_EQ(tunelix::test::readFileAt(victim), QByteArray("keep me"));
}

TEST_F(WorkFiles, AWriteErrorFailsTheDownloadWithTheSystemsReason)
{
    // A file-size limit stands in for a full disk: both fail the write with errno.
    const QByteArray bytes(250000, 'w');
    auto m = manager(QStringLiteral("full.mp3"), bytes);
    // The map is made and loaded before the limit is set, so only the segment write meets the
    // limit.
    m->LoadDownloadMap(
        m->CreateDownloadMap(file(QStringLiteral("full.mp3")), m->Filesize, kSegmentSize, m->FileMD5Code));
    ASSERT_TRUE(m->Active());
    // Segment 1 starts at offset 100000. The 50000-byte limit lies below that offset, so the write
    // fails outright.
    const QByteArray part = bytes.mid(100000, kSegmentSize + 1);
    std::uint32_t written = 0;
    {
        // The limit holds only inside this block, so nothing after the write runs under it.
        const test::FileSizeLimit fullDisk(50000);
        written = m->WriteSegmentData(1, part.constData(), std::uint32_t(part.size()), 100000);
    }
    // A failed write accepts no bytes. The reason names the .data file and then the system's own
    // text for the error.
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(m->failure().failed());
    EXPECT_TRUE(m->failure().reason().startsWith(QLatin1String("cannot write full.mp3.data: ")))
        << m->failure().reason().toStdString();
    EXPECT_TRUE(m->failure().reason().contains(QLatin1String("too large"), Qt::CaseInsensitive))
        << m->failure().reason().toStdString();
}
