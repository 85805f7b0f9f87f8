// The program writes nothing but the received file: with an empty home folder, the real window's open and save
// dialogs are used as a user would, through folders of their own, and the home folder stays empty.
#include "modalanswerer.h"
#include "startup.h"
#include "tessary.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestNoTrail : public QObject
{
    Q_OBJECT

public:
    explicit TestNoTrail(QString homeFolder)
        : home(std::move(homeFolder))
    {
    }

private slots:
    void initTestCase();
    void fileDialogsLeaveTheHomeFolderEmpty();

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

    QString home;
    QTemporaryDir work;
    std::unique_ptr<tessary::testsupport::ModalAnswerer> answerer;
    QStringList dialogPaths;
    int dialogsAnswered = 0;
};

void TestNoTrail::initTestCase()
{
    tessary::prepareApplication();
    QVERIFY(filesUnder(home).isEmpty());
    answerer = std::make_unique<tessary::testsupport::ModalAnswerer>([this](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->defaultButton() ? box->defaultButton()->click() : box->reject();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (!name || dialogPaths.isEmpty())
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
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QLabel*>("trans_choseFileName")->text().contains("letter.txt"),
                                 30000);
        // The save dialog, in another folder; with nothing received the receiver saves nothing.
        dialogPaths << work.filePath("inbox/letter.txt");
        window.fileSelector(true, QStringLiteral("letter.txt"), QString());
        QCOMPARE(dialogsAnswered, 2);
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }
    QCoreApplication::processEvents();
    const QStringList written = filesUnder(home);
    QVERIFY2(written.isEmpty(), qPrintable(written.join(", ")));
}

int main(int argc, char* argv[])
{
    // An empty home folder, set before Qt looks up any of its folders.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_DATA_HOME");
    QApplication app(argc, argv);
    QTEST_DISABLE_KEYPAD_NAVIGATION
    TestNoTrail test(home.path());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notrail.moc"
