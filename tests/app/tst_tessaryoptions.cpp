/*
 * Runs the built programs as child processes and checks what their options print. Each _data slot
 * fills a table, and Qt Test calls the slot of the same name once per row, where QFETCH reads the
 * columns by name and type. One test checks the exit and output of a program started with no
 * display; the other looks up the options from the help output in the man page source. Program
 * paths, man page directory and expected version are macros the build must define.
 */
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

/// The built program's own options, answered without a display.
class TestTessaryOptions : public QObject
{
    Q_OBJECT

private slots:
    void answersWithoutOpeningAWindow_data();
    void answersWithoutOpeningAWindow();
    void manPageNamesEveryOption_data();
    void manPageNamesEveryOption();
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
    // The order is deliberate: --version comes first, so a parser acting on the first option it
    // meets would fail here.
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
    // Also false when the program could not be started, not just after the 60 seconds.
    QVERIFY2(program.waitForFinished(60000), "the program did not end");
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());

    // The exit status is tested first because the exit code means nothing after a crash.
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, qPrintable(err));
    QCOMPARE(out.section('\n', 0, 0), firstLine);
    QVERIFY(out.endsWith('\n'));
    // Even a single warning on standard error fails the row.
    QCOMPARE(err, QString());
    if (firstLine.startsWith("Usage:")) {
        QVERIFY(out.contains("--help"));
        QVERIFY(out.contains("--version"));
    }
}

void TestTessaryOptions::manPageNamesEveryOption_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("page");

    const QString window = QStringLiteral(TESSARY_MAN_DIR "/tessary.1.in");
    const QString cli = QStringLiteral(TESSARY_MAN_DIR "/tessary-cli.1.in");
    QTest::newRow("tessary") << QStringLiteral(TESSARY_APP) << QStringList {"--help"} << window;
    QTest::newRow("tessary-cli") << QStringLiteral(TESSARY_CLI) << QStringList {"--help"} << cli;
    // The subcommands have no page of their own: their options must appear in the page of
    // tessary-cli.
    for (const char* command : {"send", "receive", "loopback"})
        QTest::newRow(command) << QStringLiteral(TESSARY_CLI) << QStringList {command, "--help"} << cli;
}

void TestTessaryOptions::manPageNamesEveryOption()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, page);

    QProcess help;
    help.start(program, arguments);
    QVERIFY2(help.waitForFinished(60000), "the program did not end");
    QCOMPARE(help.exitCode(), 0);
    QFile source(page);
    QVERIFY2(source.open(QIODevice::ReadOnly), qPrintable(page));
    const QString roff = QString::fromUtf8(source.readAll());

    // An option line of the help: "  -o, --output DIR   ..." or "  --force   ...".
    static const QRegularExpression optionLine(R"(^\s+(?:-\w, )?(--[a-z][a-z-]*))");
    int options = 0;
    for (const QString& line : QString::fromUtf8(help.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch m = optionLine.match(line);
        if (!m.hasMatch())
            continue;
        ++options;
        QString escaped = m.captured(1);
        // The page source writes each hyphen as \-, so --dry-run is searched for as \-\-dry\-run.
        escaped.replace('-', QStringLiteral("\\-"));
        QVERIFY2(roff.contains(escaped), qPrintable(m.captured(1) + " is missing from " + page));
    }
    // Without this minimum, help output that matched no option line would pass with nothing
    // compared.
    QVERIFY(options >= 2);
}

QTEST_GUILESS_MAIN(TestTessaryOptions)
#include "tst_tessaryoptions.moc"
