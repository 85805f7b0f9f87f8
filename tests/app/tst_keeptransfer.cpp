// Nothing received is dropped without the user's word: each case in the real window, with its real boxes and
// save dialogs answered as soon as they show, as a user would; the sender's codes reach the window as frames
// through the camera worker and the real decoders.
#include "blockreceiver.h"
#include "cameraproc.h"
#include "findwidget.h"
#include "fixtures.h"
#include "modalanswerer.h"
#include "payload.h"
#include "qrdec.h"
#include "senderscreen.h"
#include "startup.h"
#include "tessary.h"
#include "testframes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using tessary::testsupport::readAll;

namespace {

QByteArray sampleFile()
{
    return tessary::testsupport::randomBytes(3000, 5);
}

QList<int> range(int from, int to)
{
    QList<int> numbers;
    for (int i = from; i < to; ++i)
        numbers << i;
    return numbers;
}

// Generous: two cores shared by several builds.
constexpr int patience = 60000;

} // namespace

class TestKeepTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void receivingStartsPausedAsItsButtonSays();
    void closingAndReopeningTheCameraContinuesTheTransfer();
    void aCameraErrorKeepsTheTransfer();
    void cancelledSavesKeepTheFileForTheSaveButton();
    void aFailedSaveSaysWhatFailedAndSavesAgain();
    void blocksThatDoNotMakeTheFileAreCheckedAgain();
    void theSwitchQuestionComesWithRealCodes_data();
    void theSwitchQuestionComesWithRealCodes();

private:
    struct Seen
    {
        QString kind; // "box", "question" or "dialog"
        QString title;
        QString text; // a box's text, or the path a dialog was given ("" when cancelled)
    };

    template<typename T> T* widget(const char* name) const { return tessary::test::findWidget<T>(*window, name); }
    blockReceiver* receiver() const { return window->recvWorker; }
    QString status() const { return widget<QLabel>("recv_statusLabel")->text(); }
    QString lostBlocks() const { return widget<QLabel>("recv_lostBlocks")->text(); }
    /// The camera as if it had opened: with no device "打开相机" only fails, so its failure is held back.
    void openCamera();
    void startReceiving();
    /// The sender shows these blocks of the file, over and over.
    void showOwn(const QList<int>& indexes) { screen->show(tessary::testsupport::panelFrames(own, indexes)); }
    int count(const QString& kind) const;
    /// An absolute path in the test's folder: the save dialog takes a relative one from its own folder.
    QString target(const QString& name) const { return QFileInfo(dir.filePath(name)).absoluteFilePath(); }

    std::unique_ptr<Tessary> window;
    std::unique_ptr<tessary::testsupport::SenderScreen> screen;
    QTemporaryDir dir;
    std::unique_ptr<tessary::testsupport::ModalAnswerer> answerer;
    QList<Seen> seen;
    QStringList savePaths;
    QMessageBox::StandardButton questionAnswer = QMessageBox::No;
    /// The codes the sender shows for the sample file f.bin.
    QStringList own;
};

void TestKeepTransfer::initTestCase()
{
    tessary::prepareApplication();
    own = tessary::buildPayloads(tessary::makeTransferText(sampleFile()), "f.bin");
    QVERIFY(own.size() >= 10);
    answerer = std::make_unique<tessary::testsupport::ModalAnswerer>([this](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            const bool question = box->button(QMessageBox::Yes) != nullptr;
            seen << Seen {question ? "question" : "box", box->windowTitle(), box->text()};
            box->button(question ? questionAnswer : QMessageBox::Ok)->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            const QString path = savePaths.isEmpty() ? QString() : savePaths.takeFirst();
            seen << Seen {"dialog", dialog->windowTitle(), path};
            if (path.isEmpty()) {
                dialog->reject();
            } else {
                tessary::testsupport::typeSavePath(dialog, path);
            }
        } else {
            qFatal("an unexpected dialog: %s", modal->metaObject()->className());
        }
    });
}

