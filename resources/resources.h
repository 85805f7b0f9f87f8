#pragma once

#include <QIcon>

namespace tessary {

/// Makes the compiled-in icons reachable; a static library's resources are not registered on their own.
void initResources();

/// The application icon in all its sizes.
QIcon appIcon();

} // namespace tessary
