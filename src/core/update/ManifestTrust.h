#pragma once

#include "platform/ProgramFolder.h"
#include "update/HttpFetcher.h"
#include "update/ManifestSignature.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// What the updater trusts, and the manifest fetch that checks it. Called on the update
// thread; every file named here lies in the program folder.
namespace tunelix::update {

// The publisher's public key(s), PEM, in the program folder. Installed by
// `cmake --install` (KELVOX_PUBLIC_KEY) and replaceable by a signed release: that is how
// a key is rotated.
inline constexpr char kUpdateKeyFileName[] = "update-key.pub";
// The sequence number of the last release the updater accepted, in decimal. The
// updater's own record: no manifest may replace it.
inline constexpr char kAcceptedSequenceFileName[] = "update-sequence";

// The keys updates must be signed by: those of the key file when the program folder
// holds one, else those built into the program (`builtinPem`, may be empty). nullopt when
// neither exists: updates are unsigned. Throws SignatureError when a key is configured
// but cannot be read, so a damaged key file never turns checking off.
std::optional<std::vector<PublicKey>> configuredKeys(const ProgramFolder &folder, const QByteArray &builtinPem);

// The last accepted sequence number; 0 when none was recorded. Throws SignatureError
// when the record is there but unreadable (it is never guessed).
quint64 acceptedSequence(const ProgramFolder &folder);
// Writes the record atomically (beside it, synced, renamed). Throws FileError.
void storeAcceptedSequence(const ProgramFolder &folder, quint64 sequence);

// The signature's address: the manifest's path with ".sig" appended.
QString signatureUrl(const QString &manifestUrl);

enum class ManifestFetch {
    Failed, // nothing to use: unreachable, or refused
    Unsigned, // no key configured: ver.xml as the server sent it
    Verified, // ver.xml signed by a trusted key, current and not rolled back
};

// The manifest fetch of an update run. Without a configured key: ver.xml is fetched
// into the program folder as before, with one warning that updates are unsigned. With
// one: the manifest and its signature are fetched into memory and verified
// (verifyManifest against the accepted sequence and `now`); only then is ver.xml
// written and the sequence recorded. Any failure is logged with its reason and leaves
// the program folder as it was.
ManifestFetch fetchManifest(HttpFetcher &fetcher, const ProgramFolder &folder, const QString &url,
    const QByteArray &builtinPem, const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace tunelix::update
