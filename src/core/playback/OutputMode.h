#pragma once

namespace tunelix::playback {

// Where the player's sound goes.
enum class OutputMode {
    Automatic, // the default sound device; the silent paced output when none opens
    Silent, // nothing heard, time advances with the clock as if heard
    SilentUnpaced, // nothing heard, as fast as decoding goes (benchmarks)
};

} // namespace tunelix::playback
