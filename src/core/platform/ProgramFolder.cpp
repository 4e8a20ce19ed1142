/*
 * Builds every path the programs use by joining a relative name onto one absolute root that ends
 * in '/', and checks ringtone file names before they are joined to the Ring folder. The
 * constructor cleans and absolutizes the root once; file() then only turns separators into '/' and
 * concatenates, so the named accessors never touch the file system. ringFilePath() runs
 * ringFileNameProblem() first, then checks that the cleaned result still lies below the folder.
 */
#include "platform/ProgramFolder.h"

#include "platform/TerminalText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace tunelix {

namespace {
QString executableName(const QString &base)
{
#ifdef Q_OS_WIN
    return base + QStringLiteral(".exe");
#else
    return base;
#endif
}
} // namespace

ProgramFolder ProgramFolder::ofRunningProgram() { return ProgramFolder(QCoreApplication::applicationDirPath()); }

ProgramFolder::ProgramFolder(const QString &root)
    : m_root(QDir::cleanPath(QDir(root).absolutePath()))
{
    // cleanPath drops a trailing separator, and file() relies on one: root "/opt/t" becomes
    // "/opt/t/", so file("Ring/") gives "/opt/t/Ring/". A root of "/" keeps its single slash.
    if (!m_root.endsWith(QLatin1Char('/')))
        m_root += QLatin1Char('/');
}

QString ProgramFolder::file(const QString &relative) const
{
    QString rel = relative;
    // Only separators change; nothing is cleaned, so "skin\seek.png" and "skin/seek.png" give the
    // same path.
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return m_root + rel;
}

QString ProgramFolder::ringFolder() const { return file(QStringLiteral("Ring/")); }
QString ProgramFolder::dailyFolder() const { return file(QStringLiteral("daily/")); }
QString ProgramFolder::skinFrameFolder() const { return file(QStringLiteral("skin/frmBg/")); }
QString ProgramFolder::catalogueDatabase() const { return file(QStringLiteral("local.mdb")); }
QString ProgramFolder::settingsFile() const { return file(QStringLiteral("RngConfig.ini")); }
QString ProgramFolder::seekSliderPicture() const { return file(QStringLiteral("skin/seek.png")); }
QString ProgramFolder::updaterExecutable() const { return file(executableName(QStringLiteral("kelvox"))); }
QString ProgramFolder::clientExecutable() const { return file(executableName(QStringLiteral("tunelix"))); }
QString ProgramFolder::manifestFile() const { return file(QStringLiteral("ver.xml")); }

QString ringFileNameProblem(const QString &fileName)
{
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")
        || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) || fileName.contains(QChar(0))
        || QDir::isAbsolutePath(fileName))
        return QStringLiteral("file name leaves the Ring folder");
    if (hasControlCharacter(fileName))
        return QStringLiteral("file name holds a control character");
    for (const char *suffix : { ".data", ".map", ".lock", ".tmp" }) {
        if (fileName.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return QStringLiteral("file name ends in \"%1\", which download work files use").arg(QLatin1String(suffix));
    }
    // Counted in encoded bytes, not characters: 100 characters of three bytes each make 300 and
    // fail.
    if (QFile::encodeName(fileName).size() > 240)
        return QStringLiteral("file name is too long for the Ring folder's work files");
    return {};
}

std::optional<QString> ringFilePath(const QString &ringFolder, const QString &fileName)
{
    if (!ringFileNameProblem(fileName).isEmpty())
        return std::nullopt;
    QString root = QDir::cleanPath(ringFolder);
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + fileName);
    // The added separator keeps a sibling such as "/x/Ring2/a" from passing for a file in
    // "/x/Ring".
    if (!path.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    return path;
}

} // namespace tunelix
