/*
 * Tests a video surface that takes camera frames and emits each as a QImage, and the conversion
 * functions behind it. Frames are built byte by byte in memory, handed to present(), and the image
 * is collected from frameAvailable once the surface's posted events have been delivered; some
 * tests call the converters directly. The expected colours are worked out by hand or from the
 * formulas repeated here, so a change in rounding shows. Other tests cover which formats are
 * offered and accepted, starting and stopping, padded rows and buffers shorter than their size
 * calls for.
 */
#include "qtcameracapture.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QVideoSurfaceFormat>
#include <QtTest>

#include <cstring>
#include <vector>

// The tests share no surface: each one makes its own, so a stream stopped in one does not affect
// the next.
class TestQtCameraCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void advertisedFormats_data();
    void advertisedFormats();
    void everyAdvertisedFormatStarts();
    void acceptedFormats_data();
    void acceptedFormats();
    void acceptanceFollowsQImageMapping();
    void start_data();
    void start();
    void invalidFrameStopsSurfaceUntilRestarted();
    void presentReturnsBeforeTheImageIsMade();
    void yuyvGroups_data();
    void yuyvGroups();
    void yuyvGroupsRunOnAcrossRows();
    void nv21Pixels_data();
    void nv21Pixels();
    void nv21SharesOneChromaRowBetweenTwoRows();
    void nv21OddWidthTakesThePairFromItsEvenColumn();
    void everyChromaPairMatchesTheFormulas();
    void mappedFormats_data();
    void mappedFormats();
    void jpegFrame_data();
    void jpegFrame();
    void yuv420pPixels_data();
    void yuv420pPixels();
    void paddedRows_data();
    void paddedRows();
    void shortBuffersAreReadOnlyAsFarAsTheyGo_data();
    void shortBuffersAreReadOnlyAsFarAsTheyGo();
    void shortFrameThroughPresent_data();
    void shortFrameThroughPresent();
};

