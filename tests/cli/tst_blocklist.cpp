/*
 * Checks both directions of the block list text: parseBlockList turns text such as "2,5-7" into
 * ascending block numbers, and formatBlockList folds numbers back into such text. The table tests
 * take their rows from the _data slot of the same name, and a last test feeds the writer's text to
 * the parser. The parser's second argument is the number of blocks in the transfer, so a count of
 * 10 allows 0 to 9.
 */
#include "blocklist.h"

#include <QtTest>

using tessary::cli::formatBlockList;
using tessary::cli::parseBlockList;

using Blocks = QVector<quint64>;

class TestBlockList : public QObject
{
    Q_OBJECT

private slots:
    void readsLists_data();
    void readsLists();
    void refusesLists_data();
    void refusesLists();
    void writesLists_data();
    void writesLists();
    void writtenListsReadBack();
};

void TestBlockList::readsLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Blocks>("expected");

    QTest::newRow("single numbers and a range are read in order") << "2,3,5-9" << Blocks {2, 3, 5, 6, 7, 8, 9};
    QTest::newRow("numbers given out of order come back ascending") << "9,0,4" << Blocks {0, 4, 9};
    QTest::newRow("overlapping ranges give each block once") << "3-6,5-8,6" << Blocks {3, 4, 5, 6, 7, 8};
    QTest::newRow("blanks around items are allowed") << " 1 , 4 - 5 " << Blocks {1, 4, 5};
    QTest::newRow("a range of one block is that block") << "7-7" << Blocks {7};
    QTest::newRow("the last block is within the transfer") << "0,9" << Blocks {0, 9};
    // The label in front of the first number must be skipped, so a line copied with its label
    // gives the same blocks as "2,5-7" alone.
    QTest::newRow("the receive window's short form, label and all, is read") << "缺失：2,5-7" << Blocks {2, 5, 6, 7};
}

void TestBlockList::readsLists()
{
    QFETCH(QString, text);
    QFETCH(Blocks, expected);
    Blocks blocks;
    QString error;
    QVERIFY2(parseBlockList(text, 10, &blocks, &error), qPrintable(error));
    QCOMPARE(blocks, expected);
}

void TestBlockList::refusesLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reasonPart");

    QTest::newRow("a block equal to the count does not exist") << "10"
                                                               << "block 10 does not exist";
    // 8 and 9 exist, yet the whole range is refused rather than cut at the last block.
    QTest::newRow("a range reaching past the last block is refused") << "8-10"
                                                                     << "block 10 does not exist";
    QTest::newRow("a backward range is refused") << "5-3"
                                                 << "runs backwards";
    QTest::newRow("an empty item between commas is refused") << "1,,2"
                                                             << "is not a block number";
    QTest::newRow("a trailing comma is refused") << "1,"
                                                 << "is not a block number";
    // The dash makes this a range with an empty start, so the reason differs from the one given
    // for "+3".
    QTest::newRow("a negative number is refused") << "-1"
                                                  << "is not a range";
    QTest::newRow("a range without an end is refused") << "3-"
                                                       << "is not a range";
    QTest::newRow("letters are refused") << "two"
                                         << "is not a block number";
    QTest::newRow("a sign is refused") << "+3"
                                       << "is not a block number";
}

void TestBlockList::refusesLists()
{
    QFETCH(QString, text);
    QFETCH(QString, reasonPart);
    // The 42 stands for a caller's earlier list: a refused text must leave it untouched, not
    // cleared or half filled.
    Blocks blocks {42};
    QString error;
    QVERIFY(!parseBlockList(text, 10, &blocks, &error));
    QVERIFY2(error.contains(reasonPart), qPrintable(error));
    QCOMPARE(blocks, Blocks {42});
}

void TestBlockList::writesLists_data()
{
    QTest::addColumn<Blocks>("blocks");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no blocks give an empty list") << Blocks {} << "";
    // 5, 6, 7 fold into "5-7", while the pair 4, 5 in the next row stays "4,5".
    QTest::newRow("a run of three or more becomes a range") << Blocks {2, 5, 6, 7} << "2,5-7";
    QTest::newRow("a pair stays two numbers") << Blocks {4, 5, 9} << "4,5,9";
    QTest::newRow("runs at both ends become ranges") << Blocks {0, 1, 2, 10, 11, 12, 13} << "0-2,10-13";
}

void TestBlockList::writesLists()
{
    QFETCH(Blocks, blocks);
    QFETCH(QString, expected);
    QCOMPARE(formatBlockList(blocks), expected);
}

void TestBlockList::writtenListsReadBack()
{
    // Mixes runs, a pair and single blocks: "0-2,4,6-9,20,22,23". The count of 24 makes 23 the
    // last block that may be read back.
    const Blocks blocks {0, 1, 2, 4, 6, 7, 8, 9, 20, 22, 23};
    Blocks back;
    QString error;
    QVERIFY2(parseBlockList(formatBlockList(blocks), 24, &back, &error), qPrintable(error));
    QCOMPARE(back, blocks);
}

QTEST_GUILESS_MAIN(TestBlockList)
#include "tst_blocklist.moc"
