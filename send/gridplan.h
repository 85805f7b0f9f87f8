#pragma once

#include <QSize>
#include <QVector>
#include <QtGlobal>

// Which blocks go into which picture when the sender shows several codes at once.
namespace tessary {

/// Codes a picture of grid × grid cells holds (grid 1 to 3; anything else counts as 1).
int codesPerPicture(int grid);

/// The pictures `codes` codes take, the last one holding what is left.
quint64 picturesFor(quint64 codes, int grid);

/// The picture of a pass of the whole file that starts at block `first`: the next codesPerPicture(grid) blocks in
/// block order, fewer at the end of the file. Empty when `first` is not a block.
QVector<quint64> passPicture(quint64 first, quint64 blockCount, int grid);

/// The picture of a replay that starts at list position `position`: the next listed blocks in list order, fewer at
/// the end of the list. Empty when `position` is not in the list.
QVector<quint64> replayPicture(const QVector<quint64>& list, int position, int grid);

/// How many codes of `shown` (a picture on the screen) continue `order` from `start` one by one: how far the pass
/// or replay moves on once that picture has been shown. A picture of a different grid or order counts up to where
/// it parts from `order`, so changing the grid while playing neither skips a block nor shows one twice.
int shownRun(const QVector<quint64>& shown, const QVector<quint64>& order, int start);
/// The same for the pass of the whole file: blocks `start`, `start` + 1, ...
quint64 shownRun(const QVector<quint64>& shown, quint64 start);

/// Screen pixels a module gets when a square picture `modulesAcross` modules wide is scaled, keeping its aspect
/// ratio, to fit a label of `labelSize` device-independent pixels at `pixelRatio` screen pixels each. 0 when
/// either is empty.
double shownModulePixels(QSize labelSize, int modulesAcross, double pixelRatio);

/// Below this many screen pixels a module, a camera cannot be trusted to read the codes. Nearest-pixel scaling
/// makes modules one or two pixels wide at 2.x, twice as wide as each other, and a camera that frames the picture
/// across its 720-pixel crop sees neighbouring modules blur into one; from 3 up the widths differ by a third at
/// most and the camera gets its 4 to 6 pixels a module.
constexpr double smallestModulePixels = 3.0;

} // namespace tessary
