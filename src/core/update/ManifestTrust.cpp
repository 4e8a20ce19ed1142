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
            return readPublicKeys(*text);
        } catch (const SignatureError &e) {
            throw SignatureError(QFile::encodeName(keyFile).toStdString() + ": " + e.what());
        }
    }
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
    if (!text)
        return 0;
    const QByteArray number = text->trimmed();
    bool ok = false;
    const quint64 sequence = number.toULongLong(&ok);
    if (!ok || QByteArray::number(sequence) != number)
        throw SignatureError(
            std::string("the record of the last accepted release (") + kAcceptedSequenceFileName + ") is damaged");
    return sequence;
}

void storeAcceptedSequence(const ProgramFolder &folder, quint64 sequence)
{
    const auto root = SafeFolder::open(folder.root(), folder.root());
    root->replaceFile(QString::fromLatin1(kAcceptedSequenceFileName), QByteArray::number(sequence) + '\n',
        /*durable=*/true);
}

QString signatureUrl(const QString &manifestUrl)
{
    QUrl url(manifestUrl);
    if (!url.isValid() || url.path().isEmpty())
        return manifestUrl + QStringLiteral(".sig");
    url.setPath(url.path() + QStringLiteral(".sig"));
    return url.toString();
}

ManifestFetch fetchManifest(HttpFetcher &fetcher, const ProgramFolder &folder, const QString &url,
    const QByteArray &builtinPem, const QDateTime &now)
{
    const QString target = folder.manifestFile();
    std::optional<std::vector<PublicKey>> keys;
    quint64 lowest = 0;
    try {
        keys = configuredKeys(folder, builtinPem);
        if (keys)
            lowest = acceptedSequence(folder);
    } catch (const std::exception &e) {
        qCWarning(lcUpdate).noquote() << "the update is refused:" << e.what();
        return ManifestFetch::Failed;
    }

    if (!keys) {
        qCWarning(lcUpdate).noquote() << QStringLiteral("updates are unsigned: no public key is configured (%1 in the "
                                                        "program folder, or KELVOX_PUBLIC_KEY at build time), so the "
                                                        "manifest is trusted as the server sends it")
                                             .arg(QLatin1String(kUpdateKeyFileName));
        if (!fetcher.DownloadToFile(url, FetchTarget { target, folder.root(), {}, kMaxManifestBytes })) {
            qCWarning(lcUpdate).noquote() << "the manifest" << url << "could not be fetched:" << fetcher.lastError();
            return ManifestFetch::Failed;
        }
        return ManifestFetch::Unsigned;
    }

    QByteArray manifest;
    if (!fetcher.DownloadToMemory(url, kMaxManifestBytes, manifest)) {
        qCWarning(lcUpdate).noquote() << "the manifest" << url << "could not be fetched:" << fetcher.lastError();
        return ManifestFetch::Failed;
    }
    QByteArray signature;
    const QString sigUrl = signatureUrl(url);
    if (!fetcher.DownloadToMemory(sigUrl, kMaxSignatureFileBytes, signature)) {
        qCWarning(lcUpdate).noquote() << "the update is refused: the manifest's signature" << sigUrl
                                      << "could not be fetched:" << fetcher.lastError();
        return ManifestFetch::Failed;
    }
    try {
        const AcceptedManifest accepted = verifyManifest(manifest, signature, *keys, lowest, now);
        const auto root = SafeFolder::open(folder.root(), folder.root());
        root->replaceFile(QFileInfo(target).fileName(), manifest, /*durable=*/true);
        if (accepted.sequence != lowest
            || !QFileInfo::exists(folder.file(QString::fromLatin1(kAcceptedSequenceFileName))))
            storeAcceptedSequence(folder, accepted.sequence);
        qCInfo(lcUpdate).noquote() << "the manifest of release" << accepted.sequence << "is signed by key"
                                   << QString::fromLatin1(accepted.keyId) << "and expires"
                                   << accepted.expires.toString(Qt::ISODate);
        return ManifestFetch::Verified;
    } catch (const SignatureError &e) {
        qCWarning(lcUpdate).noquote() << "the update is refused: the manifest" << url << "is not trusted:" << e.what();
    } catch (const std::exception &e) {
        qCWarning(lcUpdate).noquote() << "the update is refused: the verified manifest could not be stored:"
                                      << e.what();
    }
    return ManifestFetch::Failed;
}

} // namespace tunelix::update
