#include "blocksender.h"
#include "findwidget.h"
#include "gridplan.h"
#include "payload.h"
#include "readall.h"
#include "startup.h"
#include "tessary.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tessary;
using tessary::test::findWidget;

using Blocks = QVector<quint64>;

namespace {

/// The block numbers of the codes a picture of grid x grid cells shows, left to right and then down.
Blocks blocksInCellOrder(const QImage& picture, int grid)
{
    static const QRegularExpression pattern(payloadPatternText());
    QMap<int, quint64> byCell;
    for (const QrRead& read : readAllCodes(picture)) {
        Payload payload;
        if (!readPayload(pattern, read.text, &payload))
            continue;
        // A code sits in the middle of its cell.
        const QPointF centre = read.position.boundingRect().center();
        const int row = int(centre.y() * grid / picture.height());
        const int column = int(centre.x() * grid / picture.width());
        byCell.insert(row * grid + column, payload.index);
    }
    return byCell.values().toVector();
}

/// "1 3 4 5": compared as text, a failure shows the blocks.
QString listed(const Blocks& blocks)
{
    QStringList numbers;
    for (quint64 block : blocks)
        numbers << QString::number(block);
    return numbers.join(' ');
}

} // namespace

class TestGridSend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyBlockIsShownInOrder_data();
    void everyBlockIsShownInOrder();
    void replayPicturesHoldTheListedBlocks();
    void tooSmallHintFollowsTheWindowSize();

private:
    template<typename T> T* widget(const char* name) { return findWidget<T>(*window, name); }
    void loadFile(int bytes);
    void chooseGrid(int grid);
    /// Records the label's picture each time the sender's picture has been shown, and the status line each time
    /// it has been told.
    void recordShown();

    std::unique_ptr<Tessary> window;
    QTemporaryDir dir;
    QList<QImage> shown;
    QList<QImage> sent;
    QStringList statusTexts;
    std::unique_ptr<QObject> recording;
};

void TestGridSend::initTestCase()
{
    prepareApplication();
}

void TestGridSend::init()
{
    window = std::make_unique<Tessary>();
    shown.clear();
    sent.clear();
    statusTexts.clear();
}

void TestGridSend::cleanup()
{
    recording.reset();
    window.reset();
}

void TestGridSend::loadFile(int bytes)
{
    QByteArray contents(bytes, Qt::Uninitialized);
    QRandomGenerator rng {quint32(bytes)};
    for (char& c : contents)
        c = static_cast<char>(rng.bounded(256));
    const QString path = dir.filePath(QStringLiteral("grid%1.bin").arg(bytes));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), qint64(contents.size()));
    file.close();
    Tessary::setNextFileName(path);
    widget<QPushButton>("trans_fileSelectButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(widget<QPushButton>("trans_transButton")->isEnabled(), 20000);
}

void TestGridSend::chooseGrid(int grid)
{
    widget<QComboBox>("trans_gridBox")->setCurrentIndex(grid - 1);
}

void TestGridSend::recordShown()
{
    recording = std::make_unique<QObject>();
    auto* label = widget<QLabel>("trans_QrCodeLabel");
    auto* status = widget<QLabel>("trans_statusLabel");
    // Connected after the window's own connections, so each call comes once the window has shown what it got.
    connect(window->sendWorker, &blockSender::ui_QrCodeLabel, recording.get(), [this, label](const QImage& image) {
        if (image.isNull())
            return;
        shown << label->pixmap(Qt::ReturnByValue).toImage();
        sent << image;
    });
    connect(window->sendWorker, &blockSender::ui_sendStatus, recording.get(),
            [this, status] { statusTexts << status->text(); });
}

void TestGridSend::everyBlockIsShownInOrder_data()
{
    QTest::addColumn<int>("grid");
    QTest::newRow("2x2") << 2;
    QTest::newRow("3x3") << 3;
}

