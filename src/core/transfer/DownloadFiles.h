#pragma once

#include "platform/HeldFolder.h"
#include "platform/SafeFolder.h"
#include "transfer/DownloadMap.h"
#include "transfer/MapFileWriter.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tunelix::transfer {

// Another process (or another download of this one) is downloading the same file.
class DownloadBusyError : public std::runtime_error
{
public:
    explicit DownloadBusyError(const QString &fileName);
};

// The files of one download in the Ring folder: the lock that makes it the only download
// of its file, the .map (read, laid out, rewritten) and the .data (written at offsets,
// read back, put in place under the file's own name at the end). Every file is named
// relative to the Ring folder held open, never followed through a link. The .data
// file is guarded by its owner's lock (TransferLock); the map's rewriting has a lock
// of its own (MapFileWriter); the folder is set once before any worker starts.
class DownloadFiles
{
public:
    // The paths of the map and the data file (the Ring folder's path and the names).
    void name(const QString &mapPath, const QString &dataPath);
    QString mapPath() const { return m_mapPath; }
    QString dataPath() const { return m_dataPath; }

    // Takes the download's lock `fileName`.lock in `folder` (the Ring folder, whose real
    // path must lie in its parent, the program folder) before any of its files is
    // touched: one download of a file at a time across processes. The lock dies with
    // its process, so a killed download stays resumable. The folder's handle comes from
    // `held` (the engine's, opened once for all its downloads) on the first call. Throws
    // DownloadBusyError when another holds it, UnsafePathError / FileError when the
    // folder cannot be used or is not the folder of an earlier call.
    void lock(const QString &folder, const QString &fileName, HeldFolder &held);
    bool locked() const { return m_lock != nullptr; }

    // Writes a freshly laid out map (replaced atomically). Throws.
    void saveMap(const TDownloadMap &map) const;
    // The map's text, or none when it cannot be read (absent, a link, not a file, too
    // large to be a map).
    std::optional<QByteArray> readMapText() const;
    // Replaces the .map file with a numbered text of the map (MapFileWriter: any thread,
    // an older text never replaces a newer one). Throws FileError / UnsafePathError.
    void writeMap(std::uint64_t version, const QByteArray &text);
    // Removes the map and the data file.
    void discard() const;

    // Opens the .data file (created when missing); returns a descriptor of it of its own
    // for reading (-1 when none could be made). Throws FileError.
    int openData();
    bool dataOpen() const { return m_data != nullptr; }
    // Writes `count` bytes at `offset`; false, with the system's reason, when they could
    // not all be written (a full disk, a lost file).
    bool writeData(std::uint32_t offset, const char *buffer, std::uint32_t count, QString *error);
    // The bytes from `begin` to `end`; empty when they cannot be read.
    QByteArray readData(std::uint32_t begin, std::uint32_t end);
    // The MD5 of the whole .data file. Throws when it cannot be read.
    QString md5OfData();

    // Renames the .data file to the file's own name (replacing a file or a link at it in
    // one step) and removes the map. Throws; both stay as they are then.
    void putInPlace() const;
    // Closes the data file and stops the map's rewriting; the lock is kept.
    void close();
    // close() and the lock given up.
    void release();

private:
    QString m_mapPath;
    QString m_dataPath;
    std::shared_ptr<const SafeFolder> m_folder;
    std::unique_ptr<FileLock> m_lock;
    std::unique_ptr<QFile> m_data;
    MapFileWriter m_mapFile;
};

} // namespace tunelix::transfer
