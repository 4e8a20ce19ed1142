/*
 * Signs and verifies the manifest with Ed25519 through OpenSSL, and writes and reads the text
 * format of its signature file. Keys are held either as raw 32-byte PublicKey values or as an
 * EVP_PKEY inside SigningKey. Each OpenSSL handle is owned by a unique_ptr with a freeing deleter,
 * and each OpenSSL failure becomes a SignatureError carrying the first queued reason.
 * signedMessage builds the exact bytes that are signed: three header lines, then the manifest.
 * makeSignatureFile writes those header lines plus one line per key, and parseSignatureFile reads
 * them back strictly. verifyManifest then rebuilds the message from the parsed header and tries
 * each signature against the trusted keys before it checks sequence and expiry.
 */
#include "update/ManifestSignature.h"

#include <QCryptographicHash>
#include <QList>
#include <QTimeZone>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace tunelix::update {

namespace {

// Ed25519 sizes: a raw public key is 32 bytes and a signature 64; both are checked exactly before
// OpenSSL sees the data.
constexpr qsizetype kRawKeyBytes = 32;
constexpr qsizetype kSignatureBytes = 64;
// The first text of both the signature file and the signed message; parseSignatureFile refuses any
// file that does not start with it.
constexpr const char *kMagic = "tunelix-manifest-signature";

// Each deleter hands its OpenSSL object to its own free function, so a throw through fail() part
// way through still releases what was made.
struct PkeyDeleter
{
    void operator()(EVP_PKEY *k) const noexcept { EVP_PKEY_free(k); }
};
struct BioDeleter
{
    void operator()(BIO *b) const noexcept { BIO_free(b); }
};
struct MdCtxDeleter
{
    void operator()(EVP_MD_CTX *c) const noexcept { EVP_MD_CTX_free(c); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using BioPtr = std::unique_ptr<BIO, BioDeleter>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

// OpenSSL's reason for the last failure, its error queue emptied.
std::string sslReason()
{
    // ERR_get_error yields the oldest error first; the loop drains the whole queue so nothing is
    // left for a later call, but keeps only the first text.
    std::string reason;
    while (const unsigned long e = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(e, text, sizeof text);
        if (reason.empty())
            reason = text;
    }
    return reason.empty() ? std::string("no reason given") : reason;
}

[[noreturn]] void fail(const std::string &what) { throw SignatureError(what); }

BioPtr memoryBio(const QByteArray &bytes)
{
    // BIO_new_mem_buf makes a read-only BIO over the bytes' own storage, so the QByteArray must
    // outlive the BIO; each caller keeps both in one scope.
    BioPtr bio(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
    if (!bio)
        fail("out of memory: " + sslReason());
    return bio;
}

QByteArray bioContents(BIO *bio)
{
    char *data = nullptr;
    // data points into the BIO's buffer; the QByteArray constructor copies it before the caller's
    // BioPtr frees the BIO.
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

PkeyPtr publicPkey(const QByteArray &raw)
{
    // Checked here so a wrong length gets a plain message instead of an OpenSSL reason.
    if (raw.size() != kRawKeyBytes)
        fail("an Ed25519 public key has 32 bytes");
    PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
        reinterpret_cast<const unsigned char *>(raw.constData()), static_cast<size_t>(raw.size())));
    if (!key)
        fail("not an Ed25519 public key: " + sslReason());
    return key;
}

QByteArray rawPublicKey(EVP_PKEY *key)
{
    // The buffer is sized to 32 bytes up front; OpenSSL reports how much it wrote, and anything
    // but exactly 32 fails.
    QByteArray raw(kRawKeyBytes, Qt::Uninitialized);
    size_t length = static_cast<size_t>(raw.size());
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(raw.data()), &length) != 1
        || length != static_cast<size_t>(kRawKeyBytes))
        fail("cannot read the public key: " + sslReason());
    return raw;
}

bool verifyOne(const PublicKey &key, const QByteArray &message, const QByteArray &signature)
{
    // A signature of the wrong length is simply invalid: false rather than a throw, so
    // verifyManifest goes on trying.
    if (signature.size() != kSignatureBytes)
        return false;
    // A fresh EVP_PKEY is built on each call; a trusted key of the wrong length throws here rather
    // than returning false.
    const PkeyPtr pkey = publicPkey(key.raw);
    MdCtxPtr ctx(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, so the digest argument is null and the one-shot
    // EVP_DigestVerify covers the whole message.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        fail("cannot verify: " + sslReason());
    const int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
        static_cast<size_t>(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
        static_cast<size_t>(message.size()));
    ERR_clear_error(); // a bad signature leaves a reason we do not need
    // Only 1 means valid; 0 and negative results both count as not valid.
    return rc == 1;
}

// The canonical expiry text, converted to UTC and printed in ISO form ending in Z; signing and
// parsing both use it, so both sides compare the same bytes.
QByteArray expiresText(const QDateTime &expires) { return expires.toUTC().toString(Qt::ISODate).toLatin1(); }

bool isHex(const QByteArray &text)
{
    // Only lower-case digits pass, matching the toHex output of id(); an empty text passes, so
    // callers check the length first.
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- keys

QByteArray PublicKey::id() const { return QCryptographicHash::hash(raw, QCryptographicHash::Sha256).left(8).toHex(); }

QByteArray PublicKey::pem() const
{
    // Goes through an EVP_PKEY, so a raw key of the wrong length throws instead of producing PEM.
    const PkeyPtr key = publicPkey(raw);
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1)
        fail("cannot write the public key: " + sslReason());
    return bioContents(bio.get());
}

std::vector<PublicKey> readPublicKeys(const QByteArray &text)
{
    static const QByteArray begin("-----BEGIN PUBLIC KEY-----");
    static const QByteArray end("-----END PUBLIC KEY-----");
    std::vector<PublicKey> keys;
    qsizetype from = 0;
    // Each BEGIN line is paired with the next END line; text between blocks, such as notes between
    // keys, is ignored.
    while ((from = text.indexOf(begin, from)) >= 0) {
        const qsizetype stop = text.indexOf(end, from);
        if (stop < 0)
            fail("a public key block has no end line");
        // The block is cut just after its END line, and a line end is appended so the PEM reader
        // gets a complete last line; the next search starts after the block.
        const QByteArray block = text.mid(from, stop + end.size() - from) + '\n';
        from = stop + end.size();
        const BioPtr bio = memoryBio(block);
        PkeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
        if (!key)
            fail("a public key that cannot be read: " + sslReason());
        // A readable key of another type is refused rather than skipped, so one wrong key fails
        // the whole text.
        if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
            fail("a public key that is not an Ed25519 key");
        keys.push_back(PublicKey { rawPublicKey(key.get()) });
    }
    // A text with no BEGIN line, an empty one included, yields no keys and throws.
    if (keys.empty())
        fail("no public key (a \"BEGIN PUBLIC KEY\" block) in the key text");
    return keys;
}

// Holds the private EVP_PKEY behind an incomplete type, so SigningKey's header needs no OpenSSL
// include.
struct SigningKey::Key
{
    PkeyPtr pkey;
};

SigningKey::SigningKey(std::unique_ptr<Key> key)
    : m_key(std::move(key))
{
}
// These are defaulted here, where Key is complete, because unique_ptr<Key> needs the full type to
// delete it. A moved-from SigningKey holds a null m_key.
SigningKey::~SigningKey() = default;
SigningKey::SigningKey(SigningKey &&) noexcept = default;
SigningKey &SigningKey::operator=(SigningKey &&) noexcept = default;

SigningKey SigningKey::generate()
{
    // EVP_PKEY_Q_keygen is OpenSSL 3's one-call key generation; "ED25519" selects the algorithm.
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key)
        fail("cannot make a key: " + sslReason());
    return SigningKey(std::make_unique<Key>(Key { std::move(key) }));
}

SigningKey SigningKey::fromPem(const QByteArray &pem)
{
    const BioPtr bio = memoryBio(pem);
    // No pass phrase callback: an encrypted key fails here rather than prompting.
    PkeyPtr key(PEM_read_bio_PrivateKey(
        bio.get(), nullptr, [](char *, int, int, void *) { return 0; }, nullptr));
    // Unreadable text, an encrypted key and a non-PEM text all end here, with OpenSSL's first
    // reason attached.
    if (!key)
        fail("not a PEM private key (unencrypted PKCS#8): " + sslReason());
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        fail("the private key is not an Ed25519 key");
    return SigningKey(std::make_unique<Key>(Key { std::move(key) }));
}

QByteArray SigningKey::privatePem() const
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    // Null cipher and pass-phrase arguments write the key unencrypted, in the form fromPem reads
    // back.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), m_key->pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        fail("cannot write the private key: " + sslReason());
    return bioContents(bio.get());
}

