#include "platform/SafeFolder.h"

#include "platform/Logging.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tunelix {

namespace {

QByteArray encoded(const QString &name) { return QFile::encodeName(name); }

std::string text(const QString &s) { return s.toStdString(); }

// One path component: a name in a folder, never a way out of it.
void requireSingleComponent(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QChar(0)))
        throw UnsafePathError("not a plain file name: " + text(name));
}

std::string reasonOf(int error) { return systemReason(error).toStdString(); }

// Writes all of `data` at the descriptor's position; FileError naming `name` otherwise.
void writeAll(int fd, const char *data, qint64 size, const QString &name)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError("cannot write " + text(name) + ": " + reasonOf(errno));
        }
        data += n;
        size -= n;
    }
}

QString realPathOf(const QString &path)
{
    char resolved[PATH_MAX];
    if (!::realpath(encoded(path).constData(), resolved))
        throw FileError("cannot resolve " + text(path) + ": " + reasonOf(errno));
    return QFile::decodeName(resolved);
}

bool isInside(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

} // namespace

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

FileDescriptor &FileDescriptor::operator=(FileDescriptor &&other) noexcept
{
    if (this != &other) {
        reset();
        m_fd = other.release();
    }
    return *this;
}

int FileDescriptor::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void FileDescriptor::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// ---------------------------------------------------------------- SafeFolder

SafeFolder::SafeFolder(FileDescriptor fd, QString realPath)
    : m_fd(std::move(fd))
    , m_realPath(std::move(realPath))
{
}

namespace {
std::atomic<std::uint64_t> g_foldersOpened { 0 };
} // namespace

std::uint64_t SafeFolder::openedSoFar() { return g_foldersOpened.load(); }

std::shared_ptr<const SafeFolder> SafeFolder::open(const QString &folder, const QString &root)
{
    return openChecked(folder, realPathOf(folder), realPathOf(root));
}

std::shared_ptr<const SafeFolder> SafeFolder::openIn(
    const std::shared_ptr<const SafeFolder> &root, const QString &folder)
{
    const QString real = realPathOf(folder);
    if (real == root->realPath())
        return root;
    return openChecked(folder, real, root->realPath());
}

