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

#include <set>

using namespace tunelix;
using tunelix::test::readFileAt;
using tunelix::test::TempProgramFolder;
using tunelix::test::writeFileAt;

TEST(SafeFolder, FoldersWhoseRealPlaceLeavesTheRootAreRefused)
{
    TempProgramFolder root;
    QTemporaryDir outside;
    ASSERT_TRUE(QDir().mkpath(root.path(QStringLiteral("daily"))));
    ASSERT_TRUE(QFile::link(outside.path(), root.path(QStringLiteral("away"))));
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
    ASSERT_EQ(::chmod(QFile::encodeName(root.path(QStringLiteral("prog"))).constData(), 0755), 0);
    folder->replaceFile(QStringLiteral("prog"), "new program", true);
    EXPECT_EQ(root.readFile(QStringLiteral("prog")), QByteArray("new program"));
    EXPECT_TRUE(QFileInfo(root.path(QStringLiteral("prog"))).isExecutable()) << "a replaced program must still start";

    const QString victim = outside.filePath(QStringLiteral("victim"));
    test::writeFileAt(victim, "untouched");
    ASSERT_TRUE(QFile::link(victim, root.path(QStringLiteral("ver.xml"))));
    EXPECT_THROW(AtomicFile(folder, QStringLiteral("ver.xml")), UnsafePathError);
    EXPECT_THROW(folder->openFile(QStringLiteral("ver.xml"), O_WRONLY), UnsafePathError);
    ASSERT_TRUE(QDir().mkpath(root.path(QStringLiteral("dir"))));
    EXPECT_THROW(AtomicFile(folder, QStringLiteral("dir")), FileError);
    EXPECT_THROW(folder->openFile(QStringLiteral("../x"), O_WRONLY | O_CREAT), UnsafePathError);
    EXPECT_EQ(test::readFileAt(victim), QByteArray("untouched"));
}

TEST(SafeFolder, AnUncommittedFileLeavesTheOldContentAndNoTemporaryFile)
{
    TempProgramFolder root;
    root.writeFile(QStringLiteral("f"), "old");
    const auto folder = SafeFolder::open(root.path(QString()), root.path(QString()));
    {
        AtomicFile file(folder, QStringLiteral("f"));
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
    EXPECT_FALSE(FileLock::tryAcquire(folder, QStringLiteral("a.lock")));
    EXPECT_TRUE(FileLock::tryAcquire(folder, QStringLiteral("b.lock")));
    first.reset();
    EXPECT_FALSE(QFile::exists(root.path(QStringLiteral("a.lock"))));
    EXPECT_TRUE(FileLock::tryAcquire(folder, QStringLiteral("a.lock")));
}

TEST(RewrittenFile, EachRewriteIsWholeAndTheSpareNeverLeaksOrWritesElsewhere)
{
    TempProgramFolder root;
    QTemporaryDir outside;
    const auto folder = SafeFolder::open(root.path(QString()), root.path(QString()));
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
        ASSERT_TRUE(QFile::remove(root.path(QStringLiteral("f.map.tmp"))));
        ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("victim")), root.path(QStringLiteral("f.map.tmp"))));
        file.replace("after a link");
        ASSERT_TRUE(QFile::remove(root.path(QStringLiteral("f.map.tmp"))));
        root.writeFile(QStringLiteral("other"), "other");
        ASSERT_EQ(::link(QFile::encodeName(root.path(QStringLiteral("other"))).constData(),
                      QFile::encodeName(root.path(QStringLiteral("f.map.tmp"))).constData()),
            0);
        file.replace("after a second name");
        file.replace("and once more");
        EXPECT_EQ(root.readFile(QStringLiteral("f.map")), "and once more");
        EXPECT_EQ(readFileAt(outside.filePath(QStringLiteral("victim"))), "victim");
        EXPECT_EQ(root.readFile(QStringLiteral("other")), "other");

        // A folder in the file's place is refused with the plain route's message.
        ASSERT_TRUE(QFile::remove(root.path(QStringLiteral("f.map"))));
        ASSERT_TRUE(QDir().mkpath(root.path(QStringLiteral("f.map"))));
        EXPECT_THROW(file.replace("into a folder"), FileError);
        EXPECT_TRUE(QFileInfo(root.path(QStringLiteral("f.map"))).isDir());
    }
    EXPECT_FALSE(QFileInfo::exists(root.path(QStringLiteral("f.map.tmp"))));
}
