#include "startup.h"

#include "resources.h"
#include "version.h"

#include <QApplication>
#include <QGuiApplication>

namespace tessary {

void prepareHighDpi()
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
}

void prepareApplication()
{
    // NOTE: Linux executables carry no version resource, so Qt cannot find the version by itself.
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSARY_VERSION));
    initResources();
    QApplication::setWindowIcon(appIcon());
}

QString mainWindowTitle()
{
    return QStringLiteral("Tessary v") + QCoreApplication::applicationVersion();
}

} // namespace tessary
