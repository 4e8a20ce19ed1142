/*
 * Brings each file named in the manifest up to date and counts what happened to each row in a
 * FilePassResult. Rows are handled in order: a row without an address is passed over, a row whose
 * paths leave the program folder or hit a protected file is counted as unsafe, and a file whose
 * checksum already matches is counted as current. Any other row is fetched once through the
 * HttpFetcher, which checks the body against the row's MD5 before it replaces anything.
 * protectedTargetReason compares real folders, so a link or a ".." part cannot reach the
 * catalogue, the updater's own records or the Ring work files.
 */
#include "update/FilePass.h"

#include "extlib/Md5.h"
#include "platform/Logging.h"
#include "platform/ProgramFolder.h"
#include "platform/TerminalText.h"
#include "update/ManifestTrust.h"

#include <QDir>
#include <QFileInfo>

namespace tunelix::update {

namespace {

// The real path of `path`'s folder (as written when it does not exist yet), for
// comparing folders whatever links or ".." parts lead to them.
QString realFolderOf(const QString &path)
{
    // canonicalFilePath is empty for a folder that does not exist yet, so the cleaned absolute
    // text is used in that case.
    const QString folder = QFileInfo(path).absolutePath();
    const QString real = QFileInfo(folder).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(folder) : real;
}

QString realFolder(const QString &folder)
{
    const QString real = QFileInfo(folder).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(folder) : real;
}

} // namespace

QString protectedTargetReason(const ProgramFolder &folder, const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const QString where = realFolderOf(path);
    if (where == realFolder(folder.root())) {
        const QString db = QFileInfo(folder.catalogueDatabase()).fileName();
        // The empty companion matches the database file itself. The others match its journal
        // files, with letter case ignored.
        for (const QString &companion :
            { QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal") }) {
            if (name.compare(db + companion, Qt::CaseInsensitive) == 0)
                return QStringLiteral("%1 is the catalogue or one of its files, which the updater never replaces")
                    .arg(name);
        }
        // Only the updater moves its rollback record, and only forward.
        if (name.compare(QLatin1String(kAcceptedSequenceFileName), Qt::CaseInsensitive) == 0)
            return QStringLiteral("%1 is the updater's record of the last accepted release, which no manifest replaces")
                .arg(name);
        if (name.compare(QLatin1String(kUpdateLockFileName), Qt::CaseInsensitive) == 0)
            return QStringLiteral("%1 is the lock that lets one updater run at a time, which no manifest replaces")
                .arg(name);
    }
    // A file in Ring is refused only when ringFileNameProblem finds fault with its name, and the
    // returned text says why.
    if (where == realFolder(folder.ringFolder())) {
        const QString problem = ringFileNameProblem(name);
        if (!problem.isEmpty())
            return QStringLiteral("%1 in Ring: %2").arg(name, problem);
    }
    return {};
}

FilePassResult runFilePass(const ProgramFolder &folder, const std::vector<ManifestEntry> &manifest,
    HttpFetcher &fetcher, const std::function<void(const QString &)> &note, const std::atomic<bool> *cancel,
    const std::shared_ptr<const SafeFolder> &programFolder)
{
    FilePassResult result;
    const size_t count = manifest.size();
    for (size_t i = 0; i < count; ++i) {
        // Cancelling is checked only between rows, so a fetch that is already running finishes
        // first. The throw also discards the counts gathered so far.
        if (cancel && cancel->load())
            throw UpdateCancelled();
        const ManifestEntry &entry = manifest[i];
        if (entry.link.isEmpty())
            continue;
        const auto paths = entryPaths(folder, entry);
        if (!paths) {
            qCWarning(lcUpdate).noquote()
                << escapedForTerminal(entry.fileName) << "in" << escapedForTerminal(entry.saveDir)
                << ": the path leads outside the program folder; skipped";
            ++result.unsafe;
            continue;
        }
        // Both paths are checked, because the file that is written and the file that is
        // checksummed may differ, and either one alone is enough to refuse the row.
        QString refused = protectedTargetReason(folder, paths->writePath);
        if (refused.isEmpty())
            refused = protectedTargetReason(folder, paths->checkPath);
        if (!refused.isEmpty()) {
            qCWarning(lcUpdate).noquote() << refused << "; skipped";
            ++result.unsafe;
            continue;
        }
        if (note)
            note(entry.fileName);
        // The checksums are compared as exact text. A manifest MD5 that differs only in letter
        // case is not counted as current, so the row is fetched, and the fetcher then accepts it
        // with case ignored.
        if (extlib::FileDirectoryMD5(paths->checkPath) == entry.md5) {
            ++result.current;
            continue;
        }
        if (entry.md5.trimmed().isEmpty()) {
            // Nothing could ever be checked against it: such a row never replaces a file.
            qCWarning(lcUpdate).noquote()
                << escapedForTerminal(entry.fileName) << "has no F_MD5, so no fetched copy can be verified; skipped";
            ++result.failed;
            continue;
        }
        // One attempt per run. A body that does not match F_MD5 is not installed (the
        // old file stays and the row counts as failed), so a wrong answer of the server
        // can never replace a program with something else.
        if (fetcher.DownloadToFile(entry.link,
                FetchTarget { paths->writePath, folder.root(), entry.md5, entry.size.value_or(-1), programFolder })) {
            // A row without F_Size passes -1, which leaves the body unbounded, so the fetcher
            // checks it against the disk's free-space margin instead. A non-empty MD5 that did not
            // match would have been refused, so a row counted here has been verified.
            ++result.fetched;
        } else if (fetcher.lastFailure() == FetchFailure::Refused) {
            const QString why
                = QStringLiteral("%1 from %2 is refused: %3")
                      .arg(escapedForTerminal(entry.fileName), escapedForTerminal(entry.link), fetcher.lastError());
            qCWarning(lcUpdate).noquote() << why;
            // The refusal texts are kept alongside the count so that the caller can report each
            // one.
            result.refusals << why;
            ++result.refused;
        } else {
            qCWarning(lcUpdate).noquote() << "fetching" << escapedForTerminal(entry.fileName) << "from"
                                          << escapedForTerminal(entry.link) << "failed:" << fetcher.lastError();
            ++result.failed;
        }
    }
    return result;
}

} // namespace tunelix::update
