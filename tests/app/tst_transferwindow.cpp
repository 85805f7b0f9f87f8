// The receive tab as a transfer leaves it, in the real window: codes go in as camera frames and through the real
// decoders, and what the user then sees and does is checked there.
#include "blockranges.h"
#include "blockreceiver.h"
#include "blocksender.h"
#include "cameraproc.h"
#include "findwidget.h"
#include "fixtures.h"
#include "gridpicture.h"
#include "modalanswerer.h"
#include "payload.h"
#include "qzxing.h"
#include "senderscreen.h"
#include "startup.h"
#include "tessary.h"
#include "testframes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using tessary::testsupport::randomBytes;

namespace {

QSet<int> scattered(int count, int of, quint32 seed)
{
    QSet<int> picked;
    QRandomGenerator rng(seed);
    while (picked.size() < count)
        picked.insert(int(rng.bounded(of)));
    return picked;
}

// Two cores shared by several builds.
constexpr int patience = 60000;

} // namespace

class TestTransferWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void missingListStaysInsideTheWindow_data();
    void missingListStaysInsideTheWindow();
    void nameFromTheOpenDialogToTheSaveDialog_data();
    void nameFromTheOpenDialogToTheSaveDialog();
    void closingAsksWhileAnythingReceivedIsUnsaved_data();
    void closingAsksWhileAnythingReceivedIsUnsaved();
    void theSaveButtonsDialogHoldsAgainAtItsFirstCancel();
    void stoppingSaysReceivingNoMore_data();
    void stoppingSaysReceivingNoMore();

private:
    template<typename T> T* widget(const char* name) const { return tessary::test::findWidget<T>(*window, name); }
    blockReceiver* receiver() const { return window->recvWorker; }
    /// The receive tab, receiving as after 开始接收 (no camera is opened: the frames go in at the camera worker).
    void showReceiveTab();
    /// Each code as a camera frame through the real decoders, one after the other as each is stored.
    void readFrames(const QStringList& payloads, const QList<int>& indexes);
    /// For transfers too long to show code by code: pictures of 3 × 3 codes, shown over and over as camera frames
    /// through the real decoders until the window has every one of them.
    void readGrids(const QStringList& payloads, const QList<int>& indexes, const QString& shownOnceAllIn);
    /// The sender's pictures of 3 × 3 of these codes, in order, as camera frames.
    static QList<QImage> gridPictures(const QStringList& payloads, const QList<int>& indexes);
    bool stillMissing(quint64 block) const
    {
        QVector<quint64> missing;
        QString why;
        return tessary::parseMissingList(window->missingList, quint64(UINT_MAX), &missing, &why)
            && missing.contains(block);
    }
    QString missingShown() const { return widget<QLabel>("recv_missingLabel")->text(); }
    QRect inWindow(const QWidget* w) const { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); }

    struct Dialog
    {
        QString title;
        QString proposed; // what the name field held when the dialog opened
    };

    std::unique_ptr<Tessary> window;
    QTemporaryDir dir;
    std::unique_ptr<tessary::testsupport::ModalAnswerer> answerer;
    QList<QString> boxes;
    QMessageBox::StandardButton questionAnswer = QMessageBox::No;
    QList<Dialog> dialogs;
    QStringList dialogPaths; // the answers to the file dialogs, in turn; none left: cancelled
    QPair<QList<int>, QList<QImage>> firstPass; // the codes of readGrids' first pass and their pictures
};

void TestTransferWindow::initTestCase()
{
    tessary::prepareApplication();
    // A box that opens is noted and closed with its default answer.
    answerer = std::make_unique<tessary::testsupport::ModalAnswerer>([this](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes << box->text();
            if (box->button(QMessageBox::Yes))
                box->button(questionAnswer)->click();
            else
                box->defaultButton() ? box->defaultButton()->click() : box->reject();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (!name)
                qFatal("the file dialog has no name field");
            dialogs << Dialog {dialog->windowTitle(), name->text()};
            if (dialogPaths.isEmpty()) {
                dialog->reject();
                return;
            }
            // Typed as a user would: selectFile would wait for the dialog's folder view to fill.
            name->setText(dialogPaths.takeFirst());
            static_cast<QDialog*>(dialog)->accept();
        }
    });
}

