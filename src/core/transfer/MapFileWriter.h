#pragma once

#include "platform/SafeFolder.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

namespace tunelix::transfer {

// Rewrites one download's .map file with numbered texts of the map, outside the lock of
// the map itself, so that the other workers go on while it writes: a text older than the
// one in the file is dropped, and nothing is written after close(). Any thread; one lock
// of its own, which is held for no other lock.
class MapFileWriter
{
public:
    // Replaces the file `name` in `folder` with `text` unless a later version is there or
    // the writer is closed (atomically: written beside, renamed). Throws FileError /
    // UnsafePathError; the file keeps its last text then.
    void write(const std::shared_ptr<const SafeFolder> &folder, const QString &name, std::uint64_t version,
        const QByteArray &text);
    // No text is written any more (the download finished, discarded its files or was released).
    void close();

private:
    std::mutex m_mutex;
    std::uint64_t m_written = 0; // m_mutex: the version in the file
    bool m_closed = false; // m_mutex
    std::unique_ptr<RewrittenFile> m_file; // m_mutex; made by the first write
};

} // namespace tunelix::transfer
