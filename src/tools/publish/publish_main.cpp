// tunelix-publish: makes or extends a release folder for a static HTTP server.
//
//   tunelix-publish --book N --source DIR --release DIR --mirror URL [--mirror URL ...]
//                   [--page-mirror URL ...] [--update-base URL] [--format xml|adtg] [--code-page NAME]
//                   [--sign-key KEY ...] [--sequence N] [--valid-days D] [--publish-key KEY.pub]
//   tunelix-publish --release DIR --sign-key KEY ...     signs the release as it is
//   tunelix-publish --make-key KEY                        writes KEY and KEY.pub
#include "platform/CommandLine.h"
#include "publish/Publisher.h"
#include "publish/Signing.h"
#include "rowset/AdtgFormat.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <climits>
#include <cstdio>

int main(int argc, char *argv[])
{
    // QCoreApplication has to exist before QCoreApplication::arguments() is read below.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tunelix-publish"));
    QCoreApplication::setApplicationVersion(tunelix::projectVersion());
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes a release folder: the ringtones of one book, its daily catalogue file and the manifest ver.xml."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption book(
        QStringLiteral("book"), QStringLiteral("Book number (1 or more)."), QStringLiteral("N"));
    const QCommandLineOption source(
        QStringLiteral("source"), QStringLiteral("Folder of MP3 files."), QStringLiteral("DIR"));
    const QCommandLineOption release(
        QStringLiteral("release"), QStringLiteral("Release folder."), QStringLiteral("DIR"));
    const QCommandLineOption mirror(
        QStringLiteral("mirror"), QStringLiteral("Base address of a mirror (repeatable)."), QStringLiteral("URL"));
    const QCommandLineOption pageMirror(QStringLiteral("page-mirror"),
        QStringLiteral("Base address of a mirror given as link pages (repeatable)."), QStringLiteral("URL"));
    const QCommandLineOption updateBase(QStringLiteral("update-base"),
        QStringLiteral("Base address of the daily files in the manifest."), QStringLiteral("URL"));
    const QCommandLineOption format(QStringLiteral("format"),
        QStringLiteral("Form of the daily file and ver.xml: xml (default) or adtg "
                       "(the binary form ADO saves by default)."),
        QStringLiteral("xml|adtg"), QStringLiteral("xml"));
    const QCommandLineOption codePage(QStringLiteral("code-page"),
        QStringLiteral("Code page of 8-bit text in earlier binary files, which carry none: a number (949) or a "
                       "name (Big5). Default GBK (936)."),
        QStringLiteral("NAME"));
    const QCommandLineOption makeKey(QStringLiteral("make-key"),
        QStringLiteral("Write a new Ed25519 key pair: FILE (private) and FILE.pub, then end."), QStringLiteral("FILE"));
    const QCommandLineOption signKey(QStringLiteral("sign-key"),
        QStringLiteral("Sign ver.xml with this private key into ver.xml.sig (repeatable)."), QStringLiteral("FILE"));
    const QCommandLineOption sequence(QStringLiteral("sequence"),
        QStringLiteral("Sequence number of the signed release (default: one more than the release's last "
                       "signature; a release's first signature needs it)."),
        QStringLiteral("N"));
    const QCommandLineOption validDays(QStringLiteral("valid-days"),
        QStringLiteral("Days until the signature expires (default 90)."), QStringLiteral("D"));
    const QCommandLineOption publishKey(QStringLiteral("publish-key"),
        QStringLiteral("List this public key in the manifest as update-key.pub (key rotation)."),
        QStringLiteral("FILE"));
    parser.addOptions({ book, source, release, mirror, pageMirror, updateBase, format, codePage, makeKey, signKey,
        sequence, validDays, publishKey });
    // A status means the run ends here with that code, for example after --help or --version or a
    // bad option; an empty result lets the run go on.
    if (const auto status = tunelix::processArguments(parser, QCoreApplication::arguments()))
        return *status;

    // --make-key runs alone: it ignores every other option and returns before any release is
    // checked.
    if (parser.isSet(makeKey)) {
        try {
            const QString id = tunelix::publish::makeKeyPair(parser.value(makeKey));
            std::printf("key %s: %s (private, keep it secret) and %s.pub (public)\n", qPrintable(id),
                qPrintable(parser.value(makeKey)), qPrintable(parser.value(makeKey)));
        } catch (const tunelix::publish::PublishError &e) {
            std::fprintf(stderr, "tunelix-publish: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    // Sign-only mode needs --sign-key and --release with neither --book nor --source.
    // --publish-key without --sign-key falls through to the full run, so it needs --book and
    // --source.
    const bool signOnly
        = parser.isSet(signKey) && parser.isSet(release) && !parser.isSet(book) && !parser.isSet(source);
    tunelix::publish::SignOptions signing;
    signing.releaseFolder = parser.value(release);
    signing.keyFiles = parser.values(signKey);
    if (parser.isSet(sequence)) {
        // The upper bound LLONG_MAX keeps the value inside quint64 when it is cast below.
        const auto n = tunelix::numberOption(parser, sequence, 0, LLONG_MAX);
        if (!n)
            return 2;
        signing.sequence = quint64(*n);
    }
    if (parser.isSet(validDays)) {
        // From 1 to 36500 days; signRelease refuses less than 1 as well.
        const auto n = tunelix::numberOption(parser, validDays, 1, 36500);
        if (!n)
            return 2;
        signing.validDays = int(*n);
    }
    // Both checks run before publishRelease writes anything, so a bad key file or an unknown
    // sequence leaves the release folder as it was.
    try {
        tunelix::publish::checkKeys(signing.keyFiles, parser.value(publishKey));
        tunelix::publish::checkSequence(signing);
    } catch (const tunelix::publish::PublishError &e) {
        std::fprintf(stderr, "tunelix-publish: %s\n", e.what());
        return 1;
    }
    // The lambda is shared by sign-only mode and the full run. It lists the key first because
    // listPublicKey rewrites ver.xml, and the signature has to cover that final manifest.
    const auto sign = [&]() -> int {
        try {
            if (parser.isSet(publishKey)) {
                QString base = parser.value(updateBase);
                if (base.isEmpty())
                    base = (parser.values(mirror) + parser.values(pageMirror)).value(0);
                if (base.isEmpty()) {
                    std::fprintf(stderr, "tunelix-publish: --publish-key needs a mirror or --update-base\n");
                    return 2;
                }
                tunelix::publish::listPublicKey(signing.releaseFolder, parser.value(publishKey), base);
            }
            // With no signing key, ver.xml was still rewritten by publishRelease or listPublicKey,
            // so any earlier ver.xml.sig beside it no longer matches.
            if (signing.keyFiles.isEmpty()) {
                if (QFile::exists(signing.releaseFolder + QStringLiteral("/")
                        + QLatin1String(tunelix::publish::kSignatureFileName)))
                    std::fprintf(stderr,
                        "tunelix-publish: warning: ver.xml changed and its signature no longer matches; "
                        "sign it with --sign-key\n");
                return 0;
            }
            const auto signedAs = tunelix::publish::signRelease(signing);
            std::printf("signed ver.xml: sequence %llu, expires %s, key %s\n",
                static_cast<unsigned long long>(signedAs.sequence), qPrintable(signedAs.expires.toString(Qt::ISODate)),
                qPrintable(signedAs.keyIds.join(QStringLiteral(", "))));
        } catch (const tunelix::publish::PublishError &e) {
            std::fprintf(stderr, "tunelix-publish: %s\n", e.what());
            return 1;
        }
        return 0;
    };
    if (signOnly)
        return sign();

    // Exit code 2 marks a wrong command line; 1 marks a failure while doing the work.
    if (!parser.isSet(book) || !parser.isSet(source) || !parser.isSet(release)) {
        std::fprintf(stderr, "tunelix-publish: --book, --source and --release are needed (see --help)\n");
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "tunelix-publish: unexpected argument \"%s\" (see --help)\n",
            qPrintable(parser.positionalArguments().constFirst()));
        return 2;
    }
    // parser.value would quietly take only the last --book, so more than one is refused here.
    if (parser.values(book).size() > 1) {
        std::fprintf(stderr, "tunelix-publish: give one --book\n");
        return 2;
    }
    const auto bookNumber = tunelix::numberOption(parser, book, 1, INT_MAX);
    if (!bookNumber)
        return 2;
    tunelix::publish::PublishOptions options;
    options.book = int(*bookNumber);
    options.sourceFolder = parser.value(source);
    options.releaseFolder = parser.value(release);
    options.mirrors = parser.values(mirror);
    options.pageMirrors = parser.values(pageMirror);
    options.updateBase = parser.value(updateBase);
    // The default value "xml" keeps Form::Xml, and any word other than xml or adtg is refused.
    if (parser.value(format) == QLatin1String("adtg")) {
        options.form = tunelix::publish::PublishOptions::Form::Binary;
    } else if (parser.value(format) != QLatin1String("xml")) {
        std::fprintf(stderr, "tunelix-publish: --format is xml or adtg\n");
        return 2;
    }
    if (parser.isSet(codePage)) {
        // The name may be a number or a code page name, as the --code-page help text says.
        const auto page = tunelix::rowset::adtg::codePageNamed(parser.value(codePage));
        if (!page) {
            std::fprintf(stderr, "tunelix-publish: --code-page '%s' names no code page we know\n",
                qPrintable(parser.value(codePage)));
            return 2;
        }
        options.codePage = *page;
    }
    try {
        const auto result = tunelix::publish::publishRelease(options);
        std::printf("book %d: %d new rows", options.book, result.added);
        if (result.added > 0)
            std::printf(" (FileID %d to %d)", result.firstNewFileId, result.lastNewFileId);
        std::printf(", %d changed rows\n", result.changed);
    } catch (const tunelix::publish::PublishError &e) {
        std::fprintf(stderr, "tunelix-publish: %s\n", e.what());
        return 1;
    }
    // Signing comes after publishRelease so the signature covers the new ver.xml. If publishing
    // throws, the function has already returned 1 and nothing is signed.
    return sign();
}
