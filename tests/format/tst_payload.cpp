/*
 * Checks the text format that carries a file as a series of short payloads. The contents are
 * compressed and written as Base64, cut into blocks of up to 140 characters, and each block is
 * wrapped with its index, the total count and a short file name. The tests pin the parts one by
 * one, with literal expected strings for the number fields, the name rules and the pattern, and
 * then run a whole file through building, matching, joining and unpacking. Both ends of a transfer
 * depend on these exact strings, so a changed expectation here means a changed format.
 */
#include "payload.h"

#include <QtTest>

using namespace tessary;

class TestPayload : public QObject
{
    Q_OBJECT

private slots:
    void base62_data();
    void base62();
    void decodeIgnoresForeignCharacters();
    void transferName_data();
    void transferName();
    void blockCounts_data();
    void blockCounts();
    void payloadsOfAWorkedCase();
    void payloadLengthBounds();
    void pattern_data();
    void pattern();
    void patternText();
    void roundTripOfRandomFile();
    void transferTextStartsWithLengthAndLevel9_data();
    void transferTextStartsWithLengthAndLevel9();
    void maxBlockCountCoversTheWorstFile();
};

// Digits run 0-9, a-z, A-Z, and the least significant one comes first. So 75 = 13 + 1 × 62 is
// written as d (13), then 1, then zeros.
void TestPayload::base62_data()
{
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QString>("field");
    QTest::newRow("zero is six zeros") << quint64(0) << "000000";
    QTest::newRow("five") << quint64(5) << "500000";
    QTest::newRow("61 is the last single digit") << quint64(61) << "Z00000";
    QTest::newRow("62 carries into the second digit") << quint64(62) << "010000";
    QTest::newRow("75") << quint64(75) << "d10000";
    QTest::newRow("62 squared") << quint64(3844) << "001000";
    // This is 62^6 - 1, the highest number an index or count field can hold.
    QTest::newRow("largest six-digit value") << quint64(56800235583) << "ZZZZZZ";
    QTest::newRow("zzzzzz") << quint64(32590299105) << "zzzzzz";
}

void TestPayload::base62()
{
    QFETCH(quint64, value);
    QFETCH(QString, field);
    // Padding goes on the right, the high end of the number, so the added zeros leave the decoded
    // value unchanged.
    QCOMPARE(padBase62(encodeBase62(value), 6), field);
    QCOMPARE(decodeBase62(field), qint64(value));
}

void TestPayload::decodeIgnoresForeignCharacters()
{
    QCOMPARE(encodeBase62(0), QString("0"));
    QCOMPARE(encodeBase62(62), QString("01"));
    // Padding does not cut: a longer number stays longer, and the payload pattern then rejects the
    // field for not having six characters.
    QCOMPARE(padBase62("1234567", 6), QString("1234567"));
    // A foreign character adds nothing but keeps its place: "-1" is 1 × 62.
    QCOMPARE(decodeBase62("-1"), qint64(62));
    // The literal is split because a hex escape takes in every hex digit that follows, and the 1
    // would become part of \xad.
    QCOMPARE(decodeBase62(QString::fromUtf8("\xe4\xb8\xad"
                                            "1")),
             qint64(62));
    QCOMPARE(decodeBase62(""), qint64(0));
}