void TestTransferWindow::init()
{
    boxes.clear();
    questionAnswer = QMessageBox::No;
    dialogs.clear();
    dialogPaths.clear();
    window = std::make_unique<Tessary>();
}

void TestTransferWindow::cleanup()
{
    window.reset();
}

void TestTransferWindow::showReceiveTab()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    widget<QTabWidget>("tabWidget")->setCurrentIndex(1);
    QTRY_COMPARE(widget<QPushButton>("recv_startRecvButton")->text(), QString("开始接收"));
    QMetaObject::invokeMethod(receiver(), "recvButton", Qt::QueuedConnection);
    QTRY_COMPARE(widget<QPushButton>("recv_startRecvButton")->text(), QString("停止接收"));
}

void TestTransferWindow::readFrames(const QStringList& payloads, const QList<int>& indexes)
{
    int stored = 0;
    for (const int i : indexes) {
        QMetaObject::invokeMethod(receiver()->cameraWorker(), "updateImg", Qt::QueuedConnection,
                                  Q_ARG(QImage, tessary::testsupport::codeOnPanel(payloads.at(i), 480)));
        ++stored;
        const QString expected = QStringLiteral("缺失 %1 块").arg(payloads.size() - stored);
        QTRY_VERIFY2_WITH_TIMEOUT(missingShown().startsWith(expected) || stored == payloads.size(),
                                  qPrintable(QString("code %1: %2").arg(i).arg(missingShown().left(40))), patience);
    }
}

QList<QImage> TestTransferWindow::gridPictures(const QStringList& payloads, const QList<int>& indexes)
{
    QList<QImage> pictures;
    for (int i = 0; i < indexes.size(); i += 9) {
        QStringList codes;
        QVector<int> modules;
        for (int j = i; j < qMin(i + 9, int(indexes.size())); ++j) {
            codes << payloads.at(indexes.at(j));
            modules << QZXing::symbolModules(codes.last(), QZXing::EncodeErrorCorrectionLevel_M);
        }
        // One pixel a module as the sender draws it, scaled as its window shows it, the camera square on.
        const QImage picture = tessary::gridPictureOfModules(codes, modules, 3)
                                   .scaled(QSize(700, 700), Qt::KeepAspectRatio, Qt::FastTransformation);
        QImage frame(720, 720, QImage::Format_RGB32);
        frame.fill(Qt::white);
        QPainter(&frame).drawImage((720 - picture.width()) / 2, (720 - picture.height()) / 2, picture);
        pictures << frame;
    }
    return pictures;
}

void TestTransferWindow::readGrids(const QStringList& payloads, const QList<int>& indexes,
                                   const QString& shownOnceAllIn)
{
    tessary::testsupport::SenderScreen screen(receiver()->cameraWorker());
    // The first pass is the same in every row of a table: its pictures are drawn once.
    if (firstPass.first != indexes)
        firstPass = {indexes, gridPictures(payloads, indexes)};
    QList<QImage> pictures = firstPass.second;
    while (!pictures.isEmpty()) {
        screen.show(pictures);
        QTRY_VERIFY_WITH_TIMEOUT(screen.shown() >= pictures.size() || missingShown().startsWith(shownOnceAllIn),
                                 patience);
        // As the sender's user does after a pass: play again what the window still lists as missing.
        QVector<quint64> missing;
        QString why;
        QVERIFY2(tessary::parseMissingList(window->missingList, quint64(payloads.size()), &missing, &why),
                 qPrintable(why));
        const QSet<quint64> stillMissing(missing.begin(), missing.end());
        QList<int> due;
        for (const int i : indexes) {
            if (stillMissing.contains(quint64(i)))
                due << i;
        }
        pictures = gridPictures(payloads, due);
    }
    screen.stop();
    QTRY_VERIFY2_WITH_TIMEOUT(missingShown().startsWith(shownOnceAllIn), qPrintable(missingShown().left(40)), patience);
}

