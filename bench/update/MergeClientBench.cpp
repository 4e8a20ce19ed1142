// The client's main window open on the catalogue while the updater's merge runs in
// another process: how long the GUI thread is ever kept from its events, and how soon
// after the merge ends the grids show its rows.
//
//   merge_client_bench DIR UPDATE_BENCH   DIR as `update_bench prepare-merge` leaves it,
//                                         with a fresh DIR/local.mdb; UPDATE_BENCH is the
//                                         update_bench program, run as `merge DIR`
//
// While the merge runs, the window's current row moves 7 rows every 50 ms (a user
// scrolling), so the view reads pages beside the writer. A 5 ms timer measures the longest gap between two of its
// ticks: the GUI thread's longest stall. Goal: none over 100 ms; the new rows shown at most a second after the merge's
// process ends.
#include "BenchProcess.h"
#include "catalogue/CatalogueModel.h"
#include "catalogue/CatalogueRecordSet.h"
#include "catalogue/TxDataModule.h"
#include "client/CatalogueGrids.h"
#include "client/ClientContext.h"
#include "client/MainFrm.h"
#include "support/WindowStandIns.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tunelix;

namespace {

int run(const QString &dir, const QString &updateBench)
{
    ProgramFolder folder(dir);
    client::ClientContext context(folder);
    catalogue::TTxDataModule data(folder.catalogueDatabase());
    test::StandInPlayback playback;
    test::StandInDownloads downloads;
    client::TmainFrm mainFrm(context, data, playback, downloads);
    mainFrm.FormCreate();
    mainFrm.show();
    QCoreApplication::processEvents();
    const int before = data.qry1()->recordCount();
    int refreshes = 0;
    std::vector<qint64> refreshAt; // when each refresh ended, ms after the merge started

    // The GUI thread's stalls: gaps between the ticks of a 5 ms timer.
    QElapsedTimer clock;
    clock.start();
    qint64 mergeEnded = -1;
    qint64 lastTick = 0;
    std::vector<qint64> gaps;
    qint64 longestGapEnd = 0;
    QObject::connect(mainFrm.grids().model(), &QAbstractItemModel::modelReset, [&] {
        ++refreshes;
        refreshAt.push_back(clock.elapsed());
    });
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (mergeEnded < 0 && (gaps.empty() || now - lastTick > *std::max_element(gaps.begin(), gaps.end())))
            longestGapEnd = now;
        gaps.push_back(now - lastTick);
        lastTick = now;
    });
    // A user scrolling through the list, a few rows at a time (a jump far into the list
    // costs the same with or without a merge and is measured by client_window_bench).
    QTimer scroller;
    scroller.setInterval(50);
    int step = 7;
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        const int count = data.qry1()->recordCount();
        const int at = data.qry1()->currentIndex() + step;
        if (at < 0 || at >= count)
            step = -step;
        data.qry1()->setCurrentIndex(std::clamp(at, 0, std::max(0, count - 1)));
    });

    QProcess merge;
    merge.setProcessChannelMode(QProcess::ForwardedChannels);
    lastTick = clock.elapsed();
    ticker.start();
    scroller.start();
    merge.start(updateBench, { QStringLiteral("merge"), dir });
    if (!merge.waitForStarted(10000)) {
        std::fprintf(stderr, "could not start %s\n", qPrintable(updateBench));
        return 1;
    }
    QObject::connect(&merge, &QProcess::finished, [&] { mergeEnded = clock.elapsed(); });
    while (mergeEnded < 0 && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 mergeMs = mergeEnded;
    const std::vector<qint64> duringMerge = gaps;
    scroller.stop();
    // The rows show when the window learns of the commit (nothing here refreshes it).
    qint64 shown = -1;
    while (clock.elapsed() < mergeEnded + 60000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (mainFrm.grids().model()->rowCount() > before) {
            shown = clock.elapsed();
            break;
        }
    }
    ticker.stop();
    // The refresh that shows the new rows runs once the merge has ended: its stall too.
    const qint64 longestUntilShown = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());

    std::vector<qint64> sorted = duringMerge;
    std::sort(sorted.begin(), sorted.end());
    const qint64 longest = sorted.empty() ? 0 : sorted.back();
    const qint64 p99 = sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100];
    const long over100 = std::count_if(sorted.begin(), sorted.end(), [](qint64 ms) { return ms > 100; });
    std::printf("rows before / after      %d / %d\n", before, data.qry1()->recordCount());
    std::printf("merge process            %lld ms (exit %d)\n", static_cast<long long>(mergeMs), merge.exitCode());
    std::printf("GUI thread during merge  %zu ticks of 5 ms; longest gap %lld ms, p99 %lld ms, gaps over 100 ms: %ld\n",
        sorted.size(), static_cast<long long>(longest), static_cast<long long>(p99), over100);
    QStringList refreshTimes;
    for (const qint64 at : refreshAt)
        refreshTimes << QString::number(at);
    std::printf("GUI thread until shown   longest gap %lld ms (the refresh that shows the new rows included)\n",
        static_cast<long long>(longestUntilShown));
    std::printf("longest gap ended at     %lld ms; the grids were refreshed at %s ms\n",
        static_cast<long long>(longestGapEnd), qPrintable(refreshTimes.join(QStringLiteral(", "))));
    std::printf("new rows shown           %lld ms after the merge ended (%d refreshes of the grids)\n",
        static_cast<long long>(shown < 0 ? -1 : shown - mergeEnded), refreshes);
    std::printf("client peak memory       %.1f MB\n", bench::peakRssKb() / 1024.0);
    return merge.exitCode() == 0 && shown >= 0 && longest <= 100 ? 0 : 3;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    try {
        if (args.size() == 3)
            return run(args[1], args[2]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: merge_client_bench DIR UPDATE_BENCH\n");
    return 2;
}
