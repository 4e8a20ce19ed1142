#pragma once

#include "platform/SafeFolder.h"

#include <QString>

#include <memory>
#include <mutex>

namespace tunelix {

// A folder held open for everyone who writes into it during a run (the transfer engine's
// downloads in Ring/): SafeFolder::open resolves and checks it once, and every later
// caller gets the same handle. It is opened again only when the folder at its path is no
// longer the one held: removed and made anew (the next download then writes into the new
// one, as when each opened it for itself), or replaced by a link, which the new open()
// refuses as before. Any thread.
class HeldFolder
{
public:
    // The handle of `folder`, whose real path must lie inside `root` (SafeFolder::open).
    // Throws as SafeFolder::open does.
    std::shared_ptr<const SafeFolder> get(const QString &folder, const QString &root);

private:
    std::mutex m_mutex; // guards the three below
    QString m_folder;
    QString m_root;
    std::shared_ptr<const SafeFolder> m_held;
};

} // namespace tunelix