void TestTransferWindow::missingListStaysInsideTheWindow_data()
{
    QTest::addColumn<int>("missing");
    QTest::addColumn<bool>("smallest");
    // 90 codes missed here and there, as one pass over a file ends; 3,000 as after a poor pass, every other block.
    QTest::newRow("90 scattered, default size") << 90 << false;
    QTest::newRow("90 scattered, smallest size") << 90 << true;
    QTest::newRow("3,000 scattered, default size") << 3000 << false;
    QTest::newRow("3,000 scattered, smallest size") << 3000 << true;
}

void TestTransferWindow::missingListStaysInsideTheWindow()
{
    QFETCH(int, missing);
    QFETCH(bool, smallest);
    showReceiveTab();
    const QSize defaultSize = window->size();
    const int smallestWidth = window->minimumSizeHint().width();

    QSet<int> lost;
    if (missing == 90) {
        const QString text = tessary::makeTransferText(randomBytes(20000, 90));
        const QStringList payloads = tessary::buildPayloads(text, QStringLiteral("photo.jpg"));
        QVERIFY(payloads.size() > 2 * missing);
        lost = scattered(missing, payloads.size(), 29);
        QList<int> read;
        for (int i = 0; i < payloads.size(); ++i) {
            if (!lost.contains(i))
                read << i;
        }
        readFrames(payloads, read);
    } else {
        const QString text = tessary::makeTransferText(randomBytes(640000, 3));
        const QStringList payloads = tessary::buildPayloads(text, QStringLiteral("photo.jpg"));
        QVERIFY(payloads.size() >= 2 * missing);
        QList<int> read;
        for (int i = 0; i < payloads.size(); ++i) {
            if (i % 2 == 0 || i >= 2 * missing)
                read << i;
            else
                lost.insert(i);
        }
        readGrids(payloads, read, QStringLiteral("缺失 %1 块：").arg(missing));
    }
    const QString count = QStringLiteral("缺失 %1 块：").arg(missing);
    QTRY_VERIFY2_WITH_TIMEOUT(missingShown().startsWith(count), qPrintable(missingShown().left(40)), patience);

    window->resize(smallest ? QSize(300, 200) : defaultSize);
    QTRY_VERIFY(!smallest || window->width() > 300);
    QCoreApplication::processEvents();

    // The list never widens the window: the title, the tabs and the camera picture stay in it.
    QVERIFY2(window->minimumSizeHint().width() <= smallestWidth,
             qPrintable(QString("%1 > %2").arg(window->minimumSizeHint().width()).arg(smallestWidth)));
    if (!smallest)
        QCOMPARE(window->size(), defaultSize);
    for (const char* name : {"titleLabel", "tabWidget", "recv_camView", "recv_missingArea", "recv_copyMissing",
                             "recv_lostBlocksArea", "recv_statusLabel"}) {
        const QWidget* w = widget<QWidget>(name);
        QVERIFY2(w->isVisible() && window->rect().contains(inWindow(w)), name);
    }
    // Both lists wrap to the width they are shown in and scroll to their last line: no number is cut.
    for (const char* name : {"recv_lostBlocksArea", "recv_missingArea"}) {
        auto* area = widget<QScrollArea>(name);
        const QWidget* label = area->widget();
        QCOMPARE(label->width(), area->viewport()->width());
        QVERIFY2(label->height() >= label->heightForWidth(label->width()), name);
        // No number runs past the right edge either, as one long word that cannot wrap would.
        const auto* text = static_cast<const QLabel*>(label);
        const int room = text->contentsRect().width();
        QVERIFY2(text->fontMetrics().boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap, text->text()).width()
                     <= room,
                 name);
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCOMPARE(label->height() - bar->value(), qMin(label->height(), area->viewport()->height()));
    }
    QVERIFY(!inWindow(widget<QWidget>("recv_missingArea")).intersects(inWindow(widget<QWidget>("recv_statusLabel"))));

    // One click copies the whole list, in the form the sender's replay field reads.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(widget<QPushButton>("recv_copyMissing"), Qt::LeftButton);
    QVector<quint64> copied;
    QString why;
    const QString copiedText = QGuiApplication::clipboard()->text();
    QVERIFY2(tessary::parseMissingList(copiedText, quint64(UINT_MAX), &copied, &why), qPrintable(why));
    QSet<int> copiedSet;
    for (const quint64 b : copied)
        copiedSet.insert(int(b));
    QCOMPARE(copiedSet, lost);
    // And the shown text reads the same.
    QVERIFY(tessary::parseMissingList(missingShown(), quint64(UINT_MAX), &copied, &why));
    QCOMPARE(copied.size(), missing);
}

