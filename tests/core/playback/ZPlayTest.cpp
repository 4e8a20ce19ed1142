/*
 * Tests ZPlay against a mocked player library. The constructor creates an instance, checks its
 * version, and destroys it exactly once, whether the check fails or the object is destroyed later.
 * It throws ZPlayError with a fixed text when there is no instance or the version is below 190.
 * The remaining tests check which raw library results count as success, and that file names pass
 * through as UTF-8 text. They also check that error texts and stream info are copied out of
 * library-owned memory rather than referenced.
 */
#include "playback/ZPlay.h"

#include "support/FakePlayerLibrary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace tunelix::playback;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

using FakeLibrary = tunelix::test::FakePlayerLibrary;

// A non-zero handle the fake returns from CreateZPlay, so later expectations can check that each
// call uses it.
constexpr ZPlayHandle kHandle = 0x5150;

// Builds a ZPlay and lets it be destroyed inside the try block. Returns the ZPlayError text, or an
// empty string when construction succeeds.
std::string constructionError(FakeLibrary &library)
{
    try {
        ZPlay player(library);
    } catch (const ZPlayError &e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(ZPlay, VersionBelow190FailsAndDestroysTheInstance)
{
    NiceMock<FakeLibrary> library;
    EXPECT_CALL(library, CreateZPlay()).WillOnce(Return(kHandle));
    EXPECT_CALL(library, GetVersion(kHandle)).WillOnce(Return(189));
    EXPECT_CALL(library, DestroyZPlay(kHandle)).Times(1);
    // 189 is one below the minimum: the instance created is destroyed before the error is thrown.
    EXPECT_EQ(constructionError(library), "Need libZPlay.dll version 1.90 and above.");
}

TEST(ZPlay, Version190PassesAndTheDestructorDestroysOnce)
{
    NiceMock<FakeLibrary> library;
    EXPECT_CALL(library, CreateZPlay()).WillOnce(Return(kHandle));
    // Repeatedly, so any number of version queries during construction returns 190.
    EXPECT_CALL(library, GetVersion(kHandle)).WillRepeatedly(Return(190));
    EXPECT_CALL(library, DestroyZPlay(kHandle)).Times(1);
    EXPECT_EQ(constructionError(library), "");
}

TEST(ZPlay, NoInstanceFailsWithoutAnyFurtherLibraryCall)
{
    FakeLibrary library; // strict enough: any unexpected call fails the test
    // A zero handle means no instance was created, so there is nothing to query or destroy.
    EXPECT_CALL(library, CreateZPlay()).WillOnce(Return(0));
    EXPECT_CALL(library, GetVersion(_)).Times(0);
    EXPECT_CALL(library, DestroyZPlay(_)).Times(0);
    EXPECT_EQ(constructionError(library), "Can't create libZPlay interface.");
}

// Which library results each operation reports as success.
TEST(ZPlay, ResultMapping)
{
    NiceMock<FakeLibrary> library;
    ON_CALL(library, CreateZPlay()).WillByDefault(Return(kHandle));
    ON_CALL(library, GetVersion(_)).WillByDefault(Return(200));
    ZPlay player(library);

    struct Case
    {
        const char *operation;
        std::function<bool()> call;
        std::function<void(int)> libraryReturns;
        int result;
        bool expected;
    };
    // Seek's expectation matches on &time, the address of this TPlayTime. The "1 → true" Seek case
    // passes only if ZPlay hands the caller's record through by address, since an unmatched call
    // on the NiceMock returns 0.
    TPlayTime time;
    // As shown, OpenFile succeeds on any non-zero result (2 and -1 are true, 0 is false). Play,
    // Resume, Seek and SetCallbackFunc succeed only on 1 (2 is false). Stop on 2 and Pause on -1
    // are false.
    const std::vector<Case> cases = {
        { "OpenFile", [&] { return player.OpenFile(QStringLiteral("a.mp3"), 1000); },
            [&](int r) { ON_CALL(library, OpenFile(kHandle, _, 1000)).WillByDefault(Return(r)); }, 2, true },
        { "OpenFile", [&] { return player.OpenFile(QStringLiteral("a.mp3"), 1000); },
            [&](int r) { ON_CALL(library, OpenFile(kHandle, _, 1000)).WillByDefault(Return(r)); }, -1, true },
        { "OpenFile", [&] { return player.OpenFile(QStringLiteral("a.mp3"), 1000); },
            [&](int r) { ON_CALL(library, OpenFile(kHandle, _, 1000)).WillByDefault(Return(r)); }, 0, false },
        { "AddFile", [&] { return player.AddFile(QStringLiteral("a.mp3"), 1000); },
            [&](int r) { ON_CALL(library, AddFile(kHandle, _, 1000)).WillByDefault(Return(r)); }, 2, true },
        { "AddFile", [&] { return player.AddFile(QStringLiteral("a.mp3"), 1000); },
            [&](int r) { ON_CALL(library, AddFile(kHandle, _, 1000)).WillByDefault(Return(r)); }, 0, false },
        { "Play", [&] { return player.Play(); },
            [&](int r) { ON_CALL(library, Play(kHandle)).WillByDefault(Return(r)); }, 1, true },
        { "Play", [&] { return player.Play(); },
            [&](int r) { ON_CALL(library, Play(kHandle)).WillByDefault(Return(r)); }, 2, false },
        { "Stop", [&] { return player.Stop(); },
            [&](int r) { ON_CALL(library, Stop(kHandle)).WillByDefault(Return(r)); }, 2, false },
        { "Pause", [&] { return player.Pause(); },
            [&](int r) { ON_CALL(library, Pause(kHandle)).WillByDefault(Return(r)); }, -1, false },
        { "Resume", [&] { return player.Resume(); },
            [&](int r) { ON_CALL(library, Resume(kHandle)).WillByDefault(Return(r)); }, 1, true },
        { "Seek", [&] { return player.Seek(2, time, 1); },
            [&](int r) { ON_CALL(library, Seek(kHandle, 2, &time, 1)).WillByDefault(Return(r)); }, 2, false },
        { "Seek", [&] { return player.Seek(2, time, 1); },
            [&](int r) { ON_CALL(library, Seek(kHandle, 2, &time, 1)).WillByDefault(Return(r)); }, 1, true },
        { "SetCallbackFunc", [&] { return player.SetCallbackFunc(nullptr, 416, nullptr); },
            [&](int r) { ON_CALL(library, SetCallbackFunc(kHandle, _, 416, _)).WillByDefault(Return(r)); }, 2, false },
        { "SetCallbackFunc", [&] { return player.SetCallbackFunc(nullptr, 416, nullptr); },
            [&](int r) { ON_CALL(library, SetCallbackFunc(kHandle, _, 416, _)).WillByDefault(Return(r)); }, 1, true },
    };
    // gMock uses the newest matching ON_CALL, so each case's result overrides the one set by an
    // earlier case for the same call.
    for (const Case &c : cases) {
        c.libraryReturns(c.result);
        EXPECT_EQ(c.call(), c.expected) << c.operation << " with library result " << c.result;
    }
}

TEST(ZPlay, PassesTheFileNameAsText)
{
    NiceMock<FakeLibrary> library;
    ON_CALL(library, CreateZPlay()).WillByDefault(Return(kHandle));
    ON_CALL(library, GetVersion(_)).WillByDefault(Return(200));
    std::string seen;
    EXPECT_CALL(library, OpenFile(kHandle, _, 1000)).WillOnce([&](ZPlayHandle, const char *name, int) {
        seen = name;
        return 1;
    });
    ZPlay player(library);
    // A space and an apostrophe must reach the library unchanged.
    player.OpenFile(QStringLiteral("/ring/Don't Stop.mp3"), 1000);
    EXPECT_EQ(seen, "/ring/Don't Stop.mp3");
}

TEST(ZPlay, GetErrorReturnsTheCallersOwnCopy)
{
    NiceMock<FakeLibrary> library;
    ON_CALL(library, CreateZPlay()).WillByDefault(Return(kHandle));
    ON_CALL(library, GetVersion(_)).WillByDefault(Return(200));
    // The buffer stands for library-owned text that the library may overwrite later.
    char buffer[32] = "first error";
    ON_CALL(library, GetError(kHandle)).WillByDefault(Return(buffer));
    ZPlay player(library);
    const QString first = player.GetError();
    std::strcpy(buffer, "second");
    // The first QString keeps "first error" after the buffer changes, so GetError copies the text.
    const QString second = player.GetError();
    EXPECT_EQ(first, QStringLiteral("first error"));
    EXPECT_EQ(second, QStringLiteral("second"));
}

TEST(ZPlay, StreamInfoIsCopiedFieldByField)
{
    NiceMock<FakeLibrary> library;
    ON_CALL(library, CreateZPlay()).WillByDefault(Return(kHandle));
    ON_CALL(library, GetVersion(_)).WillByDefault(Return(200));
    char description[] = "MPEG-1 Layer III";
    const TPlayTime length { 61, 61500, 2712150, 0, 1, 1, 500 };
    int vbr = 2;
    // Fills the library's record; Description points into the local array, which stays owned by
    // this test.
    ON_CALL(library, GetStreamInfo(kHandle, _)).WillByDefault([&](ZPlayHandle, TZStreamInfo *info) {
        info->SamplingRate = 44100;
        info->ChannelNumber = 2;
        info->VBR = vbr;
        info->Bitrate = 128;
        info->Length = length;
        info->Description = description;
        return 1;
    });
    ZPlay player(library);
    // Only a library VBR value of exactly 1 means variable bit rate; 0 and 2 both read as false.
    for (const auto &[libraryVbr, isVbr] :
        std::vector<std::pair<int, bool>> { { 0, false }, { 1, true }, { 2, false } }) {
        vbr = libraryVbr;
        TStreamInfo info;
        player.GetStreamInfo(info);
        EXPECT_EQ(info.IsVbr, isVbr) << "library VBR value " << libraryVbr;
        EXPECT_EQ(info.SampleRate, 44100);
        EXPECT_EQ(info.Channels, 2);
        EXPECT_EQ(info.BitRate, 128);
        EXPECT_EQ(info.Length, length);
        EXPECT_EQ(info.Description, QStringLiteral("MPEG-1 Layer III"));
    }
    TStreamInfo kept;
    player.GetStreamInfo(kept);
    // Changing the library's text after the call leaves the record's Description alone, so it
    // holds its own copy.
    description[0] = 'X'; // the library's text changes; the record keeps its copy
    EXPECT_EQ(kept.Description, QStringLiteral("MPEG-1 Layer III"));
}
