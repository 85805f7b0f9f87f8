#pragma once

#include <QString>
#include <QtGlobal>

namespace tessary::cli {

/// What libjpeg holds while it decodes the JPEG file at path, read from its header alone: a progressive or
/// multi-scan file keeps the coefficients of the whole picture however little of it is cut out, a single-scan
/// file one row of blocks. -1 when the header cannot be read.
qint64 jpegDecodingBytes(const QString& path);

} // namespace tessary::cli