void TestKeepTransfer::init()
{
    seen.clear();
    savePaths.clear();
    questionAnswer = QMessageBox::No;
    window = std::make_unique<Tessary>();
    screen = std::make_unique<tessary::testsupport::SenderScreen>(receiver()->cameraWorker());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    widget<QTabWidget>("tabWidget")->setCurrentIndex(1);
    QTRY_COMPARE_WITH_TIMEOUT(widget<QPushButton>("recv_openCam")->text(), QString("打开相机"), patience);
}

void TestKeepTransfer::cleanup()
{
    screen.reset();
    window.reset();
}

void TestKeepTransfer::openCamera()
{
    QObject::disconnect(receiver()->cameraWorker(), SIGNAL(camFail(QString)), receiver(), SLOT(fail(QString)));
    // No camera is chosen: a webcam present is left alone.
    widget<QComboBox>("recv_choseCam")->setCurrentIndex(-1);
    QTest::mouseClick(widget<QPushButton>("recv_openCam"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(widget<QPushButton>("recv_openCam")->text(), QString("关闭相机"), patience);
}

void TestKeepTransfer::startReceiving()
{
    QTRY_VERIFY_WITH_TIMEOUT(widget<QPushButton>("recv_startRecvButton")->isEnabled(), patience);
    QTest::mouseClick(widget<QPushButton>("recv_startRecvButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(widget<QPushButton>("recv_startRecvButton")->text(), QString("停止接收"), patience);
}

int TestKeepTransfer::count(const QString& kind) const
{
    int n = 0;
    for (const Seen& s : seen)
        n += s.kind == kind;
    return n;
}

void TestKeepTransfer::receivingStartsPausedAsItsButtonSays()
{
    // A window just made, before any tab change resets its receiving side.
    Tessary fresh;
    blockReceiver* r = fresh.recvWorker;
    bool receiving = true;
    QMetaObject::invokeMethod(
        r, [r, &receiving] { receiving = r->state().receiving(); }, Qt::BlockingQueuedConnection);
    QVERIFY(!receiving);
    QCOMPARE(fresh.findChild<QPushButton*>("recv_startRecvButton")->text(), QString("开始接收"));
}

void TestKeepTransfer::closingAndReopeningTheCameraContinuesTheTransfer()
{
    const int total = own.size();
    openCamera();
    startReceiving();
    showOwn(range(0, total - 2));
    const QString counted = QString("已收 %1 / %2 块").arg(total - 2).arg(total);
    QTRY_VERIFY_WITH_TIMEOUT(status().startsWith(counted), patience);
    screen->stop();

    QTest::mouseClick(widget<QPushButton>("recv_openCam"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(widget<QPushButton>("recv_openCam")->text(), QString("打开相机"), patience);
    // Closed: the count stays, without a rate or a time left, and the line says the blocks are kept.
    QTRY_COMPARE_WITH_TIMEOUT(status(), counted, patience);
    QCOMPARE(lostBlocks(), QString("相机已关闭，收到的块仍保留；重新打开相机并开始接收即可继续"));
    QVERIFY(!widget<QPushButton>("recv_startRecvButton")->isEnabled());

    openCamera();
    startReceiving();
    const QString path = target("reopened.bin");
    savePaths << path;
    showOwn({total - 2, total - 1});
    QTRY_COMPARE_WITH_TIMEOUT(count("box"), 1, patience);
    QCOMPARE(seen.first().kind, QString("dialog"));
    QCOMPARE(seen.last().title, QString("文件保存完成"));
    QCOMPARE(readAll(path), sampleFile());
}

void TestKeepTransfer::aCameraErrorKeepsTheTransfer()
{
    const int total = own.size();
    openCamera();
    startReceiving();
    showOwn({0, 1, 2});
    QTRY_VERIFY_WITH_TIMEOUT(status().startsWith(QString("已收 3 / %1 块").arg(total)), patience);
    screen->stop();
    // The camera fails mid-transfer.
    cameraProc* camera = receiver()->cameraWorker();
    QObject::connect(camera, SIGNAL(camFail(QString)), receiver(), SLOT(fail(QString)));
    QMetaObject::invokeMethod(camera, [camera] { emit camera->camFail(QStringLiteral("摄像头已断开")); });
    QTRY_COMPARE_WITH_TIMEOUT(count("box"), 1, patience);
    QCOMPARE(seen.last().title, QString("出现错误"));
    QCOMPARE(seen.last().text, QString("出现错误\n摄像头已断开\n收到的块仍保留，重新打开相机即可继续接收"));
    QTRY_COMPARE_WITH_TIMEOUT(widget<QPushButton>("recv_openCam")->text(), QString("打开相机"), patience);
    QCOMPARE(status(), QString("已收 3 / %1 块").arg(total));

    openCamera();
    startReceiving();
    const QString path = target("after-error.bin");
    savePaths << path;
    showOwn(range(3, total));
    QTRY_COMPARE_WITH_TIMEOUT(count("box"), 2, patience);
    QCOMPARE(seen.last().title, QString("文件保存完成"));
    QCOMPARE(readAll(path), sampleFile());
}

void TestKeepTransfer::cancelledSavesKeepTheFileForTheSaveButton()
{
    const int total = own.size();
    openCamera();
    startReceiving();
    // The sender plays on while the dialogs are open, as it would.
    showOwn(range(0, total));
    // Every dialog is cancelled: six times the box and the dialog again, then the file is held.
    QTRY_VERIFY_WITH_TIMEOUT(widget<QPushButton>("recv_saveButton")->isVisible(), patience);
    QCOMPARE(count("dialog"), 7);
    QTRY_COMPARE_WITH_TIMEOUT(count("box"), 7, patience);
    QCOMPARE(seen.last().title, QString("文件未保存"));
    QCOMPARE(seen.last().text, QString("文件未保存\n收到的数据仍保留，可点击“保存文件”再次保存"));
    QCOMPARE(lostBlocks(), QString("文件未保存，收到的数据仍保留，可点击“保存文件”再次保存"));
    QCOMPARE(status(), QString("已收 %1 / %1 块").arg(total));

    const QString path = target("held.bin");
    savePaths << path;
    QTest::mouseClick(widget<QPushButton>("recv_saveButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(count("box"), 8, patience);
    QCOMPARE(seen.last().title, QString("文件保存完成"));
    QCOMPARE(readAll(path), sampleFile());
    QTRY_VERIFY_WITH_TIMEOUT(!widget<QPushButton>("recv_saveButton")->isVisible(), patience);
    QCOMPARE(count("dialog"), 8);
}

void TestKeepTransfer::aFailedSaveSaysWhatFailedAndSavesAgain()
{
    const int total = own.size();
    openCamera();
    startReceiving();
    const QString folder = target("gone");
    QVERIFY(QDir().mkpath(folder));
    const QString failing = folder + "/f.bin";
    // The folder goes away while the dialog is open, as a stick pulled out would.
    savePaths << failing;
    connect(
        receiver(), &blockReceiver::recvAllDone, this, [folder] { QDir(folder).removeRecursively(); },
        Qt::QueuedConnection);
    showOwn(range(0, total));
    QTRY_COMPARE_WITH_TIMEOUT(count("box"), 1, patience);
    QCOMPARE(seen.last().title, QString("文件写入出现错误"));
    QVERIFY2(seen.last().text.contains(QRegularExpression("文件夹不存在：/.*/gone\n")), qPrintable(seen.last().text));
    QVERIFY(seen.last().text.endsWith("收到的数据仍保留，可点击“保存文件”再次保存"));
    QTRY_VERIFY_WITH_TIMEOUT(widget<QPushButton>("recv_saveButton")->isVisible(), patience);

    disconnect(receiver(), &blockReceiver::recvAllDone, this, nullptr);
    const QString path = target("saved-again.bin");
    savePaths << path;
    QTest::mouseClick(widget<QPushButton>("recv_saveButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(count("box"), 2, patience);
    QCOMPARE(seen.last().title, QString("文件保存完成"));
    QCOMPARE(readAll(path), sampleFile());
}

void TestKeepTransfer::blocksThatDoNotMakeTheFileAreCheckedAgain()
{
    const int total = own.size();
    // The sender's screen misleads the camera on one block: its code reads as the block with one letter
    // changed.
    const QStringList blocks = tessary::testsupport::blocksOf(tessary::makeTransferText(sampleFile()));
    QString wrong = blocks.at(3);
    wrong[10] = wrong[10] == 'A' ? 'B' : 'A';
    QStringList misread = own;
    misread[3] = tessary::makePayload(3, wrong, tessary::countField(quint64(total)), "f.bin");
    openCamera();
    startReceiving();
    screen->show(tessary::testsupport::panelFrames(misread, range(0, total)));
    // Every block is in but one was read wrong: no dialog, and the line says a block is checked again.
    QTRY_COMPARE_WITH_TIMEOUT(
        lostBlocks(), QString("全部二维码已收到，但文件未能还原：有一块可能读错了，正在重新核对，请让发送方继续播放"),
        patience);
    QCOMPARE(seen.size(), 0);

    // The sender plays on; the right copy of block 3 comes and the file is saved.
    const QString path = target("mended.bin");
    savePaths << path;
    showOwn(range(0, total));
    QTRY_COMPARE_WITH_TIMEOUT(count("box"), 1, patience);
    QCOMPARE(seen.last().title, QString("文件保存完成"));
    QCOMPARE(readAll(path), sampleFile());
}

void TestKeepTransfer::theSwitchQuestionComesWithRealCodes_data()
{
    QTest::addColumn<bool>("switchOver");
    QTest::newRow("no: the other file's codes are wrong codes, and the transfer completes") << false;
    QTest::newRow("yes: the other file is received") << true;
}

void TestKeepTransfer::theSwitchQuestionComesWithRealCodes()
{
    // A user's path: the sender shows part of one file, then only another file's codes; the camera sees them
    // and the real decoders read them.
    QFETCH(bool, switchOver);
    questionAnswer = switchOver ? QMessageBox::Yes : QMessageBox::No;
    const QByteArray otherFile = tessary::testsupport::randomBytes(900, 9);
    const QStringList other = tessary::buildPayloads(tessary::makeTransferText(otherFile), "other.txt");
    // Every hint the window is given, in order; hints still queued when the case ends go with the context.
    QStringList hints;
    QObject context;
    connect(receiver(), &blockReceiver::ui_hintLabel, &context, [&hints](const QString& hint) { hints.append(hint); });

    openCamera();
    startReceiving();
    showOwn(range(0, 4));
    QTRY_VERIFY_WITH_TIMEOUT(status().startsWith(QString("已收 4 / %1 块").arg(own.size())), patience);
    // The first file stays on the screen until every decoder has read its codes, as in a long transfer.
    QSet<int> readFirst;
    for (int k = 0; k < int(receiver()->decoderWorkers().size()); ++k) {
        connect(receiver()->decoderWorkers()[size_t(k)], &qrDec::realMsg, &context,
                [&readFirst, k] { readFirst.insert(k); });
    }
    QTRY_COMPARE_WITH_TIMEOUT(readFirst.size(), int(receiver()->decoderWorkers().size()), patience);

    screen->show(tessary::testsupport::panelFrames(other, range(0, other.size())));
    QTRY_COMPARE_WITH_TIMEOUT(count("question"), 1, patience);
    QCOMPARE(seen.last().text, Tessary::switchQuestion("other.txt", quint64(other.size()), 4, quint64(own.size())));

    // Names of their own: the folder is shared by every case, and an existing file would be asked about.
    const QString path = target(switchOver ? "real-switched.bin" : "real-kept.bin");
    savePaths << path;
    if (!switchOver) {
        // The other file's codes go on: each is told as a wrong code, none as the current one.
        hints.clear();
        QTRY_VERIFY_WITH_TIMEOUT(hints.count("二维码不正确") >= 2 * other.size(), patience);
        for (const QString& hint : hints)
            QVERIFY2(!hint.startsWith("当前二维码"), qPrintable(hint));
        showOwn(range(0, own.size()));
        QTRY_COMPARE_WITH_TIMEOUT(count("box"), 1, patience);
        QCOMPARE(readAll(path), sampleFile());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(count("box"), 1, patience);
        QCOMPARE(readAll(path), otherFile);
    }
    screen->stop();
    QCOMPARE(seen.last().title, QString("文件保存完成"));
    QCOMPARE(count("question"), 1);
}

QTEST_MAIN(TestKeepTransfer)
#include "tst_keeptransfer.moc"
