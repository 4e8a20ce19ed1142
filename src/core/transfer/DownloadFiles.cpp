#include "transfer/DownloadFiles.h"

#include "extlib/Md5.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tunelix::transfer {

DownloadBusyError::DownloadBusyError(const QString &fileName)
    : std::runtime_error(
        fileName.toStdString() + ": another download of this file is running (in this or another program)")
{
}

namespace {

QString nameOf(const QString &path) { return QFileInfo(path).fileName(); }

// The program folder of a Ring folder: the folder it lies in.
QString programFolderOf(const QString &ringFolder) { return QFileInfo(QDir::cleanPath(ringFolder)).absolutePath(); }

// A map is about a hundred bytes a segment; anything far larger is not a map.
constexpr qint64 kMaxMapBytes = 16 * 1024 * 1024;

} // namespace

void DownloadFiles::name(const QString &mapPath, const QString &dataPath)
{
    m_mapPath = mapPath;
    m_dataPath = dataPath;
}

void DownloadFiles::lock(const QString &folder, const QString &fileName, HeldFolder &held)
{
    if (!m_folder)
        m_folder = held.get(folder, programFolderOf(folder));
    else if (QFileInfo(folder).canonicalFilePath() != m_folder->realPath())
        throw UnsafePathError("a download's files must all lie in one folder");
    if (m_lock)
        return;
    if (fileName.isEmpty())
        throw FileError("a download needs a file name");
    m_lock = FileLock::tryAcquire(m_folder, fileName + QStringLiteral(".lock"));
    if (!m_lock)
        throw DownloadBusyError(fileName);
}

void DownloadFiles::saveMap(const TDownloadMap &map) const
{
    m_folder->replaceFile(nameOf(m_mapPath), TTextComponentStreamer::toText(map));
}

std::optional<QByteArray> DownloadFiles::readMapText() const
{
    try {
        FileDescriptor fd = m_folder->openFile(nameOf(m_mapPath), O_RDONLY);
        QFile file;
        if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || file.size() > kMaxMapBytes)
            return std::nullopt;
        return file.readAll();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void DownloadFiles::writeMap(std::uint64_t version, const QByteArray &text)
{
    m_mapFile.write(m_folder, nameOf(m_mapPath), version, text);
}

void DownloadFiles::discard() const
{
    m_folder->removeFile(nameOf(m_mapPath));
    m_folder->removeFile(nameOf(m_dataPath));
}

int DownloadFiles::openData()
{
    // Never through a link: a .data that is a link elsewhere is refused, not followed.
    FileDescriptor fd = m_folder->openFile(nameOf(m_dataPath), O_RDWR | O_CREAT);
    auto data = std::make_unique<QFile>();
    // Unbuffered: every write reaches the file before the map records it.
    if (!data->open(fd.get(), QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        throw FileError("cannot open " + nameOf(m_dataPath).toStdString() + ": " + data->errorString().toStdString());
    const int reader = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    fd.release();
    m_data = std::move(data);
    return reader;
}

bool DownloadFiles::writeData(std::uint32_t offset, const char *buffer, std::uint32_t count, QString *error)
{
    QString reason = QStringLiteral("closed");
    // One pwrite per piece (libcurl hands over 16 KB at a time), not a seek and a write.
    for (std::uint32_t done = 0; m_data;) {
        if (done == count)
            return true;
        const ssize_t w = ::pwrite(m_data->handle(), buffer + done, count - done, off_t(offset) + done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            reason = w < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("nothing written");
            break;
        }
        done += std::uint32_t(w);
    }
    *error = QStringLiteral("cannot write %1: %2").arg(nameOf(m_dataPath), reason);
    return false;
}

QByteArray DownloadFiles::readData(std::uint32_t begin, std::uint32_t end)
{
    if (!m_data || !m_data->seek(begin))
        return {};
    return m_data->read(qint64(end) - begin);
}

QString DownloadFiles::md5OfData()
{
    if (!m_data)
        throw FileError("the data file is closed");
    return extlib::StreamMD5(*m_data);
}

void DownloadFiles::putInPlace() const
{
    QString finalName = nameOf(m_dataPath);
    finalName.chop(5); // ".data"
    // rename() replaces a file (or a link itself) at the name in one step; a folder in
    // the way fails it.
    m_folder->rename(nameOf(m_dataPath), finalName);
    m_folder->removeFile(nameOf(m_mapPath));
}

void DownloadFiles::close()
{
    if (m_data) {
        m_data->close();
        m_data.reset();
    }
    m_mapFile.close();
}

void DownloadFiles::release()
{
    close();
    m_lock.reset();
}

} // namespace tunelix::transfer
