#include "framesource.h"
#include "videoreader.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using tessary::cli::Frame;
using tessary::cli::FrameSource;
using tessary::cli::VideoReader;

namespace {

// An image whose one pixel tells which it is.
void writeMarkedImage(const QString& path, int mark)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(qRgb(mark, 0, 0));
    QVERIFY(image.save(path, "PNG"));
}

QStringList namesOf(FrameSource& source)
{
    QStringList names;
    Frame frame;
    while (source.next(&frame))
        names << QFileInfo(frame.name).fileName();
    return names;
}

} // namespace

class TestFrameSource : public QObject
{
    Q_OBJECT

private slots:
    void naturalOrder_data();
    void naturalOrder();
    void foldersAreReadInNaturalNameOrder();
    void inputsFollowEachOtherInTheirOrder();
    void aFolderSkipsWhatIsNoImage();
    void refusesInputs_data();
    void refusesInputs();
    void videoFramesAreWholeAndInOrder();
};

void TestFrameSource::naturalOrder_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    QTest::newRow("a shorter number comes first") << "2.png"
                                                  << "10.png";
    QTest::newRow("numbers inside names compare as numbers") << "frame9.png"
                                                             << "frame10.png";
    QTest::newRow("leading zeros do not change a number") << "007.png"
                                                          << "8.png";
    QTest::newRow("equal numbers fall back to the plain order") << "01.png"
                                                                << "1.png";
    QTest::newRow("a name before its longer form") << "a.png"
                                                   << "a.png.bak";
    QTest::newRow("letters compare by code") << "B.png"
                                             << "a.png";
    QTest::newRow("numbers beyond 64 bits still compare") << "99999999999999999999.png"
                                                          << "100000000000000000000.png";
}

void TestFrameSource::naturalOrder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QVERIFY(tessary::cli::naturalLess(first, second));
    QVERIFY(!tessary::cli::naturalLess(second, first));
    QVERIFY(!tessary::cli::naturalLess(first, first));
}

void TestFrameSource::foldersAreReadInNaturalNameOrder()
{
    QTemporaryDir dir;
    const QStringList written {"10.png", "2.png", "1.png", "b.png", "a9.png", "a10.png"};
    for (int i = 0; i < written.size(); ++i)
        writeMarkedImage(dir.filePath(written.at(i)), i);
    FrameSource source;
    QString error;
    QVERIFY2(source.open({dir.path()}, &error), qPrintable(error));
    QCOMPARE(namesOf(source), (QStringList {"1.png", "2.png", "10.png", "a9.png", "a10.png", "b.png"}));
}

void TestFrameSource::inputsFollowEachOtherInTheirOrder()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("later"));
    writeMarkedImage(dir.filePath("later/1.png"), 1);
    writeMarkedImage(dir.filePath("later/0.png"), 0);
    writeMarkedImage(dir.filePath("first.png"), 5);
    FrameSource source;
    QString error;
    QVERIFY(source.open({dir.filePath("first.png"), dir.filePath("later")}, &error));
    Frame frame;
    QVERIFY(source.next(&frame));
    QCOMPARE(frame.name, dir.filePath("first.png"));
    QCOMPARE(qRed(frame.image.pixel(0, 0)), 5);
    QVERIFY(source.next(&frame));
    QCOMPARE(frame.name, dir.filePath("later/0.png"));
    QVERIFY(source.next(&frame));
    QCOMPARE(qRed(frame.image.pixel(0, 0)), 1);
    QVERIFY(!source.next(&frame));
}

void TestFrameSource::aFolderSkipsWhatIsNoImage()
{
    QTemporaryDir dir;
    writeMarkedImage(dir.filePath("0.png"), 0);
    QFile notes(dir.filePath("1-notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("block 3 was blurred\n");
    notes.close();
    writeMarkedImage(dir.filePath("2.png"), 2);
    FrameSource source;
    QString error;
    QVERIFY(source.open({dir.path()}, &error));
    QCOMPARE(namesOf(source), (QStringList {"0.png", "2.png"}));
    const QStringList warnings = source.takeWarnings();
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings.first().contains("1-notes.txt"));
}

void TestFrameSource::refusesInputs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("reasonPart");

    QTest::newRow("a path that does not exist") << "missing.png" << QByteArray() << "does not exist";
    QTest::newRow("a file that is neither image nor video")
        << "notes.bin" << QByteArray(64, '\x01') << "neither an image nor a video";
}

void TestFrameSource::refusesInputs()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, reasonPart);
    QTemporaryDir dir;
    if (!contents.isEmpty()) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }
    FrameSource source;
    QString error;
    QVERIFY(!source.open({dir.filePath(name)}, &error));
    QVERIFY2(error.contains(reasonPart), qPrintable(error));
}

void TestFrameSource::videoFramesAreWholeAndInOrder()
{
    const QString ffmpeg = QStringLiteral(TESSARY_FFMPEG);
    if (ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    // Light frames 2 pixels wider than a multiple of 8 show any column the RGB conversion leaves unwritten.
    QTemporaryDir dir;
    const int frames = 6;
    for (int i = 0; i < frames; ++i) {
        QImage image(258, 130, QImage::Format_RGB32);
        image.fill(QColor(200 + 10 * (i % 2), 200, 200));
        QVERIFY(image.save(dir.filePath(QString("%1.png").arg(i)), "PNG"));
    }
    QProcess encode;
    encode.setWorkingDirectory(dir.path());
    encode.start(ffmpeg,
                 {"-v", "error", "-y", "-framerate", "10", "-i", "%d.png", "-c:v", "mpeg4", "-q:v", "2", "-pix_fmt",
                  "yuv420p", "video.mp4"});
    QVERIFY(encode.waitForFinished(120000));
    QCOMPARE(encode.exitCode(), 0);

    VideoReader video;
    QString error;
    QVERIFY2(video.open(dir.filePath("video.mp4"), &error), qPrintable(error));
    QImage frame;
    int count = 0;
    while (video.next(&frame)) {
        QCOMPARE(frame.size(), QSize(258, 130));
        int darkest = 255;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x)
                darkest = qMin(darkest, qGray(frame.pixel(x, y)));
        }
        QVERIFY2(darkest > 150, qPrintable(QString("frame %1 has a pixel of %2").arg(count).arg(darkest)));
        ++count;
    }
    QVERIFY(video.error().isEmpty());
    QCOMPARE(count, frames);
}

QTEST_GUILESS_MAIN(TestFrameSource)
#include "tst_framesource.moc"
