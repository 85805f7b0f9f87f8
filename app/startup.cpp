#include "startup.h"

#include "resources.h"
#include "version.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

namespace tessary {

void prepareHighDpi()
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
}

void keepNoSettings()
{
    // NOTE: Qt's file dialogs save the folders visited (history, lastVisited) in ~/.config/QtProject.conf when
    // they close: on a machine beyond an air gap, a trail. User settings in Qt's own files go to a folder that can
    // never be made, so each such write fails unseen; the program keeps no settings of its own.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
}

void prepareApplication()
{
    // NOTE: Linux executables carry no version resource, so Qt cannot find the version by itself.
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSARY_VERSION));
    initResources();
    keepNoSettings();
    QApplication::setWindowIcon(appIcon());
    // The window speaks Chinese whatever the locale, so Qt's own buttons and dialogs do too (qttranslations5-l10n);
    // without the file they stay in English.
    auto* qtTexts = new QTranslator(QCoreApplication::instance());
    if (qtTexts->load(QStringLiteral("qt_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
    else
        delete qtTexts;
}

QString mainWindowTitle()
{
    return QStringLiteral("Tessary v") + QCoreApplication::applicationVersion();
}

} // namespace tessary
