// The manifest's signature file and what the updater trusts, without a network.
#include "update/ManifestSignature.h"

#include "support/TempProgramFolder.h"
#include "update/ManifestTrust.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

using namespace tunelix;
using namespace tunelix::update;

namespace {

// The fixed manifest every signature here is made over; the refusal table changes or extends a
// copy of it to show that the signature covers each byte.
const QByteArray kManifest("<xml>a manifest listing tunelix and 1.daily</xml>\n");
// A fixed clock for verifyManifest, so expiry is judged without the real time: 15:00 UTC on kNow's
// date plus 30 days gives kExpires, the 2027-01-11T15:00:00Z expires line the first test reads
// back.
const QDateTime kNow = QDateTime(QDate(2026, 12, 12), QTime(15, 0), Qt::UTC);
const QDateTime kExpires = kNow.addDays(30);

// Two generated key pairs: current is the one most tests trust, and other signs where it is not
// trusted or stands as the second signer and the built-in key.
struct Keys
{
    SigningKey current = SigningKey::generate();
    SigningKey other = SigningKey::generate();
};

// A function-local static, so both keys are generated once on first use and shared by every test
// and by the capture-free lambdas of the refusal table.
Keys &keys()
{
    static Keys k;
    return k;
}

// Signs one manifest with one key, by default at sequence 7 with the kExpires expiry, so a caller
// changes a single argument to make one field differ.
QByteArray signWith(const SigningKey &key, quint64 sequence = 7, const QDateTime &expires = kExpires,
    const QByteArray &manifest = kManifest)
{
    return makeSignatureFile(manifest, sequence, expires, { &key });
}

// The same signature file with its signature line's base64 replaced.
QByteArray withSignature(QByteArray file, const QByteArray &base64)
{
    // The base64 signature is the file's last word and holds no space, so the text up to and
    // including the last space is kept and the newline is put back after the new base64.
    const qsizetype lastSpace = file.lastIndexOf(' ');
    return file.left(lastSpace + 1).append(base64).append('\n');
}

// The manifest and signature are built lazily so each case makes its own inputs; reason must
// appear as a substring of the thrown message.
struct RefusalCase
{
    const char *name;
    std::function<QByteArray()> manifest;
    std::function<QByteArray()> signature;
    quint64 lowestSequence;
    QDateTime now;
    const char *reason; // a piece of the refusal's text
};

} // namespace

TEST(ManifestSignature, ASignedManifestIsAcceptedWithItsSequenceExpiryAndKey)
{
    const QByteArray file = signWith(keys().current);
    EXPECT_TRUE(file.startsWith("tunelix-manifest-signature 1\nsequence 7\nexpires 2027-01-11T15:00:00Z\ned25519 "))
        << file.toStdString();
    // The first trusted key did not sign this file and the second did; a lowest sequence equal to
    // the file's 7 does not count as a replay.
    const AcceptedManifest accepted
        = verifyManifest(kManifest, file, { keys().other.publicKey(), keys().current.publicKey() }, 7, kNow);
    EXPECT_EQ(accepted.sequence, 7u);
    EXPECT_EQ(accepted.expires, kExpires);
    EXPECT_EQ(accepted.keyId, keys().current.publicKey().id());
}

