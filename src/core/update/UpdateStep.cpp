#include "update/UpdateStep.h"

#include "extlib/Md5.h"
#include "platform/Logging.h"
#include "update/Manifest.h"

namespace tunelix::update {

UpdateSummary runUpdateStep(const ProgramFolder &folder, HttpFetcher &fetcher,
    const std::function<void(const QString &)> &note, const std::atomic<bool> *cancel, bool signedManifest,
    const MergeProgressFn &mergeProgress)
{
    UpdateSummary summary;
    std::vector<ManifestEntry> manifest = readManifest(folder.manifestFile());
    summary.files = runFilePass(folder, manifest, fetcher, note, cancel);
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
                       .arg(entry.fileName, md5.isEmpty() ? QStringLiteral("none") : md5);
            ++summary.unverifiedDaily;
            return true;
        });
    }
    summary.merge = runMergePass(folder, manifest, cancel, mergeProgress);
    return summary;
}

QString manifestUrl(const QString &buildDefault)
{
    const QString fromEnvironment = qEnvironmentVariable("KELVOX_MANIFEST_URL");
    for (const QLatin1String scheme : { QLatin1String("http://"), QLatin1String("https://") }) {
        if (fromEnvironment.startsWith(scheme, Qt::CaseInsensitive) && fromEnvironment.size() > scheme.size())
            return fromEnvironment;
    }
    return buildDefault;
}

} // namespace tunelix::update
