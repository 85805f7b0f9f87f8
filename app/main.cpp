/*
 * Answers --help and --version straight from the arguments; otherwise it sets up Qt and runs one
 * window until the event loop ends. Scaling and the camera source are prepared before the
 * QApplication exists, the version, icon and texts after it.
 */
#include "cameraproc.h"
#include "startup.h"
#include "tessary.h"
#include "version.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* helpText = R"(Usage: tessary [Qt options]

Moves a file across an air gap by QR codes alone. One window of two tabs serves both computers:
on the sending one, 发送文件 (send) shows the file as a stream of QR codes; on the receiving one,
接收文件 (receive) reads them with a camera pointed at the sender's screen, lists the blocks still
missing so that the sender can replay them, and saves the file once every block is in.

Options:
  -h, --help   Show this help and exit.
  --version    Show the version and exit.

Any other argument is left to Qt (for example -platform, -display or -style). The program keeps no
settings and writes nothing but the received file. For scripts, see tessary-cli.
)";

/// Answers --help and --version before Qt starts, so that neither needs a display.
bool answeredOnTheCommandLine(int argc, char* argv[])
{
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(helpText, stdout);
            return true;
        }
        // Noted rather than printed at once, so a later --help still wins: "--version --help"
        // prints the help alone.
        version = version || std::strcmp(argv[i], "--version") == 0;
    }
    if (version)
        std::printf("tessary %s\n", TESSARY_VERSION);
    return version;
}

} // namespace

int main(int argc, char* argv[])
{
    if (answeredOnTheCommandLine(argc, argv))
        return 0;

    tessary::prepareHighDpi();
    tessary::prepareCameraSource(); // before any thread
    QApplication app(argc, argv);
    // Comes before the window title, which reads the application version set here.
    tessary::prepareApplication();

    // Declared after app, so destroyed before it: the destructor joins the worker threads while
    // the application still exists.
    Tessary window;
    window.setWindowTitle(tessary::mainWindowTitle());
    window.show();
    return app.exec();
}
