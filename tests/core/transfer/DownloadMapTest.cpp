// The download map: layout, its text form byte for byte, and reading it back.
#include "transfer/DownloadMap.h"

#include <QBuffer>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace tunelix::transfer;

namespace {

// The expected texts end every line with CR LF; writing them with plain line feeds keeps them
// readable, and every line feed is turned into CR LF. A text that already holds CR LF would come
// out with a doubled CR.
QByteArray crlf(const char *lines)
{
    QByteArray text(lines);
    text.replace("\n", "\r\n");
    return text;
}

// Lays out a fresh map with kSegmentSize; the tests below show segments of 100000 bytes, the last
// one taking whatever remains.
TDownloadMap laidOut(std::uint32_t size, const QString &md5 = QString())
{
    TDownloadMap map;
    layOutDownloadMap(map, size, kSegmentSize, md5);
    return map;
}

// Parse errors leave this helper as a thrown MapFormatError, as the failure test relies on.
TDownloadMap read(const QByteArray &text)
{
    TDownloadMap map;
    TTextComponentStreamer::fromText(text, map);
    return map;
}

} // namespace

// 250000 bytes split as 100000 + 100000 + 50000. The first segment has no SegmentBegin or
// SegmentStart line while both are zero, and no item has InUse or Completed lines while they are
// unset.
TEST(DownloadMapText, FreshMapOf250000BytesReadsExactlyAsDocumented)
{
    const QByteArray expected = crlf("object TDownloadMap\n"
                                     "  FileMD5Code = '900150983cd24fb0d6963f7d28e17f72'\n"
                                     "  Size = 250000\n"
                                     "  Segments = <\n"
                                     "    item\n"
                                     "      SegmentEnd = 100000\n"
                                     "      SegmentLength = 100000\n"
                                     "    end\n"
                                     "    item\n"
                                     "      SegmentBegin = 100000\n"
                                     "      SegmentStart = 100000\n"
                                     "      SegmentEnd = 200000\n"
                                     "      SegmentLength = 100000\n"
                                     "    end\n"
                                     "    item\n"
                                     "      SegmentBegin = 200000\n"
                                     "      SegmentStart = 200000\n"
                                     "      SegmentEnd = 250000\n"
                                     "      SegmentLength = 50000\n"
                                     "    end>\n"
                                     "end\n");
    // Compared whole, so the CR LF after the final end counts too.
    EXPECT_EQ(
        TTextComponentStreamer::toText(laidOut(250000, QStringLiteral("900150983cd24fb0d6963f7d28e17f72"))), expected);
}

TEST(DownloadMapText, CompletedFirstSegmentLeavesOutBeginAndLength)
{
    TDownloadMap map = laidOut(250000);
    TSegment &s = map.Segments().Items(0);
    // A segment is finished the way a download finishes it: Start moved up to End and Completed
    // set. Only the text up to the second item is checked.
    s.SegmentStart = s.SegmentEnd;
    s.Completed = true;
    EXPECT_TRUE(TTextComponentStreamer::toText(map).startsWith(crlf("object TDownloadMap\n"
                                                                    "  Size = 250000\n"
                                                                    "  Segments = <\n"
                                                                    "    item\n"
                                                                    "      SegmentStart = 100000\n"
                                                                    "      SegmentEnd = 100000\n"
                                                                    "      Completed = True\n"
                                                                    "    end\n"
                                                                    "    item\n")));
}

TEST(DownloadMapText, EmptyFileHasNoSegmentsAndIsCompleteAtOnce)
{
    // With size 0 there are no segments, so AllCompleted holds at once, both before and after a
    // round trip.
    const TDownloadMap map = laidOut(0);
    EXPECT_EQ(TTextComponentStreamer::toText(map), crlf("object TDownloadMap\n  Size = 0\n  Segments = <>\nend\n"));
    EXPECT_TRUE(map.AllCompleted());
    EXPECT_TRUE(read(TTextComponentStreamer::toText(map)).AllCompleted());
}

TEST(DownloadMapText, OneWholeSegment)
{
    EXPECT_EQ(TTextComponentStreamer::toText(laidOut(100000)),
        crlf("object TDownloadMap\n  Size = 100000\n  Segments = <\n    item\n      SegmentEnd = 100000\n"
             "      SegmentLength = 100000\n    end>\nend\n"));
}

