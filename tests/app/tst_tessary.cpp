/*
 * Drives the real main window through its widgets, signals and slots, and checks what it shows
 * while a sender and a receiver work behind it in threads of their own. QTest has init() build a
 * fresh window for a test row and cleanup() destroy it, while one answerer made in initTestCase()
 * closes boxes and dialogs and notes them in boxes or otherDialogs. What a worker does comes back
 * as queued signals, so tests poll with the QTRY macros, or make a round trip through the worker's
 * thread before they check that nothing changed. Slots called directly on the window have done
 * their work on return and are checked plainly. Tests that answer their own dialogs switch the
 * shared answerer off first.
 */
#include "blockreceiver.h"
#include "blocksender.h"
#include "cameraproc.h"
#include "findwidget.h"
#include "fixtures.h"
#include "modalanswerer.h"
#include "payload.h"
#include "quietzone.h"
#include "roundtrip.h"
#include "senderscreen.h"
#include "startup.h"
#include "tessary.h"

#include <QAbstractButton>
#include <QCameraInfo>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

/// What a message box showed before the test's answerer closed it.
struct ShownBox
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
    // The number of buttons, which tells a plain notice (1, just OK) from the yes/no question of a
    // tab change (2).
    int buttons;
    // Compares two pointers, so it is also true for a box that has neither a default button nor an
    // OK button. Read it together with buttons.
    bool okIsDefault;
};

// A global because a Qt message handler is a plain function and can carry no state of its own.
// init() empties it before a window is built, and allConnectionsExist() reads it.
QStringList connectWarnings;

// Qt reports a string-based connect that fails as a warning beginning with "QObject::connect", and
// the program runs on without the connection. This handler keeps such warnings for
// allConnectionsExist(). Whatever else is logged while it is installed is dropped, which is why
// init() installs it for the constructor alone.
void collectConnectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg && message.contains("QObject::"))
        connectWarnings << message;
}

} // namespace

// QTest runs the private slots in the order of their declaration, except initTestCase(), init()
// and cleanup(), which it calls at their own times. A slot whose name ends in _data fills the
// table for the test of the same name and is not a test itself. Helpers stand under plain private,
// since as slots they would be run as tests.
class TestTessary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void titleCarriesTheVersion();
    void formOpensOnTheSendTab();
    void initialEnabledStates();
    void senderHearsTwelveFramesPerSecondOnce();
    void allConnectionsExist_data();
    void allConnectionsExist();
    void tabChangeClearsBothSides();
    void dragEnter_data();
    void dragEnter();
    void dropLoadsTheFile();
    void nullImagesShowPlaceholders_data();
    void nullImagesShowPlaceholders();
    void imageFillsTheLabelKeepingItsShape();
    void messageBoxKinds_data();
    void messageBoxKinds();
    void cancelledOpenDialogKeepsALoadedFile();
    void fileDialogAnswers_data();
    void fileDialogAnswers();
    void sliderTakesTheValueBeforeTheRange();
    void openCameraClickSendsTheChosenIndex();
    void resizeAsksForFreshImages();
    void floodOfWorkerSignalsArrivesInOrder();
    void closingReleasesBlockedWorkers_data();
    void closingReleasesBlockedWorkers();
    void closingDuringPlaybackEnds();
    void tabChangeAsksBeforeDroppingATransfer_data();
    void tabChangeAsksBeforeDroppingATransfer();
    void tabChangeQuestionIsAYesNoBox();
    void keysDriveTheSendTab();
    void replayFieldPlaysJustTheMissingBlocks();
    void sendTabShowsTheFilesSha256();
    void smallestWindowKeepsWidgetsApart_data();
    void smallestWindowKeepsWidgetsApart();
    void shownCodeIsTheSavedPictureScaled();
    void workersWaitUntilTheBoxIsClosed_data();
    void workersWaitUntilTheBoxIsClosed();
    void fileDialogsAreAskedAsTheWorkerSays_data();
    void fileDialogsAreAskedAsTheWorkerSays();
    void eachCameraListReplacesTheLastOne();
    void receiverSlotsSetTheirWidgets_data();
    void receiverSlotsSetTheirWidgets();
    void disabledStartButtonSaysWhy();
    void qtsOwnButtonsSpeakChinese();
    void aLongMissingListIsReadableAtTheSmallestSize();
    // Declared apart from its test further down. QTest pairs the two by name, so their order does
    // not matter.
    void aRefusedFileKeepsTheOnePlaying_data();
    void cameraSettingsReadAsRates_data();
    void cameraSettingsReadAsRates();
    void closedCameraChooserNamesTheCameraWhole();
    void aRefusedFileKeepsTheOnePlaying();

private:
    // Dereferences window, so it must not be called once a test has reset the window itself, as
    // the closing tests do.
    template<typename T> T* widget(const char* name) const { return tessary::test::findWidget<T>(*window, name); }
    QString writeFile(const QString& name, const QByteArray& contents);
    void dropFile(const QString& path);
    /// Runs fn in the sender's thread and waits for it.
    template<typename Fn> void onSenderThread(Fn fn)
    {
        // The calling thread stands still until fn has run, so fn may capture locals by reference,
        // and calls queued to the sender earlier have been handled by then. Calling this from the
        // sender's own thread, or while the sender waits on the window for an answer, would
        // deadlock. A failing QVERIFY marks the test as failed but returns just from this helper,
        // not from the test.
        QVERIFY(QMetaObject::invokeMethod(window->sendWorker, fn, Qt::BlockingQueuedConnection));
    }

    // Built by init(), null after cleanup(). A test that is about closing resets it early, and the
    // reset in cleanup() then does nothing.
    std::unique_ptr<Tessary> window;
    // One folder for the whole run, not one per test. A fixture written under a name used before,
    // such as report.txt, replaces the earlier file.
    QTemporaryDir dir;
    std::unique_ptr<tessary::testsupport::ModalAnswerer> answerer;
    // Filled by the shared answerer as boxes are closed and emptied by init(), so a size counts
    // from the start of the current row. Boxes closed by a test's own answerer do not appear here.
    QList<ShownBox> boxes;
    // Dialogs other than message boxes that reached the shared answerer. No test plans for one, so
    // cleanup() expects 0.
    int otherDialogs = 0;
};

// Runs once, ahead of the first init(), so the application is prepared before any window is built.
// The answerer made here serves all tests. Its callback holds this and uses members, not locals,
// as it is called long after this function has returned.
void TestTessary::initTestCase()
{
    tessary::prepareApplication();
    // Every box or dialog that opens is answered at once, so no test can wait on one.
    answerer = std::make_unique<tessary::testsupport::ModalAnswerer>([this](QWidget* modal) {
        // QMessageBox is itself a QDialog, so it has to be tried first. The other way round each
        // box would be counted in otherDialogs and rejected.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Noted before the click, while the box is still open and holds its texts.
            boxes << ShownBox {box->icon(), box->windowTitle(), box->text(), box->buttons().size(),
                               box->defaultButton() == box->button(QMessageBox::Ok)};
            // A box without OK is the yes/no question of a tab change. Rejecting it counts as no,
            // which tabChangeQuestionIsAYesNoBox() relies on.
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            // A file dialog that nobody planned for is dismissed, so that the run goes on, and
            // counted, so that cleanup() fails the test that opened it.
            ++otherDialogs;
            dialog->reject();
        }
    });
}

void TestTessary::init()
{
    // A test that answers its own dialogs turns the answerer off; one that failed halfway left it off.
    answerer->setEnabled(true);
    boxes.clear();
    otherDialogs = 0;
    connectWarnings.clear();
    // Installed around the constructor alone, since the window makes its connections there.
    // Handlers are process-wide: left in place, this one would swallow the messages of the test
    // that follows.
    const QtMessageHandler previous = qInstallMessageHandler(collectConnectWarnings);
    window = std::make_unique<Tessary>();
    qInstallMessageHandler(previous);
}

void TestTessary::cleanup()
{
    // The window goes before the count is checked, so a dialog opened while it closes is counted
    // too. QTest puts a failure here down to the test that has just run.
    window.reset();
    QCOMPARE(otherDialogs, 0);
}

// Writes a fixture into the shared folder and returns its full path. It ends the run with qFatal
// because QVERIFY, which leaves its function by a bare return, cannot stand in a function that
// returns a value. Empty contents are fine: 0 bytes written equals a size of 0. The file is closed
// on leaving, so a worker finds all of it.
QString TestTessary::writeFile(const QString& name, const QByteArray& contents)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

// Plays both halves of a drag: the enter event goes through QApplication, and the drop goes
// straight to the window's handler. It needs the send tab, since the enter event is refused on the
// other one. On return the path has been passed on, but the sender reads the file in its own
// thread, so callers must wait for the labels to change.
void TestTessary::dropFile(const QString& path)
{
    // Both events keep a mere pointer to this data, so it has to outlive them.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    window->dropEvent(&drop);
}

