// Writing inside the program folder only: folders resolved to their real place, files
// replaced atomically and never through a link, and locks that die with their process.
#include "platform/SafeFolder.h"

#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>

using namespace tunelix;
using tunelix::test::readFileAt;
using tunelix::test::TempProgramFolder;
using tunelix::test::writeFileAt;

// SafeFolder::open resolves the folder's real place and compares it with the root. The root itself
// and links that land inside are accepted. A link leading out throws UnsafePathError, and a
// missing folder throws the separate FileError.
TEST(SafeFolder, FoldersWhoseRealPlaceLeavesTheRootAreRefused)
{
    TempProgramFolder root;
    QTemporaryDir outside;
    ASSERT_TRUE(QDir().mkpath(root.path(QStringLiteral("daily"))));
    ASSERT_TRUE(QFile::link(outside.path(), root.path(QStringLiteral("away"))));
    // An alias inside the root that points at another folder inside it.
    ASSERT_TRUE(QFile::link(root.path(QStringLiteral("daily")), root.path(QStringLiteral("alias"))));
    EXPECT_NO_THROW(SafeFolder::open(root.path(QStringLiteral("daily")), root.path(QString())));
    EXPECT_NO_THROW(SafeFolder::open(root.path(QStringLiteral("alias")), root.path(QString())))
        << "a link inside is fine";
    EXPECT_NO_THROW(SafeFolder::open(root.path(QString()), root.path(QString())));
    EXPECT_THROW(SafeFolder::open(root.path(QStringLiteral("away")), root.path(QString())), UnsafePathError);
    EXPECT_THROW(SafeFolder::open(root.path(QStringLiteral("missing")), root.path(QString())), FileError);
}

TEST(SafeFolder, ReplacingKeepsTheModeAndNeverWritesThroughALink)
{
    TempProgramFolder root;
    QTemporaryDir outside;
    const auto folder = SafeFolder::open(root.path(QString()), root.path(QString()));
    root.writeFile(QStringLiteral("prog"), "old program");
    // 0755 sets the execute bits, so the check below shows that replaceFile with true keeps them.
    ASSERT_EQ(::chmod(QFile::encodeName(root.path(QStringLiteral("prog"))).constData(), 0755), 0);
    folder->replaceFile(QStringLiteral("prog"), "new program", true);
    EXPECT_EQ(root.readFile(QStringLiteral("prog")), QByteArray("new program"));
    EXPECT_TRUE(QFileInfo(root.path(QStringLiteral("prog"))).isExecutable()) << "a replaced program must still start";

    const QString victim = outside.filePath(QStringLiteral("victim"));
    test::writeFileAt(victim, "untouched");
    // A link at the file's own name that points at a file outside the root.
    ASSERT_TRUE(QFile::link(victim, root.path(QStringLiteral("ver.xml"))));
    // Both ways of writing refuse a link at the final name: the atomic write and the plain open
    // for writing.
    EXPECT_THROW(AtomicFile(folder, QStringLiteral("ver.xml")), UnsafePathError);
    EXPECT_THROW(folder->openFile(QStringLiteral("ver.xml"), O_WRONLY), UnsafePathError);
    ASSERT_TRUE(QDir().mkpath(root.path(QStringLiteral("dir"))));
    // A folder at the name is a plain FileError, not the unsafe-path error.
    EXPECT_THROW(AtomicFile(folder, QStringLiteral("dir")), FileError);
    // A name that climbs out with ".." is refused even when the open would create the file.
    EXPECT_THROW(folder->openFile(QStringLiteral("../x"), O_WRONLY | O_CREAT), UnsafePathError);
    EXPECT_EQ(test::readFileAt(victim), QByteArray("untouched"));
}

// An AtomicFile destroyed without a commit keeps the old content. The listing includes hidden
// entries, so a temporary file whose name starts with a dot would also be caught.
TEST(SafeFolder, AnUncommittedFileLeavesTheOldContentAndNoTemporaryFile)
{
    TempProgramFolder root;
    root.writeFile(QStringLiteral("f"), "old");
    const auto folder = SafeFolder::open(root.path(QString()), root.path(QString()));
    {
        AtomicFile file(folder, QStringLiteral("f"));
        // 24 is the length of the literal, so the whole text is written but never committed.
        file.write("new, but never committed", 24);
    }
    EXPECT_EQ(root.readFile(QStringLiteral("f")), QByteArray("old"));
    EXPECT_EQ(QDir(root.path(QString())).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("f") });
}

