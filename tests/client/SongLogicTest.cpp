#include "client/song/SongLogic.h"

#include <gtest/gtest.h>

using namespace tunelix::client;
using tunelix::playback::TPlayTime;

TEST(SongLogic, ParseSmallRect)
{
    struct Case
    {
        const char *text;
        std::array<std::int16_t, 4> expected;
    };
    const Case cases[] = {
        { "0,0,74,12", { 0, 0, 74, 12 } },
        { "", { 0, 0, 0, 0 } },
        { "1,2,3", { 0, 0, 0, 0 } }, // a comma missing
        { "1,2,3,4,5", { 0, 0, 0, 0 } }, // the rest after the third comma is "4,5"
        { "1,x,3,4", { 0, 0, 0, 0 } },
        { "-5, 6 ,7,8", { -5, 6, 7, 8 } },
        { "1,2,3,", { 0, 0, 0, 0 } }, // an empty fourth part
        { "1,2,3,32768", { 0, 0, 0, 0 } }, // beyond 16 bits
        { "1,2,3,-32768", { 1, 2, 3, -32768 } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseSmallRect(QString::fromLatin1(c.text)), c.expected) << '"' << c.text << '"';
}

TEST(SongLogic, StrToIntOr)
{
    EXPECT_EQ(StrToIntOr(QStringLiteral("6"), 0), 6);
    EXPECT_EQ(StrToIntOr(QString(), 7), 7);
    EXPECT_EQ(StrToIntOr(QStringLiteral("six"), 7), 7);
    EXPECT_EQ(StrToIntOr(QStringLiteral("-3"), 7), -3);
}

TEST(SongLogic, SliderRangeAndPosition)
{
    struct Case
    {
        std::uint32_t lengthMs;
        std::uint32_t positionMs;
        int maximum;
        int position;
    };
    const Case cases[] = {
        { 180'000, 0, 1800, 0 }, { 180'000, 61'500, 1800, 615 }, { 180'000, 61'599, 1800, 615 }, // tenths, rounded down
        { 30'000, 30'000, 300, 300 }, { 0, 0, 0, 0 }, // a file the player could not open
        { 3'276'700, 3'276'700, 32767, 32767 }, // the longest that fits in tenths
        { 3'276'800, 1'638'400, 32767, 16383 }, // longer: the full range, scaled
        { 7'200'000, 3'600'000, 32767, 16383 }, // two hours, half way
        { 7'200'000, 7'200'000, 32767, 32767 }, { 7'200'000, 9'000'000, 32767, 32767 }, // never past the end
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sliderMaximum(c.lengthMs), c.maximum) << c.lengthMs;
        EXPECT_EQ(sliderPosition(c.positionMs, c.lengthMs), c.position) << c.positionMs << " of " << c.lengthMs;
    }
}

TEST(SongLogic, TimeText)
{
    struct Case
    {
        TPlayTime time;
        const char *text;
    };
    const Case cases[] = {
        { { 61, 61'500, 0, 0, 1, 1, 500 }, "01:01" },
        { { 3723, 3'723'000, 0, 1, 2, 3, 0 }, "02:03" }, // hours are not shown
        { { 0, 0, 0, 0, 0, 0, 0 }, "00:00" }, { { 599, 599'999, 0, 0, 9, 59, 999 }, "09:59" },
        { { 0, 0, 0, 0, 123, 5, 0 }, "123:05" }, // at least two digits
    };
    for (const Case &c : cases)
        EXPECT_EQ(timeText(c.time), QString::fromLatin1(c.text));
}

TEST(SongLogic, SeekTargetMillisecond)
{
    struct Case
    {
        int position, min, max;
        std::uint32_t lengthMs;
        std::uint32_t ms;
    };
    const Case cases[] = {
        { 0, 0, 300, 30'000, 0 }, { 300, 0, 300, 30'000, 30'000 }, { 123, 0, 300, 30'000, 12'300 },
        { 12, 0, 25, 2'550, 1'224 }, // 2.55 s: the range is 25 tenths, the fraction is kept
        { 16'383, 0, 32'767, 7'200'000, 3'599'890 }, // longer than the 16-bit range: scaled
        { 400, 0, 300, 30'000, 30'000 }, { -5, 0, 300, 30'000, 0 }, // outside: the ends
        { 10, 0, 0, 30'000, 0 }, // no range
        { 100, 0, 300, 0, 0 }, // nothing open
    };
    for (const Case &c : cases)
        EXPECT_EQ(seekTargetMs(c.position, c.min, c.max, c.lengthMs), c.ms)
            << c.position << " of " << c.min << ".." << c.max << " over " << c.lengthMs;
}

// A position picked on the slider, seeked to and read back by the window's timer,
// puts the thumb where it was dropped (the old whole-second seek put it up to a second,
// tens of pixels on a short ringtone, to the left).
TEST(SongLogic, APickedPositionReadsBackUnchanged)
{
    for (const std::uint32_t lengthMs : { 2'500u, 9'870u, 30'000u, 181'234u }) {
        const int max = sliderMaximum(lengthMs);
        for (int position = 0; position <= max; position += std::max(1, max / 97)) {
            const std::uint32_t ms = seekTargetMs(position, 0, max, lengthMs);
            EXPECT_EQ(sliderPosition(ms, lengthMs), position) << position << " of " << lengthMs << " ms";
        }
    }
}

TEST(SongLogic, SongWindowPlacement)
{
    const QRect workArea(0, 0, 1280, 1000);
    struct Case
    {
        QRect main;
        QRect expected;
    };
    const Case cases[] = {
        { { 100, 100, 345, 533 }, { 100, 100 + (533 - 185) / 2, 345, 185 } },
        { { 100, 100, 345, 184 }, { 100, 100, 345, 185 } }, // (184-185)/2 rounds toward zero
        { { 1000, 100, 345, 533 }, { (1280 - 345) / 2, (1000 - 185) / 2, 345, 185 } }, // off the right
        { { 100, 900, 345, 533 }, { (1280 - 345) / 2, (1000 - 185) / 2, 345, 185 } }, // off the bottom
        { { 935, 100, 345, 533 }, { 935, 274, 345, 185 } }, // touches the right edge: stays
    };
    for (const Case &c : cases)
        EXPECT_EQ(songWindowPlacement(c.main, 185, workArea), c.expected);
    // A work area smaller than the window (a 1600 x 1000 screen at a scale of 2 and more):
    // the title band stays on the screen.
    EXPECT_EQ(songWindowPlacement({ 0, 0, 345, 533 }, 185, QRect(0, 0, 300, 150)), QRect(0, 0, 345, 185));
    // A work area that does not start at the origin (a task bar on the left).
    EXPECT_EQ(songWindowPlacement({ 2000, 100, 345, 533 }, 185, QRect(60, 0, 1220, 1000)),
        QRect(60 + (1220 - 345) / 2, (1000 - 185) / 2, 345, 185));
}
