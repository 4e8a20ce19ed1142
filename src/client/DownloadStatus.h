#pragma once

#include "transfer/TransferEngine.h"

#include <QString>

namespace tunelix::client {

// The texts that tell how far a download is, shown after the windows' own texts
// ("DownLoading...", the tray's "下载：" line, the status popup's download row).

// "42%  120 KB/s": percent done and the rate, in whole KB/s (1 KB = 1024 bytes); from the
// first retry of a file on, followed by "  重试 n" (the n-th retry).
QString downloadProgressText(int percent, double bytesPerSecond, int retry = 0);

// What a download released without its file shows: it was not finished, and whether it
// will be tried again (automatic download on: the next timer tick resumes it from its
// map). Empty for a completed download and for one the user (or the end of the
// program) stopped. A download every mirror refused (`reason` holds their answers) is
// not tried again by itself: "下载失败：HTTP 404".
QString downloadEndedText(transfer::DownloadOutcome outcome, bool willRetry, const QString &reason = {});

} // namespace tunelix::client