TEST(FileLock, OneHolderAtATimeAndFreeAgainAfterRelease)
{
    TempProgramFolder root;
    const auto folder = SafeFolder::open(root.path(QString()), root.path(QString()));
    auto first = FileLock::tryAcquire(folder, QStringLiteral("a.lock"));
    ASSERT_TRUE(first);
    // A second holder of the same name is refused while the first holds it. A different name locks
    // independently.
    EXPECT_FALSE(FileLock::tryAcquire(folder, QStringLiteral("a.lock")));
    EXPECT_TRUE(FileLock::tryAcquire(folder, QStringLiteral("b.lock")));
    first.reset();
    // Releasing the lock deletes its file, not only the lock on it.
    EXPECT_FALSE(QFile::exists(root.path(QStringLiteral("a.lock"))));
    EXPECT_TRUE(FileLock::tryAcquire(folder, QStringLiteral("a.lock")));
}

TEST(RewrittenFile, EachRewriteIsWholeAndTheSpareNeverLeaksOrWritesElsewhere)
{
    TempProgramFolder root;
    QTemporaryDir outside;
    const auto folder = SafeFolder::open(root.path(QString()), root.path(QString()));
    // lstat rather than stat, so a link is measured itself and not its target.
    const auto inode = [&](const QString &name) {
        struct stat st
        {
        };
        ::lstat(QFile::encodeName(root.path(name)).constData(), &st);
        return st.st_ino;
    };
    root.writeFile(QStringLiteral("f.map"), "first");
    {
        RewrittenFile file(folder, QStringLiteral("f.map"));
        std::set<ino_t> inodes;
        for (int i = 0; i < 6; ++i) {
            // Each content differs in text and length (i*100 extra bytes), so any leftover from an
            // earlier rewrite would show in the read-back.
            const QByteArray content = "map " + QByteArray::number(i) + QByteArray(i * 100, 'x');
            file.replace(content);
            EXPECT_EQ(root.readFile(QStringLiteral("f.map")), content);
            inodes.insert(inode(QStringLiteral("f.map")));
        }
        // The two files trade names: no file is made or deleted per rewrite.
        EXPECT_LE(inodes.size(), 2u);

        // Something put at the spare's name is never written through: a link to a file
        // outside, or a second name of another file.
        writeFileAt(outside.filePath(QStringLiteral("victim")), "victim");
        // The spare stays on disk between rewrites; this remove would fail if it were gone.
        ASSERT_TRUE(QFile::remove(root.path(QStringLiteral("f.map.tmp"))));
        ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("victim")), root.path(QStringLiteral("f.map.tmp"))));
        file.replace("after a link");
        ASSERT_TRUE(QFile::remove(root.path(QStringLiteral("f.map.tmp"))));
        root.writeFile(QStringLiteral("other"), "other");
        // A hard link makes the spare's name a second name of "other", so writing into the spare
        // in place would change "other".
        ASSERT_EQ(::link(QFile::encodeName(root.path(QStringLiteral("other"))).constData(),
                      QFile::encodeName(root.path(QStringLiteral("f.map.tmp"))).constData()),
            0);
        file.replace("after a second name");
        // Two rewrites, so the refused spare is replaced and the rotation goes on normally
        // afterwards.
        file.replace("and once more");
        EXPECT_EQ(root.readFile(QStringLiteral("f.map")), "and once more");
        EXPECT_EQ(readFileAt(outside.filePath(QStringLiteral("victim"))), "victim");
        EXPECT_EQ(root.readFile(QStringLiteral("other")), "other");

        // A folder in the file's place is refused with the plain route's message.
        ASSERT_TRUE(QFile::remove(root.path(QStringLiteral("f.map"))));
        // A folder now stands where the file was; the rewrite must throw and leave the folder in
        // place.
        ASSERT_TRUE(QDir().mkpath(root.path(QStringLiteral("f.map"))));
        EXPECT_THROW(file.replace("into a folder"), FileError);
        EXPECT_TRUE(QFileInfo(root.path(QStringLiteral("f.map"))).isDir());
    }
    // Destroying the RewrittenFile removes its spare.
    EXPECT_FALSE(QFileInfo::exists(root.path(QStringLiteral("f.map.tmp"))));
}

