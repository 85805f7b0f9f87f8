#include <QProcess>
#include <QtTest>

/// The built program's own options, answered without a display.
class TestTessaryOptions : public QObject
{
    Q_OBJECT

private slots:
    void answersWithoutOpeningAWindow_data();
    void answersWithoutOpeningAWindow();
};

void TestTessaryOptions::answersWithoutOpeningAWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");

    const QString version = QStringLiteral("tessary " TESSARY_EXPECTED_VERSION);
    const QString usage = QStringLiteral("Usage: tessary [Qt options]");
    QTest::newRow("--version prints the project version") << QStringList {"--version"} << version;
    QTest::newRow("--help prints the usage") << QStringList {"--help"} << usage;
    QTest::newRow("-h is --help") << QStringList {"-h"} << usage;
    QTest::newRow("--help wins over --version") << QStringList {"--version", "--help"} << usage;
    QTest::newRow("a Qt option may come first") << QStringList {"-style", "fusion", "--version"} << version;
}

void TestTessaryOptions::answersWithoutOpeningAWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);

    // With the X11 platform and no display, a program that went on to open its window would abort.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(TESSARY_APP, arguments);
    QVERIFY2(program.waitForFinished(60000), "the program did not end");
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());

    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, qPrintable(err));
    QCOMPARE(out.section('\n', 0, 0), firstLine);
    QVERIFY(out.endsWith('\n'));
    QCOMPARE(err, QString());
    if (firstLine.startsWith("Usage:")) {
        QVERIFY(out.contains("--help"));
        QVERIFY(out.contains("--version"));
    }
}

QTEST_GUILESS_MAIN(TestTessaryOptions)
#include "tst_tessaryoptions.moc"
