#pragma once

#include <QString>

namespace tessary {

/// High-DPI settings; they only take effect before the QApplication is constructed.
void prepareHighDpi();

/// Application version, compiled-in resources, no settings kept (keepNoSettings), the icon and Qt's own Chinese
/// texts; call once the QApplication exists.
void prepareApplication();

/// Makes whatever Qt would keep in the user's settings files (a file dialog's folder history) go nowhere.
void keepNoSettings();

/// "Tessary v" followed by the application version.
QString mainWindowTitle();

} // namespace tessary
