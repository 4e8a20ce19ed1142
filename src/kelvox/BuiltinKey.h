#pragma once

#include <QByteArray>

namespace tunelix::kelvox {

// The publisher's public key(s) built into kelvox (PEM), empty when the build set none
// (KELVOX_PUBLIC_KEY). A key file in the program folder takes their place.
QByteArray builtinUpdateKey();

} // namespace tunelix::kelvox
