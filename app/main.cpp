#include "cameraproc.h"
#include "startup.h"
#include "tessary.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    tessary::prepareHighDpi();
    tessary::prepareCameraSource(); // before any thread
    QApplication app(argc, argv);
    tessary::prepareApplication();

    Tessary window;
    window.setWindowTitle(tessary::mainWindowTitle());
    window.show();
    return app.exec();
}
