#pragma once

#include <QImage>
#include <QStringList>

namespace tessary {

/// One picture of up to grid × grid codes: the payloads' codes (each `codeSize` pixels a side, at level M, in its
/// own white quiet zone of four modules; codes of fewer modules at the same module size) in block order, left to right
/// and then down, in equal square cells; the cells of a last picture that has fewer payloads stay white. Null for a
/// grid below 1, more payloads than cells, no payloads, or a payload that cannot be encoded. A grid of 1 is the single
/// code as the sender shows it.
QImage gridPicture(const QStringList& payloads, int grid, int codeSize);

} // namespace tessary
