/*
 * Decides whether the updater may use a downloaded manifest. It loads trusted Ed25519 keys from
 * the program folder or a built-in PEM text, reads the last accepted release sequence, then
 * downloads the manifest and its signature file and verifies them. fetchManifest drives this order
 * and turns every failure into a FetchedManifest result instead of an exception. The result is
 * Unreachable for a plain download failure, Refused for bad keys, records, signatures or a refused
 * fetch, Unsigned when no key is configured, and Verified otherwise. After a successful check it
 * durably records the sequence, then writes the manifest as ver.xml.
 */
#include "update/ManifestTrust.h"

#include "platform/Logging.h"
#include "platform/SafeFolder.h"
#include "update/Manifest.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace tunelix::update {

namespace {

// A file of the program folder, read whole when it is a plain file of sensible size.
std::optional<QByteArray> readSmallFile(const QString &path, const char *what)
{
    const QFileInfo info(path);
    // A missing path gives nullopt, but a dangling symlink counts as present and fails below, as
    // does a folder or a file over kMaxSignatureFileBytes.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    QFile file(path);
    if (!info.isFile() || info.size() > kMaxSignatureFileBytes || !file.open(QIODevice::ReadOnly))
        throw SignatureError(std::string(what) + " " + QFile::encodeName(path).toStdString() + " cannot be read");
    return file.readAll();
}

} // namespace

std::optional<std::vector<PublicKey>> configuredKeys(const ProgramFolder &folder, const QByteArray &builtinPem)
{
    const QString keyFile = folder.file(QString::fromLatin1(kUpdateKeyFileName));
    if (const auto text = readSmallFile(keyFile, "the key file")) {
        try {
            // An existing key file wins over the built-in key; if it cannot be read or parsed, the
            // error is thrown with its name and the built-in key is not tried.
            return readPublicKeys(*text);
        } catch (const SignatureError &e) {
            throw SignatureError(QFile::encodeName(keyFile).toStdString() + ": " + e.what());
        }
    }
    // An empty or whitespace-only built-in text means no key at all, and fetchManifest treats that
    // as unsigned updates.
    if (builtinPem.trimmed().isEmpty())
        return std::nullopt;
    try {
        return readPublicKeys(builtinPem);
    } catch (const SignatureError &e) {
        throw SignatureError(std::string("the built-in key: ") + e.what());
    }
}

quint64 acceptedSequence(const ProgramFolder &folder)
{
    const auto text = readSmallFile(
        folder.file(QString::fromLatin1(kAcceptedSequenceFileName)), "the record of the last accepted release");
    // With no record yet the lowest sequence is 0, which any release meets.
    if (!text)
        return 0;
    // Trimmed so the trailing line end written by storeAcceptedSequence is accepted; printing back
    // then refuses other spellings, such as "012".
    const QByteArray number = text->trimmed();
    bool ok = false;
    const quint64 sequence = number.toULongLong(&ok);
    if (!ok || QByteArray::number(sequence) != number)
        throw SignatureError(
            std::string("the record of the last accepted release (") + kAcceptedSequenceFileName + ") is damaged");
    return sequence;
}

void storeAcceptedSequence(const SafeFolder &programFolder, quint64 sequence)
{
    // Written durably, since a lost record would reset the lowest accepted sequence to 0 and let
    // an older signed manifest pass.
    programFolder.replaceFile(QString::fromLatin1(kAcceptedSequenceFileName), QByteArray::number(sequence) + '\n',
        /*durable=*/true);
}

QString signatureUrl(const QString &manifestUrl)
{
    QUrl url(manifestUrl);
    // An invalid URL, or one without a path, gets ".sig" appended as text. Otherwise only the path
    // changes, so a query stays after it: "/a/ver.xml" becomes "/a/ver.xml.sig".
    if (!url.isValid() || url.path().isEmpty())
        return manifestUrl + QStringLiteral(".sig");
    url.setPath(url.path() + QStringLiteral(".sig"));
    return url.toString();
}

