#include "commands.h"
#include "terminal.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    // No display is needed: images are drawn and read in memory. A core application is enough for that and
    // needs no platform plugin; the offscreen one is named for any part of Qt that would look for one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tessary::cli::routeLibraryMessages();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessary-cli"));
    // After the application object, which reads the locale; the arguments are decoded when asked for.
    tessary::cli::keepUndecodableFileNames();

    QTextStream out(stdout);
    QTextStream err(tessary::cli::programErrorStream());
    out.setCodec("UTF-8");
    err.setCodec("UTF-8");
    return tessary::cli::runCommandLine(QCoreApplication::arguments(), out, err, ::isatty(STDERR_FILENO) == 1);
}
