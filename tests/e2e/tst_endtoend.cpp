// A file crosses from one Tessary window to another through the simulated camera: the sender plays its codes,
// the simulated camera films the sender's screen, the frames enter the receiver's camera worker, and the
// missing blocks, typed once into the sender's replay field as the receiver lists them, are replayed until the
// receiver saves the file.
#include "blockranges.h"
#include "blockreceiver.h"
#include "blocksender.h"
#include "cameraproc.h"
#include "channel.h"
#include "payload.h"
#include "qrdec.h"
#include "receiverbarrier.h"
#include "tessary.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

Q_DECLARE_METATYPE(simcam::Level)

namespace {

const QString lostPrefix = QStringLiteral("缺少以下二维码：\n");
// Generous: the sanitizer build renders and decodes several times slower.
const int patience
    = qEnvironmentVariableIntValue("E2E_PATIENCE") > 0 ? qEnvironmentVariableIntValue("E2E_PATIENCE") : 180000;

template<class T> T* find(const Tessary& window, const char* name)
{
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    Q_ASSERT(widget);
    return widget;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs = patience)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.hasExpired(timeoutMs))
            return done();
        QTest::qWait(1);
    }
    return true;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void transfer_data();
    void transfer();

private:
    struct Box
    {
        QString title;
        QString text;
    };

    void setUpReceiver();
    void loadFile(const QString& path);
    void playOnePass(int pass);
    void replay(int round);
    void feed(const QImage& frame);
    void settleReceiver();
    void barrier();

    QTemporaryDir dir;
    std::unique_ptr<Tessary> sending;
    std::unique_ptr<Tessary> receiving;
    QTimer boxCloser;
    QList<Box> boxes;

    // What the sender shows, as its images and index texts arrive.
    QImage shownImage;
    int shownIndex = -1;
    QList<QPair<QImage, int>> shown;
    bool senderPlaying = false;
    int playStarts = 0;

    // What the receiver has done with the frames it was given.
    int framesFed = 0;
    int framesTaken = 0;
    int framesJudged = 0;
    bool headerSeen = false;
    bool complete = false;
    QString proposedName;

    simcam::Level level = simcam::Level::Mild;
    QSize frameSize;
    quint32 seed = 1;
    double lateSeconds = 0;
    qint64 replayFrame = 0;
};

void TestEndToEnd::initTestCase()
{
    QVERIFY(dir.isValid());
    // Answers every message box as a user would, and remembers it.
    connect(&boxCloser, &QTimer::timeout, this, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        boxes.append({box->windowTitle(), box->text()});
        box->button(QMessageBox::Ok)->click();
    });
    boxCloser.start(20);
}

void TestEndToEnd::init()
{
    boxes.clear();
    shown.clear();
    shownImage = QImage();
    shownIndex = -1;
    senderPlaying = false;
    playStarts = 0;
    framesFed = framesTaken = framesJudged = 0;
    headerSeen = complete = false;
    proposedName.clear();
    replayFrame = 0;

    // Two computers: one window sends, the other receives.
    sending = std::make_unique<Tessary>();
    receiving = std::make_unique<Tessary>();
    sending->show();
    receiving->show();

    blockSender* sender = sending->sendWorker;
    connect(sender, &blockSender::ui_QrCodeLabel, this, [this](const QImage& image) { shownImage = image; });
    connect(sender, &blockSender::ui_transButton, this, [this](bool, const QString& text) {
        senderPlaying = text == QStringLiteral("停止发送");
        playStarts += senderPlaying;
    });
    connect(sender, &blockSender::ui_QrCodeIndex, this, [this](const QString& text) {
        const QString prefix = QStringLiteral("二维码索引：");
        if (!text.startsWith(prefix))
            return;
        shownIndex = text.mid(prefix.size()).toInt();
        shown.append({shownImage, shownIndex});
    });

    blockReceiver* receiver = receiving->recvWorker;
    connect(receiver, &blockReceiver::frameTaken, this, [this] { ++framesTaken; });
    // A frame is judged once its decoder is done with it; the blend reader's second looks are no frames.
    for (qrDec* decoder : receiver->decoderWorkers())
        connect(decoder, &qrDec::outWrk, this, [this] { ++framesJudged; });
    connect(receiver, &blockReceiver::ui_hintLabel, this, [this](const QString& hint) {
        if (hint.startsWith(QStringLiteral("当前二维码：")))
            headerSeen = true;
    });
    connect(receiver, &blockReceiver::recvAllDone, this, [this](bool, const QString& name, const QString&) {
        complete = true;
        proposedName = name;
    });
}

