#include "update/UpdateStep.h"

#include "extlib/Md5.h"
#include "platform/Logging.h"
#include "platform/TerminalText.h"
#include "update/Manifest.h"

namespace tunelix::update {

UpdateSummary runUpdateStep(const ProgramFolder &folder, const QByteArray &manifestBytes, const QString &sourceName,
    HttpFetcher &fetcher, const std::function<void(const QString &)> &note, const std::atomic<bool> *cancel,
    bool signedManifest, const MergeProgressFn &mergeProgress, quint16 codePage,
    const std::shared_ptr<const SafeFolder> &programFolder)
{
    UpdateSummary summary;
    std::vector<ManifestEntry> manifest = readManifest(manifestBytes, sourceName, codePage);
    summary.files = runFilePass(folder, manifest, fetcher, note, cancel, programFolder);
    if (signedManifest) {
        std::erase_if(manifest, [&](const ManifestEntry &entry) {
            if (!isDailyFile(entry))
                return false;
            const auto paths = entryPaths(folder, entry);
            if (!paths)
                return false; // the merge pass counts it as unsafe
            const QString md5 = extlib::FileDirectoryMD5(paths->writePath);
            if (md5.compare(entry.md5.trimmed(), Qt::CaseInsensitive) == 0)
                return false;
            qCWarning(lcUpdate).noquote()
                << QStringLiteral("%1 is not the daily file the signed manifest lists (MD5 %2); not merged")
                       .arg(escapedForTerminal(entry.fileName), md5.isEmpty() ? QStringLiteral("none") : md5);
            ++summary.unverifiedDaily;
            return true;
        });
    }
    summary.merge = runMergePass(folder, manifest, cancel, mergeProgress, codePage);
    return summary;
}

std::optional<QString> manifestUrl(const QString &fromEnvironment, const QString &buildDefault)
{
    const QString url = fromEnvironment.isEmpty() ? buildDefault : fromEnvironment;
    for (const QLatin1String scheme : { QLatin1String("http://"), QLatin1String("https://") }) {
        if (url.startsWith(scheme, Qt::CaseInsensitive) && url.size() > scheme.size())
            return url;
    }
    return std::nullopt;
}

} // namespace tunelix::update