namespace {

// The warnings of one category, caught while the object lives.
class CaughtWarnings
{
public:
    // The handler is a lambda without captures, so it can become a plain QtMessageHandler pointer;
    // that is why the category and messages live in static members. Only one instance is
    // meaningful at a time.
    explicit CaughtWarnings(const char *category)
    {
        // Only the pointer is stored, so the caller's text must outlive this object.
        s_category = category;
        s_messages.clear();
        m_previous
            = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                  // Keeps only warnings whose category is non-null and equal by text. Everything
                  // else is dropped while the handler is installed, not passed on to the previous
                  // one.
                  if (type == QtWarningMsg && context.category && qstrcmp(context.category, s_category) == 0)
                      s_messages << message;
              });
    }
    // Puts the handler that was active before construction back.
    ~CaughtWarnings() { qInstallMessageHandler(m_previous); }
    const QStringList &messages() const { return s_messages; }

private:
    static inline const char *s_category = nullptr;
    static inline QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};

// Puts a folder with something in it at `name` (where a file may lie): no unlink removes that.
void blockRemoval(const TempProgramFolder &root, const QString &name)
{
    // The result is ignored, since nothing may lie at the name yet.
    QFile::remove(root.path(name));
    // A folder holding an entry cannot be removed by unlink, and rmdir fails on it as well, so any
    // clean-up of this name fails.
    ASSERT_TRUE(QDir().mkpath(root.path(name + QStringLiteral("/inside"))));
}

} // namespace

// A clean-up that cannot remove its file (a destructor, which may not throw) goes on,
// because what stays is harmless, and says on the files' category what it left.
TEST(SafeFolder, WhatACleanUpCannotRemoveIsLoggedWithWhyItIsHarmless)
{
    // A step that makes one clean-up fail, and the text its single warning must begin with.
    struct Case
    {
        const char *what;
        std::function<void(const TempProgramFolder &, const std::shared_ptr<const SafeFolder> &)> leave;
        const char *logged;
    };
    const Case cases[] = {
        { "uncommitted file",
            [](const TempProgramFolder &root, const std::shared_ptr<const SafeFolder> &folder) {
                AtomicFile file(folder, QStringLiteral("f"));
                // The temporary file's name follows "f.*.tmp", and exactly one exists while the
                // write is open.
                const QStringList temps = QDir(root.path(QString())).entryList({ QStringLiteral("f.*.tmp") });
                ASSERT_EQ(temps.size(), 1);
                // The block is put in place while the AtomicFile is still alive, so its destructor
                // at the end of the lambda is what fails.
                blockRemoval(root, temps.front());
            },
            "a temporary file left behind" },
        { "spare of a rewritten file",
            [](const TempProgramFolder &root, const std::shared_ptr<const SafeFolder> &folder) {
                RewrittenFile file(folder, QStringLiteral("m"));
                file.replace("one");
                file.replace("two"); // the old text stays as the spare where the file system can exchange
                blockRemoval(root, QStringLiteral("m.tmp"));
            },
            "a spare file left behind" },
        { "released lock",
            [](const TempProgramFolder &root, const std::shared_ptr<const SafeFolder> &folder) {
                auto lock = FileLock::tryAcquire(folder, QStringLiteral("a.lock"));
                ASSERT_TRUE(lock);
                blockRemoval(root, QStringLiteral("a.lock"));
            },
            "a lock file left behind" },
    };
    // Each case gets a fresh root and a fresh catcher, so warnings from one case never count for
    // the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempProgramFolder root;
        const auto folder = SafeFolder::open(root.path(QString()), root.path(QString()));
        CaughtWarnings warnings("tunelix.files");
        // The failing clean-up runs in a destructor inside leave, so it must not throw.
        EXPECT_NO_THROW(c.leave(root, folder));
        ASSERT_EQ(warnings.messages().size(), 1) << warnings.messages().join(QLatin1Char('\n')).toStdString();
        // One warning names what was left behind and contains "cannot remove".
        EXPECT_TRUE(warnings.messages().front().startsWith(QLatin1String(c.logged)))
            << warnings.messages().front().toStdString();
        EXPECT_TRUE(warnings.messages().front().contains(QLatin1String("cannot remove")))
            << warnings.messages().front().toStdString();
    }
}
