#pragma once

#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

namespace tunelix::test {

// A full disk, which a test cannot make: for its scope, no file of this process grows past
// `bytes`; a write beyond fails with EFBIG (SIGXFSZ is ignored meanwhile), as a write to a
// full disk fails with ENOSPC. The old limit and signal handler come back at the end of
// the scope, whatever ends it.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (getrlimit(RLIMIT_FSIZE, &m_before) != 0)
            throw std::runtime_error("cannot read the file size limit");
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_before;
        small.rlim_cur = bytes;
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) {
            std::signal(SIGXFSZ, m_oldHandler);
            throw std::runtime_error("cannot lower the file size limit");
        }
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_before {};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace tunelix::test