// The two expected columns differ only when no allowed character is left and there is no
// extension: makeTransferName gives an empty string, and sendableTransferName puts "file" in its
// place.
void TestPayload::transferName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sendable");
    QTest::newRow("a short name stays") << "/home/u/report.txt"
                                        << "report.txt"
                                        << "report.txt";
    // The end of the name is kept and not the start, so the extension survives the cut to ten
    // characters.
    QTest::newRow("a long name keeps its last ten") << "project_plan_v2.xlsx"
                                                    << "an_v2.xlsx"
                                                    << "an_v2.xlsx";
    QTest::newRow("blanks and hyphens go") << "a b-c.txt"
                                           << "abc.txt"
                                           << "abc.txt";
    QTest::newRow("Chinese only leaves nothing") << QString::fromUtf8("/tmp/\xe6\x8a\xa5\xe5\x91\x8a") << ""
                                                 << "file";
    QTest::newRow("exactly ten allowed characters") << "abcdef.txt"
                                                    << "abcdef.txt"
                                                    << "abcdef.txt";
    QTest::newRow("eleven drop the first") << "abcdefg.txt"
                                           << "bcdefg.txt"
                                           << "bcdefg.txt";
    QTest::newRow("only the last path component") << "dir.name/sub dir/x.y"
                                                  << "x.y"
                                                  << "x.y";
    QTest::newRow("non-ASCII letters go") << QString::fromUtf8("caf\xc3\xa9.txt") << "caf.txt"
                                          << "caf.txt";
    // A name never starts with "." unless the file's did: a stem is kept or put before the extension.
    QTest::newRow("Chinese stem: file before the extension")
        << QString::fromUtf8("/tmp/\xe5\xad\xa3\xe5\xba\xa6\xe6\x8a\xa5\xe5\x91\x8a.pdf") << "file.pdf"
        << "file.pdf";
    // The plain last ten characters would be ".abcdefghi", a hidden name. One letter of the stem
    // is kept instead and the extension loses its first letter: x, the dot and eight more make
    // ten.
    QTest::newRow("a long extension keeps a letter of the stem") << "x.abcdefghi"
                                                                 << "x.bcdefghi"
                                                                 << "x.bcdefghi";
    // Here the stem is longer, and its last letter, the t of "report", is the one put before the
    // dot.
    QTest::newRow("the cut falls on the dot") << "report.abcdefghi"
                                              << "t.bcdefghi"
                                              << "t.bcdefghi";
    // ".tar.gz" takes seven of the ten characters, which leaves three for the stem, so "file"
    // shrinks to "fil".
    QTest::newRow("a short stem room for part of file") << QString::fromUtf8("\xe6\x8a\xa5.tar.gz") << "fil.tar.gz"
                                                        << "fil.tar.gz";
    // Once the Chinese character is dropped the text is "a...abcdefghi". The search for a stem has
    // to pass over the dots to reach the a, or the name would start with a dot.
    QTest::newRow("dots before the cut are not a stem")
        << QString::fromUtf8("a..\xe6\x8a\xa5.abcdefghi") << "a.bcdefghi"
        << "a.bcdefghi";
    QTest::newRow("a hidden file stays hidden") << "/home/u/.bashrc"
                                                << ".bashrc"
                                                << ".bashrc";
    // The last ten characters no longer include the leading dot, and it is not put back.
    QTest::newRow("a hidden file cut stays as cut") << ".config_backup"
                                                    << "fig_backup"
                                                    << "fig_backup";
}

void TestPayload::transferName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, sendable);
    QCOMPARE(makeTransferName(path), name);
    QCOMPARE(sendableTransferName(path), sendable);
}

// The count is the length divided by 140, rounded up, and the last block takes the rest: 300 gives
// 140, 140 and 20.
void TestPayload::blockCounts_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("lastBlock");
    QTest::newRow("exactly 140 characters fill one block") << 140 << 1 << 140;
    QTest::newRow("141 characters need a second block of one") << 141 << 2 << 1;
    QTest::newRow("300 characters") << 300 << 3 << 20;
    QTest::newRow("four characters") << 4 << 1 << 4;
}

void TestPayload::blockCounts()
{
    QFETCH(int, length);
    QFETCH(int, blocks);
    QFETCH(int, lastBlock);
    const QString text(length, QLatin1Char('A'));
    QCOMPARE(blockCountFor(length), quint64(blocks));
    const QStringList payloads = buildPayloads(text, "n");
    QCOMPARE(payloads.size(), blocks);
    const QString last = payloads.last();
    // Eight characters for the bracketed index, the block itself, nine for the count with its
    // exclamation mark, and three for "[n]".
    QCOMPARE(last.size(), 8 + lastBlock + 9 + 3);
}

