#pragma once

#include "safename.h"
#include "wholefile.h"

#include <QString>

namespace tessary::cli {

/// Where a received file goes: the output path as given, the safe name inside it when it is a folder
/// (existing, or written with a trailing slash), or the safe name in the current folder when none was given.
QString outputPathFor(const QString& output, const QString& transferName);

} // namespace tessary::cli
