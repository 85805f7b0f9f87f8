#pragma once

#include <QByteArray>
#include <QString>

#include <unistd.h>

namespace tessary {

enum class WriteResult {
    Written,
    Exists, ///< the target exists and replacing was not allowed; it is untouched
    Failed, ///< the folder cannot be written, the target is no regular file or the disk is full; it is untouched
    /// the whole file is in place under its name, but its folder could not be synced: a power cut may still lose
    /// it (or bring back the file it replaced). A failure to tell, but not one to tell as nothing saved.
    Unsynced,
};

/// Whether a file can be written at path, to be checked before the data is at hand: its folder must exist and be
/// writable; an existing target gives Exists without replace, and Failed when it is a link (even with replace:
/// a link is never written through), a folder or no regular file. error gets a reason in plain words.
WriteResult checkTarget(const QString& path, bool replace, QString* error);

/// Whether files can be made in the folder: false, with a reason, when it is missing, no folder or read-only.
bool checkFolder(const QString& folder, QString* error);

/// The calls the writer makes that a test replaces to show how it meets a failure or a rival at each step.
struct WriterSteps
{
    int (*sync)(int fd) = ::fsync; ///< of the written file, then of its folder
    void (*afterCheck)(const QString& path) = nullptr; ///< when the target was checked, before anything is read of it
    void (*beforeMove)(const QString& path) = nullptr; ///< when the data is written, before it takes the name
    /// where neither an exclusive rename nor a hard link exists: when the name is claimed by an empty file
    void (*afterClaim)(const QString& path) = nullptr;
    /// the same, at once when the empty file is made, before the guard against signals knows of it
    void (*whileClaiming)(const QString& path) = nullptr;
};
/// For tests only; not safe while a write runs.
void setWriterSteps(const WriterSteps& steps);

/// Writes data to path in one step: the whole file appears at once or not at all. Without replace, a file that
/// exists at path, even one created while writing, is never overwritten; with replace, only a regular file is
/// replaced (keeping its permissions, its ACL and extended attributes but for file capabilities and security
/// labels, and its owner and group where the process may set them, all read from the file under that name opened
/// without following a link; the set-ID bits only when it has no other name and keeps the owner or group they run
/// as; nothing the folder's default ACL would add; an attribute that cannot be kept leaves the file as it was),
/// never a link or a special file. The folder is synced before success is told. A
/// temporary file that SIGINT, SIGTERM or SIGHUP interrupts is removed, and so is the empty file that claims the
/// name where no exclusive rename exists (exFAT, FAT). error gets a reason in plain words.
WriteResult writeWholeFile(const QString& path, const QByteArray& data, bool replace, QString* error);

} // namespace tessary
