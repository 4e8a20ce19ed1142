#pragma once

#include "catalogue/CatalogueRow.h"
#include "transfer/TransferEngine.h"
#include "transfer/TransferRate.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace tunelix::catalogue {
class TTxDataModule;
}

namespace tunelix::get {

struct GetOptions
{
    int attempts = 3; // starts per file (a time-out resumes from the map)
    int jobs = 5; // files downloaded at the same time (as many as aria2c's default)
    bool progressBar = false; // a terminal: one redrawn line; otherwise plain lines
    bool quiet = false;
};

// Downloads catalogue rows with the transfer engine, up to `jobs` files at the same time,
// and reports one line per row that failed. A row whose file is present already is
// checked against its MD5 instead. Each file at a time has an engine of its own (its
// manager thread, workers and connections), so every rule of a download holds per file
// exactly as in the client, which downloads one at a time.
// Main thread; the engines' events arrive by queued call.
class GetRunner : public QObject
{
    Q_OBJECT
public:
    GetRunner(const transfer::EngineSettings &settings, catalogue::TTxDataModule &data, QString ringFolder,
        GetOptions options, QObject *parent = nullptr);
    // Shuts the engines down first: no engine event can reach a destroyed runner.
    ~GetRunner() override;

    void add(const catalogue::CatalogueRow &row);
    void addMissing(qint32 fileId, const QString &why);
    // Starts the first rows; finished() follows when every row is done.
    void run();
    // Stops every download (their maps stay for the next run).
    void shutdown();
    int failures() const { return m_failures; }
    // Rows whose file is in place, verified against its MD5 and marked downloaded.
    int succeeded() const { return m_succeeded; }
    // One "FileID name: why" per row that failed, in the order they failed.
    const QStringList &failureLines() const { return m_failureLines; }

signals:
    void finished();

private:
    // One file being downloaded, on an engine of its own.
    struct Slot
    {
        std::unique_ptr<transfer::TransferEngine> engine;
        std::optional<catalogue::CatalogueRow> row;
        std::uint64_t generation = 0;
        int attempt = 0;
        int lastPercent = -1;
        QString marked; // the MD5 the engine's completion has marked already
    };

    // Hands the next rows to idle slots; finished() when nothing is left to do.
    void fill();
    // The next row whose file no slot is downloading, taken out of the queue.
    std::optional<catalogue::CatalogueRow> takeRow();
    // A row that needs no download (present, or refused at once) is settled here; true
    // when it is.
    bool settleWithoutDownload(const catalogue::CatalogueRow &row);
    void start(Slot &slot);
    void onCompleted(Slot &slot, const QString &md5);
    void onReleased(Slot &slot, std::uint64_t generation, transfer::DownloadOutcome outcome, const QString &reason);
    void succeed(const catalogue::CatalogueRow &row, const QString &marked);
    void fail(const catalogue::CatalogueRow &row, const QString &why);
    void showProgress(bool final);
    void lineProgress(Slot &slot, std::uint64_t done, double rate);
    bool busy() const;

    catalogue::TTxDataModule &m_data;
    QString m_ring;
    GetOptions m_options;
    transfer::EngineSettings m_settings;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::deque<catalogue::CatalogueRow> m_rows;
    std::deque<std::pair<qint32, QString>> m_missing;
    bool m_filling = false;
    bool m_finished = false;
    int m_failures = 0;
    int m_succeeded = 0;
    QStringList m_failureLines;
    // The whole run's bytes for the progress bar: of every row that needs a download, and
    // of those already settled.
    std::uint64_t m_totalBytes = 0;
    std::uint64_t m_settledBytes = 0;
    std::uint64_t m_fetchedBytes = 0; // of the files downloaded in this run
    std::uint64_t m_runBytes = 0; // fetched and in flight, as last shown
    transfer::TransferRate m_runRate;
    QElapsedTimer m_clock;
    QTimer m_progress;
};

} // namespace tunelix::get
