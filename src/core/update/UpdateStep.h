#pragma once

#include "platform/ProgramFolder.h"
#include "update/FilePass.h"
#include "update/HttpFetcher.h"
#include "update/MergePass.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace tunelix::update {

struct UpdateSummary
{
    FilePassResult files;
    MergeStats merge;
    int unverifiedDaily = 0; // daily files left out of the merge: not their signed MD5
};

// The update step after the manifest fetch: read the manifest from `manifest` (the bytes
// the fetch checked; `sourceName` names it in messages), the file pass, the merge pass
// and the new flags. Runs on the update thread. Only single fetches fail quietly (refused
// ones are counted in files.refused); any other error leaves as an exception whose what()
// is the message for the error box (work done before it stays done). `note` gets the name
// of each row in hand. `signedManifest`: the manifest was verified, so a daily file merges
// only when it is the one the manifest signs (its MD5 equals F_MD5), whatever the file
// pass managed to fetch; an old or foreign file left on disk is not merged.
// `mergeProgress` gets the rows merged of each daily file (on the update thread).
// `codePage`: of 8-bit text in binary files that name none (kelvox's KELVOX_CODE_PAGE;
// GBK by default). `programFolder`: the program folder as the run holds it open.
UpdateSummary runUpdateStep(const ProgramFolder &folder, const QByteArray &manifest, const QString &sourceName,
    HttpFetcher &fetcher, const std::function<void(const QString &)> &note, const std::atomic<bool> *cancel = nullptr,
    bool signedManifest = false, const MergeProgressFn &mergeProgress = {},
    quint16 codePage = rowset::ReadOptions {}.codePage, const std::shared_ptr<const SafeFolder> &programFolder = {});

// The manifest address: `fromEnvironment` (KELVOX_MANIFEST_URL, read by the program) when
// it is set, `buildDefault` when it is empty. Nothing but a full http:// or https://
// address is used: another scheme (file://, ftp://) or a bare "http://" gives none, and
// the program refuses to run rather than quietly using another server.
std::optional<QString> manifestUrl(const QString &fromEnvironment, const QString &buildDefault);

} // namespace tunelix::update
