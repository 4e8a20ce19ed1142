#pragma once

#include "platform/ProgramFolder.h"
#include "platform/SafeFolder.h"
#include "update/HttpFetcher.h"
#include "update/MergePass.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

namespace tunelix::update {

class UpdateThread;

// How an update run ended. Every outcome but Done and Cancelled comes with a message
// that says why (for the log, stderr and the window).
enum class UpdateOutcome {
    Unreachable, // no manifest: the server could not be reached or answered with an error
    Refused, // the manifest was refused: a signature, a replay, an expiry, an unreadable key
    FilesRefused, // the step ran, but a fetched file was not the one the manifest lists
    Busy, // another updater is running in this program folder: nothing was done
    Done, // the update step ran to its end
    Failed, // the update step threw; the message is for the error box
    Cancelled, // cancel() ended the run
};

// One run of the updater: the manifest fetch, 500 ms later the update step (file pass,
// merge pass, new flags), both under the program folder's update lock, so that no other
// updater can check, install or record a release in between. The step works from the
// manifest bytes the fetch checked. The updater's window only shows what it reports.
//
// Threads: a GUI-thread object; start(), cancel() and the destructor are called there and
// every signal is emitted there. The fetches and the merge run on the session's update
// thread (created by start(), stopped and joined by cancel() and the destructor before
// anything it uses is freed); what it reports comes back by queued call, progress
// coalesced (the latest snapshot and one queued call at a time) so that a fast fetch
// does not flood the event queue. Nothing reported after cancel() is emitted.
class UpdateSession : public QObject
{
    Q_OBJECT
public:
    UpdateSession(ProgramFolder folder, QString manifestUrl, FetchSettings settings, QByteArray builtinKey,
        QObject *parent = nullptr);
    // Aborts the run as cancel() does, without emitting anything.
    ~UpdateSession() override;

    // The pause between the manifest and the update step; 500 ms unless set before start().
    void setLag(std::chrono::milliseconds lag) { Timer_Lag.setInterval(lag); }
    // The code page of 8-bit text in binary recordsets that name none; GBK unless set
    // before start().
    void setCodePage(quint16 codePage) { m_codePage = codePage; }

    // Begins the run; once per session. Emits note("Ver") first. When another updater
    // holds the program folder's lock, emits finished(Busy) before it returns; when no
    // HTTP client can be made, finished(Unreachable).
    void start();
    // Aborts the running fetch, stops the update step at its next check and joins the
    // update thread; emits finished(Cancelled) when the run had not ended yet.
    void cancel();

signals:
    // The name of the row in hand ("Ver" while the manifest is fetched).
    void note(const QString &text);
    // A fetch has its length (received 0); its progress follows.
    void fetchStarted(const tunelix::update::FetchProgress &progress);
    void fetchProgress(const tunelix::update::FetchProgress &progress);
    // How far the merge of one daily file is.
    void mergeProgress(const tunelix::update::MergeProgress &progress);
    // Once per started run. `message` says why for every outcome but Done and Cancelled.
    void finished(tunelix::update::UpdateOutcome outcome, const QString &message);

private:
    void Timer_LagTimer();
    void RunUpdate();
    void finish(UpdateOutcome outcome, const QString &message = {});
    void stopUpdateThread();
    template <typename F> void whileRunning(F f);
    void postDocData(const FetchProgress &progress); // update thread
    void postMergeProgress(const MergeProgress &progress); // update thread

    enum class State { Idle, Running, Ended };

    ProgramFolder m_folder;
    QString FManifestUrl;
    FetchSettings m_fetchSettings;
    QByteArray m_builtinKey;
    QTimer Timer_Lag; // single shot: the update step never runs twice
    State m_state = State::Idle; // GUI thread

    // The program folder, opened once by start() for the whole run (any thread reads it).
    std::shared_ptr<const SafeFolder> m_programFolder;
    std::unique_ptr<FileLock> m_lock; // held from start() until the session goes
    std::unique_ptr<HttpFetcher> m_fetcher; // used on the update thread only (abort() aside)
    std::unique_ptr<UpdateThread> m_thread;
    std::atomic<bool> m_cancel { false };
    bool m_manifestSigned = false; // update thread: the manifest of this run was verified
    QByteArray m_manifest; // update thread: the manifest's bytes as the fetch checked them
    quint16 m_codePage = rowset::ReadOptions {}.codePage; // set before start()

    // The newest of the snapshots the update thread posts, and whether a queued call to
    // show it is on its way: a fast fetch queues one call at a time, not one a chunk.
    template <typename T> class Latest
    {
    public:
        // Keeps `value`; true when no call is queued yet and the caller must queue one.
        bool put(const T &value)
        {
            std::lock_guard lock(m_mutex);
            m_value = value;
            return !std::exchange(m_pending, true);
        }
        // The queued call: the newest value (a later put queues a new call).
        T take()
        {
            std::lock_guard lock(m_mutex);
            m_pending = false;
            return m_value;
        }

    private:
        std::mutex m_mutex; // guards both
        T m_value;
        bool m_pending = false;
    };
    Latest<FetchProgress> m_latestFetch;
    Latest<MergeProgress> m_latestMerge;
};

} // namespace tunelix::update
