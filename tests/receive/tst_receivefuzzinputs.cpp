/*
 * Replays stored input files through tessary::fuzz::replay and checks the Outcome that comes back.
 * One test names particular files and compares five counters with known numbers; the other walks
 * the whole folder and requires just that no promise was broken. Both go through the member
 * function replay, which reads a file and passes its bytes on together with the shared readers.
 */
#include "receive_ops.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// Replays the inputs kept from fuzzing the receiving side's rules against the real ReceiveState.
class TestReceiveFuzzInputs : public QObject
{
    Q_OBJECT

private slots:
    void replays_data();
    void replays();
    void everyKeptInputKeepsEveryPromise();

private:
    tessary::fuzz::Outcome replay(const QString& file);
    // Lent by pointer to each replay, so one set serves all inputs of the run, across rows and
    // test functions.
    tessary::fuzz::Readers readers;
};

tessary::fuzz::Outcome TestReceiveFuzzInputs::replay(const QString& file)
{
    // TESSARY_TEST_DATA has to be a string literal, since it is joined to "/fuzz/" by the
    // compiler.
    QFile f(QStringLiteral(TESSARY_TEST_DATA "/fuzz/") + file);
    // qFatal ends the whole program: QVERIFY cannot be used here, as it returns without a value
    // and this function must return an Outcome.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no kept input %s", qPrintable(f.fileName()));
    const QByteArray input = f.readAll();
    return tessary::fuzz::replay(reinterpret_cast<const uchar*>(input.constData()), size_t(input.size()), &readers);
}

// The five numbers of a row stand in column order: paths asked, files written, headers refused,
// switches asked, transfers dropped.
void TestReceiveFuzzInputs::replays_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("pathsAsked");
    QTest::addColumn<int>("filesWritten");
    QTest::addColumn<int>("headersRefused");
    QTest::addColumn<int>("switchesAsked");
    QTest::addColumn<int>("transfersDropped");
    QTest::newRow("a block before any header is ignored") << "block-before-header" << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("a later header with a larger count leaves the transfer under way")
        << "later-header-larger-count" << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("a first count over the largest a file can need is refused")
        << "header-over-largest-count" << 0 << 0 << 1 << 0 << 0;
    QTest::newRow("the largest six-digit count is refused") << "largest-six-digit-count" << 0 << 0 << 1 << 0 << 0;
    QTest::newRow("a short inner block asks for no path") << "short-inner-block" << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("an index at the count is dropped alone, and the transfer stays")
        << "index-at-count" << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("a whole transfer asks for its path") << "whole-transfer" << 1 << 0 << 0 << 0 << 0;
    QTest::newRow("a stream declaring more than 5 MiB is not uncompressed")
        << "declared-size-over-limit" << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("another transfer's codes ask once; no keeps the transfer, which completes")
        << "other-transfer-then-no" << 1 << 0 << 0 << 1 << 0;
    // This row and the one before both expect one question. With "no" a path is asked for and
    // nothing is dropped; with "yes" it is the reverse.
    QTest::newRow("another transfer's codes ask once; yes drops the transfer")
        << "other-transfer-then-yes" << 0 << 0 << 0 << 1 << 1;
    QTest::newRow("a block read wrong is mended by a later copy and the file saved")
        << "wrong-copy-mended-then-saved" << 1 << 1 << 0 << 0 << 0;
    // Two paths and two writes are expected, the failed attempt being counted like the one after
    // it.
    QTest::newRow("a failed write keeps the file, which is saved again")
        << "failed-write-keeps-the-file" << 2 << 2 << 0 << 0 << 0;
}

void TestReceiveFuzzInputs::replays()
{
    QFETCH(QString, file);
    QFETCH(int, pathsAsked);
    QFETCH(int, filesWritten);
    QFETCH(int, headersRefused);
    QFETCH(int, switchesAsked);
    QFETCH(int, transfersDropped);
    const tessary::fuzz::Outcome outcome = replay(file);
    // An empty text means that no promise was broken. It is checked before the counters because
    // its message tells more than a wrong number would.
    QVERIFY2(outcome.broken.isEmpty(), qPrintable(outcome.broken));
    QCOMPARE(outcome.pathsAsked, pathsAsked);
    QCOMPARE(outcome.filesWritten, filesWritten);
    QCOMPARE(outcome.headersRefused, headersRefused);
    QCOMPARE(outcome.switchesAsked, switchesAsked);
    QCOMPARE(outcome.transfersDropped, transfersDropped);
}

void TestReceiveFuzzInputs::everyKeptInputKeepsEveryPromise()
{
    const QStringList kept = QDir(QStringLiteral(TESSARY_TEST_DATA "/fuzz")).entryList(QDir::Files, QDir::Name);
    // entryList returns an empty list for a folder that is not there, and the loop would then pass
    // without replaying anything. Twelve is the number of rows in replays_data.
    QVERIFY(kept.size() >= 12);
    // Inputs without a row of their own still keep every promise.
    for (const QString& name : kept) {
        const tessary::fuzz::Outcome outcome = replay(name);
        // There is no data row to name the input here, so the file name goes into the message.
        QVERIFY2(outcome.broken.isEmpty(), qPrintable(name + ": " + outcome.broken));
    }
}

QTEST_GUILESS_MAIN(TestReceiveFuzzInputs)
#include "tst_receivefuzzinputs.moc"
