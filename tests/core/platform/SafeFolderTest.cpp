// Writing inside the program folder only: folders resolved to their real place, files
// replaced atomically and never through a link, and locks that die with their process.
#include "platform/SafeFolder.h"
#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace tunelix;
using tunelix::test::TempProgramFolder;

TEST(SafeFolder, FoldersWhoseRealPlaceLeavesTheRootAreRefused)
{
    TempProgramFolder root;
    QTemporaryDir outside;
    ASSERT_TRUE(QDir().mkpath(root.path(QStringLiteral("daily"))));
    ASSERT_TRUE(QFile::link(outside.path(), root.path(QStringLiteral("away"))));
    ASSERT_TRUE(QFile::link(root.path(QStringLiteral("daily")), root.path(QStringLiteral("alias"))));
    EXPECT_NO_THROW(SafeFolder::open(root.path(QStringLiteral("daily")), root.path(QString())));
    EXPECT_NO_THROW(SafeFolder::open(root.path(QStringLiteral("alias")), root.path(QString()))) << "a link inside is fine";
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
    EXPECT_EQ(QDir(root.path(QString())).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("f")});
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