TEST(DownloadMapText, OneByteMoreGivesASecondSegmentOfOneByte)
{
    // 100001 is one full segment of 100000 plus a single byte, which gets a segment of its own.
    const TDownloadMap map = laidOut(100001);
    ASSERT_EQ(map.Segments().Count(), 2);
    EXPECT_TRUE(TTextComponentStreamer::toText(map).endsWith(
        crlf("    item\n      SegmentBegin = 100000\n      SegmentStart = 100000\n      SegmentEnd = 100001\n"
             "      SegmentLength = 1\n    end>\nend\n")));
}

TEST(DownloadMapText, SizesFrom2To31AreWrittenNegativeAndReadBack)
{
    // 3000000001 / 100000 gives 30000 full segments, and the remaining byte makes the 30001st.
    const std::uint32_t size = 3000000001u; // 30001 segments, the last of one byte
    const TDownloadMap map = laidOut(size);
    ASSERT_EQ(map.Segments().Count(), 30001);
    const QByteArray text = TTextComponentStreamer::toText(map);
    // Values are written as signed 32-bit numbers: 3000000001 - 2^32 = -1294967295.
    EXPECT_TRUE(text.contains("\r\n  Size = -1294967295\r\n"));
    // 2147400000 is the last begin below 2^31; 2147500000 the first above.
    EXPECT_TRUE(text.contains("      SegmentBegin = 2147400000\r\n"));
    // Item 21475 begins at 2147500000, and 2147500000 - 2^32 = -2147467296.
    EXPECT_TRUE(text.contains("      SegmentBegin = -2147467296\r\n"));
    // The last segment runs from 3000000000 to 3000000001, written as -1294967296 and -1294967295.
    EXPECT_TRUE(text.endsWith(crlf("      SegmentBegin = -1294967296\n      SegmentStart = -1294967296\n"
                                   "      SegmentEnd = -1294967295\n      SegmentLength = 1\n    end>\nend\n")));
    const TDownloadMap back = read(text);
    EXPECT_EQ(back.Size, size);
    ASSERT_EQ(back.Segments().Count(), 30001);
    EXPECT_EQ(back.Segments().Items(30000).SegmentEnd, size);
    // Reading turns the negative text back into the unsigned begin 21475 * 100000.
    EXPECT_EQ(back.Segments().Items(21475).SegmentBegin, 2147500000u);
}

TEST(DownloadMapText, TextValuesUseQuotedRunsAndCharacterCodes)
{
    TDownloadMap map = laidOut(0);
    map.FileMD5Code = QStringLiteral("it's\tok");
    // Plain characters go in quoted runs. The apostrophe and the tab are written outside the
    // quotes as #39 and #9, so neither ever appears inside a run.
    EXPECT_TRUE(TTextComponentStreamer::toText(map).contains("  FileMD5Code = 'it'#39's'#9'ok'\r\n"));
    EXPECT_EQ(read(TTextComponentStreamer::toText(map)).FileMD5Code, map.FileMD5Code);
}

TEST(DownloadMapText, LongTextsRunOverLinesOf64Characters)
{
    TDownloadMap map = laidOut(0);
    // 64 + 64 + 1 = 129 characters. This yields three runs, each on its own line indented four
    // spaces and joined by " +", with the value starting on the line after "= ".
    const QString a(64, QLatin1Char('a')), b(64, QLatin1Char('b'));
    map.FileMD5Code = a + b + QStringLiteral("c");
    const QByteArray expected
        = "  FileMD5Code = \r\n    '" + a.toLatin1() + "' +\r\n    '" + b.toLatin1() + "' +\r\n    'c'\r\n";
    const QByteArray text = TTextComponentStreamer::toText(map);
    EXPECT_TRUE(text.contains(expected)) << text.constData();
    EXPECT_EQ(read(text).FileMD5Code, map.FileMD5Code);

    map.FileMD5Code = a; // exactly 64 stays on the property line
    EXPECT_TRUE(TTextComponentStreamer::toText(map).contains(
        QByteArray("  FileMD5Code = '").append(a.toLatin1()).append("'\r\n")));
}

TEST(DownloadMapText, SegmentMd5IsWrittenAndRead)
{
    TDownloadMap map = laidOut(100000);
    map.Segments().Items(0).SegmentMD5 = QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
    const QByteArray text = TTextComponentStreamer::toText(map);
    // Within an item, SegmentMD5 comes before SegmentEnd.
    EXPECT_TRUE(text.contains("    item\r\n      SegmentMD5 = '900150983cd24fb0d6963f7d28e17f72'\r\n      SegmentEnd"));
    EXPECT_EQ(read(text).Segments().Items(0).SegmentMD5, map.Segments().Items(0).SegmentMD5);
}