void TestTessary::titleCarriesTheVersion()
{
    // The window as built bears the bare name. The version comes with mainWindowTitle(), which the
    // test puts on itself two lines down, and which has to agree with the application's version.
    QCOMPARE(window->windowTitle(), QString("Tessary"));
    QCOMPARE(QCoreApplication::applicationVersion(), QString("1.2.1.4"));
    window->setWindowTitle(tessary::mainWindowTitle());
    QCOMPARE(window->windowTitle(), QString("Tessary v1.2.1.4"));
    QVERIFY(!window->windowIcon().isNull());
    QVERIFY(window->windowIcon().availableSizes().contains(QSize(256, 256)));
}

// Checks the form as built. No event loop has run since init(), so nothing the workers may have
// queued has reached the widgets yet.
void TestTessary::formOpensOnTheSendTab()
{
    QCOMPARE(window->size(), QSize(789, 600));
    auto* tabs = widget<QTabWidget>("tabWidget");
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->tabText(0), QString("发送文件"));
    QCOMPARE(tabs->tabText(1), QString("接收文件"));
    QCOMPARE(widget<QLabel>("titleLabel")->text(), QString("二维码文件传输程序"));
    QCOMPARE(widget<QLabel>("trans_choseFileName")->text(), QString("未选择文件"));
    // The text of the form itself. After a reset the view reads 摄像头图像空 instead, as
    // tabChangeClearsBothSides() shows.
    QCOMPARE(widget<QLabel>("recv_camView")->text(), QString("相机未打开"));
    QVERIFY(widget<QLabel>("recv_lostBlocks")->wordWrap());
    auto* fps = widget<QSpinBox>("trans_FPSSetBox");
    QCOMPARE(fps->minimum(), 1);
    QCOMPARE(fps->maximum(), 25);
    QCOMPARE(fps->value(), 12);
    auto* slider = widget<QScrollBar>("trans_slider");
    QCOMPARE(slider->minimum(), 0);
    // With no file the slider's range is 0 to 0, which bounds the first value new_Slider() sets.
    // See sliderTakesTheValueBeforeTheRange().
    QCOMPARE(slider->maximum(), 0);
    QCOMPARE(widget<QProgressBar>("recv_recvProcBar")->value(), 0);
    QCOMPARE(widget<QLabel>("trans_QrCodeLabel")->minimumSize(), QSize(100, 100));
    QCOMPARE(widget<QLabel>("recv_camView")->minimumSize(), QSize(300, 300));
    QCOMPARE(widget<QPushButton>("recv_openCam")->maximumSize(), QSize(230, 60));
    QVERIFY(widget<QPushButton>("trans_transButton")->isDefault());
}

void TestTessary::initialEnabledStates()
{
    QVERIFY(widget<QPushButton>("recv_openCam")->isEnabled());
    QVERIFY(widget<QPushButton>("trans_fileSelectButton")->isEnabled());
    // These stay off until there is something for them to act on: a loaded file for sending, an
    // open camera for receiving. The name goes along as the message, so a failure says which
    // button it was.
    for (const char* name : {"recv_startRecvButton", "trans_transButton", "recv_camHorizonMirror", "recv_camVerMirror",
                             "recv_camRotate"}) {
        QVERIFY2(!widget<QPushButton>(name)->isEnabled(), name);
    }
    QVERIFY(window->acceptDrops());
}

void TestTessary::senderHearsTwelveFramesPerSecondOnce()
{
    int fps = 0;
    int interval = 0;
    // Read in the sender's thread, which owns these values. The call queues up behind the fpsChg
    // sent while the window was built, so the new rate is in force when it is read.
    onSenderThread([&] {
        fps = window->sendWorker->currentFps();
        interval = window->sendWorker->playInterval();
    });
    QCOMPARE(fps, 12);
    // The interval in whole milliseconds: 1000 / 12 = 83.3, kept as 83.
    QCOMPARE(interval, 83);
    // One connection, and the box changed once (1 to 12): the sender heard exactly one fpsChg.
    auto* box = widget<QSpinBox>("trans_FPSSetBox");
    QVERIFY(QObject::disconnect(box, SIGNAL(valueChanged(int)), window->sendWorker, SLOT(fpsChg(int))));
    QVERIFY(!QObject::disconnect(box, SIGNAL(valueChanged(int)), window->sendWorker, SLOT(fpsChg(int))));
}

// One row for each connection checked between the window, its widgets and the two workers. The
// signatures are looked up as text at run time, so renaming a signal or slot, or changing its
// parameters, means changing its row too. A connection without a row is not checked.
void TestTessary::allConnectionsExist_data()
{
    QTest::addColumn<QString>("emitter");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("slot");
    // Emitter and target: "window", "sender", "receiver" or a widget's object name.
    const struct
    {
        const char *emitter, *signal, *target, *slot;
    } rows[] = {
        {"recv_openCam", "clicked()", "window", "camBtnClick()"},
        {"recv_startRecvButton", "clicked()", "receiver", "recvButton()"},
        {"window", "refreshQR()", "receiver", "refreshImg()"},
        {"receiver", "ui_choseCam(QList<QCameraInfo>)", "window", "new_choseCam(QList<QCameraInfo>)"},
        {"window", "camBtnAndSel(qint32)", "receiver", "camButton(qint32)"},
        {"receiver", "ui_hintLabel(QString)", "window", "new_hintLabel(QString)"},
        {"receiver", "ui_openCam(bool,QString)", "window", "new_openCam(bool,QString)"},
        {"receiver", "ui_camView(QImage)", "window", "new_camView(QImage)"},
        {"receiver", "ui_startRecvButton(bool,QString)", "window", "new_startRecvButton(bool,QString)"},
        {"receiver", "ui_lostBlocks(QString)", "window", "new_lostBlocks(QString)"},
        {"receiver", "ui_recvProcBar(qint32)", "window", "new_recvProcBar(qint32)"},
        {"receiver", "ui_CamBtnEnb(bool)", "window", "new_camBtnCtrl(bool)"},
        {"receiver", "ui_camInfo(QString)", "window", "new_camInfo(QString)"},
        {"recv_camHorizonMirror", "clicked()", "receiver", "camHorizonMirror()"},
        {"recv_camVerMirror", "clicked()", "receiver", "camVerMirror()"},
        {"recv_camRotate", "clicked()", "receiver", "camRotate()"},
        {"receiver", "newMsgBox(bool,QString,QString)", "window", "msgBox(bool,QString,QString)"},
        {"receiver", "recvAllDone(bool,QString,QString)", "window", "fileSelector(bool,QString,QString)"},
        {"window", "selectWriteFile(QString)", "receiver", "writeFile(QString)"},
        {"trans_fileSelectButton", "clicked()", "sender", "preReadFile()"},
        {"trans_transButton", "clicked()", "sender", "transBtn()"},
        {"trans_slider", "valueChanged(qint32)", "sender", "sliderChg(qint32)"},
        {"trans_FPSSetBox", "valueChanged(qint32)", "sender", "fpsChg(qint32)"},
        {"window", "refreshQR()", "sender", "showQR()"},
        {"sender", "ui_QrCodeLabel(QImage)", "window", "new_QrCodeLabel(QImage)"},
        {"sender", "ui_Slider(quint64,quint64,quint64)", "window", "new_Slider(quint64,quint64,quint64)"},
        {"sender", "ui_QrCodeIndex(QString)", "window", "new_QrCodeIndex(QString)"},
        {"sender", "ui_choseFileName(QString)", "window", "new_choseFileName(QString)"},
        {"sender", "ui_timeLabel(QString)", "window", "new_timeLabel(QString)"},
        {"sender", "ui_transButton(bool,QString)", "window", "new_transButton(bool,QString)"},
        {"tabWidget", "currentChanged(qint32)", "window", "tabChg(qint32)"},
        {"sender", "newMsgBox(bool,QString,QString)", "window", "msgBox(bool,QString,QString)"},
        {"sender", "openFile(bool,QString,QString)", "window", "fileSelector(bool,QString,QString)"},
        {"window", "selectReadFile(QString)", "sender", "readFileBase64(QString)"},
        {"window", "goSendClear()", "sender", "sendClear()"},
        {"window", "goRecvClear()", "receiver", "recvClear()"},
    };
    // Numbers the rows from 1, so that a failing connection is quickly found in the table.
    int number = 0;
    for (const auto& row : rows) {
        ++number;
        // QTest stores a bare const char* as a QString, which suits the two object names. The
        // signatures are wrapped in QByteArray because their columns were declared with that type,
        // and a mismatch would stop the run.
        QTest::addRow("connection %d joins %s %s to %s %s", number, row.emitter, row.signal, row.target, row.slot)
            << row.emitter << QByteArray(row.signal) << row.target << QByteArray(row.slot);
    }
}

