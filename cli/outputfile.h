#pragma once

#include "safename.h"
#include "wholefile.h"

#include <QString>

namespace tessary::cli {

/// Where a received file goes: the output path as given, the safe name inside it when it is a folder
/// (existing, or written with a trailing slash), or the safe name in the current folder when none was given.
QString outputPathFor(const QString& output, const QString& transferName);

/// Why nothing may be written at path, or an empty text: a symbolic link, a file with other hard links, a
/// folder or any special file is never written through or over. An absent path is fine.
QString unwritableReason(const QString& path);

/// Writes data at path in place, checking every write and the close: false, with a reason, on a full disk or
/// when unwritableReason refuses the path. A FIFO never blocks it.
bool writePlainFile(const QString& path, const QByteArray& data, QString* error);

/// Flushes the file system that holds the folder to the disk: false, with the system's reason, when a write
/// to it has failed since it was opened or fails now.
bool syncFolder(const QString& folder, QString* error);

} // namespace tessary::cli
