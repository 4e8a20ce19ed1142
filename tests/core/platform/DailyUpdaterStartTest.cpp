/*
 * Tests the once-a-day start of the updater. Each table case may first write a stored date into
 * RngConfig.ini. It then runs the command for a fixed day and checks two things: whether the start
 * callback was called with the updater's path, and whether the file now holds that day or was left
 * byte for byte as it was. The failure tests cover three settings files that cannot be written: a
 * read-only program folder, a folder at the file's name, and a link at that name. Each must throw
 * std::runtime_error, and the link's target must keep its content.
 */
#include "platform/DailyUpdaterStart.h"

#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tunelix;

namespace {

// One table row: the name given to the generated test, the LastUpDate text to store, and whether
// the updater must start.
struct StartCase
{
    const char *name;
    const char *stored; // null: no settings file
    bool starts;
};

class DailyStart : public ::testing::TestWithParam<StartCase>
{
protected:
    test::TempProgramFolder folder;
    // Every path the command hands to its start callback, in call order; its size is the number of
    // starts.
    QStringList started;

    // Builds the command with this fixture's settings file and updater path, and a callback that
    // only records the path instead of starting anything.
    DailyUpdaterStart command()
    {
        return DailyUpdaterStart { folder.folder().settingsFile(), folder.folder().updaterExecutable(),
            [this](const QString &p) { started << p; } };
    }
};

TEST_P(DailyStart, StartsTheUpdaterUnlessTodayIsStored)
{
    const StartCase &c = GetParam();
    // Only a null skips the write; the "Empty" case still writes the key, with an empty value.
    if (c.stored)
        folder.writeFile(QStringLiteral("RngConfig.ini"), QByteArray("[LastKelvox]\nLastUpDate=") + c.stored + "\n");
    // A fixed day, so the stored text expected after a start is exactly "20261211".
    const QDate today(2026, 12, 11);
    const QByteArray before = folder.readFile(QStringLiteral("RngConfig.ini"));

    command().run(today);

    EXPECT_EQ(started.size(), c.starts ? 1 : 0);
    if (c.starts) {
        EXPECT_EQ(started.value(0), folder.folder().updaterExecutable());
        QSettings settings(folder.folder().settingsFile(), QSettings::IniFormat);
        // The day is stored as yyyyMMdd under group LastKelvox, key LastUpDate, which is the same
        // layout the table writes.
        EXPECT_EQ(settings.value(QStringLiteral("LastKelvox/LastUpDate")).toString(), QStringLiteral("20261211"));
    } else {
        // A skipped start must leave the file as it was, not even rewritten with the same text.
        EXPECT_EQ(folder.readFile(QStringLiteral("RngConfig.ini")), before);
    }
}

// Only an exact match with today suppresses the start: a later day (20270101), unreadable text and
// an empty value all start the updater and store today.
INSTANTIATE_TEST_SUITE_P(Table, DailyStart,
    ::testing::Values(StartCase { "NoFile", nullptr, true }, StartCase { "SameDay", "20261211", false },
        StartCase { "EarlierDay", "20261210", true }, StartCase { "LaterDay", "20270101", true },
        StartCase { "Garbage", "yesterday", true }, StartCase { "Empty", "", true }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DailyStartFailure, UnwritableFolderThrowsAfterStartingAndStoresNothing)
{
    // Permission bits do not stop root, so the write would succeed and the test would prove
    // nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    test::TempProgramFolder folder;
    // 0555 takes away the write bit, so nothing new can be made in the program folder.
    ASSERT_EQ(chmod(folder.folder().root().toLocal8Bit().constData(), 0555), 0);
    int started = 0;
    DailyUpdaterStart command { folder.folder().settingsFile(), folder.folder().updaterExecutable(),
        [&](const QString &) { ++started; } };
    EXPECT_THROW(command.run(QDate(2026, 12, 11)), std::runtime_error);
    // The updater was already started when storing the date failed, so the start comes before the
    // write.
    EXPECT_EQ(started, 1);
    // Gives the write bit back so the temporary folder can be removed again; reading whether the
    // file exists does not need it.
    chmod(folder.folder().root().toLocal8Bit().constData(), 0755);
    EXPECT_FALSE(QFile::exists(folder.folder().settingsFile()));
}

TEST(DailyStartFailure, UnwritableSettingsFileThrows)
{
    test::TempProgramFolder folder;
    // A folder in place of the file cannot be written, even by root.
    QDir().mkpath(folder.folder().settingsFile());
    int started = 0;
    DailyUpdaterStart command { folder.folder().settingsFile(), folder.folder().updaterExecutable(),
        [&](const QString &) { ++started; } };
    // Only the throw is checked here; the start count is not asserted.
    EXPECT_THROW(command.run(QDate(2026, 12, 11)), std::runtime_error);
}

TEST(DailyStartFailure, ASettingsFileThatIsALinkIsNotWrittenThrough)
{
    test::TempProgramFolder folder;
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("elsewhere.ini"));
    test::writeFileAt(target, "[LastKelvox]\nLastUpDate=20200101\n");
    // The settings file's name is a symbolic link to a file outside the program folder.
    ASSERT_TRUE(QFile::link(target, folder.folder().settingsFile()));
    int started = 0;
    DailyUpdaterStart command { folder.folder().settingsFile(), folder.folder().updaterExecutable(),
        [&](const QString &) { ++started; } };
    EXPECT_THROW(command.run(QDate(2026, 12, 11)), std::runtime_error);
    // The refused write leaves the linked-to file byte for byte as it was.
    EXPECT_EQ(test::readFileAt(target), QByteArray("[LastKelvox]\nLastUpDate=20200101\n"));
}

} // namespace
