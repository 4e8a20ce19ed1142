#pragma once

#include "transfer/DownloadMap.h"
#include "transfer/PrefixDigest.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace tunelix::transfer {

// The whole file's MD5 of one download, built over the file's leading completed
// segments while the workers receive the rest (PrefixDigest), so that the end of the
// download reads only what is left. The map's lock guards which segments are hashed;
// the hashing itself holds only the digest's own lock, so the workers go on meanwhile.
// Lock order: the map's lock, then the digest's; whoever holds the digest's alone takes
// no other.
class DownloadDigest
{
public:
    // A new file to hash from its first byte, read through `reader` (a descriptor of its
    // own; -1: none, and finish() gives nothing, so the whole file is read at the end).
    void start(int reader);
    // Hashes the completed segments that follow the hashed beginning. `mapLock` guards
    // `map` and is held only to find them: completed segments are never written again.
    // Returns at once when another thread is hashing (what it left, the next call or
    // finish() takes) or when `stopped` is set under `mapLock`.
    void hashCompleted(std::recursive_mutex &mapLock, const TDownloadMap &map, const std::atomic<bool> &stopped);
    // The whole file's MD5 (lower-case hexadecimal), the rest of the file hashed now;
    // none when there is no digest or a read failed. Used up afterwards.
    std::optional<QString> finish();
    // Drops the digest (the download was released).
    void stop();

private:
    std::mutex m_mutex;
    std::unique_ptr<PrefixDigest> m_digest; // m_mutex
    int m_segments = 0; // the map's lock and m_mutex: leading segments hashed
};

} // namespace tunelix::transfer