static QByteArray bytesOf(std::initializer_list<int> values)
{
    // Values are written as int from 0 to 255, and the cast keeps their low eight bits. As char
    // literals in braces, values above 127 would not compile where char is signed.
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

// A frame in memory, as the camera backend would hand it over.
static QVideoFrame frameOf(const QByteArray& bytes, QSize size, QVideoFrame::PixelFormat format, int bytesPerLine = 0)
{
    // The byte count is passed separately from the size, so a frame can be made shorter than its
    // size calls for. A row length of 0 means that none is given.
    QVideoFrame frame(bytes.size(), size, bytesPerLine, format);
    // A frame's memory can be reached only while it is mapped, and it has to be unmapped before
    // the surface maps it for reading.
    if (frame.map(QAbstractVideoBuffer::WriteOnly)) {
        std::memcpy(frame.bits(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
        frame.unmap();
    }
    return frame;
}

// Presents the frame and lets the surface's event loop hand it on, as the camera's thread does next.
static bool presentAndHandOn(QtCameraCapture& surface, const QVideoFrame& frame)
{
    // The result is what present() answered, not whether an image came out; callers count the
    // signals for that.
    const bool taken = surface.present(frame);
    // Delivers the calls queued for this surface and nothing else, so the hand-over happens at a
    // known point instead of after a wait.
    QCoreApplication::sendPostedEvents(&surface, QEvent::MetaCall);
    return taken;
}

// The one image that present() emits for the frame.
static QImage presented(const QVideoFrame& frame)
{
    QtCameraCapture surface;
    QSignalSpy spy(&surface, &QtCameraCapture::frameAvailable);
    if (!presentAndHandOn(surface, frame) || spy.count() != 1)
        return QImage(QSize(1, 1), QImage::Format_Mono); // never what a test expects
    return spy.at(0).at(0).value<QImage>();
}

void TestQtCameraCapture::initTestCase()
{
    // Needed before any spy on frameAvailable, whose argument could not be recorded otherwise.
    qRegisterMetaType<QImage>();
}

void TestQtCameraCapture::advertisedFormats_data()
{
    QTest::addColumn<QAbstractVideoBuffer::HandleType>("handle");
    QTest::addColumn<bool>("offered");
    QTest::newRow("frames in memory get the whole list") << QAbstractVideoBuffer::NoHandle << true;
    // The other handle types name frames that live outside plain memory, where their bytes cannot
    // simply be read.
    QTest::newRow("GL textures get nothing") << QAbstractVideoBuffer::GLTextureHandle << false;
    QTest::newRow("XVideo shared memory gets nothing") << QAbstractVideoBuffer::XvShmImageHandle << false;
    QTest::newRow("pixmaps get nothing") << QAbstractVideoBuffer::QPixmapHandle << false;
    QTest::newRow("EGL images get nothing") << QAbstractVideoBuffer::EGLImageHandle << false;
    QTest::newRow("user handles get nothing") << QAbstractVideoBuffer::UserHandle << false;
}

void TestQtCameraCapture::advertisedFormats()
{
    QFETCH(QAbstractVideoBuffer::HandleType, handle);
    QFETCH(bool, offered);
    // The comparison includes the order, so moving an entry in the surface's list fails this test
    // even if the set of formats stays the same.
    const QList<QVideoFrame::PixelFormat> expected {QVideoFrame::Format_ARGB32,
                                                    QVideoFrame::Format_ARGB32_Premultiplied,
                                                    QVideoFrame::Format_RGB32,
                                                    QVideoFrame::Format_RGB24,
                                                    QVideoFrame::Format_RGB565,
                                                    QVideoFrame::Format_RGB555,
                                                    QVideoFrame::Format_ARGB8565_Premultiplied,
                                                    QVideoFrame::Format_YUV420P,
                                                    QVideoFrame::Format_Jpeg,
                                                    QVideoFrame::Format_NV21,
                                                    QVideoFrame::Format_YUYV};
    QtCameraCapture surface;
    QCOMPARE(surface.supportedPixelFormats(handle), offered ? expected : QList<QVideoFrame::PixelFormat>());
    // The helper that mode selection relies on and the surface must give the same list; if they
    // drifted apart, a mode could be chosen that the surface does not offer.
    QCOMPARE(tessary::convertiblePixelFormats(), expected);
}

// The camera backend picks from the advertised list and stops the stream when start() refuses its pick.
void TestQtCameraCapture::everyAdvertisedFormatStarts()
{
    QtCameraCapture surface;
    for (QVideoFrame::PixelFormat format : surface.supportedPixelFormats()) {
        // The message is the number of the format, which tells the failing one apart inside the
        // loop.
        QVERIFY2(surface.start(QVideoSurfaceFormat(QSize(640, 480), format)), qPrintable(QString::number(format)));
        surface.stop();
    }
}

void TestQtCameraCapture::acceptedFormats_data()
{
    QTest::addColumn<QVideoFrame::PixelFormat>("format");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("YUYV is converted by hand") << QVideoFrame::Format_YUYV << true;
    QTest::newRow("NV21 is converted by hand") << QVideoFrame::Format_NV21 << true;
    QTest::newRow("RGB32 maps straight to an image") << QVideoFrame::Format_RGB32 << true;
    QTest::newRow("ARGB32 maps straight to an image") << QVideoFrame::Format_ARGB32 << true;
    QTest::newRow("RGB24 maps straight to an image") << QVideoFrame::Format_RGB24 << true;
    QTest::newRow("JPEG is decoded as a file") << QVideoFrame::Format_Jpeg << true;
    QTest::newRow("YUV420P is converted by hand") << QVideoFrame::Format_YUV420P << true;
    // Being refused here does not rule a format out for the camera: it only means that the surface
    // will not take it unconverted.
    QTest::newRow("BGR32 is left to the backend") << QVideoFrame::Format_BGR32 << false;
    QTest::newRow("UYVY is neither") << QVideoFrame::Format_UYVY << false;
    QTest::newRow("NV12 is neither") << QVideoFrame::Format_NV12 << false;
    QTest::newRow("an invalid format is refused") << QVideoFrame::Format_Invalid << false;
}

void TestQtCameraCapture::acceptedFormats()
{
    QFETCH(QVideoFrame::PixelFormat, format);
    QFETCH(bool, accepted);
    QtCameraCapture surface;
    QCOMPARE(surface.isFormatSupported(QVideoSurfaceFormat(QSize(640, 480), format)), accepted);
    // The frame size plays no part.
    QCOMPARE(surface.isFormatSupported(QVideoSurfaceFormat(QSize(0, 0), format)), accepted);
}

void TestQtCameraCapture::acceptanceFollowsQImageMapping()
{
    // Whatever this Qt build maps to a QImage format is accepted, on top of the two own conversions.
    QtCameraCapture surface;
    // Goes through every format number from the invalid one up to the end marker, so a format
    // added by a newer Qt is covered without a change here.
    for (int i = QVideoFrame::Format_Invalid; i < QVideoFrame::NPixelFormats; ++i) {
        const auto format = static_cast<QVideoFrame::PixelFormat>(i);
        // Four formats are accepted by name: YUYV, NV21 and YUV420P with conversions of their own,
        // and JPEG through a decoder. For the rest Qt is asked, since its mapping can differ
        // between builds.
        const bool expected = format == QVideoFrame::Format_YUYV || format == QVideoFrame::Format_NV21
            || format == QVideoFrame::Format_YUV420P || format == QVideoFrame::Format_Jpeg
            || QVideoFrame::imageFormatFromPixelFormat(format) != QImage::Format_Invalid;
        QVERIFY2(surface.isFormatSupported(QVideoSurfaceFormat(QSize(8, 8), format)) == expected,
                 qPrintable(QString("pixel format %1").arg(i)));
    }
}

void TestQtCameraCapture::start_data()
{
    QTest::addColumn<QVideoFrame::PixelFormat>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("started");
    QTest::newRow("YUYV at 640 by 480 starts") << QVideoFrame::Format_YUYV << QSize(640, 480) << true;
    QTest::newRow("RGB32 at 1 by 1 starts") << QVideoFrame::Format_RGB32 << QSize(1, 1) << true;
    // One side of 0 is enough for a refusal, and the row below tries it on the other side.
    QTest::newRow("a width of 0 is refused") << QVideoFrame::Format_YUYV << QSize(0, 480) << false;
    QTest::newRow("a height of 0 is refused") << QVideoFrame::Format_NV21 << QSize(640, 0) << false;
    QTest::newRow("a negative size is refused") << QVideoFrame::Format_RGB32 << QSize(-1, -1) << false;
    QTest::newRow("JPEG starts") << QVideoFrame::Format_Jpeg << QSize(640, 480) << true;
    QTest::newRow("YUV420P starts") << QVideoFrame::Format_YUV420P << QSize(640, 480) << true;
}

void TestQtCameraCapture::start()
{
    QFETCH(QVideoFrame::PixelFormat, format);
    QFETCH(QSize, size);
    QFETCH(bool, started);
    QtCameraCapture surface;
    QCOMPARE(surface.start(QVideoSurfaceFormat(size, format)), started);
    QCOMPARE(surface.isActive(), started);
    // After a refusal only the inactive state is checked, as there is no running stream whose size
    // could be compared.
    if (started)
        QCOMPARE(surface.surfaceFormat().frameSize(), size);
}

void TestQtCameraCapture::invalidFrameStopsSurfaceUntilRestarted()
{
    QtCameraCapture surface;
    QSignalSpy spy(&surface, &QtCameraCapture::frameAvailable);
    const QVideoSurfaceFormat format(QSize(2, 1), QVideoFrame::Format_YUYV);
    QVERIFY(surface.start(format));
    // A default QVideoFrame is invalid. It is refused, it stops the surface, and no image is
    // emitted for it.
    QVERIFY(!surface.present(QVideoFrame()));
    QVERIFY(!surface.isActive());
    QCOMPARE(spy.count(), 0);
    // Starting again with the same format is all it takes to recover; the next valid frame comes
    // out as an image.
    QVERIFY(surface.start(format));
    QVERIFY(surface.isActive());
    QVERIFY(presentAndHandOn(surface, frameOf(bytesOf({128, 128, 128, 128}), QSize(2, 1), QVideoFrame::Format_YUYV)));
    QCOMPARE(spy.count(), 1);
}

// GStreamer's video sink gives present() 300 ms and takes one still running then as a failed frame, which stops
// the camera: present() only keeps the frame, and the image comes from the surface's event loop. A frame
// still waiting when the stream stops is dropped.
void TestQtCameraCapture::presentReturnsBeforeTheImageIsMade()
{
    QtCameraCapture surface;
    QSignalSpy spy(&surface, &QtCameraCapture::frameAvailable);
    const QVideoSurfaceFormat format(QSize(2, 1), QVideoFrame::Format_YUYV);
    QVERIFY(surface.start(format));
    const QVideoFrame grey = frameOf(bytesOf({128, 128, 128, 128}), QSize(2, 1), QVideoFrame::Format_YUYV);
    QVERIFY(surface.present(grey));
    // The frame has been accepted but no image exists yet, because no posted event has been
    // delivered so far.
    QCOMPARE(spy.count(), 0);
    QCoreApplication::sendPostedEvents(&surface, QEvent::MetaCall);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<QImage>().size(), QSize(2, 1));

    // The stream is stopped and started again before the events are delivered. The count has to
    // stay at 1: a frame from the old stream must not turn up in the new one, even with the same
    // format.
    QVERIFY(surface.present(grey));
    surface.stop();
    QVERIFY(surface.start(format));
    QCoreApplication::sendPostedEvents(&surface, QEvent::MetaCall);
    QCOMPARE(spy.count(), 1);
}

void TestQtCameraCapture::yuyvGroups_data()
{
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QRgb>("first");
    QTest::addColumn<QRgb>("second");
    QTest::newRow("mid grey stays mid grey")
        << bytesOf({128, 128, 128, 128}) << qRgb(128, 128, 128) << qRgb(128, 128, 128);
    // Bytes are Y0, U, Y1, V, so u is 0 and v is 127. Bright pixel: red 255 + 178 is clamped to
    // 255, green is (65280 - 23241) >> 8 = 164. Dark pixel: red is 45593 >> 8 = 178 and green,
    // below zero, becomes 0.
    QTest::newRow("strong V clamps red up on the bright pixel and green down on the dark one")
        << bytesOf({255, 128, 0, 255}) << qRgb(255, 164, 255) << qRgb(178, 0, 0);
    // u is -28 and v is 22, which gives (51200 + 7898) >> 8 = 230, (51200 + 2464 - 4026) >> 8 =
    // 193 and (51200 - 12712) >> 8 = 150.
    QTest::newRow("both pixels share the group's colour")
        << bytesOf({200, 100, 200, 150}) << qRgb(230, 193, 150) << qRgb(230, 193, 150);
}

void TestQtCameraCapture::yuyvGroups()
{
    QFETCH(QByteArray, group);
    QFETCH(QRgb, first);
    QFETCH(QRgb, second);
    // Presented while inactive too: the surface never refuses a valid frame.
    const QImage image = presented(frameOf(group, QSize(2, 1), QVideoFrame::Format_YUYV, 4));
    QCOMPARE(image.size(), QSize(2, 1));
    QCOMPARE(image.format(), QImage::Format_RGB888);
    QCOMPARE(image.pixel(0, 0), first);
    QCOMPARE(image.pixel(1, 0), second);
}

void TestQtCameraCapture::yuyvGroupsRunOnAcrossRows()
{
    // 3 by 2 pixels from three groups: the middle group (tinted) ends row 0 and starts row 1.
    const QByteArray groups = bytesOf({10, 128, 20, 128, 30, 100, 40, 150, 50, 128, 60, 128});
    // With 6 bytes a row, row 1 begins at byte 6, inside the middle group: its first pixel takes U
    // from byte 5 of the row before and V from byte 7.
    const QImage image = presented(frameOf(groups, QSize(3, 2), QVideoFrame::Format_YUYV, 6));
    QCOMPARE(image.size(), QSize(3, 2));
    QCOMPARE(image.pixel(0, 0), qRgb(10, 10, 10));
    QCOMPARE(image.pixel(1, 0), qRgb(20, 20, 20));
    // Y 30, u -28, v 22: (7680 + 7898) >> 8, (7680 + 2464 - 4026) >> 8, (7680 - 12712) >> 8.
    QCOMPARE(image.pixel(2, 0), qRgb(60, 23, 0));
    // Y 40 with the same chroma: (10240 + 7898) >> 8, (10240 - 1562) >> 8, (10240 - 12712) >> 8.
    QCOMPARE(image.pixel(0, 1), qRgb(70, 33, 0));
    QCOMPARE(image.pixel(1, 1), qRgb(50, 50, 50));
    QCOMPARE(image.pixel(2, 1), qRgb(60, 60, 60));
}

void TestQtCameraCapture::nv21Pixels_data()
{
    QTest::addColumn<int>("luma");
    // The two chroma bytes in the order they are stored. The first drives red and the second blue,
    // and green depends on both.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QRgb>("expected");
    QTest::newRow("neutral chroma keeps the grey") << 90 << 128 << 128 << qRgb(90, 90, 90);
    // The offsets are 100 and -100: red 100 + 177 is clamped to 255, green is 100 - 34 + 71 = 137,
    // and blue 100 - 140 is clamped to 0.
    QTest::newRow("a strong pair clamps red up and blue down") << 100 << 228 << 28 << qRgb(255, 137, 0);
    // The offsets are 2 and -8: red adds 354 / 100 = 3, green adds -68 / 100 = 0 and 568 / 100 =
    // 5, and blue adds -1120 / 100 = -11. Rounding down would give -1 and -12 for the negative
    // terms.
    QTest::newRow("each term truncates toward zero") << 50 << 130 << 120 << qRgb(53, 55, 39);
    // -102 / 100 and 71 / 100 give -1 and 0; their sum -31 / 100 would give 0.
    QTest::newRow("the two green terms are divided apart") << 50 << 131 << 127 << qRgb(55, 49, 49);
}

void TestQtCameraCapture::nv21Pixels()
{
    QFETCH(int, luma);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QRgb, expected);
    // 2 by 2: four luma bytes, then the one pair they all share.
    const QByteArray bytes = bytesOf({luma, luma, luma, luma, first, second});
    // The row length is 2, so the chroma row starts at byte 4, right after the luma.
    const QImage image = presented(frameOf(bytes, QSize(2, 2), QVideoFrame::Format_NV21, 2));
    QCOMPARE(image.size(), QSize(2, 2));
    QCOMPARE(image.format(), QImage::Format_RGB888);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x)
            QCOMPARE(image.pixel(x, y), expected);
    }
}

