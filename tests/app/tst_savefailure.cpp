// A save that puts the whole file in place but cannot sync its folder, in the real window: the codes reach it as
// camera frames through the real decoders, the save dialog and the boxes are answered as a user would, and the
// writer's sync of the folder fails as a failing disk would make it.
#include "blockreceiver.h"
#include "cameraproc.h"
#include "findwidget.h"
#include "fixtures.h"
#include "modalanswerer.h"
#include "payload.h"
#include "senderscreen.h"
#include "startup.h"
#include "tessary.h"
#include "testframes.h"
#include "wholefile.h"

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

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using tessary::testsupport::readAll;

namespace {

QByteArray sampleFile()
{
    return tessary::testsupport::randomBytes(2500, 31);
}

// Generous: two cores shared by several builds.
constexpr int patience = 60000;

// The folder's sync fails as on a disk that fails while the folder's entry is written; files sync as usual.
int failFolderSync(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

} // namespace

class TestSaveFailure : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void aFolderThatCannotBeSyncedIsToldAsItIs();

private:
    template<typename T> T* widget(const char* name) const { return tessary::test::findWidget<T>(*window, name); }
    QString lostBlocks() const { return widget<QLabel>("recv_lostBlocks")->text(); }
    int boxes() const { return int(boxTitles.size()); }

    std::unique_ptr<Tessary> window;
    std::unique_ptr<tessary::testsupport::ModalAnswerer> answerer;
    std::unique_ptr<tessary::testsupport::SenderScreen> screen;
    QStringList boxTitles;
    QStringList boxTexts;
    QStringList savePaths;
};

void TestSaveFailure::initTestCase()
{
    tessary::prepareApplication();
    answerer = std::make_unique<tessary::testsupport::ModalAnswerer>([this](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxTitles << box->windowTitle();
            boxTexts << box->text();
            box->button(QMessageBox::Ok)->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            const QString path = savePaths.isEmpty() ? QString() : savePaths.takeFirst();
            if (path.isEmpty()) {
                dialog->reject();
                return;
            }
            tessary::testsupport::typeSavePath(dialog, path);
        } else {
            qFatal("an unexpected dialog: %s", modal->metaObject()->className());
        }
    });
}

void TestSaveFailure::cleanup()
{
    screen.reset();
    window.reset();
    tessary::setWriterSteps(tessary::WriterSteps());
}

void TestSaveFailure::aFolderThatCannotBeSyncedIsToldAsItIs()
{
    QTemporaryDir dir;
    const QString first = QFileInfo(dir.filePath("unsynced.bin")).absoluteFilePath();
    const QString second = QFileInfo(dir.filePath("synced.bin")).absoluteFilePath();
    tessary::WriterSteps steps;
    steps.sync = failFolderSync;
    // Set before any write starts: the receiver's thread is idle until the codes come.
    tessary::setWriterSteps(steps);

    window = std::make_unique<Tessary>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    widget<QTabWidget>("tabWidget")->setCurrentIndex(1);
    blockReceiver* receiver = window->recvWorker;
    cameraProc* camera = receiver->cameraWorker();
    // With no device "打开相机" only fails: its failure is held back, and a webcam present is left alone.
    QObject::disconnect(camera, SIGNAL(camFail(QString)), receiver, SLOT(fail(QString)));
    QTRY_COMPARE_WITH_TIMEOUT(widget<QPushButton>("recv_openCam")->text(), QString("打开相机"), patience);
    widget<QComboBox>("recv_choseCam")->setCurrentIndex(-1);
    QTest::mouseClick(widget<QPushButton>("recv_openCam"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(widget<QPushButton>("recv_openCam")->text(), QString("关闭相机"), patience);
    QTRY_VERIFY_WITH_TIMEOUT(widget<QPushButton>("recv_startRecvButton")->isEnabled(), patience);
    QTest::mouseClick(widget<QPushButton>("recv_startRecvButton"), Qt::LeftButton);

    // The sender's screen plays its codes over and over, as it would while the dialogs are open.
    const QStringList payloads = tessary::buildPayloads(tessary::makeTransferText(sampleFile()), "f.bin");
    QList<int> all;
    for (int i = 0; i < payloads.size(); ++i)
        all << i;
    savePaths << first;
    screen = std::make_unique<tessary::testsupport::SenderScreen>(camera);
    screen->show(tessary::testsupport::panelFrames(payloads, all));

    // The file is whole in its place; the box and the line below the picture both say so, and what it may lose.
    QTRY_COMPARE_WITH_TIMEOUT(boxes(), 1, patience);
    QCOMPARE(readAll(first), sampleFile());
    QCOMPARE(boxTitles.last(), QString("文件写入出现错误"));
    QVERIFY2(boxTexts.last().startsWith("文件已完整保存，但所在文件夹未能同步到磁盘，断电后可能丢失：" + first),
             qPrintable(boxTexts.last()));
    QTRY_VERIFY_WITH_TIMEOUT(widget<QPushButton>("recv_saveButton")->isVisible(), patience);
    QCOMPARE(lostBlocks(),
             QString("文件已保存，但未能同步到磁盘，断电后可能丢失；收到的数据仍保留，可点击“保存文件”"
                     "再次保存"));
    QVERIFY(!lostBlocks().contains("未保存"));

    // Saved again on a disk that syncs: the transfer ends, and the line no longer speaks of the failure.
    tessary::setWriterSteps(tessary::WriterSteps());
    savePaths << second;
    QTest::mouseClick(widget<QPushButton>("recv_saveButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(boxes(), 2, patience);
    QCOMPARE(boxTitles.last(), QString("文件保存完成"));
    QCOMPARE(readAll(second), sampleFile());
    QTRY_VERIFY_WITH_TIMEOUT(!lostBlocks().contains("断电"), patience);
}

QTEST_MAIN(TestSaveFailure)
#include "tst_savefailure.moc"
