/*
 * Carries out the publisher's side of signed releases: making a key pair, checking keys and the
 * sequence number before anything is written, signing ver.xml into ver.xml.sig, and listing a new
 * public key in the manifest. Every failure, including update::SignatureError and
 * rowset::RowsetError, is rethrown as PublishError through fail, so callers catch one type. Reads
 * go through readFile, which caps their size, and writes go through writeFile, which replaces a
 * target only on a successful commit. signRelease signs ver.xml as it is on disk, so it must run
 * after the manifest's last change, including the rewrite listPublicKey makes.
 */
#include "publish/Signing.h"

#include "publish/Publisher.h"
#include "rowset/AdtgWriter.h"
#include "rowset/Rowset.h"
#include "rowset/RowsetWriter.h"
#include "update/Manifest.h"
#include "update/ManifestSignature.h"
#include "update/ManifestTrust.h"
#include "update/Publish.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>

namespace tunelix::publish {

namespace {

// [[noreturn]] lets a caller end after a catch block without a return statement, as makeKeyPair
// does.
[[noreturn]] void fail(const QString &message) { throw PublishError(message.toStdString()); }

// The size is checked before anything is read, so an oversized file is refused without being
// loaded.
QByteArray readFile(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    if (file.size() > maxBytes)
        fail(QStringLiteral("%1 is too large").arg(path));
    return file.readAll();
}

// QSaveFile writes to a temporary file and renames it only in commit(), so a throw before the
// commit leaves the old target as it was. Empty permissions keep the default ones.
void writeFile(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions = {})
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    if (permissions)
        file.setPermissions(permissions);
    // A short write counts as a failure, just like a failed commit.
    if (file.write(content) != content.size() || !file.commit())
        fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace

// Both paths are checked before the key is generated, so nothing is written when either one is
// taken.
QString makeKeyPair(const QString &privatePath)
{
    const QString publicPath = privatePath + QStringLiteral(".pub");
    for (const QString &path : { privatePath, publicPath }) {
        // QFileInfo::exists follows links and reports false for a dangling symlink, so isSymLink
        // also catches a link to a file that does not exist yet.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            fail(QStringLiteral("%1 exists; a key is never overwritten").arg(path));
    }
    try {
        const update::SigningKey key = update::SigningKey::generate();
        // Owner-only from the first byte: the private key never exists readable by others.
        writeFile(privatePath, key.privatePem(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        writeFile(publicPath, key.publicKey().pem());
        // The id is returned for the caller to print; it is also the value signRelease reports in
        // keyIds.
        return QString::fromLatin1(key.publicKey().id());
    } catch (const update::SignatureError &e) {
        fail(QString::fromUtf8(e.what()));
    }
}

// Each key is parsed and then thrown away; the only point is to fail before the release is
// touched. An empty publicKeyFile skips the public check.
void checkKeys(const QStringList &privateKeyFiles, const QString &publicKeyFile)
{
    try {
        for (const QString &path : privateKeyFiles)
            (void)update::SigningKey::fromPem(readFile(path, update::kMaxSignatureFileBytes));
        if (!publicKeyFile.isEmpty())
            (void)update::readPublicKeys(readFile(publicKeyFile, update::kMaxSignatureFileBytes));
    } catch (const update::SignatureError &e) {
        fail(QString::fromUtf8(e.what()));
    }
}

namespace {

[[noreturn]] void failUnknownSequence(const QString &releaseFolder)
{
    // Starting again at 1 on a fresh folder would make every updater that took a later
    // release refuse this one and every one after it, for good.
    fail(QStringLiteral("%1 has no earlier signature, so the next sequence number is unknown; give --sequence N "
                        "(one more than the last release's, or 1 for the very first release): updaters refuse a "
                        "number lower than one they have accepted")
             .arg(releaseFolder));
}

} // namespace

// This only checks that ver.xml.sig exists, not that it can be read. For example, keys given, no
// --sequence, and a folder without ver.xml.sig is refused; if keys are given together with a
// sequence, it passes.
void checkSequence(const SignOptions &options)
{
    if (!options.keyFiles.isEmpty() && !options.sequence
        && !QFileInfo::exists(options.releaseFolder + QLatin1Char('/') + QLatin1String(kSignatureFileName)))
        failUnknownSequence(options.releaseFolder);
}

SignResult signRelease(const SignOptions &options)
{
    if (options.keyFiles.isEmpty())
        fail(QStringLiteral("no signing key"));
    if (options.validDays < 1)
        fail(QStringLiteral("a signature must stay valid for a day or more"));
    const QString manifestPath = options.releaseFolder + QStringLiteral("/ver.xml");
    const QString signaturePath = options.releaseFolder + QLatin1Char('/') + QLatin1String(kSignatureFileName);
    // The manifest is read once here, and exactly these bytes are signed at the end.
    const QByteArray manifest = readFile(manifestPath, update::kMaxManifestBytes);

    // The next sequence follows the release's last signature, so a release can never be
    // signed with a number the updaters would take for an older one.
    std::optional<quint64> last;
    // This runs even when --sequence is given, so an existing signature that cannot be parsed
    // stops the signing.
    if (QFileInfo::exists(signaturePath)) {
        try {
            last = update::parseSignatureFile(readFile(signaturePath, update::kMaxSignatureFileBytes)).sequence;
        } catch (const update::SignatureError &e) {
            fail(QStringLiteral("%1 cannot be read (%2); give --sequence")
                     .arg(signaturePath, QString::fromUtf8(e.what())));
        }
    }
    SignResult result;
    if (options.sequence) {
        // Example: if the last signature carries 7, --sequence 7 is refused and 8 is accepted;
        // with no --sequence, 8 is used.
        if (last && *options.sequence <= *last)
            fail(QStringLiteral("sequence %1 is not higher than the release's last one (%2)")
                     .arg(*options.sequence)
                     .arg(*last));
        result.sequence = *options.sequence;
    } else if (last) {
        result.sequence = *last + 1;
    } else {
        failUnknownSequence(options.releaseFolder);
    }
    // now is cut to whole seconds in UTC before the days are added, so 10:15:30.600 UTC with 90
    // days expires at 10:15:30 ninety days later.
    result.expires = QDateTime::fromSecsSinceEpoch(options.now.toSecsSinceEpoch(), Qt::UTC).addDays(options.validDays);

    try {
        // The keys are all loaded before any pointer is taken, so push_back cannot move a key
        // after signers points at it.
        std::vector<update::SigningKey> keys;
        for (const QString &path : options.keyFiles) {
            keys.push_back(update::SigningKey::fromPem(readFile(path, update::kMaxSignatureFileBytes)));
            // The ids follow the order of keyFiles.
            result.keyIds << QString::fromLatin1(keys.back().publicKey().id());
        }
        std::vector<const update::SigningKey *> signers;
        for (const auto &key : keys)
            signers.push_back(&key);
        writeFile(signaturePath, update::makeSignatureFile(manifest, result.sequence, result.expires, signers));
    } catch (const update::SignatureError &e) {
        fail(QString::fromUtf8(e.what()));
    }
    return result;
}

void listPublicKey(const QString &releaseFolder, const QString &publicKeyFile, const QString &base)
{
    // Only the public keys, written again from the parsed keys: a file that also holds
    // the private key (as some tools write them) never reaches the release.
    QByteArray key;
    try {
        for (const update::PublicKey &parsed :
            update::readPublicKeys(readFile(publicKeyFile, update::kMaxSignatureFileBytes)))
            key.append(parsed.pem());
    } catch (const update::SignatureError &e) {
        fail(QStringLiteral("%1: %2").arg(publicKeyFile, QString::fromUtf8(e.what())));
    }
    const QString manifestPath = releaseFolder + QStringLiteral("/ver.xml");
    const QString name = QString::fromLatin1(update::kUpdateKeyFileName);
    std::vector<update::ManifestEntry> entries;
    try {
        entries = update::readManifest(manifestPath);
    } catch (const std::exception &e) {
        fail(QStringLiteral("%1: %2").arg(manifestPath, QString::fromUtf8(e.what())));
    }
    // Only an entry with this file name and an empty save dir is dropped, so listing a key again
    // replaces that entry instead of adding a second one.
    std::erase_if(entries, [&](const update::ManifestEntry &e) { return e.fileName == name && e.saveDir.isEmpty(); });
    QString link = base;
    if (!link.endsWith(QLatin1Char('/')))
        link += QLatin1Char('/');
    // The MD5 and the size are taken from the re-encoded bytes written just below, not from
    // publicKeyFile.
    entries.push_back({ link + name, name, QString(),
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Md5).toHex()), key.size() });
    // The key file is written before the manifest that lists it.
    writeFile(releaseFolder + QLatin1Char('/') + name, key);
    // The manifest keeps its form: XML starts with its markup, the binary form never does.
    QByteArray start = readFile(manifestPath, update::kMaxManifestBytes).left(64);
    if (start.startsWith("\xEF\xBB\xBF"))
        start = start.mid(3);
    const bool xml = start.trimmed().startsWith('<');
    try {
        if (xml)
            rowset::writeRowsetFile(manifestPath, update::manifestRowset(entries));
        else
            rowset::writeAdtgFile(manifestPath, update::manifestRowset(entries));
    } catch (const rowset::RowsetError &e) {
        // message() is passed on because RowsetError is caught here rather than as std::exception.
        fail(e.message());
    }
}

} // namespace tunelix::publish
