#pragma once

#include <chrono>

namespace tunelix::test {

// How long a test waits for something that must happen. Generous on purpose: a slow or
// loaded machine never fails a test; only a broken program makes a test wait this long.
// A wait that must stay below some other limit of the test says so where it is.
inline constexpr int kPatienceMs = 60'000;
inline constexpr std::chrono::milliseconds kPatience { kPatienceMs };

} // namespace tunelix::test