PublicKey SigningKey::publicKey() const { return PublicKey { rawPublicKey(m_key->pkey.get()) }; }

QByteArray SigningKey::sign(const QByteArray &message) const
{
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key->pkey.get()) != 1)
        fail("cannot sign: " + sslReason());
    // The buffer holds exactly one 64-byte signature, and the written length is checked against
    // that size.
    QByteArray signature(kSignatureBytes, Qt::Uninitialized);
    size_t length = static_cast<size_t>(signature.size());
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
            reinterpret_cast<const unsigned char *>(message.constData()), static_cast<size_t>(message.size()))
            != 1
        || length != static_cast<size_t>(kSignatureBytes))
        fail("cannot sign: " + sslReason());
    return signature;
}

// ---------------------------------------------------------------- the signature file

QByteArray signedMessage(const QByteArray &manifest, quint64 sequence, const QDateTime &expires)
{
    QByteArray message;
    // The 96 extra bytes leave room for the header lines; the reserve only saves reallocation.
    message.reserve(manifest.size() + 96);
    // Each line ends in '\n', as parseSignatureFile expects; changing any byte here changes every
    // signature.
    message.append(kMagic).append(' ').append(QByteArray::number(kSignatureFormatVersion)).append('\n');
    message.append("sequence ").append(QByteArray::number(sequence)).append('\n');
    message.append("expires ").append(expiresText(expires)).append('\n');
    message.append(manifest);
    return message;
}