void TestTessary::allConnectionsExist()
{
    QFETCH(QString, emitter);
    QFETCH(QByteArray, signal);
    QFETCH(QString, target);
    QFETCH(QByteArray, slot);
    // Checked in each row: one connect that failed while the window was built fails them all, with
    // Qt's own warnings as the message.
    QVERIFY2(connectWarnings.isEmpty(), qPrintable(connectWarnings.join('\n')));
    // The window and its workers are reached by fixed words, and any other name is looked up among
    // the window's children. An unknown name gives null, for which disconnect returns false, so a
    // misspelt row fails instead of passing.
    auto object = [this](const QString& name) -> QObject* {
        if (name == "window")
            return window.get();
        if (name == "sender")
            return window->sendWorker;
        if (name == "receiver")
            return window->recvWorker;
        return window->findChild<QObject*>(name);
    };
    // A second disconnect finds nothing: each connection is made exactly once.
    const QByteArray signalText = "2" + signal;
    // The digits are what the SIGNAL() and SLOT() macros put before a signature: 2 for a signal, 1
    // for a slot. "clicked()" becomes "2clicked()", and "camBtnClick()" becomes "1camBtnClick()".
    const QByteArray slotText = "1" + slot;
    QVERIFY(QObject::disconnect(object(emitter), signalText.constData(), object(target), slotText.constData()));
    QVERIFY(!QObject::disconnect(object(emitter), signalText.constData(), object(target), slotText.constData()));
}

void TestTessary::tabChangeClearsBothSides()
{
    QStringList order;
    QObject scope; // the destructor clears too; by then the lambdas must be gone
    // Emitter and context live in the same thread, so the lambda runs within the emission, and
    // order is complete when setCurrentIndex() returns.
    connect(window.get(), &Tessary::goSendClear, &scope, [&] { order << "send"; });
    connect(window.get(), &Tessary::goRecvClear, &scope, [&] { order << "recv"; });
    auto* tabs = widget<QTabWidget>("tabWidget");

    // Nothing is loaded or received, so the tab changes without a question. Were one asked, the
    // answerer's no would keep the tab, and no clear would be heard.
    tabs->setCurrentIndex(1);
    QCOMPARE(order, QStringList({"send", "recv"}));
    QVERIFY(!window->acceptDrops());
    tabs->setCurrentIndex(0);
    QCOMPARE(order, QStringList({"send", "recv", "send", "recv"}));
    QVERIFY(window->acceptDrops());

    // The receive side came back reset; its placeholder stands in the camera view.
    QTRY_COMPARE(widget<QLabel>("recv_camView")->text(), QString("摄像头图像空"));
    QTRY_COMPARE(widget<QLabel>("trans_choseFileName")->text(), QString("未选择文件"));
}

// The test creates neither of the two local files, so the accepted row needs no real file behind
// its address. What the rows vary is the kind and number of addresses and the tab.
void TestTessary::dragEnter_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("accepted");
    const QUrl file = QUrl::fromLocalFile("/tmp/report.txt");
    const QUrl other = QUrl::fromLocalFile("/tmp/other.txt");
    QTest::newRow("one local file is accepted") << QList<QUrl> {file} << QString() << 0 << true;
    QTest::newRow("two files are refused") << QList<QUrl> {file, other} << QString() << 0 << false;
    QTest::newRow("a web address is refused")
        << QList<QUrl> {QUrl("https://example.org/report.txt")} << QString() << 0 << false;
    QTest::newRow("plain text is refused") << QList<QUrl> {} << QString("report.txt") << 0 << false;
    QTest::newRow("nothing is accepted on the receive tab") << QList<QUrl> {file} << QString() << 1 << false;
}

void TestTessary::dragEnter()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(int, tab);
    QFETCH(bool, accepted);

    widget<QTabWidget>("tabWidget")->setCurrentIndex(tab);
    QMimeData mime;
    if (!urls.isEmpty())
        mime.setUrls(urls);
    if (!text.isEmpty())
        mime.setText(text);
    QDragEnterEvent event(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &event);
    // A drag event starts out ignored. On the receive tab, where the window takes no drops, false
    // is therefore also what an event that reached no handler would give, and the second event
    // below makes sure that the handler refuses too.
    QCOMPARE(event.isAccepted(), accepted);

    if (tab != 0) {
        // Even with drops forced on, the handler itself refuses and turns them off again.
        window->setAcceptDrops(true);
        QDragEnterEvent again(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &again);
        QVERIFY(!again.isAccepted());
        QVERIFY(!window->acceptDrops());
    }
}

// Follows a drop to the loaded file. The signals the window sends are checked at once, as
// dropFile() emits them before it returns. What the sender makes of the file is waited for.
void TestTessary::dropLoadsTheFile()
{
    const QByteArray contents(3000, 'a');
    const QString path = writeFile("report.txt", contents);
    QStringList order;
    QObject scope;
    connect(window.get(), &Tessary::goSendClear, &scope, [&] { order << "clear"; });
    connect(window.get(), &Tessary::selectReadFile, &scope, [&](const QString& p) { order << "read " + p; });

    dropFile(path);
    // No clear first: the sender keeps its file until the dropped one has loaded.
    QCOMPARE(order, QStringList({"read " + path}));

    // Counted from the transfer text made of the contents, not from the 3000 bytes themselves,
    // because the text is what is cut into blocks.
    const quint64 blocks = tessary::blockCountFor(tessary::makeTransferText(contents).size());
    // The size is in units of 1024 bytes with four decimals: 3000 / 1024 = 2.9297.
    QTRY_COMPARE(widget<QLabel>("trans_choseFileName")->text(),
                 QString("文件名（修正）：report.txt\n文件大小：2.9297 KB"));
    QTRY_COMPARE(widget<QLabel>("trans_QrCodeIndex")->text(), QString("二维码索引：0"));
    QCOMPARE(widget<QLabel>("trans_timeLabel")->text(), QString("总计二维码%1张").arg(blocks));
    // Blocks count from 0, so the last position is one less than their number.
    QCOMPARE(widget<QScrollBar>("trans_slider")->maximum(), int(blocks - 1));
    auto* button = widget<QPushButton>("trans_transButton");
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), QString("开始发送"));
    QVERIFY(widget<QLabel>("trans_QrCodeLabel")->pixmap(Qt::ReturnByValue).width() > 0);
    QVERIFY(boxes.isEmpty());
}

void TestTessary::nullImagesShowPlaceholders_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("placeholder");
    QTest::newRow("the QR code label reads 二维码") << "trans_QrCodeLabel"
                                                    << "二维码";
    QTest::newRow("the camera view reads 摄像头图像空") << "recv_camView"
                                                        << "摄像头图像空";
}

void TestTessary::nullImagesShowPlaceholders()
{
    QFETCH(QString, label);
    QFETCH(QString, placeholder);
    auto show = [&](const QImage& image) {
        if (label == "trans_QrCodeLabel")
            window->new_QrCodeLabel(image);
        else
            window->new_camView(image);
    };
    auto* target = widget<QLabel>(label.toLatin1().constData());

    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // A real picture first: the placeholder then has to replace something, and a slot that ignores
    // a null image would leave the picture standing.
    show(picture);
    QVERIFY(!target->pixmap(Qt::ReturnByValue).isNull());
    show(QImage());
    QCOMPARE(target->text(), placeholder);
    QVERIFY(target->pixmap(Qt::ReturnByValue).isNull());
}

void TestTessary::imageFillsTheLabelKeepingItsShape()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The view gets its laid-out size once the window is shown and its tab is the current one.
    // Measured before that, the area would not be the one the slot scales to.
    widget<QTabWidget>("tabWidget")->setCurrentIndex(1);
    auto* view = widget<QLabel>("recv_camView");
    const QSize area = view->size();

    // A frame wider than the label takes its full width; a square one in a wide label its full height.
    QImage wide(area.width() * 4, area.height(), QImage::Format_RGB32);
    wide.fill(Qt::blue);
    window->new_camView(wide);
    QSize shown = view->pixmap(Qt::ReturnByValue).size();
    QCOMPARE(shown.width(), area.width());
    // The frame is four times as wide as the label and just as high, so fitting the width divides
    // both sides by 4. In a label of 400 by 320 a frame of 1600 by 320 is shown as 400 by 80.
    QCOMPARE(shown.height(), area.height() / 4);

    QImage square(50, 50, QImage::Format_RGB32);
    square.fill(Qt::green);
    window->new_camView(square);
    shown = view->pixmap(Qt::ReturnByValue).size();
    // The shorter side of the label decides, so the square is enlarged until it touches that side
    // and is not stretched to fill the other.
    QCOMPARE(shown, QSize(qMin(area.width(), area.height()), qMin(area.width(), area.height())));
}

