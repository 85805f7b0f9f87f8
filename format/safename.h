#pragma once

#include <QString>

namespace tessary {

/// Characters that change the direction in which the text around them is shown (U+202E shows "txt.exe" as
/// "exe.txt"): the embeddings, overrides and isolates, and the marks U+200E, U+200F and U+061C.
bool isDirectionControl(ushort u);

/// A file name made from a transfer name, which comes from outside. Only what is unsafe changes: slashes,
/// backslashes, control characters (C0, DEL and C1), line and paragraph separators and direction controls
/// become "_", and a name of dots only or an empty one becomes "received". A leading dot stays (".gitignore").
QString safeFileName(const QString& transferName);

} // namespace tessary
