#pragma once

#include <QString>

#include <cstdint>

namespace tunelix::test {

// Encodes `seconds` of a mono sine tone at `sampleRate` with the lame command-line encoder
// (once per distinct tone and build tree; later calls copy the stored encoding)
// into an MP3 at `path` (`frequency` varies the content between fixtures) and returns the
// number of sample frames encoded: lame's tag carries its delay and padding, so a gapless
// decoder gives back exactly that many. Throws std::runtime_error when lame is missing or
// fails.
std::uint64_t writeMp3(const QString &path, double seconds, double frequency = 440.0, int sampleRate = 22050);

// A 16-bit mono WAV of a sine tone (the encoder's input; also usable on its own).
QByteArray sineWav(double seconds, double frequency, int sampleRate = 22050);

} // namespace tunelix::test
