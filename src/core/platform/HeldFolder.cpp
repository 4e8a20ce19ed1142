#include "platform/HeldFolder.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace tunelix {

namespace {

// Whether `path` names, without following a link at its last component, the folder `held`
// holds open: the same file system and inode. A link, a missing folder or another
// folder (removed and made anew) is not.
bool stillAt(const SafeFolder &held, const QString &path)
{
    struct stat atPath
    {
    };
    struct stat open
    {
    };
    // No trailing separator: "Ring/" would follow a link named Ring.
    const QByteArray name = QFile::encodeName(QDir::cleanPath(path));
    if (::lstat(name.constData(), &atPath) != 0 || !S_ISDIR(atPath.st_mode))
        return false;
    if (::fstat(held.fd(), &open) != 0)
        return false;
    return atPath.st_dev == open.st_dev && atPath.st_ino == open.st_ino;
}

} // namespace

std::shared_ptr<const SafeFolder> HeldFolder::get(const QString &folder, const QString &root)
{
    std::lock_guard lock(m_mutex);
    if (m_held && folder == m_folder && root == m_root && stillAt(*m_held, folder))
        return m_held;
    m_held.reset();
    m_held = SafeFolder::open(folder, root);
    m_folder = folder;
    m_root = root;
    return m_held;
}

} // namespace tunelix
