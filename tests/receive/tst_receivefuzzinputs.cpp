#include "receive_ops.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// Replays the inputs kept from fuzzing the payload filter and the block collector.
class TestReceiveFuzzInputs : public QObject
{
    Q_OBJECT

private slots:
    void replays_data();
    void replays();
    void everyKeptInputRunsThrough();
};

void TestReceiveFuzzInputs::replays_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("filesRebuilt");
    QTest::addColumn<int>("transfersDropped");
    QTest::newRow("a block before any header is ignored") << "block-before-header" << 0 << 0;
    QTest::newRow("a later header with a larger count drops the transfer") << "later-header-larger-count" << 0 << 1;
    QTest::newRow("a count over the largest a file can need is refused") << "header-over-largest-count" << 0 << 1;
    QTest::newRow("the largest six-digit count is refused") << "largest-six-digit-count" << 0 << 1;
    QTest::newRow("a short inner block gives no file") << "short-inner-block" << 0 << 0;
    QTest::newRow("an index at the count drops the transfer") << "index-at-count" << 0 << 1;
    QTest::newRow("a whole transfer is rebuilt") << "whole-transfer" << 1 << 0;
    QTest::newRow("a stream declaring more than 5 MiB is not uncompressed") << "declared-size-over-limit" << 0 << 0;
}

void TestReceiveFuzzInputs::replays()
{
    QFETCH(QString, file);
    QFETCH(int, filesRebuilt);
    QFETCH(int, transfersDropped);
    QFile f(QStringLiteral(TESSARY_TEST_DATA "/fuzz/") + file);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
    const QByteArray input = f.readAll();
    tessary::PayloadFilter filter;
    const tessary::fuzz::Outcome outcome
        = tessary::fuzz::replay(reinterpret_cast<const uchar*>(input.constData()), size_t(input.size()), &filter);
    QCOMPARE(outcome.filesRebuilt, filesRebuilt);
    QCOMPARE(outcome.transfersDropped, transfersDropped);
}

void TestReceiveFuzzInputs::everyKeptInputRunsThrough()
{
    const QStringList kept = QDir(QStringLiteral(TESSARY_TEST_DATA "/fuzz")).entryList(QDir::Files, QDir::Name);
    QVERIFY(kept.size() >= 8);
    // Inputs without a row of their own still have to run through cleanly.
    tessary::PayloadFilter filter;
    for (const QString& name : kept) {
        QFile f(QStringLiteral(TESSARY_TEST_DATA "/fuzz/") + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray input = f.readAll();
        tessary::fuzz::replay(reinterpret_cast<const uchar*>(input.constData()), size_t(input.size()), &filter);
    }
}

QTEST_GUILESS_MAIN(TestReceiveFuzzInputs)
#include "tst_receivefuzzinputs.moc"
