/*
 * Serialises numbered map texts under one mutex, so a late or stale text never overwrites a newer
 * one.
 */
#include "transfer/MapFileWriter.h"

namespace tunelix::transfer {

void MapFileWriter::write(
    const std::shared_ptr<const SafeFolder> &folder, const QString &name, std::uint64_t version, const QByteArray &text)
{
    std::lock_guard lock(m_mutex);
    // Equal versions are dropped too: version 5 after 5 writes nothing.
    if (m_closed || version <= m_written)
        return;
    if (!m_file)
        m_file = std::make_unique<RewrittenFile>(folder, name);
    m_file->replace(text);
    m_written = version;
}

void MapFileWriter::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_file.reset(); // and its spare
}

} // namespace tunelix::transfer