void TestQtCameraCapture::nv21SharesOneChromaRowBetweenTwoRows()
{
    // 4 by 2: the chroma row starts at offset 8; pair (178, 128) serves columns 0 and 1 of both
    // rows, pair (128, 178) columns 2 and 3.
    const QByteArray bytes = bytesOf({40, 50, 60, 70, 80, 90, 100, 110, 178, 128, 128, 178});
    const QImage image = presented(frameOf(bytes, QSize(4, 2), QVideoFrame::Format_NV21, 4));
    QCOMPARE(image.size(), QSize(4, 2));
    // Pair (178, 128) adds 88 to red and takes 17 from green; pair (128, 178) takes 35 from green
    // and adds 70 to blue. Luma 40 becomes (128, 23, 40) and luma 60 becomes (60, 25, 130).
    const QList<QRgb> expected {qRgb(128, 23, 40), qRgb(138, 33, 50), qRgb(60, 25, 130),  qRgb(70, 35, 140),
                                qRgb(168, 63, 80), qRgb(178, 73, 90), qRgb(100, 65, 170), qRgb(110, 75, 180)};
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(image.pixel(i % 4, i / 4), expected.at(i));
}

void TestQtCameraCapture::nv21OddWidthTakesThePairFromItsEvenColumn()
{
    // 3 by 2: column 2 has a pair of its own at offset 8, whose second byte lies one past the
    // packed size; with that byte present the column is converted like any other.
    const QByteArray bytes = bytesOf({50, 50, 50, 50, 50, 50, 128, 128, 131, 127});
    // The packed size is 3 * 2 * 3 / 2 = 9 bytes and ten are given. What happens without the tenth
    // is a row of shortBuffersAreReadOnlyAsFarAsTheyGo_data().
    const QImage image = presented(frameOf(bytes, QSize(3, 2), QVideoFrame::Format_NV21, 3));
    QCOMPARE(image.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y) {
        QCOMPARE(image.pixel(0, y), qRgb(50, 50, 50));
        QCOMPARE(image.pixel(1, y), qRgb(50, 50, 50));
        // Offsets of 3 and -1, as in the last row of nv21Pixels_data(), so the tint shows that the
        // pair at offset 8 was used.
        QCOMPARE(image.pixel(2, y), qRgb(55, 49, 49));
    }
}

