#include "transfer/PrefixDigest.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tunelix::transfer {

namespace {
constexpr qsizetype kChunk = 256 * 1024;
}

PrefixDigest::PrefixDigest(FileDescriptor file)
    : m_file(std::move(file))
    , m_buffer(kChunk, Qt::Uninitialized)
{
    if (!m_md5 || EVP_DigestInit_ex(m_md5.get(), EVP_md5(), nullptr) != 1)
        m_done = true; // no hash: FinishDownload reads the whole file itself
}

bool PrefixDigest::add(std::uint64_t begin, std::uint64_t end)
{
    if (m_done || begin != m_bytes || end < begin)
        return false;
    return hashRange(begin, end);
}

std::optional<QString> PrefixDigest::finish()
{
    if (m_done || !hashRange(m_bytes, std::nullopt))
        return std::nullopt;
    m_done = true;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_md5.get(), md, &length) != 1)
        return std::nullopt;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), int(length)).toHex());
}

// [begin, end), or to the end of the file when `end` is none. A short file fails a
// bounded range: nothing past the file's end can be part of a completed segment.
bool PrefixDigest::hashRange(std::uint64_t begin, std::optional<std::uint64_t> end)
{
    if (!m_file.valid())
        return false;
    std::uint64_t at = begin;
    while (!end || at < *end) {
        const std::uint64_t want = end ? std::min<std::uint64_t>(*end - at, kChunk) : std::uint64_t(kChunk);
        const ssize_t n = ::pread(m_file.get(), m_buffer.data(), size_t(want), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n == 0 && end)) {
            m_done = true; // part of the range is in the hash already: no later use
            return false;
        }
        if (n == 0)
            break;
        if (EVP_DigestUpdate(m_md5.get(), m_buffer.constData(), std::size_t(n)) != 1) {
            m_done = true;
            return false;
        }
        at += std::uint64_t(n);
    }
    m_bytes = at;
    return true;
}

} // namespace tunelix::transfer
