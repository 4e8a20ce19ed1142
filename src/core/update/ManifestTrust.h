#pragma once

#include "platform/ProgramFolder.h"
#include "platform/SafeFolder.h"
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
// Writes the record atomically (beside it, synced, renamed) into the program folder,
// held open by the run. Throws FileError.
void storeAcceptedSequence(const SafeFolder &programFolder, quint64 sequence);

// The signature's address: the manifest's path with ".sig" appended.
QString signatureUrl(const QString &manifestUrl);

// One updater at a time per program folder: the lock file (a FileLock, which dies with its
// process) that an update run holds from before the manifest's sequence check until the
// files are installed and the sequence recorded. No manifest may replace it.
inline constexpr char kUpdateLockFileName[] = "kelvox.lock";

enum class ManifestFetch {
    Unreachable, // no manifest: the server could not be reached or answered with an error
    Refused, // the manifest is not trusted (signature, replay, expiry, a key or record that
             // cannot be read), or its fetch was refused (an https:// address sent to http)
    Unsigned, // no key configured: ver.xml as the server sent it
    Verified, // ver.xml signed by a trusted key, current and not rolled back
};

// What the manifest fetch gives the update step: the manifest's bytes exactly as they were
// checked (never read back from disk), or why there are none.
struct FetchedManifest
{
    ManifestFetch status = ManifestFetch::Unreachable;
    QByteArray bytes; // Unsigned and Verified only
    QString reason; // Unreachable and Refused only: for logs and messages
    bool usable() const { return status == ManifestFetch::Unsigned || status == ManifestFetch::Verified; }
};

// The manifest fetch of an update run, into memory. Without a configured key: ver.xml is
// used as the server sent it, with one warning that updates are unsigned. With one: the
// manifest and its signature are verified (verifyManifest against the accepted sequence
// and `now`), and only then is the sequence recorded. Either way ver.xml is then written
// to the program folder as a record of what was used; the update step works from the
// returned bytes. Any failure is logged with its reason and leaves the program folder as
// it was. The caller holds the update lock (kUpdateLockFileName) for the whole run, and
// the program folder open (`programFolder`, where the records are written).
FetchedManifest fetchManifest(HttpFetcher &fetcher, const ProgramFolder &folder, const SafeFolder &programFolder,
    const QString &url, const QByteArray &builtinPem, const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace tunelix::update
