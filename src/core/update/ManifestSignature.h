#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

// Ed25519 signatures of the manifest, through OpenSSL 3. The signature file
// ("ver.xml.sig", served beside ver.xml) is small text, version 1:
//
//   tunelix-manifest-signature 1
//   sequence <decimal, 0 or more>
//   expires <UTC time, ISO 8601, whole seconds: 2027-01-31T12:00:00Z>
//   ed25519 <key id: 16 hex digits> <signature: base64 of 64 bytes>
//   (one "ed25519" line per signing key, at least one)
//
// Each signature covers the first three lines exactly as written above, each ended by
// "\n", followed by the manifest's bytes. docs/security.md describes the trust chain.
// Everything here is pure (no files, no clock) and may be called from any thread.
namespace tunelix::update {

// A key, a signature file or a signature that cannot be used; what() says why.
class SignatureError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An Ed25519 public key: its 32 raw bytes.
struct PublicKey
{
    QByteArray raw;
    // 16 lower-case hex digits: the start of the SHA-256 of the raw key. Names the key in
    // signature files and messages; never trusted by itself.
    QByteArray id() const;
    // The key as PEM (SubjectPublicKeyInfo), as `openssl pkey -pubout` writes it.
    QByteArray pem() const;
};

// Every PEM public key in `text` (one or more "BEGIN PUBLIC KEY" blocks). Throws
// SignatureError when there is none, or one that is not an Ed25519 key.
std::vector<PublicKey> readPublicKeys(const QByteArray &text);

// An Ed25519 private key. Movable, not copyable.
class SigningKey
{
public:
    static SigningKey generate();
    // A PEM private key (PKCS#8, unencrypted), as `openssl genpkey -algorithm ed25519`
    // writes it. Throws SignatureError.
    static SigningKey fromPem(const QByteArray &pem);
    ~SigningKey();
    SigningKey(SigningKey &&) noexcept;
    SigningKey &operator=(SigningKey &&) noexcept;

    QByteArray privatePem() const;
    PublicKey publicKey() const;
    QByteArray sign(const QByteArray &message) const; // 64 bytes

private:
    struct Key;
    explicit SigningKey(std::unique_ptr<Key> key);
    std::unique_ptr<Key> m_key;
};

constexpr int kSignatureFormatVersion = 1;
// A signature file is a few lines; anything much larger is not one.
constexpr qint64 kMaxSignatureFileBytes = 16 * 1024;

struct ManifestSignature
{
    quint64 sequence = 0;
    QDateTime expires; // UTC, whole seconds
    struct Entry
    {
        QByteArray keyId; // as written: 16 hex digits
        QByteArray signature; // 64 raw bytes
    };
    std::vector<Entry> signatures;
};

// The bytes each signature covers.
QByteArray signedMessage(const QByteArray &manifest, quint64 sequence, const QDateTime &expires);

// The signature file of `manifest`, signed by every key in `keys` (at least one).
QByteArray makeSignatureFile(const QByteArray &manifest, quint64 sequence, const QDateTime &expires,
    const std::vector<const SigningKey *> &keys);

// Parses a signature file strictly (version, line order, canonical numbers and time).
// Throws SignatureError naming what is wrong.
ManifestSignature parseSignatureFile(const QByteArray &text);

// What the updater accepted.
struct AcceptedManifest
{
    quint64 sequence = 0;
    QDateTime expires;
    QByteArray keyId; // the trusted key whose signature held
};

// Accepts `manifest` only when `signatureFile` parses, one of its signatures is a valid
// signature by one of `trusted` over signedMessage(), its sequence is not lower than
// `lowestSequence`, and `now` is not past its expiry. Throws SignatureError with the
// reason otherwise.
AcceptedManifest verifyManifest(const QByteArray &manifest, const QByteArray &signatureFile,
    const std::vector<PublicKey> &trusted, quint64 lowestSequence, const QDateTime &now);

} // namespace tunelix::update
