// Shows the window with a file loaded and saves a picture of it: tessary_screenshot <out.png>
#include "startup.h"
#include "tessary.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

static bool waitForText(QLabel* label, const QString& text)
{
    QDeadlineTimer deadline(10000);
    while (label->text() != text) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

int main(int argc, char* argv[])
{
    tessary::prepareHighDpi();
    QApplication app(argc, argv);
    tessary::prepareApplication();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("window-send.png");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 0; i < 400; ++i)
            file.write(
                QStringLiteral("Line %1 of the quarterly report, figures %2.\n").arg(i).arg(i * 37 % 1000).toUtf8());
    }

    Tessary window;
    window.setWindowTitle(tessary::mainWindowTitle());
    window.show();
    emit window.selectReadFile(path);

    auto* index = window.findChild<QLabel*>(QStringLiteral("trans_QrCodeIndex"));
    auto* slider = window.findChild<QScrollBar*>(QStringLiteral("trans_slider"));
    if (!index || !slider || !waitForText(index, QStringLiteral("二维码索引：0"))) {
        std::fprintf(stderr, "the file did not load\n");
        return 1;
    }
    slider->setValue(3);
    if (!waitForText(index, QStringLiteral("二维码索引：3")))
        return 1;
    QCoreApplication::processEvents();
    if (!window.grab().save(out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s\n", qPrintable(out));
    return 0;
}
