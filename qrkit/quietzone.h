#pragma once

#include <QImage>

namespace tessary {

/// Modules of light margin that ISO/IEC 18004 asks for around a QR symbol.
constexpr int quietZoneModules = 4;

/// A code as encodeData draws it (the symbol edge to edge) inside a white margin of at least quietZoneModules
/// modules on every side, as the window shows it and tessary-cli saves it. The module width is read from the
/// top-left finder pattern, seven modules wide. A null image stays null.
QImage withQuietZone(const QImage& code);

/// Width in pixels of the margin withQuietZone puts around this code.
int quietZoneWidth(const QImage& code);

} // namespace tessary
