#pragma once

#include "platform/ProgramFolder.h"
#include "update/HttpFetcher.h"
#include "update/Manifest.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace tunelix::update {

struct FilePassResult
{
    int current = 0; // rows whose file already matched
    int fetched = 0; // rows fetched successfully (whether or not the result then matched)
    int failed = 0; // rows whose fetch failed (old file kept)
    int unsafe = 0; // rows refused: paths leaving the program folder, or protected files
    // Rows whose answer was refused (old file kept): a body that is not the file the
    // manifest lists (another MD5, longer than F_Size), one that would fill the disk, an
    // https:// address redirected away from https. An attack or a broken release.
    int refused = 0;
    QStringList refusals; // why, one line per refused row
};

// Thrown between rows when the window asked the step to stop.
struct UpdateCancelled : std::exception
{
    const char *what() const noexcept override { return "the update was cancelled"; }
};

// Why the updater must not write `path`, or an empty text: the catalogue and its
// companion files (-wal, -shm, -journal), or a download's work files in Ring/.
QString protectedTargetReason(const ProgramFolder &folder, const QString &path);

// Makes every listed file match its F_MD5: for each row with an address, the file at
// the check path is checksummed, and a file that does not match is fetched once to the
// write path, no longer than its F_Size when the row has one. A failed or refused fetch
// is logged and skipped (the rest of the release still applies). `note` gets each handled
// row's F_FileName. Runs on the update thread; `cancel` is checked before each row.
// `programFolder`: the program folder as the run holds it open (each fetch opens it
// otherwise).
FilePassResult runFilePass(const ProgramFolder &folder, const std::vector<ManifestEntry> &manifest,
    HttpFetcher &fetcher, const std::function<void(const QString &)> &note, const std::atomic<bool> *cancel = nullptr,
    const std::shared_ptr<const SafeFolder> &programFolder = {});

} // namespace tunelix::update