QByteArray makeSignatureFile(
    const QByteArray &manifest, quint64 sequence, const QDateTime &expires, const std::vector<const SigningKey *> &keys)
{
    if (keys.empty())
        fail("no signing key");
    // Drops sub-second precision and forces UTC, so the written expiry survives
    // parseSignatureFile's round-trip check; a time of 12:00:00.750 is signed as 12:00:00Z.
    const QDateTime whole = QDateTime::fromSecsSinceEpoch(expires.toSecsSinceEpoch(), Qt::UTC);
    const QByteArray message = signedMessage(manifest, sequence, whole);
    // The file opens with the message minus the manifest: exactly the three header lines, each
    // ended by '\n'.
    QByteArray file = message.left(message.size() - manifest.size());
    for (const SigningKey *key : keys) {
        // Each line names its key by id and holds the 88-character base64 of a 64-byte signature
        // over the same message.
        file.append("ed25519 ").append(key->publicKey().id()).append(' ');
        file.append(key->sign(message).toBase64()).append('\n');
    }
    return file;
}

ManifestSignature parseSignatureFile(const QByteArray &text)
{
    // The size is checked first, so nothing larger than kMaxSignatureFileBytes gets split.
    if (text.size() > kMaxSignatureFileBytes)
        fail("the signature file is too large");
    if (!text.startsWith(kMagic))
        fail("not a manifest signature file");
    if (!text.endsWith('\n'))
        fail("the signature file is cut short (no final line end)");
    // The final '\n' is dropped before splitting, so a four-line file yields four parts; a blank
    // line anywhere yields an empty part that fails its check.
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    // Three header lines plus at least one signature line.
    if (lines.size() < 4)
        fail("the signature file is cut short");
    const QByteArray header = QByteArray(kMagic) + ' ';
    if (!lines[0].startsWith(header))
        fail("not a manifest signature file");
    // The version must match exactly; at most 20 characters of another one are echoed into the
    // message.
    if (lines[0] != header + QByteArray::number(kSignatureFormatVersion))
        fail("a signature file of another version (" + lines[0].mid(header.size()).left(20).toStdString()
            + ") than this updater reads");

    ManifestSignature result;
    if (!lines[1].startsWith("sequence "))
        fail("the signature file has no sequence line");
    bool ok = false;
    // 9 is the length of "sequence ".
    const QByteArray sequence = lines[1].mid(9);
    result.sequence = sequence.toULongLong(&ok);
    // Printing the number back refuses other spellings: "007" parses to 7 but prints as "7", so it
    // is refused, and each sequence has one form.
    if (!ok || QByteArray::number(result.sequence) != sequence)
        fail("the signature file's sequence is not a plain decimal number");
    if (!lines[2].startsWith("expires "))
        fail("the signature file has no expires line");
    // 8 is the length of "expires ".
    const QByteArray expires = lines[2].mid(8);
    result.expires = QDateTime::fromString(QString::fromLatin1(expires), Qt::ISODate);
    // The text must print back unchanged through expiresText; an offset, a missing Z or fractional
    // seconds either fail to parse or print differently, and are refused.
    if (!result.expires.isValid() || expiresText(result.expires) != expires)
        fail("the signature file's expiry is not a UTC time such as 2027-01-31T12:00:00Z");
    result.expires = result.expires.toUTC();

    // Every line from the fourth on must be a signature line; other algorithms are refused, not
    // skipped.
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const QList<QByteArray> parts = lines[i].split(' ');
        if (parts.size() != 3 || parts[0] != "ed25519")
            fail("line " + std::to_string(i + 1) + " of the signature file is not an ed25519 signature line");
        // Sixteen lower-case hex digits, the form id() writes.
        if (parts[1].size() != 16 || !isHex(parts[1]))
            fail("line " + std::to_string(i + 1) + " of the signature file has no key id");
        const auto decoded = QByteArray::fromBase64Encoding(parts[2], QByteArray::AbortOnBase64DecodingErrors);
        // The decode aborts on bad characters, and re-encoding must give back the same text, which
        // refuses missing padding or non-zero spare bits; the result must be 64 bytes.
        if (!decoded || decoded.decoded.size() != kSignatureBytes || decoded.decoded.toBase64() != parts[2])
            fail("line " + std::to_string(i + 1) + " of the signature file holds no 64-byte signature");
        result.signatures.push_back({ parts[1], decoded.decoded });
    }
    return result;
}

