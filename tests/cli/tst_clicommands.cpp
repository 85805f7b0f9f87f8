/*
 * Runs whole command lines in-process through runCommandLine and checks what reaches the two
 * output streams. The run helper adds the program name, captures both streams as strings and
 * passes on whether the output counts as a terminal, so no real terminal or child process is
 * needed. One test sends a file and looks for the progress line, the other compares each command's
 * help with a list of its options.
 */
#include "commands.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

using tessary::cli::runCommandLine;

namespace {

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

Run run(const QStringList& arguments, bool terminal = false)
{
    Run result;
    QTextStream out(&result.out);
    QTextStream err(&result.err);
    // The streams write into the strings of result, so they are flushed before it is handed back.
    result.code = runCommandLine(QStringList {"tessary-cli"} + arguments, out, err, terminal);
    out.flush();
    err.flush();
    return result;
}

} // namespace

class TestCliCommands : public QObject
{
    Q_OBJECT

private slots:
    void sendDrawsProgressOnlyOnATerminal_data();
    void sendDrawsProgressOnlyOnATerminal();
    void usageNamesEveryOption_data();
    void usageNamesEveryOption();
};

void TestCliCommands::sendDrawsProgressOnlyOnATerminal_data()
{
    QTest::addColumn<bool>("terminal");

    QTest::newRow("on a terminal the line is drawn") << true;
    QTest::newRow("elsewhere nothing is drawn") << false;
}

void TestCliCommands::sendDrawsProgressOnlyOnATerminal()
{
    QFETCH(bool, terminal);
    QTemporaryDir dir;
    QFile file(dir.filePath("data.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The fixed seed gives the same 6000 bytes on every run, and random bytes hardly compress, so
    // the transfer stays long.
    QRandomGenerator rng(5);
    QByteArray data(6000, '\0');
    for (char& c : data)
        c = char(rng.bounded(256));
    file.write(data);
    file.close();

    const Run sent = run({"send", file.fileName(), "-o", dir.filePath("codes"), "--threads", "2"}, terminal);
    QVERIFY2(sent.code == 0, qPrintable(sent.err));
    // The line is redrawn in place and cleared at the end, so the output that follows starts on a clean line.
    QCOMPARE(sent.err.contains('\r'), terminal);
    QCOMPARE(sent.err.contains(QRegularExpression("\\d+/\\d+")), terminal);
    // Without a terminal the check above has ruled out '\r', so only an empty error stream passes
    // here. On a terminal the last thing written must be the return to column one and the
    // erase-line sequence.
    QVERIFY(sent.err.isEmpty() || sent.err.endsWith("\r\x1b[K"));
    QVERIFY(!sent.out.contains('\r'));
}

void TestCliCommands::usageNamesEveryOption_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("options");

    QTest::newRow("send") << "send" << QStringList {"-o", "--size", "--only", "--force", "--threads"};
    QTest::newRow("receive") << "receive" << QStringList {"-o", "--force", "--report", "--threads"};
    QTest::newRow("loopback") << "loopback"
                              << QStringList {"--rate", "--grid", "--level", "--seed", "--passes", "--threads"};
}

void TestCliCommands::usageNamesEveryOption()
{
    QFETCH(QString, command);
    QFETCH(QStringList, options);
    const Run help = run({command, "--help"});
    QCOMPARE(help.code, 0);
    // The usage is the first paragraph; each option must also be accepted.
    const QString usage = help.out.section("\n\n", 0, 0);
    QVERIFY2(usage.startsWith("Usage: tessary-cli " + command), qPrintable(usage));
    for (const QString& option : options) {
        // The character after the name matters: "-o" alone would also be found inside "--only". A
        // space follows an option that takes a value, a bracket one that stands alone.
        QVERIFY2(usage.contains(option + " ") || usage.contains(option + "]"), qPrintable(option + " in " + usage));
        QVERIFY2(help.out.section("\n\n", 1).contains(option), qPrintable(option));
    }
}

QTEST_GUILESS_MAIN(TestCliCommands)
#include "tst_clicommands.moc"
