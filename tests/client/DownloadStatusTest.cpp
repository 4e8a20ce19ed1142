/*
 * Checks the two texts a download shows in the status area, each with a table of cases run through
 * one loop. Progress text is the percent, two spaces and the rate in whole KB/s. A retry label and
 * count are added only when the count is nonzero. Ended text is empty for a completed or stopped
 * download, a short notice for other endings, and for a refusal the distinct answers the mirrors
 * gave.
 */
#include "client/DownloadStatus.h"

#include <gtest/gtest.h>

using namespace tunelix;
using namespace tunelix::client;

TEST(DownloadStatus, ProgressText)
{
    struct Case
    {
        int percent;
        double bytesPerSecond;
        int retry;
        const char *text;
    };
    // Rates are divided by 1024 and the fraction is dropped: 122880 gives 120, 1023.9 gives 0 and
    // 2048 gives 2.
    const Case cases[] = {
        { 0, 0, 0, "0%  0 KB/s" },
        { 42, 122'880, 0, "42%  120 KB/s" },
        { 99, 1023.9, 0, "99%  0 KB/s" }, // whole KB/s, rounded down
        { 100, 1'048'576, 0, "100%  1024 KB/s" },
        { 5, -10, 0, "5%  0 KB/s" }, // a rate never below zero
        { 0, 0, 1, "0%  0 KB/s  重试 1" },
        { 37, 2048, 12, "37%  2 KB/s  重试 12" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(downloadProgressText(c.percent, c.bytesPerSecond, c.retry), QString::fromUtf8(c.text));
}

TEST(DownloadStatus, EndedText)
{
    using transfer::DownloadOutcome;
    struct Case
    {
        DownloadOutcome outcome;
        bool willRetry;
        const char *reason;
        const char *text;
    };
    // For a refusal only the text after each mirror's last ": " is kept, and repeats are dropped
    // in first-seen order. willRetry makes no difference to a refusal. A reason with no such
    // separator is kept whole, and an empty one leaves the bare prefix.
    const Case cases[] = {
        { DownloadOutcome::Completed, true, "", "" },
        { DownloadOutcome::Stopped, true, "", "" },
        { DownloadOutcome::TimedOut, true, "", "未完成，稍后重试" },
        { DownloadOutcome::TimedOut, false, "", "未完成" },
        { DownloadOutcome::Md5Mismatch, true, "", "未完成，稍后重试" },
        { DownloadOutcome::NoMap, false, "", "未完成" },
        { DownloadOutcome::Failed, true, "mirror a: HTTP 503", "未完成，稍后重试" },
        // Every mirror refused: said what they answered, and no retry promised.
        { DownloadOutcome::Refused, true, "mirror a:81: HTTP 404", "下载失败：HTTP 404" },
        { DownloadOutcome::Refused, true, "mirror a: HTTP 404; mirror b: HTTP 403; mirror c: HTTP 404",
            "下载失败：HTTP 404, HTTP 403" },
        { DownloadOutcome::Refused, false, "the answer", "下载失败：the answer" },
        { DownloadOutcome::Refused, false, "", "下载失败" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(downloadEndedText(c.outcome, c.willRetry, QString::fromUtf8(c.reason)), QString::fromUtf8(c.text))
            << int(c.outcome) << " " << c.reason;
}