AcceptedManifest verifyManifest(const QByteArray &manifest, const QByteArray &signatureFile,
    const std::vector<PublicKey> &trusted, quint64 lowestSequence, const QDateTime &now)
{
    // With no trusted key nothing can verify, so the call is refused before any parsing.
    if (trusted.empty())
        fail("no trusted key");
    const ManifestSignature parsed = parseSignatureFile(signatureFile);
    // The message is rebuilt from the parsed sequence and expiry, so changing a header line, like
    // changing the manifest, breaks every signature.
    const QByteArray message = signedMessage(manifest, parsed.sequence, parsed.expires);
    const PublicKey *signer = nullptr;
    // Signatures are tried in file order against each trusted key; the first valid pair wins, and
    // its key is the one reported.
    for (const auto &entry : parsed.signatures) {
        for (const PublicKey &key : trusted) {
            // The id only picks the key to try; the signature alone decides.
            if (key.id() == entry.keyId && verifyOne(key, message, entry.signature)) {
                signer = &key;
                break;
            }
        }
        if (signer)
            break;
    }
    if (!signer) {
        QByteArrayList ids;
        for (const auto &entry : parsed.signatures)
            ids << entry.keyId;
        QByteArrayList trustedIds;
        for (const PublicKey &key : trusted)
            trustedIds << key.id();
        fail("no valid signature by a trusted key (signed by " + ids.join(", ").toStdString()
            + "; trusted: " + trustedIds.join(", ").toStdString()
            + "): the manifest or its signature was changed, or another key signed it");
    }
    // Replaying an older release (rollback) is refused; the same release again is fine.
    if (parsed.sequence < lowestSequence)
        fail("sequence " + std::to_string(parsed.sequence) + " is older than the last accepted release ("
            + std::to_string(lowestSequence) + "): an old manifest replayed");
    // The expiry instant itself is still accepted; only a strictly later now fails. Sequence and
    // expiry are checked only after a signature has held.
    if (now.toUTC() > parsed.expires)
        fail("the signature expired at " + expiresText(parsed.expires).toStdString()
            + ": a stale manifest (the publisher signs each release again before it expires)");
    return AcceptedManifest { parsed.sequence, parsed.expires, signer->id() };
}

} // namespace tunelix::update