void TestPayload::payloadsOfAWorkedCase()
{
    QString text;
    // The text repeats every 64 characters and 140 is no multiple of 64, so the three blocks start
    // at different letters and a swapped or shifted block would show.
    for (int i = 0; i < 300; ++i)
        text.append(QLatin1Char("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i % 64]));
    const QStringList payloads = buildPayloads(text, "report.txt");
    QCOMPARE(payloads.size(), 3);
    // Indexes start at 0, while the count field holds the total, so the last of three payloads has
    // index 2 and count 3.
    QCOMPARE(payloads[0], "[000000]" + text.mid(0, 140) + "[!300000][report.txt]");
    QCOMPARE(payloads[2], "[200000]" + text.mid(280) + "[!300000][report.txt]");
    for (const QString& p : payloads)
        QVERIFY(p.endsWith("[!300000][report.txt]"));

    // Blocks 61 and 62 show the carry in the index field.
    const QStringList many = buildPayloads(QString(140 * 63, QLatin1Char('A')), "x");
    QVERIFY(many[61].startsWith("[Z00000]"));
    QVERIFY(many[62].startsWith("[010000]"));
}

void TestPayload::payloadLengthBounds()
{
    // The shortest payload has one block character and a one-letter name: 8 + 1 + 9 + 3 = 21.
    QCOMPARE(makePayload(0, "A", countField(1), "a").size(), minPayloadLength);
    // The longest has a full block and a ten-letter name: 8 + 140 + 9 + 12 = 169.
    QCOMPARE(makePayload(0, QString(140, 'A'), countField(1), "abcdefghij").size(), maxPayloadLength);
}

void TestPayload::pattern_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<quint64>("index");
    QTest::addColumn<QString>("block");
    QTest::addColumn<quint64>("count");
    QTest::addColumn<QString>("name");
    const QString b140(140, 'A');
    QTest::newRow("a plain payload") << "[100000]QUJD[!200000][a.txt]" << true << quint64(1) << "QUJD" << quint64(2)
                                     << "a.txt";
    QTest::newRow("padding and all Base64 characters")
        << "[000000]ab+/09==[!100000][x]" << true << quint64(0) << "ab+/09==" << quint64(1) << "x";
    // In this regular expression dialect $ also matches just before one final line break, which is
    // why one is accepted here and two are refused further down.
    QTest::newRow("a final line break is allowed") << "[100000]QUJD[!200000][a.txt]\n"
                                                   << true << quint64(1) << "QUJD" << quint64(2) << "a.txt";
    // The name group accepts any character except a line break, so a bracket inside the name does
    // not end it; the last bracket does.
    QTest::newRow("a ten-character name with a bracket")
        << "[100000]QUJD[!200000][abc]def.g]" << true << quint64(1) << "QUJD" << quint64(2) << "abc]def.g";
    QTest::newRow("140 block characters")
        << "[000000]" + b140 + "[!100000][n]" << true << quint64(0) << b140 << quint64(1) << "n";
    QTest::newRow("141 block characters")
        << "[000000]" + b140 + "A[!100000][n]" << false << quint64(0) << "" << quint64(0) << "";
    QTest::newRow("seven-digit index") << "[1000000]QUJD[!200000][a]" << false << quint64(0) << "" << quint64(0) << "";
    QTest::newRow("five-digit count") << "[100000]QUJD[!20000][a]" << false << quint64(0) << "" << quint64(0) << "";
    QTest::newRow("empty block") << "[100000][!200000][a]" << false << quint64(0) << "" << quint64(0) << "";
    QTest::newRow("empty name") << "[100000]QUJD[!200000][]" << false << quint64(0) << "" << quint64(0) << "";
    QTest::newRow("eleven-character name")
        << "[100000]QUJD[!200000][abcdefghijk]" << false << quint64(0) << "" << quint64(0) << "";
    QTest::newRow("a character outside Base64")
        << "[100000]QU-D[!200000][a]" << false << quint64(0) << "" << quint64(0) << "";
    QTest::newRow("text before") << "x[100000]QUJD[!200000][a]" << false << quint64(0) << "" << quint64(0) << "";
    QTest::newRow("text after") << "[100000]QUJD[!200000][a]x" << false << quint64(0) << "" << quint64(0) << "";
    QTest::newRow("two line breaks") << "[100000]QUJD[!200000][a]\n\n" << false << quint64(0) << "" << quint64(0) << "";
    // The bytes d9 a1 are an Arabic-Indic digit one. \d matches ASCII digits only as long as the
    // expression is built without the Unicode properties option, as the test below does.
    QTest::newRow("non-ASCII digit in the index") << QString::fromUtf8("[\xd9\xa1"
                                                                       "00000]QUJD[!200000][a]")
                                                  << false << quint64(0) << "" << quint64(0) << "";
}

void TestPayload::pattern()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    const QRegularExpression re(payloadPatternText());
    Payload p;
    QCOMPARE(readPayload(re, text, &p), accepted);
    // For rejected rows the zeros and empty strings in the table only fill the columns and are not
    // compared.
    if (accepted) {
        QTEST(p.index, "index");
        QTEST(p.block, "block");
        QTEST(p.count, "count");
        QTEST(p.name, "name");
    }
}

