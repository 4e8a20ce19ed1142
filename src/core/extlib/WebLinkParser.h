#pragma once

#include <QByteArray>

#include <string>

namespace tunelix::extlib {

// Expands a download address into direct addresses. An address naming an ".mp3" is
// already direct; any other is a link page, fetched over HTTP (at most
// kMaxLinkPageBytes, kLinkPageTimeoutSeconds in all), and every "http://" address in
// its body is returned. Addresses are written back to back without separator, whole
// addresses only, at most `capacity` characters.

inline constexpr qint64 kMaxLinkPageBytes = 1 << 20;
inline constexpr long kLinkPageTimeoutSeconds = 15;

// Writes the result into `out` as zero-terminated text of at most `capacity`
// characters (`out` holds capacity + 1 bytes). On failure `out` becomes empty, so a
// failed address never repeats an earlier one's result.
void ParserWebLink(const char *address, char *out, int capacity);

// `caFile`: the only CAs trusted for an https:// link page (see net::applyTlsSettings);
// empty: the system's store.
QByteArray parseWebLink(const QByteArray &address, int capacity = 2047, const std::string &caFile = {});

// Every "http://" or "https://" address (letter case ignored) in `text`, ending at white
// space, a quote, '<', '>' or the end, joined without separator up to `capacity` characters.
QByteArray extractHttpAddresses(const QByteArray &text, int capacity);

// Where the next "http://" or "https://" begins in `lower` (a text in small letters) at
// or after `from`, -1 when none; `schemeLength` gets 7 or 8.
qsizetype findAddressStart(const QByteArray &lower, qsizetype from, qsizetype *schemeLength);

} // namespace tunelix::extlib
