// What the receive tab shows in the camera picture's place while the camera has no picture: every line whole
// inside the picture's place at the window's smallest size, however long the stall.
#include "cameratexts.h"
#include "findwidget.h"
#include "startup.h"
#include "tessary.h"

#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QtTest>

#include <memory>

class TestCameraState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void textsFitThePictureAtTheSmallestSize_data();
    void textsFitThePictureAtTheSmallestSize();

private:
    std::unique_ptr<Tessary> window;
};

void TestCameraState::initTestCase()
{
    tessary::prepareApplication();
    window = std::make_unique<Tessary>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    tessary::test::findWidget<QTabWidget>(*window, "tabWidget")->setCurrentIndex(1);
    // Asked for less than it can be, the window takes its smallest size.
    window->resize(300, 200);
    QTRY_COMPARE(window->size(), window->minimumSize());
}

void TestCameraState::textsFitThePictureAtTheSmallestSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("opening") << tessary::openingText();
    QTest::newRow("stalled 3 s") << tessary::stalledText(3000);
    QTest::newRow("stalled 59 s") << tessary::stalledText(59999);
    QTest::newRow("stalled 10 min") << tessary::stalledText(600000);
    QTest::newRow("stalled an hour and more") << tessary::stalledText(3600000 + 59000);
}

void TestCameraState::textsFitThePictureAtTheSmallestSize()
{
    QFETCH(QString, text);
    auto* view = tessary::test::findWidget<QLabel>(*window, "recv_camView");
    // The worker's state goes to this slot of the window as it comes.
    window->new_camState(text);
    QCOMPARE(view->text(), text);
    const QRect room = view->contentsRect();
    const QStringList lines = text.split('\n');
    for (const QString& line : lines) {
        const int width = view->fontMetrics().horizontalAdvance(line);
        QVERIFY2(width <= room.width(), qPrintable(QString("%1: %2 > %3").arg(line).arg(width).arg(room.width())));
    }
    QVERIFY(lines.size() * view->fontMetrics().lineSpacing() <= room.height());
}

QTEST_MAIN(TestCameraState)
#include "tst_camerastate.moc"