void TestTessary::messageBoxKinds_data()
{
    QTest::addColumn<bool>("critical");
    QTest::addColumn<int>("icon");
    QTest::newRow("a critical request shows the critical icon") << true << int(QMessageBox::Critical);
    QTest::newRow("any other request shows the information icon") << false << int(QMessageBox::Information);
}

void TestTessary::messageBoxKinds()
{
    QFETCH(bool, critical);
    QFETCH(int, icon);
    // Called in the window's own thread, so it returns once the answerer has closed the box, and
    // boxes can be checked without waiting.
    window->msgBox(critical, "标题", "正文\n第二行");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(int(boxes[0].icon), icon);
    QCOMPARE(boxes[0].title, QString("标题"));
    QCOMPARE(boxes[0].text, QString("正文\n第二行"));
    QCOMPARE(boxes[0].buttons, 1);
    QVERIFY(boxes[0].okIsDefault);
}

void TestTessary::cancelledOpenDialogKeepsALoadedFile()
{
    // With nothing loaded, a cancelled dialog says so and leaves the tab empty.
    Tessary::setNextFileName(QString());
    // The click goes to the sender, which asks the window for a file. The window takes the preset
    // name in place of a dialog and answers with selectReadFile. An empty name stands for a
    // cancelled dialog.
    QTest::mouseClick(widget<QPushButton>("trans_fileSelectButton"), Qt::LeftButton);
    QTRY_COMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes[0].title, QString("未选择文件"));
    QCOMPARE(boxes[0].text, QString("未选择文件"));
    QTRY_COMPARE(widget<QLabel>("trans_choseFileName")->text(), QString("未选择文件"));
    QCOMPARE(widget<QScrollBar>("trans_slider")->maximum(), 0);

    // With a file loaded, a cancelled dialog keeps it.
    const QByteArray contents = tessary::testsupport::randomBytes(3000, 4);
    dropFile(writeFile("report.txt", contents));
    QTRY_VERIFY(widget<QPushButton>("trans_transButton")->isEnabled());
    QTRY_VERIFY(widget<QScrollBar>("trans_slider")->maximum() > 0);
    const QString loaded = widget<QLabel>("trans_choseFileName")->text();
    const int last = widget<QScrollBar>("trans_slider")->maximum();
    QVERIFY(last > 0);
    QSignalSpy answered(window.get(), &Tessary::selectReadFile);
    Tessary::setNextFileName(QString());
    QTest::mouseClick(widget<QPushButton>("trans_fileSelectButton"), Qt::LeftButton);
    // The sender is asked, the dialog answers it with nothing, and the sender has had its say on that.
    QTRY_COMPARE(answered.size(), 1);
    QVERIFY(tessary::testsupport::roundTrip(window->sendWorker));
    // Still the one box from the first half: with a file loaded, a cancelled dialog is passed over
    // without a word.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(widget<QLabel>("trans_choseFileName")->text(), loaded);
    QCOMPARE(widget<QScrollBar>("trans_slider")->maximum(), last);
    QVERIFY(widget<QPushButton>("trans_transButton")->isEnabled());
}

void TestTessary::fileDialogAnswers_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("answer");
    QTest::newRow("a chosen file to open is passed on") << false << "/tmp/in.txt";
    QTest::newRow("a cancelled open dialog passes an empty path") << false << "";
    QTest::newRow("a chosen place to save is passed on") << true << "/tmp/out.txt";
    QTest::newRow("a cancelled save dialog passes an empty path") << true << "";
}

void TestTessary::fileDialogAnswers()
{
    QFETCH(bool, save);
    QFETCH(QString, answer);
    // Only the window's answer is under test; keep the workers out of it.
    QObject::disconnect(window.get(), SIGNAL(selectReadFile(QString)), nullptr, nullptr);
    QObject::disconnect(window.get(), SIGNAL(selectWriteFile(QString)), nullptr, nullptr);
    // The spies come after the disconnects. Disconnecting with a null receiver removes all
    // listeners of the signal, and a spy made earlier would be among them and hear nothing.
    QSignalSpy read(window.get(), &Tessary::selectReadFile);
    QSignalSpy write(window.get(), &Tessary::selectWriteFile);

    Tessary::setNextFileName(answer);
    window->fileSelector(save, "name.bin", QString());
    QSignalSpy& answered = save ? write : read;
    // The signal of the other direction has to stay silent: a place to save must not be taken for
    // a file to send, nor the reverse.
    QCOMPARE((save ? read : write).size(), 0);
    QCOMPARE(answered.size(), 1);
    QCOMPARE(answered.at(0).at(0).toString(), answer);
}

// Pins the order inside new_Slider(): the value first, then the range. On the first call 2 is held
// to the old range 0 to 0 and becomes 0, and raising the maximum to 4 afterwards does not bring it
// back. On the second call the range already reaches 4, so 3 stands. With the order swapped the
// first call would give 2.
void TestTessary::sliderTakesTheValueBeforeTheRange()
{
    auto* slider = widget<QScrollBar>("trans_slider");
    window->new_Slider(2, 0, 4);
    QCOMPARE(slider->value(), 0); // bounded by the old range 0 to 0
    QCOMPARE(slider->maximum(), 4);
    window->new_Slider(3, 0, 4);
    QCOMPARE(slider->value(), 3);
}

void TestTessary::openCameraClickSendsTheChosenIndex()
{
    QSignalSpy chosen(window.get(), &Tessary::camBtnAndSel);
    // Empties the list of whatever cameras the machine has, so the index sent is -1, "none
    // chosen", wherever the test runs.
    window->new_choseCam({});
    QCOMPARE(widget<QComboBox>("recv_choseCam")->count(), 0);
    QTest::mouseClick(widget<QPushButton>("recv_openCam"), Qt::LeftButton);
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.at(0).at(0).toInt(), -1);
}

void TestTessary::resizeAsksForFreshImages()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    dropFile(writeFile("report.txt", QByteArray(500, 'c')));
    QTRY_COMPARE(widget<QLabel>("trans_QrCodeIndex")->text(), QString("二维码索引：0"));
    auto* code = widget<QLabel>("trans_QrCodeLabel");
    QTRY_VERIFY(code->pixmap(Qt::ReturnByValue).height() > 0);
    // Measured before the window grows, once the first picture is there. The check at the end
    // needs a real height to compare with.
    const int before = code->pixmap(Qt::ReturnByValue).height();
    QSignalSpy refresh(window.get(), &Tessary::refreshQR);

    window->resize(window->width() + 200, window->height() + 200);
    // The resize event may come later than the call to resize(), so the signal is waited for.
    QTRY_VERIFY(!refresh.isEmpty());
    // The sender sends its picture again and it is scaled to the grown label.
    QTRY_VERIFY(code->pixmap(Qt::ReturnByValue).height() > before);
}

void TestTessary::floodOfWorkerSignalsArrivesInOrder()
{
    blockSender* sender = window->sendWorker;
    // The lambda runs in the sender's thread, so each emission is queued across to the window's
    // thread, as in real use. 5000 of them pile up while the window handles them one at a time.
    QVERIFY(QMetaObject::invokeMethod(
        sender,
        [sender] {
            for (int i = 0; i < 5000; ++i)
                emit sender->ui_timeLabel(QString::number(i));
            emit sender->ui_choseFileName("done");
        },
        Qt::QueuedConnection));
    // Every queued call is delivered, in emission order: the labels end on the last texts sent.
    QTRY_COMPARE(widget<QLabel>("trans_choseFileName")->text(), QString("done"));
    // Needs no waiting: Qt delivers queued calls to one object in the order they were sent. "done"
    // was sent last, so all the numbers before it have arrived.
    QCOMPARE(widget<QLabel>("trans_timeLabel")->text(), QString("4999"));
}

void TestTessary::closingReleasesBlockedWorkers_data()
{
    QTest::addColumn<bool>("senderBlocked");
    QTest::addColumn<bool>("receiverBlocked");
    QTest::newRow("the sender waits on a box") << true << false;
    QTest::newRow("the receiver waits on a box") << false << true;
    QTest::newRow("both wait on a box") << true << true;
}

