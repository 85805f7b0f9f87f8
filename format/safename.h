#pragma once

#include <QString>

namespace tessary {

/// A file name made from a transfer name, which comes from outside: slashes, backslashes and control
/// characters become "_", a name of dots only or an empty one becomes "received", and a name that starts with
/// a dot gets the stem "received" in front ('.docx' gives 'received.docx').
QString safeFileName(const QString& transferName);

} // namespace tessary
