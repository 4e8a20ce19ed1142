// The Ring folder held open for a run's downloads: opened once while it stays, opened
// anew when it was made anew, and as safe as opening it for each download.
#include "platform/HeldFolder.h"

#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>

using namespace tunelix;
using tunelix::test::TempProgramFolder;

namespace {

class HeldRing : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(ring())); }

    QString ring() const { return folder.folder().ringFolder(); }
    QString root() const { return folder.folder().root(); }
    std::shared_ptr<const SafeFolder> get() { return held.get(ring(), root()); }

    TempProgramFolder folder;
    HeldFolder held;
};

TEST_F(HeldRing, EveryCallGetsTheHandleOpenedFirstWhileTheFolderStays)
{
    const std::uint64_t before = SafeFolder::openedSoFar();
    const auto first = get();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(get(), first);
    EXPECT_EQ(SafeFolder::openedSoFar() - before, 1u);
    // The same folder named with or without its trailing separator is the same folder.
    EXPECT_EQ(held.get(QDir::cleanPath(ring()), root())->realPath(), first->realPath());
}

TEST_F(HeldRing, AFolderMadeAnewIsOpenedAnewAndWrittenInto)
{
    const auto old = get();
    ASSERT_TRUE(QDir(ring()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(ring()));
    const auto fresh = get();
    EXPECT_NE(fresh, old);
    fresh->replaceFile(QStringLiteral("a.mp3"), QByteArray("new"));
    EXPECT_EQ(folder.readFile(QStringLiteral("Ring/a.mp3")), QByteArray("new"));
}

TEST_F(HeldRing, AFolderThatIsGoneIsAnErrorAsWhenEachDownloadOpenedIt)
{
    get();
    ASSERT_TRUE(QDir(ring()).removeRecursively());
    EXPECT_THROW(get(), FileError);
}

// What took the folder's place leads outside the program folder: refused, even where it
// is the very folder held open (moved out and linked back in).
TEST_F(HeldRing, ALinkOutInItsPlaceIsRefused)
{
    QTemporaryDir outside;
    struct Case
    {
        const char *name;
        bool moveOut; // the held folder itself is moved outside and linked back
    };
    for (const Case c : { Case { "link to another folder outside", false }, Case { "moved out, linked back", true } }) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(ring()));
        get();
        const QString away = outside.filePath(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        if (c.moveOut) {
            ASSERT_TRUE(QDir().rename(QDir::cleanPath(ring()), away));
        } else {
            ASSERT_TRUE(QDir().mkpath(away));
            ASSERT_TRUE(QDir(ring()).removeRecursively());
        }
        ASSERT_TRUE(QFile::link(away, QDir::cleanPath(ring())));
        EXPECT_THROW(get(), UnsafePathError);
        ASSERT_TRUE(QFile::remove(QDir::cleanPath(ring())));
    }
}

} // namespace
