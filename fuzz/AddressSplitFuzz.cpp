// Any bytes as a resolved link-page text: no crash, and for a text that starts with
// "http://" or "https://" (what the expander always gives) every piece starts with one of
// them and the pieces put together give back the text. A text with something before its
// first address is split as written, by dropping seven characters first, and is only run.
#include "extlib/WebLinkParser.h"
#include "transfer/TransmitManager.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tunelix::transfer;
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QList<QByteArray> parts = splitResolvedAddresses(text);
    QByteArray joined;
    const QByteArray lower = text.toLower();
    const bool wellFormed = lower.startsWith("http://") || lower.startsWith("https://");
    for (const QByteArray &p : parts) {
        if (wellFormed && !p.startsWith("http://") && !p.startsWith("https://"))
            std::abort();
        joined.append(p);
    }
    qsizetype scheme = 0;
    const qsizetype first = tunelix::extlib::findAddressStart(lower, 0, &scheme);
    if (first < 0 && !parts.isEmpty())
        std::abort();
    if (first == 0 && joined.toLower() != lower)
        std::abort();
    return 0;
}
