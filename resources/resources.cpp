/*
 * Registers the Qt resources from which appIcon then takes its PNGs.
 */
#include "resources.h"

static void initResourcesOutsideNamespace()
{
    // Inside a namespace, the function this macro declares would not link.
    Q_INIT_RESOURCE(resources);
}

namespace tessary {

void initResources()
{
    initResourcesOutsideNamespace();
}

QIcon appIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/tessary-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

} // namespace tessary
