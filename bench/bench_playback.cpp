// Playback in the real window at 25 codes a second: how many codes a second it shows, the gaps between them and
// how often the status line is sent. The timer's 40 ms interval bounds the rate at 25.
#include "blocksender.h"
#include "tessary.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>

// Plays one small random file through the sender's window by pressing its button, and counts the
// signals of its worker, which PlaybackBench hands to main. main does not call exec(), so playback
// moves on while waitUntil pumps events. The counters are cleared after the file is prepared and
// before the button is pressed, so the figures leave the preparation out.
class PlaybackBench
{
public:
    static blockSender* sender(Tessary& window) { return window.sendWorker; }
};

namespace {

// The condition is tested before the clock, so one that already holds succeeds even with ms at 0.
// The short sleep keeps the wait from taking a whole core away from the playback.
bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("random.bin"));
    {
        QFile file(path);
        QByteArray bytes(20000, Qt::Uninitialized);
        QRandomGenerator rng(1);
        for (char& c : bytes)
            c = static_cast<char>(rng.bounded(256));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
    }

    Tessary window;
    window.show();
    blockSender* sender = PlaybackBench::sender(window);
    QElapsedTimer clock;
    clock.start();
    QVector<qint64> shownAt;
    int statusReports = 0;
    // With app as context the lambdas run in the main thread, so the counters need no lock even if
    // the worker emits from another thread.
    QObject::connect(sender, &blockSender::ui_QrCodeIndex, &app, [&](const QString&) { shownAt << clock.elapsed(); });
    QObject::connect(sender, &blockSender::ui_sendStatus, &app, [&] { ++statusReports; });

    emit window.selectReadFile(path);
    auto* button = window.findChild<QPushButton*>(QStringLiteral("trans_transButton"));
    if (!waitUntil([button] { return button->isEnabled(); }, 10000))
        return 1;
    window.findChild<QSpinBox*>(QStringLiteral("trans_FPSSetBox"))->setValue(25);
    QCoreApplication::processEvents();
    shownAt.clear();
    statusReports = 0;

    const qint64 start = clock.elapsed();
    button->click();
    // The button carries the start text before playback as well, so without this wait for the stop
    // text the next one would succeed at once.
    waitUntil([button] { return button->text() == QStringLiteral("停止发送"); }, 5000);
    if (!waitUntil([button] { return button->text() == QStringLiteral("开始发送"); }, 120000))
        return 1;
    const qint64 ms = clock.elapsed() - start;

    QVector<qint64> gaps;
    for (int i = 1; i < shownAt.size(); ++i)
        gaps << shownAt.at(i) - shownAt.at(i - 1);
    std::sort(gaps.begin(), gaps.end());
    std::printf("codes shown        %d in %lld ms\n", int(shownAt.size()), static_cast<long long>(ms));
    // n codes have n - 1 gaps between them: 101 codes over 4000 ms give 25.00.
    std::printf("codes per second   %.2f (timer bound 25.00)\n",
                shownAt.size() > 1 ? (shownAt.size() - 1) * 1000.0 / double(shownAt.last() - shownAt.first()) : 0.0);
    // With 200 gaps the median is at index 100 and p99 at 198, the second largest.
    if (!gaps.isEmpty()) {
        std::printf("gap median / p99 / max  %lld / %lld / %lld ms\n", static_cast<long long>(gaps.at(gaps.size() / 2)),
                    static_cast<long long>(gaps.at(gaps.size() * 99 / 100)), static_cast<long long>(gaps.last()));
    }
    std::printf("status reports     %d (%.2f a second)\n", statusReports, statusReports * 1000.0 / double(ms));
    return 0;
}
