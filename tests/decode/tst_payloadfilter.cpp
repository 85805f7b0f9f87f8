/*
 * Checks how a text of the form [index]block[!count][name] is split into fields, and when its
 * header, the pair of count and name, is reported as new. The filter keeps the last header between
 * calls to check(), so the order of calls within a test decides each verdict. Each test builds its
 * own filter, so no header carries over from one test to the next.
 */
#include "payloadfilter.h"

#include <QtTest>

using tessary::Payload;
using tessary::PayloadFilter;

class TestPayloadFilter : public QObject
{
    Q_OBJECT

private slots:
    void usesTheExactPattern();
    void readsTheFieldsOfAPayload();
    void firstPayloadIsAnnounced();
    void laterHeaders_data();
    void laterHeaders();
    void readersGoBackAndForthBetweenTransfers();
    void clearStartsANewTransfer();
    void aNameWithABracketStillMatches();
    void aFinalLineBreakIsNotPartOfTheName();
};

void TestPayloadFilter::usesTheExactPattern()
{
    const QString expected
        = QStringLiteral("^\\[([\\dA-Za-z]{6})\\]([\\dA-Za-z\\+/\\=]{1,140})\\[\\!([\\dA-Za-z]{6})\\]\\[(.{1,10})\\]$");
    QCOMPARE(PayloadFilter().pattern(), expected);
    // The size counts characters after C++ unescaping, so each doubled backslash in the literal
    // counts once.
    QCOMPARE(expected.size(), 79);
}

void TestPayloadFilter::readsTheFieldsOfAPayload()
{
    PayloadFilter filter;
    Payload p;
    // The six-character numbers are base 62 with the lowest digit first: "100000" is 1 and
    // "200000" is 2. Read the other way round, "100000" would be 62^5.
    QCOMPARE(filter.check("[100000]QUJD[!200000][a.txt]", &p), PayloadFilter::AcceptedWithHeader);
    QCOMPARE(p.index, quint64(1));
    QCOMPARE(p.block, QString("QUJD"));
    QCOMPARE(p.count, quint64(2));
    QCOMPARE(p.name, QString("a.txt"));
}

void TestPayloadFilter::firstPayloadIsAnnounced()
{
    PayloadFilter filter;
    Payload p;
    QVERIFY(filter.awaitingHeader());
    QCOMPARE(filter.check("[ZZZZZZ]QUJD[!A00000][photo.jpg]", &p), PayloadFilter::AcceptedWithHeader);
    // The largest index six digits can hold, 62^6 - 1, which needs more than 32 bits.
    QCOMPARE(p.index, quint64(56800235583));
    QVERIFY(!filter.awaitingHeader());
    QCOMPARE(filter.headerName(), QString("photo.jpg"));
    // Digits run 0-9, a-z, A-Z, so 'A' is 36 and 'Z' is 61.
    QCOMPARE(filter.headerBlocks(), quint64(36));
    // A lower index after a higher one is still accepted: the verdict follows the header, not the
    // block order.
    QCOMPARE(filter.check("[000000]QUJD[!A00000][photo.jpg]", &p), PayloadFilter::Accepted);
}

void TestPayloadFilter::laterHeaders_data()
{
    QTest::addColumn<QString>("text");
    // Verdicts travel as int, a type QtTest can already store in a column, so the enum needs no
    // metatype declaration.
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("name"); // the header announced last, after the text
    QTest::addColumn<int>("count");
    QTest::newRow("the same header is a block under it")
        << "[100000]QUJD[!A00000][photo.jpg]" << int(PayloadFilter::Accepted) << "photo.jpg" << 36;
    QTest::newRow("another block count is announced")
        << "[100000]QUJD[!B00000][photo.jpg]" << int(PayloadFilter::AcceptedWithHeader) << "photo.jpg" << 37;
    QTest::newRow("another name is announced")
        << "[100000]QUJD[!A00000][photo.png]" << int(PayloadFilter::AcceptedWithHeader) << "photo.png" << 36;
    QTest::newRow("a name differing in case only is another name")
        << "[100000]QUJD[!A00000][Photo.jpg]" << int(PayloadFilter::AcceptedWithHeader) << "Photo.jpg" << 36;
    // The name part is missing, so the pattern fails and the earlier header must survive.
    QTest::newRow("a text that is no payload changes nothing")
        << "[100000]QUJD[!A00000]" << int(PayloadFilter::NotPayload) << "photo.jpg" << 36;
}

