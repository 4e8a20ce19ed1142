#pragma once

#include "client/DownloadStatus.h"
#include "client/MainFrmSeams.h"
#include "transfer/DownloadQueue.h"

#include <memory>

namespace tunelix::catalogue {
class TTxDataModule;
}

namespace tunelix::client {

struct ClientContext;

// The main window's downloads: the transfer engine's download queue, made in the
// window's set-up, and what it reports turned into texts for the window's DownloadView
// (the file's name, its progress and rate, retries). Lives longer than the window;
// GUI thread only.
class DownloadWiring : public MainFrmDownloads, public transfer::DownloadQueueHost
{
public:
    DownloadWiring(ClientContext &context, catalogue::TTxDataModule &data);
    // Shuts the engine down (stops and joins its threads) if the window did not.
    ~DownloadWiring() override;

    DownloadWiring(const DownloadWiring &) = delete;
    DownloadWiring &operator=(const DownloadWiring &) = delete;

    // Null until the window's set-up made it.
    transfer::DownloadQueue *queue() const { return m_queue.get(); }

    // MainFrmDownloads
    void createTransferEngine(DownloadView &window) override;
    void releaseTransmitManager() override;
    void StartNextDownload(const QString &fileId) override;
    void NextFileTimerTimer() override;
    void StopTransfer() override;
    void stopTransferEngine() override;

    // DownloadQueueHost
    bool viewHasRows() override;
    qint32 currentFileId() override;
    bool autoDownloadChecked() override;
    void PlayCurrentFile() override;

private:
    ClientContext &m_context;
    catalogue::TTxDataModule &m_data;
    DownloadView *m_window = nullptr; // set with the queue
    std::unique_ptr<transfer::DownloadQueue> m_queue;
    // The file whose last download ended unfinished, and how many times in a row; its next
    // start is counted as a retry.
    QString m_unfinishedName;
    int m_unfinished = 0;
    int m_retry = 0; // of the running download
};

} // namespace tunelix::client
