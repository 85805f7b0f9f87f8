#pragma once

#include <QByteArray>
#include <QString>

namespace tessary::cli {

/// A file name made from a transfer name, which comes from outside: slashes, backslashes and control
/// characters become "_", a name of dots only or an empty one becomes "received", and a name that starts with
/// a dot gets the stem "received" in front ('.docx' gives 'received.docx').
QString safeFileName(const QString& transferName);

/// Where a received file goes: the output path as given, the safe name inside it when it is a folder
/// (existing, or written with a trailing slash), or the safe name in the current folder when none was given.
QString outputPathFor(const QString& output, const QString& transferName);

enum class WriteResult {
    Written,
    Exists, ///< the target exists and replacing was not allowed; it is untouched
    Failed, ///< the folder cannot be written or the disk is full; the target is untouched
};

/// Writes data to path in one step: the whole file appears at once or not at all. Without replace, a file that
/// exists at path, even one created while writing, is never overwritten. error gets a reason in plain words.
WriteResult writeWholeFile(const QString& path, const QByteArray& data, bool replace, QString* error);

} // namespace tessary::cli