void TestPayloadFilter::laterHeaders()
{
    QFETCH(QString, text);
    QFETCH(int, verdict);
    QFETCH(QString, name);
    QFETCH(int, count);
    PayloadFilter filter;
    Payload p;
    // Every row starts from this header, photo.jpg with 36 blocks, and its own text is the second
    // call.
    QCOMPARE(filter.check("[000000]QUJD[!A00000][photo.jpg]", &p), PayloadFilter::AcceptedWithHeader);
    QCOMPARE(int(filter.check(text, &p)), verdict);
    QCOMPARE(filter.headerName(), name);
    QCOMPARE(filter.headerBlocks(), quint64(count));
}

void TestPayloadFilter::readersGoBackAndForthBetweenTransfers()
{
    // A reader that sees two transfers by turns announces each change, and only the changes.
    PayloadFilter filter;
    Payload p;
    QCOMPARE(filter.check("[000000]QUJD[!300000][a.txt]", &p), PayloadFilter::AcceptedWithHeader);
    QCOMPARE(filter.check("[100000]QUJD[!300000][a.txt]", &p), PayloadFilter::Accepted);
    QCOMPARE(filter.check("[000000]QUJD[!500000][b.txt]", &p), PayloadFilter::AcceptedWithHeader);
    QCOMPARE(filter.check("[100000]QUJD[!500000][b.txt]", &p), PayloadFilter::Accepted);
    // a.txt was seen before, yet it is announced again, because only the latest header is
    // compared.
    QCOMPARE(filter.check("[200000]QUJD[!300000][a.txt]", &p), PayloadFilter::AcceptedWithHeader);
    QCOMPARE(p.index, quint64(2));
}

void TestPayloadFilter::clearStartsANewTransfer()
{
    PayloadFilter filter;
    Payload p;
    filter.check("[000000]QUJD[!A00000][photo.jpg]", &p);
    QCOMPARE(filter.check("[100000]QUJD[!A00000][photo.jpg]", &p), PayloadFilter::Accepted);
    filter.clear();
    QVERIFY(filter.awaitingHeader());
    // The very text accepted above now counts as a first payload, since clear() dropped the
    // header.
    QCOMPARE(filter.check("[100000]QUJD[!A00000][photo.jpg]", &p), PayloadFilter::AcceptedWithHeader);
    QCOMPARE(filter.headerBlocks(), quint64(36));
}

void TestPayloadFilter::aNameWithABracketStillMatches()
{
    PayloadFilter filter;
    Payload p;
    // Both upper limits are met at once: 140 block characters and a 10-character name. The name
    // group takes any character but a line break, and the final bracket is the one anchored to the
    // end.
    QCOMPARE(filter.check("[100000]" + QString(140, 'Q') + "[!200000][ab]cd].txt]", &p),
             PayloadFilter::AcceptedWithHeader);
    QCOMPARE(p.name, QString("ab]cd].txt"));
    QCOMPARE(p.block.size(), 140);
}

void TestPayloadFilter::aFinalLineBreakIsNotPartOfTheName()
{
    PayloadFilter filter;
    Payload p;
    // In this pattern '$' also matches just before a final line break, and '.' does not take the
    // break into the name.
    QCOMPARE(filter.check("[100000]QUJD[!200000][a.txt]\n", &p), PayloadFilter::AcceptedWithHeader);
    QCOMPARE(p.name, QString("a.txt"));
    // Accepted without a new announcement, so the remembered name has no line break either.
    QCOMPARE(filter.check("[000000]QUJD[!200000][a.txt]", &p), PayloadFilter::Accepted);
}

QTEST_GUILESS_MAIN(TestPayloadFilter)
#include "tst_payloadfilter.moc"