// The text kept between rewrites must follow every change of the map exactly as a text
// made from scratch: a stale segment part would record bytes that are not in the file.
TEST(DownloadMapKeptText, FollowsEveryChangeByteForByte)
{
    // 350001 bytes gives three full segments and a fourth of one byte, which the steps below use
    // as index 3.
    TDownloadMap map = laidOut(350001, QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // One kept text serves every step, so it must notice each change itself. Each step is compared
    // against a text made from scratch for the same map.
    TDownloadMapText kept;
    struct Step
    {
        const char *what;
        std::function<void(TDownloadMap &)> change;
    };
    // The steps build on one another in order. "Reset" undoes the completion of segment 1 from two
    // steps earlier. The last two steps replace the whole map, so no part of the old map's text
    // may be reused.
    const std::vector<Step> steps = {
        { "unchanged", [](TDownloadMap &) {} },
        { "claimed only", [](TDownloadMap &m) { m.Segments().Items(1).InUse = true; } },
        { "bytes in", [](TDownloadMap &m) { m.Segments().Items(1).SegmentStart += 40000; } },
        { "completed",
            [](TDownloadMap &m) {
                TSegment &s = m.Segments().Items(1);
                s.SegmentStart = s.SegmentEnd;
                s.Completed = true;
            } },
        { "first segment from 0 to partly in", [](TDownloadMap &m) { m.Segments().Items(0).SegmentStart = 1; } },
        { "segment MD5 longer than a line",
            [](TDownloadMap &m) { m.Segments().Items(3).SegmentMD5 = QString(70, QLatin1Char('a')); } },
        { "reset after a wrong MD5",
            [](TDownloadMap &m) {
                // The reset clears Start, Completed and the segment MD5 together, so the earlier
                // text written for that segment no longer matches at all.
                TSegment &s = m.Segments().Items(1);
                s.SegmentStart = s.SegmentBegin;
                s.Completed = false;
                s.SegmentMD5.clear();
            } },
        { "last segment of one byte completed",
            [](TDownloadMap &m) {
                TSegment &s = m.Segments().Items(3);
                s.SegmentStart = s.SegmentEnd;
                s.Completed = true;
            } },
        { "whole-file MD5 changed", [](TDownloadMap &m) { m.FileMD5Code = QStringLiteral("it's"); } },
        { "another map", [](TDownloadMap &m) { m = laidOut(150000); } },
        { "a map without segments", [](TDownloadMap &m) { m = laidOut(0); } },
    };
    for (const Step &step : steps) {
        // step.what labels any mismatch with the step that caused it.
        step.change(map);
        EXPECT_EQ(kept.text(map), TTextComponentStreamer::toText(map)) << step.what;
    }
}

TEST(DownloadMapRead, RoundTripClearsInUse)
{
    TDownloadMap map = laidOut(250000, QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // Every segment is claimed before saving. InUse is not carried through the text, so the
    // expected segments below differ only in InUse.
    for (TSegment &s : map.Segments())
        s.InUse = true;
    TSegment &s1 = map.Segments().Items(1);
    // Segment 1 begins at 100000, so 140000 means 40000 bytes already in.
    s1.SegmentStart = 140000;
    TDownloadMap back = read(TTextComponentStreamer::toText(map));
    ASSERT_EQ(back.Segments().Count(), 3);
    for (int i = 0; i < 3; ++i) {
        TSegment expected = map.Segments().Items(i);
        expected.InUse = false;
        EXPECT_EQ(back.Segments().Items(i), expected) << i;
    }
    EXPECT_EQ(back.Size, 250000u);
    EXPECT_EQ(back.FileMD5Code, map.FileMD5Code);
}

TEST(DownloadMapRead, StoredSegmentLengthIsIgnored)
{
    // The stored length 5 disagrees with SegmentEnd. Reading recomputes the length, giving 100000.
    const TDownloadMap map = read(crlf("object TDownloadMap\n  Size = 100000\n  Segments = <\n    item\n"
                                       "      SegmentEnd = 100000\n      SegmentLength = 5\n    end>\nend\n"));
    EXPECT_EQ(map.Segments().Items(0).SegmentLength(), 100000u);
    EXPECT_TRUE(map.FileMD5Code.isEmpty());
}

TEST(DownloadMapRead, BlanksAndLineBreaksCarryNoMeaning)
{
    // The object's name is not checked. Tokens only need separating blanks, and properties in an
    // item may come in any order, as Completed before SegmentStart shows.
    const TDownloadMap map
        = read("object   Whatever\n Size=7 Segments=< item SegmentEnd=7 Completed=True SegmentStart=7 end > end");
    EXPECT_EQ(map.Size, 7u);
    ASSERT_EQ(map.Segments().Count(), 1);
    EXPECT_TRUE(map.Segments().Items(0).Completed);
}

TEST(DownloadMapRead, TextsThatBreakTheFormFail)
{
    // Each text must raise MapFormatError. 2147483648 is 2^31, so a plain number has to fit in
    // signed 32 bits even though large sizes are written as negatives.
    const char *bad[] = {
        "object TDownloadMap\r\n  Size = 1\r\n  Colour = 3\r\n  Segments = <>\r\nend\r\n", // unknown property
        "object TDownloadMap\r\n  Size = 'big'\r\n  Segments = <>\r\nend\r\n", // text for a number
        "object TDownloadMap\r\n  FileMD5Code = 12\r\n  Size = 1\r\n  Segments = <>\r\nend\r\n", // number for a text
        "object TDownloadMap\r\n  Size = 2147483648\r\n  Segments = <>\r\nend\r\n", // above signed 32 bits
        "object TDownloadMap\r\n  Size = -2147483649\r\n  Segments = <>\r\nend\r\n", // below
        "object TDownloadMap\r\n  Size = 1\r\n  Segments = <\r\n    item\r\n      Speed = 1\r\n    end>\r\nend\r\n",
        "object TDownloadMap\r\n  Size = 1\r\n  Segments = <\r\n    item\r\n      Completed = 1\r\n    end>\r\nend\r\n",
        "object TDownloadMap\r\n  Size = 1\r\n  Segments = <\r\n    item\r\n", // cut off
        "object TDownloadMap\r\n  FileMD5Code = 'abc\r\n  Size = 1\r\n  Segments = <>\r\nend\r\n", // open quote
        "object TDownloadMap\r\n  Size = 1\r\n  Segments = <>\r\nend\r\nend\r\n", // text after the end
        "TDownloadMap\r\n  Size = 1\r\nend\r\n", // no object
        "",
    };
    // A fresh map for each text, so that one failure cannot affect the next.
    for (const char *text : bad) {
        TDownloadMap map;
        EXPECT_THROW(TTextComponentStreamer::fromText(text, map), MapFormatError) << text;
    }
}

TEST(DownloadMapStream, SavingIntoALongerStreamLeavesNoTrace)
{
    // The ten-segment text of the big map is longer than the small one. The second save must leave
    // exactly the small text, with no tail of the first.
    const TDownloadMap big = laidOut(1000000);
    const TDownloadMap small = laidOut(0);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    TTextComponentStreamer streamer;
    streamer.SaveComponent(big, buffer);
    streamer.SaveComponent(small, buffer);
    EXPECT_EQ(buffer.data(), TTextComponentStreamer::toText(small));

    // The same check on a real file, whose size is read from disk.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    streamer.SaveComponent(big, file);
    streamer.SaveComponent(small, file);
    // Flushed so file.size() sees every byte written.
    file.flush();
    EXPECT_EQ(file.size(), TTextComponentStreamer::toText(small).size());
    TDownloadMap back;
    // The shortened file must also parse as a whole, so no leftover text may follow its end.
    streamer.LoadComponent(file, back);
    EXPECT_EQ(back.Size, 0u);
}

TEST(DownloadMapQueries, AllInUseAndIncompleteCount)
{
    // 300000 bytes gives three segments, all unclaimed and incomplete.
    TDownloadMap map = laidOut(300000);
    EXPECT_FALSE(map.AllInUse());
    EXPECT_EQ(map.IncompleteCount(), 3);
    for (TSegment &s : map.Segments())
        s.InUse = true;
    EXPECT_TRUE(map.AllInUse());
    TSegment &s0 = map.Segments().Items(0);
    s0.Completed = true;
    s0.InUse = false; // completion clears the claim
    // Segment 0 is no longer claimed, so not every segment is in use.
    EXPECT_FALSE(map.AllInUse());
    // Only segments without Completed are counted, leaving 2.
    EXPECT_EQ(map.IncompleteCount(), 2);
    EXPECT_FALSE(map.AllCompleted());
}