static int clamped(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

void TestQtCameraCapture::everyChromaPairMatchesTheFormulas()
{
    // All 65536 chroma pairs, each with its own luma: 256 pairs per row, one chroma row per pair of rows.
    const int width = 512;
    const int height = 512;
    QByteArray yuyv(width * height * 2, Qt::Uninitialized);
    QByteArray nv21(width * height * 3 / 2, Qt::Uninitialized);
    // One chroma pair covers four pixels, and half (0 to 3) tells them apart. For first 3, second
    // 5 and half 2 the luma is (21 + 65 + 202) & 255 = 32.
    const auto lumaOf = [](int first, int second, int half) { return (first * 7 + second * 13 + half * 101) & 255; };
    for (int row = 0; row < height; ++row) {
        for (int pair = 0; pair < 256; ++pair) {
            // Two rows share one value, because NV21 has one chroma row for two luma rows. YUYV
            // could change it in each row, but both frames are meant to show the same picture.
            const int second = row / 2;
            const int y0 = lumaOf(pair, second, row % 2);
            const int y1 = lumaOf(pair, second, 2 + row % 2);
            // Two pixels take four bytes, so a group starts at twice the index of its first pixel.
            char* group = yuyv.data() + (row * width + pair * 2) * 2;
            group[0] = static_cast<char>(y0);
            group[1] = static_cast<char>(pair);
            group[2] = static_cast<char>(y1);
            group[3] = static_cast<char>(second);
            nv21[row * width + pair * 2] = static_cast<char>(y0);
            nv21[row * width + pair * 2 + 1] = static_cast<char>(y1);
            // Written twice with the same values, once for each of the two luma rows that share
            // this chroma row.
            nv21[width * height + second * width + pair * 2] = static_cast<char>(pair);
            nv21[width * height + second * width + pair * 2 + 1] = static_cast<char>(second);
        }
    }
    const QImage fromYuyv = presented(frameOf(yuyv, QSize(width, height), QVideoFrame::Format_YUYV));
    const QImage fromNv21 = presented(frameOf(nv21, QSize(width, height), QVideoFrame::Format_NV21));
    QCOMPARE(fromYuyv.size(), QSize(width, height));
    QCOMPARE(fromNv21.size(), QSize(width, height));
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            const int first = x / 2;
            const int second = row / 2;
            // Has to number the four pixels just as the filling loop does: the column's parity
            // counts 2 and the row's parity 1.
            const int y = lumaOf(first, second, (x % 2) * 2 + row % 2);
            const int u = first - 128;
            const int v = second - 128;
            // The two formats differ in rounding: YUYV sums first and shifts once by 8 bits, which
            // rounds down, while NV21 divides each term by 100 toward zero. The same chroma can
            // therefore give slightly different colours.
            const QRgb yuyvExpected
                = qRgb(clamped((256 * y + 359 * v) >> 8), clamped((256 * y - 88 * u - 183 * v) >> 8),
                       clamped((256 * y + 454 * u) >> 8));
            const QRgb nv21Expected = qRgb(clamped(y + (177 * u) / 100), clamped(y + (-34 * u) / 100 + (-71 * v) / 100),
                                           clamped(y + (140 * v) / 100));
            // One plain comparison per pixel for 262144 pixels; the message is put together only
            // for the first mismatch, which also ends the test.
            if (fromYuyv.pixel(x, row) != yuyvExpected || fromNv21.pixel(x, row) != nv21Expected)
                QFAIL(qPrintable(
                    QString("pixel %1,%2 (chroma %3,%4, luma %5)").arg(x).arg(row).arg(first).arg(second).arg(y)));
        }
    }
}