// A worker that emits newMsgBox stops until the window has answered. Here the window is closed
// while such a question is pending, and its destructor has to let the worker go on and finish. A
// fault in that shows as a test that hangs, not as a failed check.
void TestTessary::closingReleasesBlockedWorkers()
{
    QFETCH(bool, senderBlocked);
    QFETCH(bool, receiverBlocked);
    // Shared with the workers' threads, which outlive nothing here but may finish after this frame's checks.
    auto released = std::make_shared<std::atomic<int>>(0);
    // Tells the test that a worker has reached its question. It is released just before the
    // emission, since the worker cannot report anything while it is held inside.
    auto started = std::make_shared<QSemaphore>();
    auto block = [released, started](auto* worker) {
        QMetaObject::invokeMethod(
            worker,
            [worker, released, started] {
                started->release();
                emit worker->newMsgBox(true, "标题", "无人回答");
                // Reached once the emission has returned, so it counts the workers that were let
                // go.
                ++*released;
            },
            Qt::QueuedConnection);
    };
    int expected = 0;
    if (senderBlocked) {
        block(window->sendWorker);
        ++expected;
    }
    if (receiverBlocked) {
        block(window->recvWorker);
        ++expected;
    }
    // Blocks this thread without running its event loop, so the question cannot be shown
    // meanwhile. With both workers asked it waits for two releases.
    started->acquire(expected);

    // The event loop never runs again: as after exec() has returned.
    window.reset();
    // Checked without waiting: by the time the destructor has returned, the workers must have been
    // let go and have counted themselves.
    QCOMPARE(released->load(), expected);
    // The questions were dropped on closing and not shown late.
    QVERIFY(boxes.isEmpty());
}

void TestTessary::closingDuringPlaybackEnds()
{
    const QByteArray contents = tessary::testsupport::randomBytes(4000, 17);
    dropFile(writeFile("long.bin", contents));
    QTRY_VERIFY(widget<QPushButton>("trans_transButton")->isEnabled());
    // The highest rate the box allows, so that the sender is busy playing when the window goes.
    widget<QSpinBox>("trans_FPSSetBox")->setValue(25);
    QTest::mouseClick(widget<QPushButton>("trans_transButton"), Qt::LeftButton);
    QTRY_COMPARE(widget<QPushButton>("trans_transButton")->text(), QString("停止发送"));

    // A QPointer turns null when its object is deleted, which makes it possible to ask after the
    // window has gone whether the workers went with it.
    QPointer<blockSender> sender = window->sendWorker;
    QPointer<blockReceiver> receiver = window->recvWorker;
    window.reset();
    // Both workers were deleted in their own threads before the destructor returned.
    QVERIFY(sender.isNull());
    QVERIFY(receiver.isNull());
}

void TestTessary::tabChangeAsksBeforeDroppingATransfer_data()
{
    QTest::addColumn<QString>("side");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("answer");
    QTest::newRow("a loaded file, a click on the other tab, kept") << "send"
                                                                   << "click" << false;
    QTest::newRow("a loaded file, a click on the other tab, dropped") << "send"
                                                                      << "click" << true;
    QTest::newRow("a loaded file, the arrow key on the tab bar, kept") << "send"
                                                                       << "arrow" << false;
    QTest::newRow("blocks received, a click on the other tab, kept") << "receive"
                                                                     << "click" << false;
    QTest::newRow("blocks received, the arrow key on the tab bar, dropped") << "receive"
                                                                            << "arrow" << true;
}

// A tab change clears both sides, so it is put to the user first when there is something to lose.
// Each row sets up a loaded file or a received block, tries to leave by mouse or by key, and
// checks that yes moves and clears while no does neither.
void TestTessary::tabChangeAsksBeforeDroppingATransfer()
{
    QFETCH(QString, side);
    QFETCH(QString, how);
    QFETCH(bool, answer);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto* tabs = widget<QTabWidget>("tabWidget");
    const int home = side == "send" ? 0 : 1;
    if (side == "send") {
        dropFile(writeFile("kept.txt", QByteArray(3000, 'k')));
        // The digest is in its tooltip once the sender has worked through the file, so from here
        // on there is something to lose and the question has to come.
        QTRY_VERIFY(widget<QLabel>("trans_digestLabel")->toolTip().size() > 0);
    } else {
        // Nothing is loaded yet, so this change of tab asks nothing.
        tabs->setCurrentIndex(1);
        QTRY_COMPARE(widget<QPushButton>("recv_openCam")->text(), QString("打开相机"));
        // The camera as if it had opened: with no device chosen, opening only fails, so that failure is held back.
        cameraProc* camera = window->recvWorker->cameraWorker();
        QObject::disconnect(camera, SIGNAL(camFail(QString)), window->recvWorker, SLOT(fail(QString)));
        // No entry chosen, so the click sends index -1 and a webcam that happens to be present is
        // left alone.
        widget<QComboBox>("recv_choseCam")->setCurrentIndex(-1);
        QTest::mouseClick(widget<QPushButton>("recv_openCam"), Qt::LeftButton);
        QTRY_COMPARE(widget<QPushButton>("recv_openCam")->text(), QString("关闭相机"));
        auto* start = widget<QPushButton>("recv_startRecvButton");
        QTRY_VERIFY(start->isEnabled());
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_COMPARE(start->text(), QString("停止接收"));
        // The sender's first code reaches the window through the camera worker and the real decoders.
        const QStringList codes
            = tessary::buildPayloads(tessary::makeTransferText(tessary::testsupport::randomBytes(3000, 6)), "t.bin");
        // Shows the first of several codes: one block is enough to make the transfer worth asking
        // about, and too little to complete the file, which would bring up the save dialog.
        tessary::testsupport::SenderScreen screen(camera);
        screen.show(tessary::testsupport::panelFrames(codes, {0}));
        QTRY_VERIFY_WITH_TIMEOUT(
            widget<QLabel>("recv_statusLabel")->text().startsWith(QString("已收 1 / %1 块").arg(codes.size())), 60000);
        // No more frames are wanted while the question is put and answered.
        screen.stop();
    }
    // Made after the setup, because the receive rows have already changed tabs once and so sent a
    // clear to both sides. The counts below cover the one change under test.
    QSignalSpy sendClears(window.get(), &Tessary::goSendClear);
    QSignalSpy recvClears(window.get(), &Tessary::goRecvClear);

    // The preset answer takes the place of the yes/no box, which the shared answerer would close
    // as a no.
    Tessary::setNextTabAnswer(answer);
    if (how == "click") {
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1 - home).center());
    } else {
        QTest::keyClick(tabs->tabBar(), home == 0 ? Qt::Key_Right : Qt::Key_Left);
    }
    // With a loaded file home is 0: yes leads to tab 1 with one clear for each side, and no leaves
    // tab 0 with none.
    QCOMPARE(tabs->currentIndex(), answer ? 1 - home : home);
    QCOMPARE(sendClears.size(), answer ? 1 : 0);
    QCOMPARE(recvClears.size(), answer ? 1 : 0);
    if (!answer && side == "send") {
        // Kept: the file is still there to send, once the sender has handled all it was sent.
        QVERIFY(tessary::testsupport::roundTrip(window->sendWorker));
        QVERIFY(widget<QPushButton>("trans_transButton")->isEnabled());
    }
}

void TestTessary::tabChangeQuestionIsAYesNoBox()
{
    dropFile(writeFile("asked.txt", QByteArray(300, 'q')));
    QTRY_VERIFY(widget<QLabel>("trans_digestLabel")->toolTip().size() > 0);
    // No preset answer: the box opens; the test's answerer closes it, which is no.
    widget<QTabWidget>("tabWidget")->setCurrentIndex(1);
    // setCurrentIndex() does not return until the box is closed, so its answer has taken effect by
    // now. The box has no OK, which is why the answerer rejects it.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QString("切换标签将清除当前传输，继续吗？"));
    QCOMPARE(boxes[0].buttons, 2);
    QCOMPARE(widget<QTabWidget>("tabWidget")->currentIndex(), 0);
}

