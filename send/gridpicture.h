#pragma once

#include <QImage>
#include <QStringList>
#include <QVector>

namespace tessary {

/// One picture of up to grid × grid codes: the payloads' codes (each `codeSize` pixels a side, at level M, in its
/// own white quiet zone of four modules; codes of fewer modules at the same module size) in block order, left to right
/// and then down, in equal square cells; the cells of a last picture that has fewer payloads stay white. Null for a
/// grid below 1, more payloads than cells, no payloads, or a payload that cannot be encoded. A grid of 1 is the single
/// code as the sender shows it.
QImage gridPicture(const QStringList& payloads, int grid, int codeSize);

/// The same picture drawn one pixel a module, for payloads whose module counts the caller knows (`modules`, one
/// per payload, as QZXing::symbolModules gives them at level M): each code is encoded once, and sits in the middle
/// of a cell as wide as the widest code and its four-module quiet zones. Null as gridPicture, and for a count
/// below 1; a count other than the code's own would draw its modules at uneven widths.
QImage gridPictureOfModules(const QStringList& payloads, const QVector<int>& modules, int grid);

} // namespace tessary