void TestQtCameraCapture::mappedFormats_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVideoFrame::PixelFormat>("format");
    QTest::addColumn<QImage::Format>("imageFormat");
    // RGB32 rows are 12 bytes, little-endian B, G, R, X per pixel.
    QTest::newRow("RGB32 keeps its pixels")
        << bytesOf({0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255})
        << QVideoFrame::Format_RGB32 << QImage::Format_RGB32;
    // RGB24 rows of 9 bytes are padded to 12.
    QTest::newRow("RGB24 rows are read at 32-bit aligned length")
        << bytesOf({255, 0, 0, 0, 255, 0, 0, 0, 255, 99, 99, 99, 3, 2, 1, 6, 5, 4, 9, 8, 7, 99, 99, 99})
        << QVideoFrame::Format_RGB24 << QImage::Format_RGB888;
}

void TestQtCameraCapture::mappedFormats()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QVideoFrame::PixelFormat, format);
    QFETCH(QImage::Format, imageFormat);
    // Declared outside the block so that it outlives the frame it was made from.
    QImage image;
    {
        // The frame's own bytes-per-line (here a wrong one) is not used.
        const QVideoFrame frame = frameOf(bytes, QSize(3, 2), format, 64);
        image = presented(frame);
    }
    // The frame is gone; the image must own its pixels.
    QCOMPARE(image.size(), QSize(3, 2));
    QCOMPARE(image.format(), imageFormat);
    // The same six colours for both formats, although RGB32 stores blue first in memory and RGB24
    // red first.
    const QList<QRgb> expected {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                qRgb(3, 2, 1),   qRgb(6, 5, 4),   qRgb(9, 8, 7)};
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(image.pixel(i % 3, i / 3), expected.at(i));
}

