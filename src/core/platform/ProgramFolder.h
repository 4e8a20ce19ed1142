#pragma once

#include <QString>

#include <optional>

namespace tunelix {

// The one place that knows where the program lives. Every file the programs read or
// write is named here, relative to the folder of the running executable; nothing is
// ever resolved against the process's current folder. Tests build one over a
// temporary folder. Immutable after construction, so any thread may call it.
class ProgramFolder
{
public:
    // The folder of the running executable (QCoreApplication must exist).
    static ProgramFolder ofRunningProgram();

    explicit ProgramFolder(const QString &root);

    // Absolute, with a trailing separator.
    QString root() const { return m_root; }
    QString ringFolder() const; // "Ring/", ringtones and their .map/.data files
    QString dailyFolder() const; // "daily/", the updater's daily catalogue files
    QString skinFrameFolder() const; // "skin/frmBg/", the nine frame pictures
    QString catalogueDatabase() const; // "local.mdb"
    QString settingsFile() const; // "RngConfig.ini"
    QString seekSliderPicture() const; // "skin/seek.png"
    QString updaterExecutable() const; // "kelvox"
    QString clientExecutable() const; // "tunelix"
    QString manifestFile() const; // "ver.xml", where the updater stores the manifest

    // `relative` may use '/' or '\' as separators; the result is absolute.
    QString file(const QString &relative) const;

private:
    QString m_root;
};

// Why `fileName` cannot name a ringtone in the Ring folder, or an empty text when it
// can: it would lead outside the folder (empty, absolute, a folder separator, "." or
// ".."), or it ends like a download's work files (".data", ".map", ".lock", ".tmp"),
// which would let one row's download overwrite or delete another row's file, or it
// holds a control character (which would reach a terminal in every message about it).
QString ringFileNameProblem(const QString &fileName);

// The path of `fileName` in `ringFolder`, or none when ringFileNameProblem() objects.
std::optional<QString> ringFilePath(const QString &ringFolder, const QString &fileName);

} // namespace tunelix