void TestGridSend::everyBlockIsShownInOrder()
{
    QFETCH(int, grid);
    // Maximised on a large screen, as the send tab asks for a grid.
    window->resize(1800, 1300);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    loadFile(6000);
    const quint64 blockCount = quint64(widget<QScrollBar>("trans_slider")->maximum()) + 1;
    QVERIFY(blockCount > 40);
    // Not a multiple of the grid's cells, so the last picture holds what is left.
    QVERIFY(blockCount % quint64(grid * grid) != 0);
    widget<QSpinBox>("trans_FPSSetBox")->setValue(25);

    recordShown();
    chooseGrid(grid);
    QTRY_COMPARE(shown.size(), 1);
    // The index comes in a signal of its own, after the picture.
    QTRY_COMPARE(widget<QLabel>("trans_QrCodeIndex")->text(), QStringLiteral("二维码索引：0-%1").arg(grid * grid - 1));
    auto* button = widget<QPushButton>("trans_transButton");
    button->click();
    // A short pass may start and end between two looks at the button: wait for its last picture instead.
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), int(picturesFor(blockCount, grid)), 60000);
    QTRY_COMPARE(button->text(), QString("开始发送"));

    // Each picture is the planned one, read from the screen; together they hold every block once, in order.
    Blocks all;
    for (int i = 0; i < shown.size(); ++i) {
        const Blocks planned = passPicture(all.size(), blockCount, grid);
        if (qEnvironmentVariableIsSet("GRIDSEND_DUMP"))
            shown.at(i).save(QStringLiteral("/tmp/gridsend-%1-%2.png").arg(grid).arg(i));
        QCOMPARE(listed(blocksInCellOrder(shown.at(i), grid)), listed(planned));
        all += planned;
    }
    QCOMPARE(quint64(all.size()), blockCount);
    // The picture, which brings its codes' quiet zones, is shown as it came, over the label's shorter side.
    auto* label = widget<QLabel>("trans_QrCodeLabel");
    const int side = qMin(label->width(), label->height());
    QCOMPARE(shown.last().width(), side);
    QCOMPARE(shown.last().convertToFormat(QImage::Format_RGB32),
             sent.last().scaled(side, side, Qt::KeepAspectRatio).convertToFormat(QImage::Format_RGB32));

    // The status line counts codes: the last picture ends the pass at the file's last code, and while playing it
    // said how many codes and bytes went by a second.
    QTRY_VERIFY2(statusTexts.last().startsWith(QStringLiteral("第 %1 / %1 张 · ").arg(blockCount)),
                 qPrintable(statusTexts.last()));
    QVERIFY(statusTexts.contains(
        QStringLiteral("第 %1 / %2 张 · 每秒 0.0 张 · 本轮剩余 0:01").arg(grid * grid).arg(blockCount)));
    const QRegularExpression moving(QStringLiteral("每秒 [1-9][0-9.]* 张（[0-9.]+ K?B/秒）"));
    QVERIFY2(std::any_of(statusTexts.begin(), statusTexts.end(),
                         [&](const QString& text) { return moving.match(text).hasMatch(); }),
             qPrintable(statusTexts.join('\n')));
}

void TestGridSend::replayPicturesHoldTheListedBlocks()
{
    window->resize(1800, 1300);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    loadFile(3000);
    chooseGrid(2);
    widget<QLineEdit>("trans_replayEdit")->setText(QStringLiteral("缺失：1,3-5,9"));
    QTRY_COMPARE(widget<QLabel>("trans_replayInfo")->text(), QString("只发 5 张"));
    recordShown();
    auto* button = widget<QPushButton>("trans_transButton");
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 3, 30000);
    button->click();
    QTRY_COMPARE(button->text(), QString("开始发送"));
    // The list in pictures of four, the last holding what is left, and again.
    const QList<Blocks> expected {{1, 3, 4, 5}, {9}, {1, 3, 4, 5}};
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(listed(blocksInCellOrder(shown.at(i), 2)), listed(expected.at(i)));
}

void TestGridSend::tooSmallHintFollowsTheWindowSize()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto* hint = widget<QLabel>("trans_sizeHint");
    QCOMPARE(hint->text(), Tessary::smallCodesHint());
    QVERIFY(!hint->isVisible());
    loadFile(3000);
    // One code at the form's own size is large enough.
    QTRY_COMPARE(widget<QLabel>("trans_QrCodeIndex")->text(), QString("二维码索引：0"));
    QVERIFY(!hint->isVisible());

    chooseGrid(3);
    QTRY_VERIFY(hint->isVisible());
    window->resize(1800, 1300);
    QTRY_VERIFY(!hint->isVisible());
    chooseGrid(2);
    window->resize(789, 600);
    QTRY_VERIFY(hint->isVisible());
    chooseGrid(1);
    QTRY_VERIFY(!hint->isVisible());

    // With no picture there is nothing to judge.
    chooseGrid(3);
    QTRY_VERIFY(hint->isVisible());
    emit window->goSendClear();
    QTRY_VERIFY(!hint->isVisible());
}

QTEST_MAIN(TestGridSend)
#include "tst_gridsend.moc"
