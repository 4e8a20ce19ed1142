#pragma once

#include "platform/ProgramFolder.h"
#include "skin/DlgPopupFrm.h"
#include "update/HttpFetcher.h"
#include "update/MergePass.h"
#include "update/UpdateSession.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QSystemTrayIcon;

namespace tunelix::kelvox {

// The updater's one window: a skinned popup at the bottom right with the name of the
// file in hand, a progress bar and the byte counts, and a tray icon; no task-bar button.
// It is the main form: when it has closed (and faded out) it emits formClosed, on which
// the program ends.
//
// The run itself is an update::UpdateSession, made when the window first comes up and
// cancelled on close; the window shows what it reports and ends as its outcome says.
//
// Threads: the window, its handlers and its controls belong to the GUI thread, where the
// session emits everything it reports.
class TUpdateFrm : public skin::TDlgPopupFrm
{
    Q_OBJECT
public:
    using ErrorBoxFn = std::function<void(QWidget *owner, const QString &message)>;

    // Runs FormCreate. The manifest address, fetch settings and error box may be changed
    // until the window is first shown.
    explicit TUpdateFrm(ProgramFolder folder, QWidget *parent = nullptr);
    ~TUpdateFrm() override;

    void setManifestUrl(const QString &url) { FManifestUrl = url; }
    // The code page of 8-bit text in binary recordsets that name none (GBK unless set).
    void setCodePage(quint16 codePage) { m_codePage = codePage; }
    QString manifestUrl() const { return FManifestUrl; }
    void setFetchSettings(const update::FetchSettings &settings) { m_fetchSettings = settings; }
    // The publisher's public key(s) built into the program (PEM); a key file in the
    // program folder takes their place (update::configuredKeys).
    void setBuiltinKey(const QByteArray &pem) { m_builtinKey = pem; }
    // The standard error box by default; tests put their own here so nothing blocks. It
    // shows a failed update step and, in plain words, a refused update.
    void setErrorBox(ErrorBoxFn errorBox) { m_errorBox = std::move(errorBox); }
    // Headless (no display: nobody can read a box or the status line): every end but a
    // finished update writes its reason to stderr and closes the window at once.
    void setHeadless(bool headless) { m_headless = headless; }
    // How long the status line shows why nothing was updated (an unreachable server,
    // another updater) before the window closes; 4 s unless set before the end.
    void setStatusPause(std::chrono::milliseconds pause) { m_statusPause = pause; }

    // Whether the update step ended with an error (its box shown, the window left open).
    bool updateFailed() const { return m_updateFailed; }
    // The program's exit status: 0 when the update ran to its end (or the window was
    // closed first), 1 when it failed, was refused, found no manifest or found another
    // updater running.
    int exitStatus() const { return m_exitStatus; }

    QLabel *Lbl_Note;
    QProgressBar *Up_ProgressBar;
    QLabel *Lbl_Speed;
    // Rows merged of the rows in the daily file being merged ("合并 1024/10064"), right of
    // Lbl_Note; empty until the merge pass begins. The bar follows the rows meanwhile.
    QLabel *Lbl_Merge;
    QSystemTrayIcon *CoolTrayIcon1;

    // The handlers, GUI thread.
    void FormCreate();
    void FormActivate();
    void FormClose();
    // Shows one progress snapshot: "received/expected" and the bar. A snapshot older
    // than the fetch the bar was last reset for is dropped.
    void Kelvox_HttpCliDocData(const update::FetchProgress &progress);
    // Shows how far the merge of one daily file is.
    void showMergeProgress(const update::MergeProgress &progress);

signals:
    // The window has closed and is gone from the screen.
    void formClosed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void fetchStarted(const update::FetchProgress &progress);
    void sessionFinished(update::UpdateOutcome outcome, const QString &message);

    ProgramFolder m_folder;
    QString FManifestUrl;
    quint16 m_codePage = rowset::ReadOptions {}.codePage;
    update::FetchSettings m_fetchSettings;
    QByteArray m_builtinKey;
    ErrorBoxFn m_errorBox;

    // Made by FormActivate; a member, so that its thread has ended before the controls go.
    std::unique_ptr<update::UpdateSession> m_session;
    quint64 m_barGeneration = 0; // GUI thread: the fetch the bar was last reset for
    int m_barShift = 0; // GUI thread: bytes >> shift fit the bar's int range

    bool m_headless = false;
    std::chrono::milliseconds m_statusPause { 4000 };
    int m_exitStatus = 0;
    bool m_activated = false;
    bool m_updateFailed = false;
    bool m_closed = false;
};

} // namespace tunelix::kelvox
