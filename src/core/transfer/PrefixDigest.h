#pragma once

#include "platform/SafeFolder.h"

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace tunelix::transfer {

// The MD5 of a download's .data file, built over its leading bytes while the download
// runs: the bytes of completed segments never change again, so they can be hashed as
// soon as everything before them is in, and the end of a download only reads what is
// left instead of the whole file. Reads through its own descriptor; not thread-safe.
class PrefixDigest
{
public:
    explicit PrefixDigest(FileDescriptor file);

    // Hashes the file's bytes [begin, end). False when `begin` is not where the hash
    // ended, or when the file cannot give those bytes (the digest is then of no more use).
    bool add(std::uint64_t begin, std::uint64_t end);
    // Hashes the rest of the file, to its end, and gives the whole file's MD5 (lower-case
    // hexadecimal); none when a read failed. The digest is used up.
    std::optional<QString> finish();

private:
    bool hashRange(std::uint64_t begin, std::optional<std::uint64_t> end);

    FileDescriptor m_file;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_md5 { EVP_MD_CTX_new(), &EVP_MD_CTX_free };
    QByteArray m_buffer;
    std::uint64_t m_bytes = 0;
    bool m_done = false;
};

} // namespace tunelix::transfer
