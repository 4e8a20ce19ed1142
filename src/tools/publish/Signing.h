#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The publisher's side of signed releases: keys, the signature file beside ver.xml,
// and a new public key listed in the manifest (key rotation). Throws
// publish::PublishError with the reason.
namespace tunelix::publish {

// The signature's name in the release folder, beside ver.xml.
inline constexpr char kSignatureFileName[] = "ver.xml.sig";

// Writes a new Ed25519 key pair: the private key at `privatePath` (PEM, readable by its
// owner only) and the public key at `privatePath` + ".pub". Refuses to overwrite either.
// Returns the public key's id.
QString makeKeyPair(const QString &privatePath);

struct SignOptions
{
    QString releaseFolder;
    QStringList keyFiles; // private keys; each signs (more than one while a key is rotated)
    std::optional<quint64> sequence; // empty: one more than the release's last signature (none: refused)
    int validDays = 90; // the signature expires this many days after `now`
    QDateTime now = QDateTime::currentDateTimeUtc();
};

struct SignResult
{
    quint64 sequence = 0;
    QDateTime expires;
    QStringList keyIds;
};

// Reads every private key and the public key to list (may be empty), so that a release
// whose signing would fail is refused before anything is written.
void checkKeys(const QStringList &privateKeyFiles, const QString &publicKeyFile);

// Refuses, before anything is written, to sign a release whose next sequence number is
// unknown: keys given, no `sequence`, and no earlier signature in the release folder.
void checkSequence(const SignOptions &options);

// Signs the release's ver.xml as it is on disk and writes ver.xml.sig beside it
// (atomically). A sequence not higher than the release's last signed one is refused, and
// so is a release without an earlier signature unless `sequence` is given.
SignResult signRelease(const SignOptions &options);

// Writes the public key(s) of `publicKeyFile`, PEM encoded again from the parsed keys
// (never anything else the file holds, such as a private key), into the release as
// update-key.pub and lists it in
// ver.xml (replacing an earlier listing) under `base`, so that updaters install it.
void listPublicKey(const QString &releaseFolder, const QString &publicKeyFile, const QString &base);

} // namespace tunelix::publish