void TestQtCameraCapture::jpegFrame_data()
{
    QTest::addColumn<bool>("valid");
    QTest::newRow("a valid JPEG file is decoded at its own size") << true;
    QTest::newRow("garbage gives a null image, emitted all the same") << false;
}

void TestQtCameraCapture::jpegFrame()
{
    QFETCH(bool, valid);
    QByteArray bytes;
    if (valid) {
        QImage picture(32, 16, QImage::Format_RGB32);
        picture.fill(qRgb(200, 40, 40));
        // Writes straight into bytes, so the encoded picture is ready as soon as save() returns.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, "JPG"));
    } else {
        bytes = QByteArray(1000, '\x5a');
    }
    // The announced frame size does not matter to the decoder.
    const QImage image = presented(frameOf(bytes, QSize(640, 480), QVideoFrame::Format_Jpeg));
    QCOMPARE(image.isNull(), !valid);
    if (valid) {
        QCOMPARE(image.size(), QSize(32, 16));
        const QColor centre = image.pixelColor(16, 8);
        // JPEG is lossy, so the colour is only expected to come within 12 of what was painted, and
        // it is taken from the middle, away from the edges.
        QVERIFY(qAbs(centre.red() - 200) < 12 && qAbs(centre.green() - 40) < 12);
    }
}

void TestQtCameraCapture::yuv420pPixels_data()
{
    QTest::addColumn<QByteArray>("yuv");
    QTest::addColumn<QByteArray>("rgb");
    // Y, Cb, Cr of one 2 x 2 block; the factors are those of the YUYV conversion.
    QTest::newRow("grey") << bytesOf({128, 128, 128}) << bytesOf({128, 128, 128});
    // The same values as a YUYV row above, with the same result: u is -28 and v is 22, giving 230,
    // 193 and 150.
    QTest::newRow("colour") << bytesOf({200, 100, 150}) << bytesOf({230, 193, 150});
    QTest::newRow("clamped") << bytesOf({255, 128, 255}) << bytesOf({255, 164, 255});
}

void TestQtCameraCapture::yuv420pPixels()
{
    QFETCH(QByteArray, yuv);
    QFETCH(QByteArray, rgb);
    const char y = yuv.at(0);
    // A 2 by 2 frame is four luma bytes followed by one byte for each chroma plane, so all four
    // pixels share one colour.
    QByteArray planes(4, y);
    planes.append(yuv.at(1)).append(yuv.at(2));
    QtCameraCapture surface;
    QSignalSpy spy(&surface, &QtCameraCapture::frameAvailable);
    QVERIFY(presentAndHandOn(surface, frameOf(planes, QSize(2, 2), QVideoFrame::Format_YUV420P, 2)));
    QCOMPARE(spy.count(), 1);
    const QImage image = spy.at(0).at(0).value<QImage>();
    QCOMPARE(image.size(), QSize(2, 2));
    const QRgb expected = qRgb(uchar(rgb.at(0)), uchar(rgb.at(1)), uchar(rgb.at(2)));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(image.pixel(i % 2, i / 2), expected);
}

