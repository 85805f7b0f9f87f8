#pragma once

#include <QString>
#include <QtGlobal>

namespace tessary::cli {

/// What libjpeg holds while it decodes the JPEG file at path, read from its header alone: a progressive or
/// multi-scan file keeps the coefficients of the whole picture however little of it is cut out, a single-scan
/// file one row of blocks. -1 when the header cannot be read.
qint64 jpegDecodingBytes(const QString& path);

/// The work of decoding the JPEG file at path, from its structure: the blocks each scan goes over, summed over
/// the scans the file holds (a progressive file is gone over once a scan, however little each one adds). -1
/// when the header cannot be read.
qint64 jpegScanWork(const QString& path);

/// The most work one JPEG may take (blocks gone over): a 160 MB progressive picture fifty times over, about a
/// second of decoding. Encoders write a progressive picture in around ten scans.
constexpr qint64 largestJpegScanWork = 64LL * 1024 * 1024;

} // namespace tessary::cli
