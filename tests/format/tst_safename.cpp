/*
 * Checks how a name received with a transfer is turned into one that can be used for a file in the
 * chosen folder. safeFileName is given hostile or odd names and compared with exact results:
 * unwanted characters become underscores one for one, and names that are empty or only dots become
 * "received". A second table takes names from sendableTransferName and expects them back
 * unchanged, so the two sets of rules have to be kept in step.
 */
#include "payload.h"
#include "safename.h"

#include <QtTest>

using tessary::safeFileName;

class TestSafeName : public QObject
{
    Q_OBJECT

private slots:
    void namesFromOutside_data();
    void namesFromOutside();
    void namesTheSenderMakesAreKept_data();
    void namesTheSenderMakesAreKept();
};

void TestSafeName::namesFromOutside_data()
{
    QTest::addColumn<QString>("transferName");
    QTest::addColumn<QString>("expected");

    QTest::newRow("an ordinary name is kept") << "report.txt"
                                              << "report.txt";
    QTest::newRow("a name that starts with a dot keeps it") << ".gitignore"
                                                            << ".gitignore";
    QTest::newRow("a single dot is never used") << "."
                                                << "received";
    QTest::newRow("two dots are never used") << ".."
                                             << "received";
    QTest::newRow("any run of dots alone is never used") << "...."
                                                         << "received";
    QTest::newRow("an empty name becomes the stem") << ""
                                                    << "received";
    QTest::newRow("an absolute path stays in the chosen folder") << "/etc/hosts"
                                                                 << "_etc_hosts";
    // The dots may stay, because without a separator ".._x" is an ordinary file name.
    QTest::newRow("a parent folder cannot be named") << "../x"
                                                     << ".._x";
    QTest::newRow("a slash cannot climb out of the folder") << "../../etc"
                                                            << ".._.._etc";
    QTest::newRow("a backslash is replaced") << "a\\b.txt"
                                             << "a_b.txt";
    QTest::newRow("control characters are replaced") << QStringLiteral("a\tb\x7f") << "a_b_";
    // Only the escape character itself is replaced; the printable "[2J" after it has no effect
    // alone and stays.
    QTest::newRow("a newline and an escape are replaced") << QStringLiteral("a\nb\x1b[2J") << "a_b_[2J";
    QTest::newRow("a right-to-left override cannot show txt.exe as exe.txt")
        << QStringLiteral("photo\u202etxt.exe") << "photo_txt.exe";
    QTest::newRow("every direction control is replaced")
        << QStringLiteral("a\u202ab\u2066c\u2069d\u200fe\u061cf") << "a_b_c_d_e_f";
    QTest::newRow("C1 control characters are replaced") << QStringLiteral("a\u0085b\u009bc") << "a_b_c";
    QTest::newRow("line and paragraph separators are replaced") << QStringLiteral("a\u2028b\u2029c") << "a_b_c";
    QTest::newRow("letters of any script stay") << QStringLiteral("报告\u00e9.txt") << QStringLiteral("报告\u00e9.txt");
    QTest::newRow("dots inside the name stay") << "a..b"
                                               << "a..b";
}

void TestSafeName::namesFromOutside()
{
    QFETCH(QString, transferName);
    QFETCH(QString, expected);
    QCOMPARE(safeFileName(transferName), expected);
}

void TestSafeName::namesTheSenderMakesAreKept_data()
{
    QTest::addColumn<QString>("sentFile");

    QTest::newRow("a short name") << "/home/u/a.txt";
    // Blanks are dropped before the cut, which leaves "rt2024.pdf".
    QTest::newRow("a long name cut to its last ten characters") << "/home/u/quarterly report 2024.pdf";
    QTest::newRow("digits and underscores") << "C:/data/run_01.mat";
    QTest::newRow("dots inside") << "archive.tar.gz";
    // The sender's own fallback is "file", so "received" does not appear here.
    QTest::newRow("no characters left gives the fallback name") << "/tmp/报告";
}

void TestSafeName::namesTheSenderMakesAreKept()
{
    QFETCH(QString, sentFile);
    const QString name = tessary::sendableTransferName(sentFile);
    // This holds because no row is a hidden file; a name such as ".bashrc" would keep its dot.
    QVERIFY(!name.startsWith('.'));
    // A sent name that safeFileName altered would reach the receiver's disk under a different name
    // than the one in the payloads.
    QCOMPARE(safeFileName(name), name);
}

QTEST_GUILESS_MAIN(TestSafeName)
#include "tst_safename.moc"