void TestPayload::patternText()
{
    const QString expected
        = QStringLiteral("^\\[([\\dA-Za-z]{6})\\]([\\dA-Za-z\\+/\\=]{1,140})\\[\\!([\\dA-Za-z]{6})\\]\\[(.{1,10})\\]$");
    QCOMPARE(payloadPatternText(), expected);
    // The size and the number of backslashes are checked on the expected literal itself, to catch
    // an escape lost while editing it, which would be hard to see among the doubled backslashes.
    QCOMPARE(expected.size(), 79);
    QCOMPARE(expected.count(QLatin1Char('\\')), 12);
}

void TestPayload::roundTripOfRandomFile()
{
    QByteArray data(20000, '\0');
    // A fixed seed makes the same bytes on every run, so a failure can be repeated.
    quint32 x = 12345;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of this kind of generator repeat after very
        // few steps.
        c = static_cast<char>(x >> 24);
    }
    const QString text = makeTransferText(data);
    // Base64 with its padding comes in groups of four characters.
    QCOMPARE(text.size() % 4, 0);
    const QStringList payloads = buildPayloads(text, "r.bin");
    const QRegularExpression re(payloadPatternText());
    QString joined;
    for (int i = 0; i < payloads.size(); ++i) {
        Payload p;
        QVERIFY(readPayload(re, payloads[i], &p));
        QCOMPARE(p.index, quint64(i));
        QCOMPARE(p.count, quint64(payloads.size()));
        QCOMPARE(p.name, QString("r.bin"));
        // The blocks are slices of one compressed stream and cannot be unpacked one by one; they
        // have to be joined in index order first.
        joined += p.block;
    }
    QCOMPARE(qUncompress(QByteArray::fromBase64(joined.toLatin1())), data);
}

void TestPayload::transferTextStartsWithLengthAndLevel9_data()
{
    // The stream begins with the contents' length, 32-bit big-endian, then zlib's header: 78 DA is deflate with a
    // 32 KiB window at the best compression (78 01 would be level 1, 78 9C the default).
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("text");
    // Only this row fixes the whole text. The others give eight characters, which are exactly the
    // first six bytes, so they do not depend on how zlib encodes the rest.
    QTest::newRow("one byte, the whole text")
        << QByteArray("x") << QByteArray::fromHex("00000001 78da") << "AAAAAXjaqwAAAHkAeQ==";
    QTest::newRow("1536 bytes: the length fills the low two bytes")
        << QByteArray(1536, '\0') << QByteArray::fromHex("00000600 78da") << "AAAGAHja";
    QTest::newRow("70000 bytes: the length reaches the third byte")
        << QByteArray(70000, '\0') << QByteArray::fromHex("00011170 78da") << "AAERcHja";
    // 0x00500000 is 5 MiB, so this row also ties the expected bytes to the value of maxFileSize.
    QTest::newRow("the largest file") << QByteArray(int(maxFileSize), '\0') << QByteArray::fromHex("00500000 78da")
                                      << "AFAAAHja";
}

void TestPayload::transferTextStartsWithLengthAndLevel9()
{
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, head);
    QFETCH(QString, text);
    const QString transferText = makeTransferText(contents);
    QVERIFY2(transferText.startsWith(text), qPrintable(transferText.left(text.size())));
    // Six bytes are the four of the length and the two of the zlib header.
    QCOMPARE(QByteArray::fromBase64(transferText.toLatin1()).left(6), head);
    QCOMPARE(qUncompress(QByteArray::fromBase64(transferText.toLatin1())), contents);
}

void TestPayload::maxBlockCountCoversTheWorstFile()
{
    // Random bytes barely compress: the largest file's real count must stay within the bound.
    QByteArray data(int(maxFileSize), '\0');
    // The seed must not be zero: shifts and exclusive-ors of zero stay zero, and the data would
    // compress to almost nothing.
    quint32 x = 99;
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    const quint64 real = blockCountFor(makeTransferText(data).size());
    QVERIFY2(real <= maxBlockCount(), qPrintable(QString("%1 > %2").arg(real).arg(maxBlockCount())));
    // The bound must also be tight, less than about one percent above the real count. With some
    // 50,000 blocks that leaves room for about 500.
    QVERIFY(maxBlockCount() < real + real / 100);
}

QTEST_GUILESS_MAIN(TestPayload)
#include "tst_payload.moc"
