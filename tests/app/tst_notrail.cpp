// The program writes nothing but the received file: with an empty home folder and empty folders for settings,
// caches and data, the real window's open and save dialogs are used as a user would, through folders of their
// own, and those folders stay empty.
#include "blockreceiver.h"
#include "cameraproc.h"
#include "camerasource.h"
#include "modalanswerer.h"
#include "payload.h"
#include "startup.h"
#include "tessary.h"
#include "testframes.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestNoTrail : public QObject
{
    Q_OBJECT

public:
    explicit TestNoTrail(QStringList userFolders)
        : folders(std::move(userFolders))
    {
    }

private slots:
    void initTestCase();
    void fileDialogsLeaveTheHomeFolderEmpty();
    void aWholeTransferWritesOnlyTheReceivedFile();

private:
    QStringList filesUnder(const QString& folder) const
    {
        QStringList found;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    /// Every file under the home folder and the settings, cache and data folders.
    QStringList writtenForTheUser() const
    {
        QStringList found;
        for (const QString& folder : folders)
            found << filesUnder(folder);
        // GStreamer, on which the camera runs, keeps the list of its plugins here (a cache of what is installed,
        // nothing of what was sent or received).
        const QString cache = QFile::decodeName(qgetenv("XDG_CACHE_HOME"));
        const QRegularExpression registry(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(cache) + "/gstreamer-1.0(/registry\\.\\w+\\.bin)?"));
        for (int i = found.size() - 1; i >= 0; --i) {
            if (registry.match(found.at(i)).hasMatch())
                found.removeAt(i);
        }
        // GTK's platform theme, once loaded, makes these as any program under it does: its settings cache and
        // an empty folder for its own settings. Nothing of them names a file.
        if (qgetenv("QT_QPA_PLATFORMTHEME") == "gtk3") {
            const QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
            found.removeAll(config + "/gtk-3.0");
            found.removeAll(cache + "/dconf");
            found.removeAll(cache + "/dconf/user");
        }
        return found;
    }

    QStringList folders;
    QTemporaryDir work;
    std::unique_ptr<tessary::testsupport::ModalAnswerer> answerer;
    QStringList dialogPaths;
    int dialogsAnswered = 0;
    int desktopDialogs = 0;
};

void TestNoTrail::initTestCase()
{
    // Run once more with GTK's platform theme, as on a GNOME desktop, where that theme offers GTK's dialogs.
    if (qgetenv("QT_QPA_PLATFORMTHEME") == "gtk3"
        && !QFile::exists(QLibraryInfo::location(QLibraryInfo::PluginsPath) + "/platformthemes/libqgtk3.so"))
        QSKIP("GTK's platform theme for Qt is not installed (qt5-gtk-platformtheme)");
    tessary::prepareApplication();
    QVERIFY(writtenForTheUser().isEmpty());
    answerer = std::make_unique<tessary::testsupport::ModalAnswerer>([this](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->defaultButton() ? box->defaultButton()->click() : box->reject();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (!name) {
                // The desktop's own dialog shows in its place (GTK's notes each file chosen in its recent files).
                ++desktopDialogs;
                dialog->reject();
                return;
            }
            if (dialogPaths.isEmpty())
                qFatal("an unexpected file dialog");
            name->setText(dialogPaths.takeFirst());
            static_cast<QDialog*>(dialog)->accept();
            ++dialogsAnswered;
        }
    });
}

void TestNoTrail::fileDialogsLeaveTheHomeFolderEmpty()
{
    QVERIFY(QDir(work.path()).mkpath("outbox") && QDir(work.path()).mkpath("inbox"));
    const QString sent = work.filePath("outbox/letter.txt");
    {
        QFile file(sent);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("a letter\n") > 0);
    }
    {
        Tessary window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The open dialog, as 选择文件 opens it: the file is loaded.
        dialogPaths << sent;
        QTest::mouseClick(window.findChild<QPushButton*>("trans_fileSelectButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(desktopDialogs > 0
                                     || window.findChild<QLabel*>("trans_choseFileName")->text().contains("letter.txt"),
                                 30000);
        QCOMPARE(desktopDialogs, 0);
        // The save dialog, in another folder; with nothing received the receiver saves nothing.
        dialogPaths << work.filePath("inbox/letter.txt");
        window.fileSelector(true, QStringLiteral("letter.txt"), QString());
        QCOMPARE(desktopDialogs, 0);
        QCOMPARE(dialogsAnswered, 2);
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }
    QCoreApplication::processEvents();
    const QStringList written = writtenForTheUser();
    QVERIFY2(written.isEmpty(), qPrintable(written.join(", ")));
}

void TestNoTrail::aWholeTransferWritesOnlyTheReceivedFile()
{
    QVERIFY(QDir(work.path()).mkpath("from") && QDir(work.path()).mkpath("to"));
    const QByteArray contents("a second letter, carried across\n");
    const QString sent = work.filePath("from/note.txt");
    {
        QFile file(sent);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size());
    }
    const QString received = work.filePath("to/note.txt");
    {
        Tessary window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        dialogsAnswered = 0;
        dialogPaths << sent;
        QTest::mouseClick(window.findChild<QPushButton*>("trans_fileSelectButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            desktopDialogs > 0 || window.findChild<QLabel*>("trans_choseFileName")->text().contains("note.txt"), 30000);
        QCOMPARE(desktopDialogs, 0);

        // The receive tab, the file's one code held up to the camera until the save dialog has been answered.
        Tessary::setNextTabAnswer(true);
        window.findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
        auto* start = window.findChild<QPushButton*>("recv_startRecvButton");
        QTRY_COMPARE_WITH_TIMEOUT(start->text(), QString("开始接收"), 30000);
        QMetaObject::invokeMethod(window.recvWorker, "recvButton", Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(start->text(), QString("停止接收"), 30000);
        const QStringList payloads
            = tessary::buildPayloads(tessary::makeTransferText(contents), tessary::sendableTransferName(sent));
        QCOMPARE(payloads.size(), 1);
        const QImage frame = tessary::testsupport::codeOnPanel(payloads.first(), 480);
        dialogPaths << received;
        for (int shown = 0; shown < 600 && dialogsAnswered < 2; ++shown) {
            QMetaObject::invokeMethod(window.recvWorker->cameraWorker(), "updateImg", Qt::QueuedConnection,
                                      Q_ARG(QImage, frame));
            if (QTest::qWaitFor([this] { return dialogsAnswered == 2; }, 500))
                break;
        }
        QCOMPARE(dialogsAnswered, 2);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(received).size(), qint64(contents.size()), 30000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }
    QCoreApplication::processEvents();
    const QStringList written = writtenForTheUser();
    QVERIFY2(written.isEmpty(), qPrintable(written.join(", ")));
    // Beside the file sent, the received file and nothing else.
    QCOMPARE(filesUnder(work.filePath("from")), QStringList {sent});
    QCOMPARE(filesUnder(work.filePath("to")), QStringList {received});
    QFile file(received);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);
}

int main(int argc, char* argv[])
{
    // An empty home folder and empty folders for settings, caches and data, set before Qt looks up any of them.
    QTemporaryDir home;
    QTemporaryDir config;
    QTemporaryDir cache;
    QTemporaryDir data;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    // As the program starts: the camera source first, before any thread.
    tessary::prepareCameraSource();
    QApplication app(argc, argv);
    QTEST_DISABLE_KEYPAD_NAVIGATION
    TestNoTrail test({home.path(), config.path(), cache.path(), data.path()});
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notrail.moc"