void TestQtCameraCapture::paddedRows_data()
{
    QTest::addColumn<QVideoFrame::PixelFormat>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("bytesPerLine");
    // Five pixels need three groups and so 12 bytes, where two bytes per pixel would give only 10.
    QTest::newRow("YUYV, odd width, rows of whole groups") << QVideoFrame::Format_YUYV << QSize(5, 4) << 12;
    QTest::newRow("YUYV, rows padded past the groups") << QVideoFrame::Format_YUYV << QSize(6, 3) << 16;
    QTest::newRow("NV21, odd width") << QVideoFrame::Format_NV21 << QSize(5, 4) << 8;
    QTest::newRow("NV21, even width") << QVideoFrame::Format_NV21 << QSize(6, 4) << 8;
    QTest::newRow("YUV420P") << QVideoFrame::Format_YUV420P << QSize(6, 4) << 8;
    // The chroma rows are 6 bytes long with 3 in use, so both the luma and the chroma padding
    // differ from the row above.
    QTest::newRow("YUV420P, wider padding") << QVideoFrame::Format_YUV420P << QSize(6, 4) << 12;
    // Five pixels take 15 bytes and 16 when aligned to 32 bits. At 20 neither of those would find
    // the second row.
    QTest::newRow("RGB24") << QVideoFrame::Format_RGB24 << QSize(5, 3) << 20;
}

// Rows `bytesPerLine` apart with junk in the padding: every pixel keeps its own grey level, so a row
// read at the wrong place shows.
void TestQtCameraCapture::paddedRows()
{
    QFETCH(QVideoFrame::PixelFormat, format);
    QFETCH(QSize, size);
    QFETCH(int, bytesPerLine);
    const int w = size.width();
    const int h = size.height();
    // The largest value is 16 + 23 * 5 + 41 * 3 = 254 at column 5 of row 3, so it fits a byte, and
    // no two pixels of a frame share a level.
    auto grey = [](int x, int y) { return static_cast<char>(16 + 23 * x + 41 * y); };
    QByteArray bytes;
    if (format == QVideoFrame::Format_YUYV) {
        bytes.fill(char(7), bytesPerLine * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                bytes[y * bytesPerLine + 2 * x] = grey(x, y);
                // Neutral chroma makes each pixel's colour equal to its luma. Both pixels of a
                // group write the same two bytes, and for an odd width the last group still gets
                // its V.
                bytes[y * bytesPerLine + (x / 2) * 4 + 1] = char(128);
                bytes[y * bytesPerLine + (x / 2) * 4 + 3] = char(128);
            }
        }
    } else if (format == QVideoFrame::Format_NV21) {
        // Half the rows again, rounded up, follow for the chroma, each as long as a luma row.
        bytes.fill(char(7), bytesPerLine * (h + (h + 1) / 2));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                bytes[y * bytesPerLine + x] = grey(x, y);
                bytes[(h + y / 2) * bytesPerLine + (x / 2) * 2] = char(128);
                bytes[(h + y / 2) * bytesPerLine + (x / 2) * 2 + 1] = char(128);
            }
        }
    } else if (format == QVideoFrame::Format_YUV420P) {
        // Qt's own plane layout for a frame in memory: chroma rows of half the luma row length.
        const int chroma = bytesPerLine / 2;
        const int chromaRows = (h + 1) / 2;
        // For 6 by 4 with rows of 8 bytes there are 32 luma bytes, then Cb from 32 and Cr from 40,
        // each with two rows of 4.
        bytes.fill(char(7), bytesPerLine * h + 2 * chroma * chromaRows);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                bytes[y * bytesPerLine + x] = grey(x, y);
                bytes[bytesPerLine * h + (y / 2) * chroma + x / 2] = char(128);
                bytes[bytesPerLine * h + chroma * chromaRows + (y / 2) * chroma + x / 2] = char(128);
            }
        }
    } else {
        bytes.fill(char(7), bytesPerLine * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Equal values in all three bytes make a grey, so the order of the colours plays
                // no part here.
                for (int c = 0; c < 3; ++c)
                    bytes[y * bytesPerLine + 3 * x + c] = grey(x, y);
            }
        }
    }
    // Calls the conversion directly, with no surface or event delivery in between.
    const QImage image = tessary::convertFrame(frameOf(bytes, size, format, bytesPerLine));
    QCOMPARE(image.size(), size);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int g = uchar(grey(x, y));
            QVERIFY2(image.pixel(x, y) == qRgb(g, g, g),
                     qPrintable(QString("pixel %1,%2 is %3").arg(x).arg(y).arg(image.pixel(x, y), 0, 16)));
        }
    }
}