void TestTessary::keysDriveTheSendTab()
{
    window->show();
    window->activateWindow();
    // Shortcuts and keyboard focus work in the active window, so being shown is not enough for
    // this test.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    const QByteArray contents = tessary::testsupport::randomBytes(2000, 8);
    const QString path = writeFile("keys.bin", contents);
    auto* index = widget<QLabel>("trans_QrCodeIndex");
    auto* button = widget<QPushButton>("trans_transButton");

    Tessary::setNextFileName(path);
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    QTRY_COMPARE(index->text(), QString("二维码索引：0"));
    QVERIFY(button->isEnabled());

    widget<QScrollBar>("trans_slider")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTRY_COMPARE(index->text(), QString("二维码索引：1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QTRY_COMPARE(index->text(), QString("二维码索引：0"));
    // With several codes a picture a step is one picture, as playing moves on.
    widget<QComboBox>("trans_gridBox")->setCurrentIndex(2);
    // The third entry puts nine codes in a picture, blocks 0 to 8. One step then moves by nine, to
    // 9-17, and not by one, to 1-9.
    QTRY_COMPARE(index->text(), QString("二维码索引：0-8"));
    widget<QScrollBar>("trans_slider")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTRY_COMPARE(index->text(), QString("二维码索引：9-17"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QTRY_COMPARE(index->text(), QString("二维码索引：0-8"));
    widget<QComboBox>("trans_gridBox")->setCurrentIndex(0);
    QTRY_COMPARE(index->text(), QString("二维码索引：0"));

    // A space would normally press the button that has the focus. Here it has to start and stop
    // playing instead. A file dialog opened by mistake would be counted in otherDialogs and fail
    // the test in cleanup().
    widget<QPushButton>("trans_fileSelectButton")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTRY_COMPARE(button->text(), QString("停止发送"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTRY_COMPARE(button->text(), QString("开始发送"));

    // In the replay field the keys type and move the cursor; they do not play or step.
    auto* field = widget<QLineEdit>("trans_replayEdit");
    field->setFocus();
    const QString before = index->text();
    QTest::keyClicks(field, "1 2");
    QTest::keyClick(field, Qt::Key_Left);
    QCOMPARE(field->text(), QString("1 2"));
    // Three characters typed leave the cursor at 3, and the left arrow takes it to 2. The key has
    // thus moved the cursor and not the shown code.
    QCOMPARE(field->cursorPosition(), 2);
    // Whatever the keys asked of the sender has come back to the window.
    QVERIFY(tessary::testsupport::roundTrip(window->sendWorker));
    QCOMPARE(button->text(), QString("开始发送"));
    QCOMPARE(index->text(), before);
}

void TestTessary::replayFieldPlaysJustTheMissingBlocks()
{
    const QByteArray contents = tessary::testsupport::randomBytes(6000, 5);
    dropFile(writeFile("replay.bin", contents));
    QTRY_COMPARE(widget<QLabel>("trans_QrCodeIndex")->text(), QString("二维码索引：0"));
    // The replay names blocks up to 18, so the file must have them, along with plenty of unlisted
    // blocks that would show up if the list were ignored.
    QVERIFY(widget<QScrollBar>("trans_slider")->maximum() > 20);
    QStringList shown;
    QObject scope;
    // The context object lives in the test's thread while the signal comes from the sender's, so
    // the lambda is queued over here and shown is touched by one thread alone.
    connect(window->sendWorker, &blockSender::ui_QrCodeIndex, &scope, [&](const QString& t) { shown << t; });

    // Pasted once, as the receive tab shows it.
    widget<QLineEdit>("trans_replayEdit")->setText("缺失：3,17-18");
    // The text is taken with its leading words, and 17-18 stands for both blocks. The note beside
    // the field tells that the list has been dealt with, so it is in force before playing starts.
    QTRY_VERIFY(!widget<QLabel>("trans_replayInfo")->text().isEmpty());
    widget<QSpinBox>("trans_FPSSetBox")->setValue(25);
    QTest::mouseClick(widget<QPushButton>("trans_transButton"), Qt::LeftButton);
    // Three blocks make a round, so eight pictures are more than two rounds. That shows that the
    // list starts over at its end and does not run on into other blocks.
    QTRY_VERIFY(shown.size() >= 8);
    const QStringList listed = {"二维码索引：3", "二维码索引：17", "二维码索引：18"};
    for (const QString& text : shown)
        QVERIFY2(listed.contains(text), qPrintable(text));
    for (const QString& text : listed)
        QVERIFY(shown.contains(text));
    QCOMPARE(widget<QPushButton>("trans_transButton")->text(), QString("停止发送"));

    // Clearing the field ends the replay.
    widget<QLineEdit>("trans_replayEdit")->clear();
    QTRY_COMPARE(widget<QPushButton>("trans_transButton")->text(), QString("开始发送"));
}

void TestTessary::sendTabShowsTheFilesSha256()
{
    const QByteArray contents(2500, 'h');
    dropFile(writeFile("hash.txt", contents));
    auto* digest = widget<QLabel>("trans_digestLabel");
    const QString hex = QCryptographicHash::hash(contents, QCryptographicHash::Sha256).toHex();
    QTRY_VERIFY(digest->toolTip().contains(hex));
    // A SHA-256 is 64 hex digits. The label shows the first 16 to save room and the tooltip holds
    // them all, so the next check makes sure the label does not show the whole.
    QVERIFY(digest->text().contains(hex.left(16)));
    QVERIFY(!digest->text().contains(hex));
    QVERIFY(digest->textInteractionFlags() & Qt::TextSelectableByMouse);
    QTRY_VERIFY(!widget<QLabel>("trans_statusLabel")->text().isEmpty());

    // Sends the clear the way a tab change would, but without leaving the tab. The labels empty
    // once the sender has answered.
    emit window->goSendClear();
    QTRY_VERIFY(digest->text().isEmpty());
    QTRY_VERIFY(widget<QLabel>("trans_statusLabel")->text().isEmpty());
}

void TestTessary::smallestWindowKeepsWidgetsApart_data()
{
    QTest::addColumn<int>("tab");
    QTest::newRow("send tab") << 0;
    QTest::newRow("receive tab") << 1;
}

void TestTessary::smallestWindowKeepsWidgetsApart()
{
    QFETCH(int, tab);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    if (tab == 0) {
        // The longest texts the send tab shows: a ten-character name and a size of four digits and four decimals.
        const QByteArray contents = tessary::testsupport::randomBytes(1000000, 3);
        dropFile(writeFile("quarterly_report.txt", contents));
        QTRY_VERIFY(widget<QLabel>("trans_choseFileName")->text().contains("976.5625 KB"));
        // The digest comes from the sender's thread a moment later; the layout must already hold it.
        QTRY_VERIFY(!widget<QLabel>("trans_digestLabel")->text().isEmpty());
    }
    widget<QTabWidget>("tabWidget")->setCurrentIndex(tab);
    // Smaller than the layout allows. Qt holds the window to its minimum size, so it ends up
    // larger than asked, and the wait below checks that this minimum is really in force.
    window->resize(400, 300);
    QTRY_VERIFY(window->width() > 400 && window->height() > 300);
    QCoreApplication::processEvents();
    QWidget* page = widget<QTabWidget>("tabWidget")->currentWidget();
    QList<QWidget*> shown;
    // Direct children alone: they share one coordinate system, so their geometries can be
    // compared. Widgets further down lie inside their parents and would count as overlapping them.
    for (QWidget* w : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isVisible())
            shown << w;
    }
    // Guards the loops below, which would pass without checking anything if the list were empty.
    QVERIFY(shown.size() >= 9);
    for (int i = 0; i < shown.size(); ++i) {
        // Every widget at least as large as its content needs, none on top of another.
        const QWidget* a = shown.at(i);
        // Labels that wrap are left out, since they can be narrower than their text by growing
        // taller.
        if (qobject_cast<const QLabel*>(a) && !static_cast<const QLabel*>(a)->text().isEmpty()
            && !static_cast<const QLabel*>(a)->wordWrap()) {
            QVERIFY2(a->width() >= a->minimumSizeHint().width(), qPrintable(a->objectName()));
        }
        // Starting at i + 1 takes each pair once and keeps a widget from being compared with
        // itself.
        for (int j = i + 1; j < shown.size(); ++j) {
            const QWidget* b = shown.at(j);
            QVERIFY2(!a->geometry().intersects(b->geometry()),
                     qPrintable(QString("%1 overlaps %2").arg(a->objectName(), b->objectName())));
        }
    }
}

void TestTessary::shownCodeIsTheSavedPictureScaled()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    dropFile(writeFile("zone.txt", QByteArray(3000, 'z') + "end"));
    QTRY_COMPARE(widget<QLabel>("trans_QrCodeIndex")->text(), QString("二维码索引：0"));
    QImage code;
    // Fetched in the sender's thread, which owns the picture. The call blocks, so writing to the
    // local by reference is in order.
    onSenderThread([&] { code = window->sendWorker->currentImage(); });
    QCOMPARE(code.size(), QSize(260, 260));
    // tessary-cli saves withQuietZone of the same code; the window shows that picture scaled to its label.
    const QImage framed = tessary::withQuietZone(code);
    // Makes sure that the margin adds something. Without it the comparison below would also hold
    // for a window that shows the bare code.
    QVERIFY(framed.width() > code.width());
    auto* label = widget<QLabel>("trans_QrCodeLabel");
    window->new_QrCodeLabel(code);
    // Comparing two QImages also compares their formats, so both sides are brought to the same one
    // first.
    const QImage shown = label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown,
             framed.scaled(label->size(), Qt::KeepAspectRatio, Qt::FastTransformation)
                 .convertToFormat(QImage::Format_RGB32));
}

void TestTessary::workersWaitUntilTheBoxIsClosed_data()
{
    QTest::addColumn<QString>("worker");
    QTest::newRow("the sender stops until its box is closed") << "sender";
    QTest::newRow("the receiver stops until its box is closed") << "receiver";
}

void TestTessary::workersWaitUntilTheBoxIsClosed()
{
    QFETCH(QString, worker);
    // Left on, the shared answerer would close the box at once, and there would be no time in
    // which to see whether the worker waits. init() turns it on again for the next row.
    answerer->setEnabled(false);
    // Shared with the worker's thread, which may get there after this frame has gone.
    auto wentOn = std::make_shared<std::atomic<bool>>(false);
    auto ask = [wentOn](auto* w) {
        QMetaObject::invokeMethod(
            w,
            [w, wentOn] {
                emit w->newMsgBox(false, "请稍候", "关闭后继续");
                *wentOn = true;
            },
            Qt::QueuedConnection);
    };
    if (worker == "sender")
        ask(window->sendWorker);
    else
        ask(window->recvWorker);

    // Left open for a few ticks, long enough for a worker that was not held to get on with its next step.
    int ticksOpen = 0;
    bool wentOnWhileOpen = false;
    QTimer closer;
    closer.setInterval(10);
    // The timer belongs to this thread, so it keeps firing in the event loop that the open box
    // runs. Ticks without a box do not count. While one is open the flag is read before the click,
    // so a worker that goes on after the box has closed is not taken for one that did not wait.
    // The fifth tick, about 50 ms in, closes the box.
    connect(&closer, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        wentOnWhileOpen = wentOnWhileOpen || *wentOn;
        if (++ticksOpen == 5)
            box->button(QMessageBox::Ok)->click();
    });
    closer.start();
    QTRY_VERIFY(*wentOn);
    // Exactly five: the box was opened, stayed for all the ticks, and did not come back after it
    // was closed.
    QCOMPARE(ticksOpen, 5);
    QVERIFY(!wentOnWhileOpen);
}

void TestTessary::fileDialogsAreAskedAsTheWorkerSays_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("chosen");
    QTest::newRow("the open dialog, a file chosen") << false << true;
    QTest::newRow("the open dialog, cancelled") << false << false;
    QTest::newRow("the save dialog, a place chosen") << true << true;
    QTest::newRow("the save dialog, cancelled") << true << false;
}

// Opens the window's real file dialog and looks at how it was set up: title, folder, proposed
// name, filters and mode. It then answers as a user would and checks the path passed on. The
// workers are cut off, so nothing is read or saved because of the answer.
void TestTessary::fileDialogsAreAskedAsTheWorkerSays()
{
    QFETCH(bool, save);
    QFETCH(bool, chosen);
    QTemporaryDir folder;
    const QDir place(folder.path());
    QFile file(place.filePath("to_send.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
    file.close();
    // As the receiver asks: the transfer's name in a folder; as the sender asks: a folder.
    const QString saveName = save ? place.filePath("proposed.bin") : folder.path();
    // The user types a name beside the one proposed, in the folder the dialog opened in.
    const QString typed = save ? "received.bin" : "to_send.txt";
    // A cancelled dialog is reported as an empty path, not by silence, so the worker that asked
    // gets its answer either way.
    const QString answer = chosen ? place.filePath(typed) : QString();
    const QString filter = "支持的文件(*.txt *.pdf)";

    QObject::disconnect(window.get(), SIGNAL(selectReadFile(QString)), nullptr, nullptr);
    QObject::disconnect(window.get(), SIGNAL(selectWriteFile(QString)), nullptr, nullptr);
    QSignalSpy answered(window.get(), save ? &Tessary::selectWriteFile : &Tessary::selectReadFile);
    answerer->setEnabled(false);
    int answers = 0;
    QString title;
    QString directory;
    QStringList selected;
    QStringList filters;
    // These two start as the opposite of what is expected, so a dialog that was never looked at
    // fails the checks below.
    bool forSaving = !save;
    bool existingOnly = save;
    // The queued call further down may run after the dialog has gone. A QPointer is null by then,
    // where a plain pointer would dangle.
    QPointer<QFileDialog> shown;
    // The test's own answerer, in force while the shared one is off. It writes to locals by
    // reference, which works because fileSelector() does not return before the dialog is closed.
    tessary::testsupport::ModalAnswerer user([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // The dialog's own complaint about the name typed; the dialog is left open, and closed here.
            ++answers;
            box->reject();
            QMetaObject::invokeMethod(
                this,
                [&shown] {
                    if (shown && shown->isVisible())
                        shown->reject();
                },
                Qt::QueuedConnection);
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // Looks at the first dialog alone. The counter goes from 0 to 1 there, and a further file
        // dialog is counted and rejected, so the check for exactly 1 below notices it.
        if (!dialog || answers++ > 0) {
            static_cast<QDialog*>(modal)->reject();
            return;
        }
        shown = dialog;
        title = dialog->windowTitle();
        // Read in canonical form, and compared with the canonical form of the folder, because the
        // temporary folder may be reached through a symbolic link.
        directory = dialog->directory().canonicalPath();
        selected = dialog->selectedFiles();
        filters = dialog->nameFilters();
        forSaving = dialog->acceptMode() == QFileDialog::AcceptSave;
        existingOnly = dialog->fileMode() == QFileDialog::ExistingFile;
        if (chosen) {
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(name);
            name->setText(typed);
            // QFileDialog::accept checks the name as an Open or Save click does, and may complain in a box
            // of its own; from the dialog's loop, not from inside this answer.
            QMetaObject::invokeMethod(
                dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); }, Qt::QueuedConnection);
        } else {
            dialog->reject();
        }
    });
    window->fileSelector(save, saveName, filter);

    QCOMPARE(answers, 1);
    QCOMPARE(title, QString(save ? "选择保存文件位置" : "选择发送文件"));
    QCOMPARE(directory, place.canonicalPath());
    QCOMPARE(forSaving, save);
    if (save) {
        // When saving, the whole proposed path is split by the dialog into the folder it opens in
        // and the name already filled in.
        QCOMPARE(selected, QStringList(saveName));
        QCOMPARE(filters, QStringList(filter));
    } else {
        QVERIFY(existingOnly);
        // Files of any type can be sent; the worker's list comes first.
        QCOMPARE(filters, QStringList({filter, "所有文件 (*)"}));
    }
    QCOMPARE(answered.size(), 1);
    QCOMPARE(answered.at(0).at(0).toString(), answer);
}

void TestTessary::eachCameraListReplacesTheLastOne()
{
    auto* chooser = widget<QComboBox>("recv_choseCam");
    // Every reset of the receiving side sends the list again.
    const QList<QCameraInfo> two {QCameraInfo(), QCameraInfo()};
    window->new_choseCam(two);
    window->new_choseCam(two);
    QCOMPARE(chooser->count(), 2);
    QCOMPARE(chooser->currentIndex(), 0);
    window->new_choseCam({QCameraInfo()});
    QCOMPARE(chooser->count(), 1);
    window->new_choseCam({});
    QCOMPARE(chooser->count(), 0);
    // With no entries the index is -1, the value that openCameraClickSendsTheChosenIndex() expects
    // to be sent.
    QCOMPARE(chooser->currentIndex(), -1);
}

// An invalid before means that the widgets start as the form made them. A valid one is applied
// first, which lets the rows for disabling and clearing show a real change.
void TestTessary::receiverSlotsSetTheirWidgets_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("widgets");
    QTest::addColumn<QByteArray>("property");
    const QStringList adjustments = {"recv_camHorizonMirror", "recv_camVerMirror", "recv_camRotate"};
    // Each value differs from what the widgets show before it, so a slot that does nothing shows.
    QTest::newRow("new_camBtnCtrl(true) enables the three adjustment buttons")
        << QByteArray("new_camBtnCtrl") << QVariant() << QVariant(true) << adjustments << QByteArray("enabled");
    QTest::newRow("new_camBtnCtrl(false) disables them again")
        << QByteArray("new_camBtnCtrl") << QVariant(true) << QVariant(false) << adjustments << QByteArray("enabled");
    QTest::newRow("new_hintLabel sets the hint")
        << QByteArray("new_hintLabel") << QVariant() << QVariant(QString("当前二维码：7"))
        << QStringList("recv_hintLabel") << QByteArray("text");
    QTest::newRow("new_camInfo sets the camera information")
        << QByteArray("new_camInfo") << QVariant() << QVariant(QString("1280 x 720")) << QStringList("recv_camInfo")
        << QByteArray("text");
    QTest::newRow("new_camInfo clears it again")
        << QByteArray("new_camInfo") << QVariant(QString("1280 x 720")) << QVariant(QString())
        << QStringList("recv_camInfo") << QByteArray("text");
    QTest::newRow("new_recvProcBar sets the progress") << QByteArray("new_recvProcBar") << QVariant() << QVariant(57)
                                                       << QStringList("recv_recvProcBar") << QByteArray("value");
    QTest::newRow("new_recvProcBar goes back to 0 on a reset")
        << QByteArray("new_recvProcBar") << QVariant(100) << QVariant(0) << QStringList("recv_recvProcBar")
        << QByteArray("value");
}