namespace {

FetchedManifest unreachable(const QString &url, const HttpFetcher &fetcher)
{
    // A refusal by the fetcher stays Refused; any other failure is Unreachable.
    if (fetcher.lastFailure() == FetchFailure::Refused) {
        const QString reason = QStringLiteral("the manifest %1 is refused: %2").arg(url, fetcher.lastError());
        qCWarning(lcUpdate).noquote() << "the update is refused:" << reason;
        return { ManifestFetch::Refused, {}, reason };
    }
    const QString reason = QStringLiteral("the manifest %1 could not be fetched: %2").arg(url, fetcher.lastError());
    qCWarning(lcUpdate).noquote() << reason;
    return { ManifestFetch::Unreachable, {}, reason };
}

FetchedManifest refused(const QString &reason)
{
    qCWarning(lcUpdate).noquote() << "the update is refused:" << reason;
    return { ManifestFetch::Refused, {}, reason };
}

// ver.xml in the program folder: a record of the manifest used, for people and tools.
// The update step never reads it.
void recordManifest(const ProgramFolder &folder, const SafeFolder &programFolder, const QByteArray &manifest)
{
    programFolder.replaceFile(QFileInfo(folder.manifestFile()).fileName(), manifest, /*durable=*/true);
}

} // namespace

FetchedManifest fetchManifest(HttpFetcher &fetcher, const ProgramFolder &folder, const SafeFolder &programFolder,
    const QString &url, const QByteArray &builtinPem, const QDateTime &now)
{
    std::optional<std::vector<PublicKey>> keys;
    quint64 lowest = 0;
    try {
        // Keys and the sequence are read before any download, so a damaged key file or record
        // refuses the update without network traffic. The sequence is read only when keys exist.
        keys = configuredKeys(folder, builtinPem);
        if (keys)
            lowest = acceptedSequence(folder);
    } catch (const std::exception &e) {
        return refused(QString::fromUtf8(e.what()));
    }

    QByteArray manifest;
    if (!fetcher.DownloadToMemory(url, kMaxManifestBytes, manifest))
        return unreachable(url, fetcher);

    // Without keys the manifest is used as sent, with a warning on each fetch; recording it as
    // ver.xml is best effort.
    if (!keys) {
        qCWarning(lcUpdate).noquote() << QStringLiteral("updates are unsigned: no public key is configured (%1 in the "
                                                        "program folder, or KELVOX_PUBLIC_KEY at build time), so the "
                                                        "manifest is trusted as the server sends it")
                                             .arg(QLatin1String(kUpdateKeyFileName));
        try {
            recordManifest(folder, programFolder, manifest);
        } catch (const std::exception &e) {
            qCWarning(lcUpdate).noquote() << "the manifest could not be recorded as ver.xml:" << e.what();
        }
        return { ManifestFetch::Unsigned, manifest, {} };
    }

    QByteArray signature;
    const QString sigUrl = signatureUrl(url);
    // With keys configured, a missing signature is Refused, not Unreachable, even when the network
    // is the cause.
    if (!fetcher.DownloadToMemory(sigUrl, kMaxSignatureFileBytes, signature))
        return refused(
            QStringLiteral("the manifest's signature %1 could not be fetched: %2").arg(sigUrl, fetcher.lastError()));
    try {
        const AcceptedManifest accepted = verifyManifest(manifest, signature, *keys, lowest, now);
        // The record is rewritten only when the sequence changed or its file is missing;
        // verifyManifest already refused lower ones. It is stored before ver.xml, and a failure to
        // store refuses the manifest.
        if (accepted.sequence != lowest
            || !QFileInfo::exists(folder.file(QString::fromLatin1(kAcceptedSequenceFileName))))
            storeAcceptedSequence(programFolder, accepted.sequence);
        // A failure to write ver.xml is only logged; the verified bytes in memory are still
        // returned.
        try {
            recordManifest(folder, programFolder, manifest);
        } catch (const std::exception &e) {
            qCWarning(lcUpdate).noquote() << "the verified manifest could not be recorded as ver.xml:" << e.what();
        }
        qCInfo(lcUpdate).noquote() << "the manifest of release" << accepted.sequence << "is signed by key"
                                   << QString::fromLatin1(accepted.keyId) << "and expires"
                                   << accepted.expires.toString(Qt::ISODate);
        return { ManifestFetch::Verified, manifest, {} };
    } catch (const SignatureError &e) {
        return refused(QStringLiteral("the manifest %1 is not trusted: %2").arg(url, QString::fromUtf8(e.what())));
    } catch (const std::exception &e) {
        return refused(
            QStringLiteral("the release's sequence could not be recorded: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace tunelix::update
