/*
 * Checks that a list of block numbers survives as text, whether typed by hand, pasted with its
 * label or produced by formatBlockList. Table rows feed parseMissingList with a limit of 40 and
 * expect either the numbers or an error. The last test joins both directions by formatting a
 * generated list and parsing the result.
 */
#include "blockranges.h"

#include <QtTest>

using tessary::formatBlockList;
using tessary::parseMissingList;

class TestBlockRanges : public QObject
{
    Q_OBJECT

private slots:
    void missingListsAsShownAndTyped_data();
    void missingListsAsShownAndTyped();
    void badMissingLists_data();
    void badMissingLists();
    void hundredMissingBlocksRoundTrip();
};

void TestBlockRanges::missingListsAsShownAndTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<quint64>>("expected");
    const QVector<quint64> some {2, 5, 6, 7, 31};
    QTest::newRow("the short form as the receive tab shows it") << QString("缺失：2,5-7,31") << some;
    QTest::newRow("the long list pasted whole, blanks between the numbers")
        << QString("缺少以下二维码：\n2 5 6 7 31 ") << some;
    QTest::newRow("ranges as tessary-cli prints them") << QString("2,5-7,31") << some;
    // Input order and repeats do not survive: 31 comes first and 6 also lies inside 5-7, yet the
    // result is ascending with 6 once.
    QTest::newRow("Chinese commas, blanks around a dash and a repeat") << QString(" 31， 5 - 7 ,2, 6") << some;
    QTest::newRow("an ASCII colon label") << QString("missing: 2,5-7,31") << some;
    QTest::newRow("a blank field is no list") << QString(" \n ") << QVector<quint64> {};
    QTest::newRow("a label alone is no list") << QString("缺失：") << QVector<quint64> {};
}

void TestBlockRanges::missingListsAsShownAndTyped()
{
    QFETCH(QString, text);
    QFETCH(QVector<quint64>, expected);
    // The 99 must be gone after a successful parse, even of blank text: results replace the list
    // and are not appended to it.
    QVector<quint64> blocks {99};
    QString error;
    QVERIFY2(parseMissingList(text, 40, &blocks, &error), qPrintable(error));
    QCOMPARE(blocks, expected);
}

void TestBlockRanges::badMissingLists_data()
{
    QTest::addColumn<QString>("text");
    // The limit is a count, so with 40 blocks the number 40 is already out of range.
    QTest::newRow("a block beyond the last") << QString("2,40");
    QTest::newRow("a range beyond the last") << QString("38-41");
    QTest::newRow("a range that runs backwards") << QString("7-5");
    QTest::newRow("a word among the numbers") << QString("2,five");
    QTest::newRow("a dash without its end") << QString("5-");
    QTest::newRow("a negative number") << QString("-3");
}

void TestBlockRanges::badMissingLists()
{
    QFETCH(QString, text);
    QVector<quint64> blocks {1};
    QString error;
    QVERIFY(!parseMissingList(text, 40, &blocks, &error));
    QVERIFY(!error.isEmpty());
    // A failed parse leaves the caller's list as it was, even when a valid number came first, like
    // the 2 in "2,40".
    QCOMPARE(blocks, QVector<quint64> {1});
}

void TestBlockRanges::hundredMissingBlocksRoundTrip()
{
    // A hundred scattered missing blocks of a long transfer: what one side shows, the other reads back.
    QVector<quint64> missing;
    // Gives 3-7, then the pairs 20-21, 34-35 and so on, ending at 678, which is inside the limit
    // of 2000 used below.
    for (quint64 b = 3; missing.size() < 100; b += (b % 7 == 0) ? 13 : 1)
        missing.append(b);
    const QString shown = formatBlockList(missing);
    QVERIFY(shown.size() < 400);
    QVector<quint64> back;
    QString error;
    QVERIFY2(parseMissingList(QStringLiteral("缺失：") + shown, 2000, &back, &error), qPrintable(error));
    QCOMPARE(back, missing);
}

QTEST_GUILESS_MAIN(TestBlockRanges)
#include "tst_blockranges.moc"