void TestQtCameraCapture::shortBuffersAreReadOnlyAsFarAsTheyGo_data()
{
    QTest::addColumn<bool>("yuyv");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("bytes");
    // One character per pixel in row order: '#' converted, '.' beyond the bytes and black.
    QTest::addColumn<QString>("converted");
    // A full 4 by 2 YUYV frame has 16 bytes, so 8 cover just the first row.
    QTest::newRow("YUYV missing its second row") << true << QSize(4, 2) << 8 << "####....";
    // 14 bytes are three whole groups and two bytes of a fourth. The incomplete group gives no
    // pixel, not even the one whose luma is there.
    QTest::newRow("YUYV with a broken last group") << true << QSize(4, 2) << 14 << "######..";
    QTest::newRow("YUYV of odd size whose last group lacks its V byte") << true << QSize(3, 1) << 6 << "##.";
    QTest::newRow("YUYV with no bytes at all") << true << QSize(4, 2) << 0 << "........";
    // The luma is complete, but without a chroma pair no pixel is converted; there is no grey
    // picture in its place.
    QTest::newRow("NV21 with only the luma plane") << false << QSize(4, 2) << 8 << "........";
    // The second pair is at bytes 10 and 11 and the last one is missing, so columns 2 and 3 stay
    // black in both rows that share it.
    QTest::newRow("NV21 missing its last chroma pair") << false << QSize(4, 2) << 11 << "##..##..";
    QTest::newRow("NV21 missing part of the luma plane") << false << QSize(4, 4) << 6 << "................";
    QTest::newRow("NV21 of odd width, whose last pair runs past the packed size")
        << false << QSize(3, 2) << 9 << "##.##.";
}

void TestQtCameraCapture::shortBuffersAreReadOnlyAsFarAsTheyGo()
{
    QFETCH(bool, yuyv);
    QFETCH(QSize, size);
    QFETCH(int, bytes);
    QFETCH(QString, converted);
    // An exact heap block, so that AddressSanitizer sees any read past it. Neutral chroma, luma 77.
    std::vector<uchar> block(static_cast<std::size_t>(bytes), 128);
    // Luma is every second byte in YUYV and the first width times height bytes in NV21; all others
    // keep the neutral 128.
    for (int i = 0; i < bytes; ++i) {
        if (yuyv ? i % 2 == 0 : i < size.width() * size.height())
            block[static_cast<std::size_t>(i)] = 77;
    }
    // With 0 bytes the block is empty and its pointer may be null, yet the image must still come
    // out in full size and black.
    QImage image;
    if (yuyv)
        tessary::convertYUYV(size.width(), size.height(), block.data(), bytes, &image);
    else
        tessary::convertNV21(size.width(), size.height(), block.data(), bytes, &image);
    // The size follows the width and height asked for and not the number of bytes.
    QCOMPARE(image.size(), size);
    for (int i = 0; i < converted.size(); ++i) {
        const QRgb expected = converted.at(i) == '#' ? qRgb(77, 77, 77) : qRgb(0, 0, 0);
        QCOMPARE(image.pixel(i % size.width(), i / size.width()), expected);
    }
}

void TestQtCameraCapture::shortFrameThroughPresent_data()
{
    QTest::addColumn<QVideoFrame::PixelFormat>("format");
    QTest::addColumn<int>("bytes");
    // At 8 by 16 a full frame takes 256 bytes as YUYV, 192 as NV21, 512 as RGB32 and 384 as RGB24,
    // so every row here ends long before the last pixel.
    QTest::newRow("YUYV frame of a quarter of its size") << QVideoFrame::Format_YUYV << 32;
    QTest::newRow("NV21 frame of half its size") << QVideoFrame::Format_NV21 << 96;
    QTest::newRow("RGB32 frame of one pixel's bytes") << QVideoFrame::Format_RGB32 << 4;
    QTest::newRow("RGB24 frame of one row") << QVideoFrame::Format_RGB24 << 24;
}

void TestQtCameraCapture::shortFrameThroughPresent()
{
    QFETCH(QVideoFrame::PixelFormat, format);
    QFETCH(int, bytes);
    // The filling is not zero, so the black last pixel cannot have come from the frame's bytes but
    // must have been set by the conversion.
    const QImage image = presented(frameOf(QByteArray(bytes, '\x30'), QSize(8, 16), format));
    QCOMPARE(image.size(), QSize(8, 16));
    // The last pixel lies past the frame's bytes in every row.
    QCOMPARE(image.pixel(7, 15), qRgb(0, 0, 0));
}

// Runs without a GUI application: frames in memory and QImage need none, and posted events are
// delivered by hand.
QTEST_GUILESS_MAIN(TestQtCameraCapture)
#include "tst_qtcameracapture.moc"