void TestTessary::receiverSlotsSetTheirWidgets()
{
    QFETCH(QByteArray, slot);
    QFETCH(QVariant, before);
    QFETCH(QVariant, value);
    QFETCH(QStringList, widgets);
    QFETCH(QByteArray, property);
    // Builds the argument from the type name and data inside the variant, so one lambda can call
    // slots that take a bool, a number or a text. invokeMethod returns false when no slot fits the
    // name and type, and the callers check that. The direct connection means that the widgets have
    // changed on return.
    auto call = [&](const QVariant& argument) {
        return QMetaObject::invokeMethod(window.get(), slot.constData(), Qt::DirectConnection,
                                         QGenericArgument(argument.typeName(), argument.constData()));
    };
    if (before.isValid()) {
        QVERIFY(call(before));
        // Checks that the starting state took hold. Otherwise a change back to the form's own
        // state could pass with slots that do nothing.
        for (const QString& name : widgets)
            QCOMPARE(window->findChild<QObject*>(name)->property(property.constData()), before);
    }
    QVERIFY(call(value));
    for (const QString& name : widgets) {
        QObject* w = window->findChild<QObject*>(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(w->property(property.constData()), value);
    }
}

void TestTessary::disabledStartButtonSaysWhy()
{
    auto* start = widget<QPushButton>("recv_startRecvButton");
    // The button is already off in a new window, but the slot has to supply the reason as well.
    // When the button is turned on, the reason must go, as it would no longer be true.
    window->new_startRecvButton(false, "开始接收");
    QVERIFY(!start->isEnabled());
    QCOMPARE(start->toolTip(), QString("未打开摄像头，请先打开相机"));
    window->new_startRecvButton(true, "开始接收");
    QVERIFY(start->isEnabled());
    QVERIFY(start->toolTip().isEmpty());
}

void TestTessary::qtsOwnButtonsSpeakChinese()
{
    // Built here and not by the window, so its button texts come from the translations set up for
    // the whole application. It is never opened, so the answerer does not see it.
    QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Yes)->text(), QString("是(&Y)"));
    QCOMPARE(box.button(QMessageBox::No)->text(), QString("否(&N)"));
}