std::shared_ptr<const SafeFolder> SafeFolder::openChecked(
    const QString &folder, const QString &real, const QString &realRoot)
{
    if (!isInside(real, realRoot))
        throw UnsafePathError(
            text(folder) + " leads outside the program folder (to " + text(real) + "); refusing to write there");
    FileDescriptor fd(::open(encoded(real).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        throw FileError("cannot open the folder " + text(folder) + ": " + reasonOf(errno));
    // The folder opened must be the one checked, not a link swapped in meanwhile.
    char linked[PATH_MAX];
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd.get());
    const ssize_t n = ::readlink(self.constData(), linked, sizeof linked - 1);
    if (n > 0 && QFile::decodeName(QByteArray(linked, n)) != real)
        throw UnsafePathError(text(folder) + " changed while it was opened; refusing to write there");
    ++g_foldersOpened;
    return std::shared_ptr<const SafeFolder>(new SafeFolder(std::move(fd), real));
}

FileDescriptor SafeFolder::openFile(const QString &name, int flags, mode_t mode) const
{
    requireSingleComponent(name);
    FileDescriptor fd(::openat(m_fd.get(), encoded(name).constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.valid()) {
        const int error = errno;
        if (error == ELOOP)
            throw UnsafePathError(text(name) + " is a symbolic link; refusing to write through it");
        throw FileError("cannot open " + text(name) + ": " + reasonOf(error));
    }
    // O_NOFOLLOW stops symbolic links only: a hard link to a file elsewhere (outside the
    // program folder, even) is the same file under a second name. A file opened for
    // writing must be one plain file with this one name.
    if ((flags & O_ACCMODE) != O_RDONLY) {
        struct stat st
        {
        };
        if (::fstat(fd.get(), &st) != 0)
            throw FileError("cannot open " + text(name) + ": " + reasonOf(errno));
        if (!S_ISREG(st.st_mode))
            throw UnsafePathError(text(name) + " is not a plain file; refusing to write to it");
        if (st.st_nlink != 1)
            throw UnsafePathError(text(name) + " has " + std::to_string(st.st_nlink)
                + " names (a hard link to a file that may lie elsewhere); refusing to write through it");
    }
    return fd;
}

mode_t SafeFolder::typeOf(const QString &name) const
{
    requireSingleComponent(name);
    struct stat st
    {
    };
    if (::fstatat(m_fd.get(), encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    return st.st_mode & S_IFMT;
}

bool SafeFolder::isRegularFile(const QString &name) const { return typeOf(name) == S_IFREG; }

void SafeFolder::removeFile(const QString &name) const
{
    requireSingleComponent(name);
    if (::unlinkat(m_fd.get(), encoded(name).constData(), 0) != 0 && errno != ENOENT)
        throw FileError("cannot remove " + text(name) + ": " + reasonOf(errno));
}

void SafeFolder::rename(const QString &from, const QString &to) const
{
    requireSingleComponent(from);
    requireSingleComponent(to);
    if (::renameat(m_fd.get(), encoded(from).constData(), m_fd.get(), encoded(to).constData()) != 0) {
        const int error = errno;
        if (error == EISDIR || error == ENOTEMPTY || error == EEXIST)
            throw FileError("cannot put " + text(to) + " in place: a folder of that name is in the way");
        throw FileError("cannot rename " + text(from) + " to " + text(to) + ": " + reasonOf(error));
    }
}

void SafeFolder::replaceFile(const QString &name, const QByteArray &content, bool durable) const
{
    // The folder's descriptor is not needed past this call: share it by a non-owning handle.
    AtomicFile file(std::shared_ptr<const SafeFolder>(std::shared_ptr<const SafeFolder>(), this), name);
    file.write(content.constData(), content.size());
    file.commit(durable);
}

bool SafeFolder::exchange(const QString &a, const QString &b) const
{
    requireSingleComponent(a);
    requireSingleComponent(b);
    if (::renameat2(m_fd.get(), encoded(a).constData(), m_fd.get(), encoded(b).constData(), RENAME_EXCHANGE) == 0)
        return true;
    const int error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOENT)
        return false;
    throw FileError("cannot exchange " + text(a) + " and " + text(b) + ": " + reasonOf(error));
}

// ---------------------------------------------------------------- RewrittenFile

RewrittenFile::RewrittenFile(std::shared_ptr<const SafeFolder> folder, QString name)
    : m_folder(std::move(folder))
    , m_name(std::move(name))
    , m_spareName(m_name + QStringLiteral(".tmp"))
{
}

RewrittenFile::~RewrittenFile()
{
    m_spare.reset();
    try {
        m_folder->removeFile(m_spareName);
    } catch (...) {
        // A spare left behind is replaced by the next download of the same file.
        logDroppedError(lcFiles(), "a spare file left behind (the next rewrite of the file replaces it)");
    }
}

void RewrittenFile::replace(const QByteArray &content)
{
    // Only a plain file trades names: a folder or a link at the name is left to the
    // plain route, which refuses it with its own message.
    if (!m_canExchange || !m_folder->isRegularFile(m_name)) {
        m_spare.reset();
        m_folder->replaceFile(m_name, content);
        return;
    }
    // The spare kept from the last rewrite must still be the file at its name: whatever
    // was put there since is removed, never written, and a fresh spare made (O_EXCL).
    if (m_spare.valid()) {
        struct stat held
        {
        }, named {};
        if (::fstat(m_spare.get(), &held) != 0
            || ::fstatat(m_folder->fd(), QFile::encodeName(m_spareName).constData(), &named, AT_SYMLINK_NOFOLLOW) != 0
            || held.st_dev != named.st_dev || held.st_ino != named.st_ino)
            m_spare.reset();
    }
    if (!m_spare.valid()) {
        m_folder->removeFile(m_spareName);
        m_spare = m_folder->openFile(m_spareName, O_RDWR | O_CREAT | O_EXCL);
    }
    // Written over the old text, then cut to the new length: ext4 flushes a file emptied
    // by a truncation to 0 to the disk when it is closed, which cost more than the write
    // itself on every rewrite.
    if (::lseek(m_spare.get(), 0, SEEK_SET) != 0)
        throw FileError("cannot write " + text(m_spareName) + ": " + reasonOf(errno));
    writeAll(m_spare.get(), content.constData(), content.size(), m_spareName);
    if (::ftruncate(m_spare.get(), off_t(content.size())) != 0)
        throw FileError("cannot write " + text(m_spareName) + ": " + reasonOf(errno));
    m_spare.reset();
    if (!m_folder->exchange(m_spareName, m_name)) {
        m_canExchange = false;
        m_folder->rename(m_spareName, m_name);
        return;
    }
    takeSpare();
}

// The old content now lies at the spare's name: the next spare, when it is a plain file
// with no other name; anything else is removed and a fresh spare made next time.
void RewrittenFile::takeSpare()
{
    try {
        FileDescriptor fd = m_folder->openFile(m_spareName, O_RDWR);
        struct stat st
        {
        };
        if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
            m_spare = std::move(fd);
            return;
        }
    } catch (const std::exception &) {
        // a link: removed below
    }
    m_folder->removeFile(m_spareName);
}

// ---------------------------------------------------------------- AtomicFile

AtomicFile::AtomicFile(std::shared_ptr<const SafeFolder> folder, const QString &name)
    : m_folder(std::move(folder))
    , m_name(name)
{
    requireSingleComponent(name);
    const mode_t type = m_folder->typeOf(name);
    if (type == S_IFLNK)
        throw UnsafePathError(text(name) + " is a symbolic link; refusing to write through it");
    if (type != 0 && type != S_IFREG)
        throw FileError("cannot write " + text(name) + ": something other than a file is in the way");
    mode_t keep = 0644;
    if (type == S_IFREG) {
        struct stat st
        {
        };
        if (::fstatat(m_folder->fd(), encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            keep = st.st_mode & 07777;
    }
    // A temporary name of our own beside the target; O_EXCL never reuses anyone's file.
    static std::atomic<unsigned> counter { 0 };
    for (int attempt = 0; attempt < 100 && !m_fd.valid(); ++attempt) {
        m_temp = name + QStringLiteral(".%1-%2.tmp").arg(::getpid()).arg(counter.fetch_add(1));
        if (m_temp.size() > 255)
            m_temp = QStringLiteral(".tunelix-%1-%2.tmp").arg(::getpid()).arg(counter.fetch_add(1));
        const int fd = ::openat(
            m_folder->fd(), encoded(m_temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_fd = FileDescriptor(fd);
        } else if (errno != EEXIST) {
            throw FileError("cannot create a file beside " + text(name) + ": " + reasonOf(errno));
        }
    }
    if (!m_fd.valid())
        throw FileError("cannot create a file beside " + text(name));
    ::fchmod(m_fd.get(), keep);
}

AtomicFile::~AtomicFile() { cancel(); }

void AtomicFile::write(const char *data, qint64 size) { writeAll(m_fd.get(), data, size, m_name); }

void AtomicFile::commit(bool durable)
{
    if (m_done)
        throw FileError("cannot write " + text(m_name) + ": already finished");
    if (durable && ::fsync(m_fd.get()) != 0)
        throw FileError("cannot write " + text(m_name) + ": " + reasonOf(errno));
    // close() reports late write errors of some file systems (NFS, a full quota).
    if (::close(m_fd.release()) != 0)
        throw FileError("cannot write " + text(m_name) + ": " + reasonOf(errno));
    // The target may have become a link since construction: renameat replaces the link
    // itself, so nothing is written through it either way.
    m_folder->rename(m_temp, m_name);
    m_done = true;
}

void AtomicFile::cancel()
{
    if (m_done)
        return;
    m_done = true;
    m_fd.reset();
    try {
        m_folder->removeFile(m_temp);
    } catch (...) {
        // Best effort: a stray temporary file is harmless; the target was never touched.
        logDroppedError(lcFiles(), "a temporary file left behind (the file it was for is unchanged)");
    }
}

// ---------------------------------------------------------------- FileLock

FileLock::FileLock(std::shared_ptr<const SafeFolder> folder, QString name, FileDescriptor fd)
    : m_folder(std::move(folder))
    , m_name(std::move(name))
    , m_fd(std::move(fd))
{
}

std::unique_ptr<FileLock> FileLock::tryAcquire(std::shared_ptr<const SafeFolder> folder, const QString &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        FileDescriptor fd = folder->openFile(name, O_RDWR | O_CREAT, 0644);
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                return nullptr;
            throw FileError("cannot lock " + text(name) + ": " + reasonOf(errno));
        }
        // The holder before us removes the file before unlocking it: a lock on a removed
        // file guards nothing, so make sure the name still leads to the file we locked.
        struct stat mine
        {
        }, named {};
        if (::fstat(fd.get(), &mine) == 0
            && ::fstatat(folder->fd(), encoded(name).constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
            return std::unique_ptr<FileLock>(new FileLock(std::move(folder), name, std::move(fd)));
    }
    throw FileError("cannot lock " + text(name) + ": it keeps changing");
}

FileLock::~FileLock()
{
    try {
        m_folder->removeFile(m_name);
    } catch (...) {
        // The next holder opens and locks the same file: a lock file left in place
        // still guards.
        logDroppedError(lcFiles(), "a lock file left behind (it is unlocked and the next lock reuses it)");
    }
    m_fd.reset(); // unlocks
}

} // namespace tunelix