void TestTransferWindow::nameFromTheOpenDialogToTheSaveDialog_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("transferName");
    QTest::newRow("Chinese stem") << QString("季度报告.pdf") << QString("file.pdf");
    QTest::newRow("a hidden file stays one on the wire, not in the save dialog")
        << QString(".bashrc") << QString(".bashrc");
}

void TestTransferWindow::nameFromTheOpenDialogToTheSaveDialog()
{
    QFETCH(QString, fileName);
    QFETCH(QString, transferName);
    const QByteArray contents = randomBytes(1500, 2);
    const QString source = dir.filePath(fileName);
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size());
    }
    // The sender: a second window, its file chosen in the open dialog.
    Tessary sender;
    sender.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sender));
    dialogPaths << source;
    QTest::mouseClick(sender.findChild<QPushButton*>("trans_fileSelectButton"), Qt::LeftButton);
    auto* chosen = sender.findChild<QLabel*>("trans_choseFileName");
    QTRY_VERIFY_WITH_TIMEOUT(chosen->text().startsWith("文件名（修正）："), patience);
    QCOMPARE(chosen->text().section('\n', 0, 0), "文件名（修正）：" + transferName);
    // Every code the sender shows, as its slider steps through them.
    auto* slider = sender.findChild<QScrollBar*>("trans_slider");
    QList<QImage> shown;
    for (int i = 0; i <= slider->maximum(); ++i) {
        slider->setValue(i);
        QImage code;
        QTRY_VERIFY(
            QMetaObject::invokeMethod(
                sender.sendWorker, [&] { code = sender.sendWorker->currentImage(); }, Qt::BlockingQueuedConnection)
            && !code.isNull());
        shown << code;
    }

    showReceiveTab();
    const QString target = QFileInfo(dir.filePath("saved-" + transferName)).absoluteFilePath();
    dialogPaths << target;
    for (const QImage& code : shown) {
        QImage frame(480, 480, QImage::Format_RGB32);
        frame.fill(Qt::white);
        QPainter(&frame).drawImage(110, 110, code);
        QMetaObject::invokeMethod(receiver()->cameraWorker(), "updateImg", Qt::QueuedConnection, Q_ARG(QImage, frame));
        const quint64 block = quint64(shown.indexOf(code));
        QTRY_VERIFY_WITH_TIMEOUT(dialogs.size() == 2 || (!window->missingList.isEmpty() && !stillMissing(block)),
                                 patience);
    }
    QTRY_VERIFY_WITH_TIMEOUT(dialogs.size() == 2, patience);
    QCOMPARE(dialogs.at(1).title, QString("选择保存文件位置"));
    const QString proposed = transferName.startsWith('.') ? "received" + transferName : transferName;
    QCOMPARE(dialogs.at(1).proposed, proposed);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), patience);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, patience);
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), contents);
}

void TestTransferWindow::closingAsksWhileAnythingReceivedIsUnsaved_data()
{
    QTest::addColumn<int>("codesRead");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("answerYes");
    QTest::newRow("nothing received closes at once") << 0 << false << false;
    QTest::newRow("blocks held: no keeps the window") << 2 << true << false;
    QTest::newRow("blocks held: yes closes") << 2 << true << true;
    QTest::newRow("a whole file held unsaved: no keeps the window") << -1 << true << false;
}