void TestTessary::aLongMissingListIsReadableAtTheSmallestSize()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    widget<QTabWidget>("tabWidget")->setCurrentIndex(1);
    window->new_camInfo("分辨率 1280x720，30 帧/秒");
    // 73 of 191 blocks missing, as the receiver lists them.
    QString list = "缺少以下二维码：\n";
    // Blocks 118 to 190, that is 191 - 118 = 73 numbers of three digits, far more than the label's
    // cell can show at once.
    for (int b = 118; b < 191; ++b)
        list += QString::number(b) + ' ';
    window->new_lostBlocks(list);
    window->resize(400, 300);
    QTRY_VERIFY(window->width() > 400 && window->height() > 300);
    QCoreApplication::processEvents();
    auto* lost = widget<QLabel>("recv_lostBlocks");
    auto* area = widget<QScrollArea>("recv_lostBlocksArea");
    // The whole list is laid out (the last number included) and scrolls within its cell, clear of the line below.
    QVERIFY2(lost->height() >= lost->heightForWidth(lost->width()),
             qPrintable(QString("%1 of %2").arg(lost->height()).arg(lost->heightForWidth(lost->width()))));
    // Both rectangles are mapped into the window's coordinates, since the two widgets need not
    // have the same parent.
    const QRect areaRect(area->mapTo(window.get(), QPoint(0, 0)), area->size());
    auto* info = widget<QLabel>("recv_camInfo");
    const QRect infoRect(info->mapTo(window.get(), QPoint(0, 0)), info->size());
    QVERIFY(!areaRect.intersects(infoRect));
    // Scrolled to the very end, some of the label must still be in view, so the end of the list
    // can be reached.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    QVERIFY(!lost->visibleRegion().isEmpty());
}

void TestTessary::aRefusedFileKeepsTheOnePlaying_data()
{
    QTest::addColumn<QString>("refused"); // "folder", "large" or "empty"
    QTest::addColumn<QString>("title");
    QTest::newRow("a folder dropped") << "folder"
                                      << "";
    QTest::newRow("a file over 5 MiB dropped") << "large"
                                               << "";
    QTest::newRow("an empty file dropped") << "empty"
                                           << "";
}

// The sender has to look at a new file before it gives up the old one. A file is put into play,
// something it refuses is dropped on it, and texts, range and playing must all be as before.
void TestTessary::aRefusedFileKeepsTheOnePlaying()
{
    QFETCH(QString, refused);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QByteArray contents = tessary::testsupport::randomBytes(4000, 8);
    dropFile(writeFile("playing.bin", contents));
    auto* button = widget<QPushButton>("trans_transButton");
    QTRY_VERIFY(button->isEnabled());
    // Waited for because it comes later than the file's name. Arriving after the texts below were
    // noted, it would look like a change made by the refused file.
    QTRY_VERIFY(!widget<QLabel>("trans_digestLabel")->text().isEmpty());
    const QString loaded = widget<QLabel>("trans_choseFileName")->text();
    const QString digest = widget<QLabel>("trans_digestLabel")->text();
    const int last = widget<QScrollBar>("trans_slider")->maximum();
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(button->text(), QString("停止发送"));

    QString path;
    if (refused == "folder") {
        path = dir.filePath("a-folder");
        QVERIFY(QDir().mkpath(path));
    } else if (refused == "large") {
        // One byte over the limit, the smallest size that has to be refused.
        path = writeFile("large.bin", QByteArray(int(tessary::maxFileSize) + 1, 'x'));
    } else {
        path = writeFile("empty.bin", QByteArray());
    }
    // Even the folder and the empty file are accepted while dragged, as dropFile() checks. The
    // refusal comes afterwards, from reading them, and shows as a critical box.
    dropFile(path);
    QTRY_COMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    // A round trip through the sender's thread: whatever it did after the box has reached the window.
    onSenderThread([] {});
    // The round trip made sure that the sender has finished, and this delivers what it queued for
    // the window. Without it the checks below could run too early and miss a change.
    QCoreApplication::processEvents();
    QCOMPARE(widget<QLabel>("trans_choseFileName")->text(), loaded);
    QCOMPARE(widget<QLabel>("trans_digestLabel")->text(), digest);
    QCOMPARE(widget<QScrollBar>("trans_slider")->maximum(), last);
    QCOMPARE(button->text(), QString("停止发送"));
    // Still playing: the shown code moves on.
    const int at = widget<QScrollBar>("trans_slider")->value();
    QTRY_VERIFY(widget<QScrollBar>("trans_slider")->value() != at);
}

// The slot takes lines as the camera side sends them. Equal ends such as 30~30 are one rate and
// shown once, 7~29 keeps both ends, and the unit is added in both cases. A text without a rate
// line passes through unchanged.
void TestTessary::cameraSettingsReadAsRates_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("shown");
    QTest::newRow("one rate said once") << "分辨率：1280×720\n帧率：30~30"
                                        << "分辨率：1280×720\n帧率：30 帧/秒";
    QTest::newRow("a range stays one") << "分辨率：640×480\n帧率：7~29"
                                       << "分辨率：640×480\n帧率：7~29 帧/秒";
    QTest::newRow("no rate, no change") << "分辨率 1280x720"
                                        << "分辨率 1280x720";
}

void TestTessary::cameraSettingsReadAsRates()
{
    QFETCH(QString, sent);
    QFETCH(QString, shown);
    window->new_camInfo(sent);
    QCOMPARE(widget<QLabel>("recv_camInfo")->text(), shown);
}

void TestTessary::closedCameraChooserNamesTheCameraWhole()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    widget<QTabWidget>("tabWidget")->setCurrentIndex(1);
    auto* chooser = widget<QComboBox>("recv_choseCam");
    const QString name = "USB2.0 HD UVC WebCam: Integrated Camera Front";
    // Put into the chooser directly, since the name of a QCameraInfo cannot be set from outside.
    chooser->addItem("Tessary Webcam");
    chooser->addItem(name);
    chooser->setCurrentIndex(1);
    // Too long for the closed box: its tooltip names it whole.
    QVERIFY(chooser->fontMetrics().horizontalAdvance(name) > chooser->width());
    // The tooltip follows the choice, so going back to the short name below has to change it
    // again.
    QCOMPARE(chooser->toolTip(), name);
    chooser->setCurrentIndex(0);
    QCOMPARE(chooser->toolTip(), QString("Tessary Webcam"));
}

// Supplies main() with a QApplication, which the widgets need, and runs the tests of this class.
QTEST_MAIN(TestTessary)
#include "tst_tessary.moc"
