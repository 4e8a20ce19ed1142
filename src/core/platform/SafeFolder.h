#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace tunelix {

// A path that would lead outside the program folder, or through a symbolic link.
class UnsafePathError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A file operation that failed; what() carries the system's reason
// ("cannot write x.data: No space left on device").
class FileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The system's text for an errno value.
QString systemReason(int error);

// An open file descriptor with one owner.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor &&other) noexcept
        : m_fd(other.release())
    {
    }
    FileDescriptor &operator=(FileDescriptor &&other) noexcept;
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void reset();

private:
    int m_fd = -1;
};

// A folder the programs write into, held open by its descriptor. Opening it resolves
// every symbolic link on the way and requires the real folder to lie inside (or be) the
// real `root`; every later operation names files relative to the open descriptor, so a
// link swapped in afterwards cannot redirect a write. Names are single path components;
// a symbolic link at a name is never followed for writing.
// Immutable after opening: any thread may use it.
class SafeFolder
{
public:
    // Throws UnsafePathError (outside root, or not a folder) or FileError.
    static std::shared_ptr<const SafeFolder> open(const QString &folder, const QString &root);
    // open() of `folder` inside the folder `root` holds open, whose real path was resolved
    // and checked when it was opened: `root` itself when `folder` resolves to it (nothing
    // is opened then), else a folder that must lie inside it. Throws as open() does.
    static std::shared_ptr<const SafeFolder> openIn(
        const std::shared_ptr<const SafeFolder> &root, const QString &folder);
    // How many folders open() and openIn() have opened in this process so far (a
    // diagnostic: tests see from it that a run opens its folders once).
    static std::uint64_t openedSoFar();

    QString realPath() const { return m_realPath; }
    int fd() const { return m_fd.get(); }

    // Opens `name` with `flags` (O_NOFOLLOW and O_CLOEXEC added). Throws FileError with
    // the reason; a symbolic link at the name is refused with its own message, and so is,
    // when opening for writing, anything but a plain file with one name (a hard link).
    FileDescriptor openFile(const QString &name, int flags, mode_t mode = 0644) const;
    // The file type of `name` without following a link: 0 when absent, else S_IFMT bits.
    mode_t typeOf(const QString &name) const;
    bool isRegularFile(const QString &name) const;
    // Removes the file `name` (a link itself, never its target); absent is fine.
    void removeFile(const QString &name) const;
    // Renames `from` to `to` in this folder, replacing a file (or a link itself) at `to`.
    // Throws FileError: a folder at `to`, a full disk...
    void rename(const QString &from, const QString &to) const;
    // Writes `content` beside `name` and renames it into place, so a crash at any moment
    // leaves the old content or the new. `durable`: synced to disk before the rename.
    void replaceFile(const QString &name, const QByteArray &content, bool durable = false) const;
    // Swaps the files (or links) at `a` and `b` in one step. False when the file system
    // cannot, or when either is missing; throws FileError on other errors.
    bool exchange(const QString &a, const QString &b) const;

private:
    SafeFolder(FileDescriptor fd, QString realPath);
    // Opens `folder`, whose real path is `real`, when that lies inside `realRoot`.
    static std::shared_ptr<const SafeFolder> openChecked(
        const QString &folder, const QString &real, const QString &realRoot);
    FileDescriptor m_fd;
    QString m_realPath;
};

// A file written beside its target and renamed into place on commit(); dropped unless
// committed. A symbolic link or a folder at the target is refused at construction. The
// mode of a file it replaces is kept (a replaced program stays executable).
class AtomicFile
{
public:
    // Throws FileError / UnsafePathError.
    AtomicFile(std::shared_ptr<const SafeFolder> folder, const QString &name);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Throws FileError with the system's reason.
    void write(const char *data, qint64 size);
    // Syncs (when `durable`), then renames into place. Throws FileError.
    void commit(bool durable = true);
    // Removes the temporary file; idempotent.
    void cancel();

private:
    std::shared_ptr<const SafeFolder> m_folder;
    QString m_name;
    QString m_temp;
    FileDescriptor m_fd;
    bool m_done = false;
};

// A small file rewritten many times over (a download's map), each time whole and in one
// step, like replaceFile(): the new content goes into a spare file beside it (the name
// with ".tmp" added), which then trades names with it. The old content's file becomes
// the next spare, so a rewrite neither creates nor deletes a file, which costs a file
// system far more than the few hundred bytes written. Where names cannot be traded,
// each rewrite is an AtomicFile. The spare is removed with the object. Not thread-safe.
class RewrittenFile
{
public:
    RewrittenFile(std::shared_ptr<const SafeFolder> folder, QString name);
    ~RewrittenFile();
    RewrittenFile(const RewrittenFile &) = delete;
    RewrittenFile &operator=(const RewrittenFile &) = delete;

    // Throws FileError / UnsafePathError; the file keeps its old content then.
    void replace(const QByteArray &content);

private:
    void takeSpare();

    std::shared_ptr<const SafeFolder> m_folder;
    QString m_name;
    QString m_spareName;
    FileDescriptor m_spare;
    bool m_canExchange = true;
};

// One process at a time per name: an exclusive lock (flock) on a lock file, which the
// system drops when its process dies, so a killed holder blocks nobody. The lock file is
// removed on release; a waiter that locked a file since removed tries again on the new one.
class FileLock
{
public:
    // Null when another process (or another lock in this one) holds it. Throws FileError.
    static std::unique_ptr<FileLock> tryAcquire(std::shared_ptr<const SafeFolder> folder, const QString &name);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    FileLock(std::shared_ptr<const SafeFolder> folder, QString name, FileDescriptor fd);
    std::shared_ptr<const SafeFolder> m_folder;
    QString m_name;
    FileDescriptor m_fd;
};

} // namespace tunelix