void TestEndToEnd::cleanup()
{
    sending.reset();
    receiving.reset();
}

void TestEndToEnd::setUpReceiver()
{
    // The user turns to the receive tab, which resets the receiving side.
    find<QTabWidget>(*receiving, "tabWidget")->setCurrentIndex(1);
    QTRY_COMPARE_WITH_TIMEOUT(find<QPushButton>(*receiving, "recv_openCam")->text(), QStringLiteral("打开相机"),
                              patience);
    // The camera worker's reset ends with a null frame; let it pass before receiving starts.
    barrier();
    // NOTE: with no camera device "打开相机" only fails, so receiving is switched on at the controller, as the
    // start button would once a camera is open; frames then come in through the camera worker's frame slot.
    QMetaObject::invokeMethod(receiving->recvWorker, "recvButton", Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(find<QPushButton>(*receiving, "recv_startRecvButton")->text(), QStringLiteral("停止接收"),
                              patience);
    QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>(*receiving, "recv_lostBlocks")->text(), QStringLiteral("正在接收"),
                              patience);
    framesJudged = 0;
}

void TestEndToEnd::loadFile(const QString& path)
{
    Tessary::setNextFileName(path);
    QTest::mouseClick(find<QPushButton>(*sending, "trans_fileSelectButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(find<QPushButton>(*sending, "trans_transButton")->isEnabled(), patience);
    QVERIFY2(waitFor([this] { return shownIndex == 0 && !shownImage.isNull(); }), "the first code never showed");
}

void TestEndToEnd::feed(const QImage& frame)
{
    // At most one frame waits at the camera worker (it drops beyond two), and before the header only decoder 1
    // may work; later a few frames are in the decoders at once, fewer than the five that make the dispatch drop.
    const int inDecoders = headerSeen ? 3 : 0;
    QVERIFY2(
        waitFor([this, inDecoders] {
            return complete || (framesFed - framesTaken <= 1 && framesFed - framesJudged <= inDecoders);
        }),
        qPrintable(
            QString("receiver stuck: fed %1, taken %2, judged %3").arg(framesFed).arg(framesTaken).arg(framesJudged)));
    if (complete)
        return;
    QMetaObject::invokeMethod(receiving->recvWorker->cameraWorker(), "updateImg", Qt::QueuedConnection,
                              Q_ARG(QImage, frame));
    ++framesFed;
}

void TestEndToEnd::settleReceiver()
{
    QVERIFY2(
        waitFor([this] { return complete || (framesTaken == framesFed && framesJudged == framesFed); }),
        qPrintable(
            QString("frames lost: fed %1, taken %2, judged %3").arg(framesFed).arg(framesTaken).arg(framesJudged)));
    // The decoders' last blocks wait at the controller ahead of anything posted to it now.
    barrier();
}

void TestEndToEnd::barrier()
{
    // Once the call is back, whatever the camera worker had sent the controller before has been handled.
    const auto through = tessary::testsupport::throughReceiver(receiving->recvWorker, this);
    QVERIFY2(waitFor([through] { return *through; }), "the receiving threads did not answer");
}

void TestEndToEnd::playOnePass(int pass)
{
    const int last = find<QScrollBar>(*sending, "trans_slider")->maximum();
    simcam::Channel::Options options;
    options.level = level;
    options.frameSize = frameSize;
    options.codesPerSecond = simcam::Clock::senderRate(find<QSpinBox>(*sending, "trans_FPSSetBox")->value());
    options.seed = seed;
    // A pass played again meets the camera at another point of its frame period.
    options.phaseSeconds = std::fmod(0.37 + 0.618034 * (pass - 1), 1.0) / options.framesPerSecond;
    options.firstFrame = framesFed;
    simcam::Channel channel(options);
    channel.appendCode(shownImage);
    const int before = shown.size();
    int used = before;

    const int startsBefore = playStarts;
    QTest::mouseClick(find<QPushButton>(*sending, "trans_transButton"), Qt::LeftButton);
    // A one-code file stops again one tick after it started: follow the sender's button signals, not the label.
    QVERIFY2(waitFor([this, startsBefore] { return playStarts > startsBefore; }), "playback did not start");
    auto stopped = [this, last] { return !senderPlaying && shownIndex == last; };
    for (qint64 k = 0; !complete;) {
        // The codes shown since the click; playing again from the last code rewinds and shows code 0 anew.
        for (; used < shown.size(); ++used) {
            if (used == before && shown.at(used).second == 0)
                channel.setCodes({shown.at(used).first});
            else
                channel.appendCode(shown.at(used).first);
        }
        const bool ended = stopped();
        // Film every frame whose codes are all known; once the pass has ended the last code stays on.
        for (; !complete; ++k) {
            const bool known = ended ? k < channel.framesForOnePass() + 3
                                     : channel.clock().sharesOf(k).last().code < channel.codeCount();
            if (!known)
                break;
            if (channel.clock().frameStart(k) >= lateSeconds)
                feed(channel.frame(k));
            if (QTest::currentTestFailed())
                return;
        }
        if (ended)
            return;
        QVERIFY2(waitFor([this, used, &stopped] { return complete || shown.size() > used || stopped(); }),
                 qPrintable(QString("pass %1 stalled at code %2").arg(pass).arg(shownIndex)));
    }
}

void TestEndToEnd::replay(int round)
{
    // The user types the receiver's short list once; the sender then plays just those codes, over and over.
    const QString typed = find<QLabel>(*receiving, "recv_missingLabel")->text();
    QVector<quint64> blocks;
    QString why;
    const quint64 blockCount = quint64(find<QScrollBar>(*sending, "trans_slider")->maximum()) + 1;
    QVERIFY2(tessary::parseMissingList(typed, blockCount, &blocks, &why) && !blocks.isEmpty(), qPrintable(typed));
    find<QLineEdit>(*sending, "trans_replayEdit")->setText(typed);
    QVERIFY2(waitFor([this, &blocks] {
                 return find<QLabel>(*sending, "trans_replayInfo")->text().contains(QString::number(blocks.size()));
             }),
             "the sender did not take the list");
    const int before = shown.size();
    QTest::mouseClick(find<QPushButton>(*sending, "trans_transButton"), Qt::LeftButton);
    auto allShown = [this, before, &blocks] {
        QSet<int> seen;
        for (int i = before; i < shown.size(); ++i)
            seen.insert(shown.at(i).second);
        for (quint64 b : blocks) {
            if (!seen.contains(int(b)))
                return false;
        }
        return true;
    };
    QVERIFY2(waitFor(allShown), "the listed codes were not all shown");
    QVERIFY(senderPlaying);
    for (int i = before; i < shown.size(); ++i)
        QVERIFY2(blocks.contains(quint64(shown.at(i).second)), qPrintable(QString::number(shown.at(i).second)));
    QTest::mouseClick(find<QPushButton>(*sending, "trans_transButton"), Qt::LeftButton);
    QVERIFY(waitFor([this] { return !senderPlaying; }));
    const int after = shown.size();
    find<QLineEdit>(*sending, "trans_replayEdit")->clear();

    // The user holds the camera a little differently each round; each code stays up for about one camera frame.
    const simcam::Camera camera(level, frameSize, seed + 1000u * quint32(round));
    const simcam::Screen screen;
    for (int i = before; i < after && !complete; ++i) {
        const QImage onScreen = screen.show(shown.at(i).first);
        const QRect code = screen.codeRect(shown.at(i).first.size());
        for (int k = 0; k < 2 && !complete; ++k)
            feed(camera.capture(onScreen, QRectF(code).center(), code.width(), replayFrame++));
        if (QTest::currentTestFailed())
            return;
    }
}

void TestEndToEnd::transfer_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("transferName");
    QTest::addColumn<simcam::Level>("level");
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<double>("lateSeconds");

    QTest::newRow("a one-block file arrives whole") << "note.txt" << QByteArray("across the air gap\n") << "note.txt"
                                                    << simcam::Level::Clean << QSize(1280, 720) << 0.0;

    QByteArray random(30000, Qt::Uninitialized);
    QRandomGenerator rng(2024);
    for (char& c : random)
        c = char(rng.bounded(256));
    QTest::newRow("a few hundred blocks, the camera started late, the missing ones typed once and replayed")
        << "holiday-photo.jpg" << random << "yphoto.jpg" << simcam::Level::Moderate << QSize(1280, 720) << 1.5;

    QByteArray text;
    for (int line = 0; text.size() < 8000; ++line)
        text += "第" + QByteArray::number(line) + "行: the quick brown fox jumps over the lazy dog "
            + QByteArray::number(line * line) + "\n";
    QTest::newRow("a file named only in Chinese travels under the name 'file'")
        << QStringLiteral("数据报告") << text << "file" << simcam::Level::Mild << QSize(640, 480) << 0.0;
}

void TestEndToEnd::transfer()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, contents);
    QFETCH(QString, transferName);
    QFETCH(simcam::Level, level);
    QFETCH(QSize, frameSize);
    QFETCH(double, lateSeconds);
    this->level = level;
    this->frameSize = frameSize;
    this->lateSeconds = lateSeconds;
    seed = quint32(qHash(fileName));

    const QString source = dir.filePath(fileName);
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), qint64(contents.size()));
    file.close();
    const QString target = dir.filePath("received-" + QString::number(seed));
    const int blockCount = tessary::buildPayloads(tessary::makeTransferText(contents), transferName).size();

    setUpReceiver();
    if (QTest::currentTestFailed())
        return;
    find<QSpinBox>(*sending, "trans_FPSSetBox")->setValue(25);
    loadFile(source);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(find<QScrollBar>(*sending, "trans_slider")->maximum(), blockCount - 1);
    // The receiver's save dialog will be answered with this path.
    Tessary::setNextFileName(target);

    int passes = 0;
    int replays = 0;
    while (!complete) {
        QVERIFY2(passes + replays < 12,
                 qPrintable("still missing: " + find<QLabel>(*receiving, "recv_lostBlocks")->text()));
        const QString lost = find<QLabel>(*receiving, "recv_lostBlocks")->text();
        if (passes == 0 || !lost.startsWith(lostPrefix)) {
            playOnePass(++passes);
            this->lateSeconds = 0;
        } else {
            qInfo("replay %d: %s", replays + 1, qPrintable(find<QLabel>(*receiving, "recv_missingLabel")->text()));
            replay(++replays);
        }
        if (QTest::currentTestFailed())
            return;
        settleReceiver();
        if (QTest::currentTestFailed())
            return;
    }
    qInfo("%d blocks in %d passes and %d replays, %d frames", blockCount, passes, replays, framesFed);
    if (lateSeconds > 0)
        QVERIFY(replays > 0);

    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, patience);
    QCOMPARE(boxes.first().title, QStringLiteral("文件保存完成"));
    // The save box ends with the SHA-256 that the sender showed for the file.
    QCOMPARE(boxes.first().text,
             QStringLiteral("文件保存在\n") + target + QStringLiteral("\nSHA-256：")
                 + QCryptographicHash::hash(contents, QCryptographicHash::Sha256).toHex());
    QVERIFY(find<QLabel>(*sending, "trans_digestLabel")
                ->toolTip()
                .endsWith(QCryptographicHash::hash(contents, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(proposedName, transferName);
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == contents);
    // After saving the receiving side is back in its reset state.
    QTRY_COMPARE_WITH_TIMEOUT(find<QPushButton>(*receiving, "recv_openCam")->text(), QStringLiteral("打开相机"),
                              patience);
    QCOMPARE(find<QProgressBar>(*receiving, "recv_recvProcBar")->value(), 0);
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
