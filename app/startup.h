#pragma once

#include <QString>

namespace tessary {

/// High-DPI settings; they only take effect before the QApplication is constructed.
void prepareHighDpi();

/// Application version, compiled-in resources, the icon and Qt's own Chinese texts; call once the QApplication
/// exists.
void prepareApplication();

/// "Tessary v" followed by the application version.
QString mainWindowTitle();

} // namespace tessary
