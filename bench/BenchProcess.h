#pragma once
// What a benchmark reports of its own process.

#include <sys/resource.h>

namespace tunelix::bench {

// The peak resident memory of this process so far, in KiB (getrusage's maximum; it
// survives exec, so a process that exec'd from a large parent reports the parent's).
inline long peakRssKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// CPU time of this process so far (user + system), which a loaded machine does not inflate.
inline double cpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0
        + usage.ru_stime.tv_usec / 1000.0;
}

} // namespace tunelix::bench
