#include "update/UpdateSession.h"

#include "platform/Logging.h"
#include "update/FilePass.h"
#include "update/Manifest.h"
#include "update/ManifestTrust.h"
#include "update/UpdateStep.h"
#include "update/UpdateThread.h"

namespace tunelix::update {

// Runs `f` on the session's thread by a queued call, unless the run has ended by then:
// nothing is reported after cancel().
template <typename F> void UpdateSession::whileRunning(F f)
{
    QMetaObject::invokeMethod(
        this,
        [this, f = std::move(f)] {
            if (m_state == State::Running)
                f();
        },
        Qt::QueuedConnection);
}

UpdateSession::UpdateSession(
    ProgramFolder folder, QString manifestUrl, FetchSettings settings, QByteArray builtinKey, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , FManifestUrl(std::move(manifestUrl))
    , m_fetchSettings(settings)
    , m_builtinKey(std::move(builtinKey))
{
    Timer_Lag.setSingleShot(true);
    Timer_Lag.setInterval(500);
    connect(&Timer_Lag, &QTimer::timeout, this, &UpdateSession::Timer_LagTimer);
}

// Nothing the update thread uses may go before it has ended.
UpdateSession::~UpdateSession() { stopUpdateThread(); }

void UpdateSession::start()
{
    if (m_state != State::Idle)
        return;
    m_state = State::Running;
    emit note(QStringLiteral("Ver"));

    // The lock dies with this process; a second updater ends here, before it has fetched,
    // checked or written anything.
    try {
        // Opened once: the lock, the records and the fetched files all go through it.
        m_programFolder = SafeFolder::open(m_folder.root(), m_folder.root());
        m_lock = FileLock::tryAcquire(m_programFolder, QString::fromLatin1(kUpdateLockFileName));
    } catch (const std::exception &e) {
        const QString reason = QStringLiteral("the update lock %1 cannot be taken: %2")
                                   .arg(QLatin1String(kUpdateLockFileName), QString::fromUtf8(e.what()));
        qCWarning(lcUpdate).noquote() << reason;
        finish(UpdateOutcome::Failed, reason);
        return;
    }
    if (!m_lock) {
        const QString reason = QStringLiteral("another updater is running in this program folder (%1 is locked)")
                                   .arg(m_folder.file(QString::fromLatin1(kUpdateLockFileName)));
        qCWarning(lcUpdate).noquote() << reason;
        finish(UpdateOutcome::Busy, reason);
        return;
    }

    try {
        m_fetcher = std::make_unique<HttpFetcher>(m_fetchSettings);
    } catch (const std::exception &e) {
        qCWarning(lcUpdate) << "no HTTP client:" << e.what();
        // No HTTP client, no manifest: the same end as an unreachable server.
        finish(UpdateOutcome::Unreachable, QStringLiteral("no HTTP client: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    m_fetcher->onFetchStarted = [this](const FetchProgress &p) { whileRunning([this, p] { emit fetchStarted(p); }); };
    m_fetcher->onDocData = [this](const FetchProgress &p) { postDocData(p); };
    m_thread = std::make_unique<UpdateThread>();

    m_thread->post([this] {
        // Logs its reason.
        FetchedManifest fetched = fetchManifest(*m_fetcher, m_folder, *m_programFolder, FManifestUrl, m_builtinKey);
        m_manifestSigned = fetched.status == ManifestFetch::Verified;
        m_manifest = fetched.bytes;
        const ManifestFetch status = fetched.status;
        whileRunning([this, status, reason = fetched.reason] {
            if (status == ManifestFetch::Unsigned || status == ManifestFetch::Verified)
                Timer_Lag.start();
            else
                finish(status == ManifestFetch::Refused ? UpdateOutcome::Refused : UpdateOutcome::Unreachable, reason);
        });
    });
}

void UpdateSession::Timer_LagTimer()
{
    if (m_state == State::Running)
        RunUpdate();
}

void UpdateSession::RunUpdate()
{
    m_thread->post([this] {
        const auto noteRow = [this](const QString &name) { whileRunning([this, name] { emit note(name); }); };
        QString failure;
        QStringList refusals;
        try {
            const UpdateSummary summary = runUpdateStep(
                m_folder, m_manifest, FManifestUrl, *m_fetcher, noteRow, &m_cancel, m_manifestSigned,
                [this](const MergeProgress &p) { postMergeProgress(p); }, m_codePage, m_programFolder);
            refusals = summary.files.refusals;
        } catch (const UpdateCancelled &) {
            return; // cancel() has reported the end already
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
            qCWarning(lcUpdate).noquote() << "the update step failed:" << failure;
        }
        whileRunning([this, failure, refusals] {
            if (!failure.isEmpty())
                finish(UpdateOutcome::Failed, failure);
            else if (!refusals.isEmpty())
                finish(UpdateOutcome::FilesRefused, refusals.join(QLatin1Char('\n')));
            else
                finish(UpdateOutcome::Done);
        });
    });
}

void UpdateSession::cancel()
{
    Timer_Lag.stop();
    stopUpdateThread();
    if (m_state == State::Running)
        finish(UpdateOutcome::Cancelled);
    m_state = State::Ended;
}

void UpdateSession::finish(UpdateOutcome outcome, const QString &message)
{
    m_state = State::Ended;
    emit finished(outcome, message);
}

void UpdateSession::stopUpdateThread()
{
    m_cancel.store(true);
    if (m_fetcher)
        m_fetcher->abort();
    if (m_thread)
        m_thread->stop();
}

void UpdateSession::postDocData(const FetchProgress &progress)
{
    if (!m_latestFetch.put(progress))
        return; // the queued call still to run shows this newer snapshot
    whileRunning([this] { emit fetchProgress(m_latestFetch.take()); });
}

void UpdateSession::postMergeProgress(const MergeProgress &progress)
{
    if (!m_latestMerge.put(progress))
        return; // the queued call still to run shows this newer one
    whileRunning([this] { emit mergeProgress(m_latestMerge.take()); });
}

} // namespace tunelix::update
