// Any bytes as a manifest's signature file: parsing either refuses them with
// SignatureError or reads values whose canonical text is exactly the input (so no two
// texts carry one signed meaning); verifying never accepts them for a key that signed
// nothing.
#include "update/ManifestSignature.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tunelix::update;
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    ManifestSignature parsed;
    try {
        parsed = parseSignatureFile(text);
    } catch (const SignatureError &) {
        return 0;
    }
    QByteArray canonical = signedMessage(QByteArray(), parsed.sequence, parsed.expires);
    for (const auto &entry : parsed.signatures)
        canonical.append("ed25519 ").append(entry.keyId).append(' ').append(entry.signature.toBase64()).append('\n');
    if (canonical != text)
        std::abort();
    static const PublicKey key { QByteArray(32, '\x11') };
    try {
        verifyManifest(QByteArrayLiteral("manifest"), text, { key }, 0, parsed.expires);
        std::abort(); // nobody holds that key's private half
    } catch (const SignatureError &) {
    }
    return 0;
}