void TestTransferWindow::closingAsksWhileAnythingReceivedIsUnsaved()
{
    QFETCH(int, codesRead);
    QFETCH(bool, asked);
    QFETCH(bool, answerYes);
    showReceiveTab();
    const QStringList payloads
        = tessary::buildPayloads(tessary::makeTransferText(randomBytes(1000, 7)), QStringLiteral("c.bin"));
    QList<int> read;
    for (int i = 0; i < (codesRead < 0 ? payloads.size() : codesRead); ++i)
        read << i;
    readFrames(payloads, read);
    if (codesRead < 0) {
        // Every save dialog cancelled: the file is held with its save button, as after a failed save.
        QTRY_VERIFY_WITH_TIMEOUT(widget<QPushButton>("recv_saveButton")->isVisible(), patience);
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }
    boxes.clear();
    questionAnswer = answerYes ? QMessageBox::Yes : QMessageBox::No;
    window->close();
    QCOMPARE(boxes, asked ? QStringList {Tessary::closeQuestion()} : QStringList());
    QCOMPARE(window->isVisible(), asked && !answerYes);
}

void TestTransferWindow::theSaveButtonsDialogHoldsAgainAtItsFirstCancel()
{
    showReceiveTab();
    const QByteArray contents = randomBytes(900, 11);
    const QStringList payloads = tessary::buildPayloads(tessary::makeTransferText(contents), QStringLiteral("d.bin"));
    QList<int> all;
    for (int i = 0; i < payloads.size(); ++i)
        all << i;
    readFrames(payloads, all);
    // The first dialog keeps its rounds: cancelled, it comes back six times before the file is held.
    auto* save = widget<QPushButton>("recv_saveButton");
    QTRY_VERIFY_WITH_TIMEOUT(save->isVisible() && !QApplication::activeModalWidget(), patience);
    QCOMPARE(dialogs.size(), 7);
    QCOMPARE(boxes.count("请选择保存路径"), 6);

    // The one 保存文件 opens holds the file again at the first cancel, with no round of boxes.
    dialogs.clear();
    boxes.clear();
    QTest::mouseClick(save, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialogs.isEmpty(), patience);
    QTRY_VERIFY_WITH_TIMEOUT(save->isVisible() && !QApplication::activeModalWidget(), patience);
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(boxes.count("请选择保存路径"), 0);

    // And it still saves.
    const QString target = QFileInfo(dir.filePath("d.bin")).absoluteFilePath();
    dialogPaths << target;
    QTest::mouseClick(save, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target) && !save->isVisible(), patience);
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), contents);
}

void TestTransferWindow::stoppingSaysReceivingNoMore_data()
{
    QTest::addColumn<int>("codesRead");
    QTest::addColumn<QString>("listed");
    QTest::newRow("no code read yet") << 0 << QString("已暂停接收");
    QTest::newRow("too many missing to list") << 2 << QString("已暂停接收");
    QTest::newRow("the missing blocks listed stay") << 160 << QString("缺少以下二维码：");
}

void TestTransferWindow::stoppingSaysReceivingNoMore()
{
    QFETCH(int, codesRead);
    QFETCH(QString, listed);
    showReceiveTab();
    const QStringList payloads
        = tessary::buildPayloads(tessary::makeTransferText(randomBytes(25000, 4)), QStringLiteral("e.bin"));
    QVERIFY(payloads.size() > 200);
    QList<int> read;
    for (int i = 0; i < codesRead; ++i)
        read << i;
    readFrames(payloads, read);
    auto* lost = widget<QLabel>("recv_lostBlocks");
    QCOMPARE(lost->text().startsWith("缺少"), codesRead > payloads.size() - 100);
    auto* start = widget<QPushButton>("recv_startRecvButton");
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_COMPARE(start->text(), QString("开始接收"));
    QTRY_VERIFY2(lost->text().startsWith(listed), qPrintable(lost->text()));
}

QTEST_MAIN(TestTransferWindow)
#include "tst_transferwindow.moc"