TEST(ManifestSignature, EveryChangeOrMisuseIsRefusedWithItsReason)
{
    // Every refusal case is checked against the current key alone.
    const std::vector<PublicKey> trusted { keys().current.publicKey() };
    const auto manifest = [] { return kManifest; };
    const auto good = [] { return signWith(keys().current); };
    // The sequence and expiry edits fail as bad signatures, so the signature covers those header
    // lines as well as the manifest; the replay case passes 8 as the lowest sequence against a
    // file signed at 7, and the expiry case expires one second before kNow.
    const RefusalCase cases[] = {
        { "one byte of the manifest changed",
            [] {
                QByteArray m = kManifest;
                // Flips the lowest bit of a single byte, the smallest change the signature must
                // catch.
                m[10] = char(m[10] ^ 1);
                return m;
            },
            good, 0, kNow, "no valid signature" },
        { "a byte appended to the manifest", [] { return QByteArray(kManifest).append(' '); }, good, 0, kNow,
            "no valid signature" },
        { "signed by another key", manifest, [] { return signWith(keys().other); }, 0, kNow, "no valid signature" },
        { "another key's signature under the trusted key's id", manifest,
            [] {
                const QByteArray forged = signWith(keys().other);
                const QByteArray genuine = signWith(keys().current);
                // Everything but the last word of the genuine file stays, so its key id is kept,
                // and the other key's base64 signature takes the place of its own.
                return withSignature(genuine, forged.mid(forged.lastIndexOf(' ') + 1).trimmed());
            },
            0, kNow, "no valid signature" },
        { "the sequence raised after signing", manifest,
            [] { return signWith(keys().current).replace("sequence 7", "sequence 9"); }, 0, kNow,
            "no valid signature" },
        { "the expiry moved after signing", manifest,
            [] { return signWith(keys().current).replace("2027-01-11", "2099-01-11"); }, 0, kNow,
            "no valid signature" },
        { "an older sequence replayed", manifest, good, 8, kNow, "older than the last accepted release (8)" },
        { "expired", manifest, [] { return signWith(keys().current, 7, kNow.addSecs(-1)); }, 0, kNow, "expired at" },
        { "empty", manifest, [] { return QByteArray(); }, 0, kNow, "not a manifest signature file" },
        { "truncated", manifest, [] { return signWith(keys().current).left(90); }, 0, kNow, "cut short" },
        { "cut inside the signature", manifest,
            [] {
                const QByteArray f = signWith(keys().current);
                // Drops the last ten characters, the newline and nine of base64, and ends the line
                // again, so the line still parses but decodes to fewer than 64 bytes.
                return f.left(f.size() - 10).append('\n');
            },
            0, kNow, "no 64-byte signature" },
        { "garbage", manifest, [] { return QByteArray("<html>404 Not Found</html>\n\n\n\n"); }, 0, kNow,
            "not a manifest signature file" },
        { "another format version", manifest,
            [] { return signWith(keys().current).replace("signature 1\n", "signature 2\n"); }, 0, kNow,
            "another version" },
        { "no signature line", manifest,
            [] {
                const QByteArray f = signWith(keys().current);
                // Keeps only the header before the ed25519 line and ends it with an empty line
                // where the signature line would be.
                return f.left(f.indexOf("ed25519")).append('\n');
            },
            0, kNow, "not an ed25519 signature line" },
        { "a sequence with a sign", manifest,
            [] { return signWith(keys().current).replace("sequence 7", "sequence +7"); }, 0, kNow,
            "not a plain decimal" },
        { "a local expiry time", manifest,
            [] { return signWith(keys().current).replace("15:00:00Z", "15:00:00+01:00"); }, 0, kNow, "UTC time" },
    };
    // Each case must end in a SignatureError naming its reason; an acceptance is recorded as a
    // failure and the loop goes on.
    for (const RefusalCase &c : cases) {
        try {
            verifyManifest(c.manifest(), c.signature(), trusted, c.lowestSequence, c.now);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const SignatureError &e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST(ManifestSignature, TheSameReleaseAgainAndAnyTrustedSignerOfSeveralAreAccepted)
{
    // While a key is rotated, releases carry the old key's and the new key's signature:
    // an updater that trusts either one accepts them.
    const QByteArray both = makeSignatureFile(kManifest, 3, kExpires, { &keys().other, &keys().current });
    // Each trusted key alone finds its own signature among the two, and keyId reports that key;
    // sequence 3 against a lowest of 3 is the same release accepted again.
    EXPECT_EQ(verifyManifest(kManifest, both, { keys().current.publicKey() }, 3, kNow).keyId,
        keys().current.publicKey().id());
    EXPECT_EQ(
        verifyManifest(kManifest, both, { keys().other.publicKey() }, 3, kNow).keyId, keys().other.publicKey().id());
}

TEST(ManifestSignature, KeysSurviveTheirPemFormsAndOnlyEd25519KeysAreRead)
{
    const SigningKey again = SigningKey::fromPem(keys().current.privatePem());
    EXPECT_EQ(again.publicKey().raw, keys().current.publicKey().raw);
    // Two PEM blocks in one text give two keys in their order, so read[1] is the second block's
    // key.
    const auto read = readPublicKeys(keys().current.publicKey().pem() + "\n" + keys().other.publicKey().pem());
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].raw, keys().other.publicKey().raw);
    // A P-256 key made by openssl: a key, but not one this format signs with.
    const QByteArray ec("-----BEGIN PUBLIC KEY-----\n"
                        "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEgwqukq3yBIdHNdDthZUTtWXJD6o3\n"
                        "e5yawHk5uIVceqdA9yKvTGXPaYgNJQ1E0YM3Xw3prEqmxM/uB5ogyg7Kcg==\n"
                        "-----END PUBLIC KEY-----\n");
    try {
        readPublicKeys(ec);
        ADD_FAILURE() << "a P-256 key was read as an update key";
    } catch (const SignatureError &e) {
        EXPECT_NE(std::string(e.what()).find("not an Ed25519 key"), std::string::npos) << e.what();
    }
    // Empty text, an OpenSSH-style line and a private key PEM each throw instead of giving a key
    // list.
    for (const QByteArray &bad : { QByteArray(), QByteArray("ssh-ed25519 AAAA"), keys().current.privatePem() })
        EXPECT_THROW(readPublicKeys(bad), SignatureError) << bad.toStdString();
    EXPECT_THROW(SigningKey::fromPem(keys().current.publicKey().pem()), SignatureError);
}

TEST(ManifestTrust, TheKeyFileTakesThePlaceOfTheBuiltInKeyAndADamagedOneNeverTurnsCheckingOff)
{
    test::TempProgramFolder folder;
    const QByteArray builtin = keys().other.publicKey().pem();
    // No key file and an empty built-in key give no keys at all.
    EXPECT_FALSE(configuredKeys(folder.folder(), QByteArray()).has_value());
    auto keysNow = configuredKeys(folder.folder(), builtin);
    ASSERT_TRUE(keysNow.has_value());
    EXPECT_EQ(keysNow->at(0).raw, keys().other.publicKey().raw);

    // A key file replaces the built-in key: one key, the file's, not both.
    folder.writeFile(QString::fromLatin1(kUpdateKeyFileName), keys().current.publicKey().pem());
    keysNow = configuredKeys(folder.folder(), builtin);
    ASSERT_EQ(keysNow->size(), 1u);
    EXPECT_EQ(keysNow->at(0).raw, keys().current.publicKey().raw);

    // A damaged key file throws even with an empty built-in key, where a missing file gave
    // nullopt.
    folder.writeFile(QString::fromLatin1(kUpdateKeyFileName), "garbage");
    EXPECT_THROW(configuredKeys(folder.folder(), QByteArray()), SignatureError);
}

TEST(ManifestTrust, TheAcceptedSequenceIsRecordedAndADamagedRecordIsNeverGuessed)
{
    test::TempProgramFolder folder;
    EXPECT_EQ(acceptedSequence(folder.folder()), 0u);
    storeAcceptedSequence(*SafeFolder::open(folder.folder().root(), folder.folder().root()), 42);
    EXPECT_EQ(folder.readFile(QString::fromLatin1(kAcceptedSequenceFileName)), QByteArray("42\n"));
    EXPECT_EQ(acceptedSequence(folder.folder()), 42u);
    // Empty text, trailing non-digits, a sign and a number past the 64-bit range each throw
    // instead of being read as some sequence.
    for (const QByteArray &damaged :
        { QByteArray(""), QByteArray("4x"), QByteArray("-1"), QByteArray("99999999999999999999999") }) {
        folder.writeFile(QString::fromLatin1(kAcceptedSequenceFileName), damaged);
        EXPECT_THROW(acceptedSequence(folder.folder()), SignatureError) << damaged.toStdString();
    }
}

TEST(ManifestTrust, TheSignatureLiesBesideTheManifest)
{
    // The .sig suffix goes on the path: the port is kept and a query string stays after it.
    EXPECT_EQ(signatureUrl(QStringLiteral("https://h:8443/a/ver.xml")), QStringLiteral("https://h:8443/a/ver.xml.sig"));
    EXPECT_EQ(signatureUrl(QStringLiteral("http://h/ver.xml?x=1")), QStringLiteral("http://h/ver.xml.sig?x=1"));
}
