/*
 * Checks the display rules against tables of input and expected output: displayFileName strips the
 * extension and then the bracketed prefix, displaySongLength gives minutes and seconds within the
 * hour, and markerPicture gives a picture index only for values that fall within the marker list.
 */
#include "catalogue/DisplayRules.h"

#include <gtest/gtest.h>

using namespace tunelix::catalogue;

namespace {

struct NameCase
{
    const char *stored;
    const char *shown;
};

class FileNameDisplay : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(FileNameDisplay, RemovesExtensionThenPrefix)
{
    EXPECT_EQ(displayFileName(QString::fromUtf8(GetParam().stored)), QString::fromUtf8(GetParam().shown));
}

// In "[Tune.mp3lix]x", removing ".mp3" first leaves "[Tunelix]x", and the prefix then goes, giving
// "x". Every lower-case ".mp3" goes, as "a.mp3.mp3" shows, but ".MP3" stays. The bracketed tag is
// also removed at the end of a name, and an empty name stays empty.
INSTANTIATE_TEST_SUITE_P(Table, FileNameDisplay,
    ::testing::Values(NameCase { "[Tunelix]Sunrise.mp3", "Sunrise" }, NameCase { "Sunrise.MP3", "Sunrise.MP3" },
        NameCase { "a.mp3.mp3", "a" }, NameCase { "[Tune.mp3lix]x", "x" }, NameCase { "", "" },
        NameCase { "Don't Stop.mp3", "Don't Stop" }, NameCase { "100%_mix.mp3", "100%_mix" },
        NameCase { "夜曲[Tunelix].mp3", "夜曲" }));

struct LengthCase
{
    std::optional<int> seconds;
    const char *shown;
};

class SongLengthDisplay : public ::testing::TestWithParam<LengthCase>
{
};

TEST_P(SongLengthDisplay, MinutesWithinTheHourAndSeconds)
{
    EXPECT_EQ(displaySongLength(GetParam().seconds), QString::fromLatin1(GetParam().shown));
}

// 3725 seconds is 62 minutes 5 seconds, shown as "02:05" because only minutes within the hour
// count. 3600 shows "00:00", a missing length shows "00:00", and -1 shows the same as 86399,
// "59:59".
INSTANTIATE_TEST_SUITE_P(Table, SongLengthDisplay,
    ::testing::Values(LengthCase { 75, "01:15" }, LengthCase { 3725, "02:05" }, LengthCase { 0, "00:00" },
        LengthCase { std::nullopt, "00:00" }, LengthCase { 59, "00:59" }, LengthCase { 3600, "00:00" },
        LengthCase { 86399, "59:59" }, LengthCase { -1, "59:59" }));

struct MarkerCase
{
    MarkerList list;
    std::optional<int> value;
    std::optional<int> picture;
};

class MarkerPictures : public ::testing::TestWithParam<MarkerCase>
{
};

TEST_P(MarkerPictures, NoneForNullNegativeOrBeyondTheList)
{
    EXPECT_EQ(markerPicture(GetParam().list, GetParam().value), GetParam().picture);
}

// StarLv has pictures for 0 to 4 but not 5, and IsNew has one for 1 but not 2. A negative value or
// no value gives no picture in every list.
INSTANTIATE_TEST_SUITE_P(Table, MarkerPictures,
    ::testing::Values(MarkerCase { MarkerList::StarLv, 0, 0 }, MarkerCase { MarkerList::StarLv, 4, 4 },
        MarkerCase { MarkerList::StarLv, 5, std::nullopt }, MarkerCase { MarkerList::StarLv, -1, std::nullopt },
        MarkerCase { MarkerList::FileState, 1, 1 }, MarkerCase { MarkerList::FileState, -1, std::nullopt },
        MarkerCase { MarkerList::FileState, std::nullopt, std::nullopt }, MarkerCase { MarkerList::IsNew, 1, 1 },
        MarkerCase { MarkerList::IsNew, 2, std::nullopt }, MarkerCase { MarkerList::IsNew, -1, std::nullopt },
        MarkerCase { MarkerList::IsNew, std::nullopt, std::nullopt }));

} // namespace
