/*
 * Turns download reports into short status texts. One text gives the percent, the rate in whole
 * KB/s and a retry count. The other tells how a download ended, naming the servers' HTTP answers
 * for a refusal, or whether the download will be tried again.
 */
#include "client/DownloadStatus.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tunelix::client {

QString downloadProgressText(int percent, double bytesPerSecond, int retry)
{
    // A negative rate counts as zero, and the result is rounded down: 123000 bytes per second
    // gives 120 KB/s.
    const auto kbPerSecond = static_cast<long long>(std::floor(std::max(0.0, bytesPerSecond) / 1024.0));
    QString text = QStringLiteral("%1%  %2 KB/s").arg(percent).arg(kbPerSecond);
    if (retry > 0)
        text += QStringLiteral("  ") + QCoreApplication::translate("DownloadStatus", "重试 %1").arg(retry);
    return text;
}

QString downloadEndedText(transfer::DownloadOutcome outcome, bool willRetry, const QString &reason)
{
    switch (outcome) {
    case transfer::DownloadOutcome::Refused: {
        // The servers' answers ("HTTP 404"), each once; the whole reason when it names none.
        QStringList answers;
        // Built once and reused on every call. With the reason "a: HTTP 404; b: HTTP 404, HTTP
        // 503", the text is "HTTP 404, HTTP 503".
        static const QRegularExpression status(QStringLiteral("HTTP \\d{3}"));
        for (auto it = status.globalMatch(reason); it.hasNext();) {
            const QString answer = it.next().captured();
            if (!answers.contains(answer))
                answers << answer;
        }
        const QString why = answers.isEmpty() ? reason : answers.join(QStringLiteral(", "));
        return why.isEmpty() ? QCoreApplication::translate("DownloadStatus", "下载失败")
                             : QCoreApplication::translate("DownloadStatus", "下载失败：%1").arg(why);
    }
    // These three outcomes get no text.
    case transfer::DownloadOutcome::Running:
    case transfer::DownloadOutcome::Completed:
    case transfer::DownloadOutcome::Stopped:
        return {};
    case transfer::DownloadOutcome::Md5Mismatch:
    case transfer::DownloadOutcome::TimedOut:
    case transfer::DownloadOutcome::NoMap:
    case transfer::DownloadOutcome::Failed:
        break;
    }
    // Every other outcome ends here.
    return willRetry ? QCoreApplication::translate("DownloadStatus", "未完成，稍后重试")
                     : QCoreApplication::translate("DownloadStatus", "未完成");
}

} // namespace tunelix::client
