#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

namespace {

constexpr int startTimeoutMs = 20000;

/// The top-level windows of an X display, by id, each with its name.
QList<QPair<QString, QString>> topLevelWindows(const QString& display)
{
    QProcess info;
    info.start("xwininfo", {"-root", "-children", "-display", display});
    if (!info.waitForFinished(5000) || info.exitCode() != 0)
        return {};
    // A child line reads: 0x200007 "Tessary v1.2.1.4": ("tessary" "tessary")  789x600+0+0  +0+0
    static const QRegularExpression line(R"re(^\s*(0x[0-9a-f]+) "(.*)": \()re");
    QList<QPair<QString, QString>> windows;
    for (const QString& text : QString::fromUtf8(info.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch())
            windows.append({m.captured(1), m.captured(2)});
    }
    return windows;
}

bool isViewable(const QString& display, const QString& id)
{
    QProcess info;
    info.start("xwininfo", {"-id", id, "-display", display});
    return info.waitForFinished(5000) && info.readAllStandardOutput().contains("Map State: IsViewable");
}

} // namespace

/// Runs the built program on a display of its own, as a user starts it.
class TestTessaryProgram : public QObject
{
    Q_OBJECT

private slots:
    void windowShowsTheTitleWithTheVersion();
};

void TestTessaryProgram::windowShowsTheTitleWithTheVersion()
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
        QSKIP("Xvfb is not installed");
    QVERIFY2(!QStandardPaths::findExecutable("xwininfo").isEmpty(), "xwininfo is missing (x11-utils)");

    // The server picks a free display and writes its number on our standard output.
    QProcess server;
    server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    if (!server.waitForStarted(5000))
        QSKIP("Xvfb does not start");
    QByteArray number;
    QDeadlineTimer serverReady(10000);
    while (!number.contains('\n') && !serverReady.hasExpired() && server.state() == QProcess::Running) {
        server.waitForReadyRead(200);
        number += server.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        server.kill();
        server.waitForFinished();
        QSKIP("Xvfb gave no display");
    }
    const QString display = ":" + QString::fromLatin1(number.trimmed());

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    // NOTE: under AddressSanitizer, libxkbcommon-x11 hands strndup a buffer with no final NUL; strndup stops at
    // its bound, but the strict string check reports it. The check stays on for this test's own process.
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":strict_string_checks=0");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(TESSARY_APP, QStringList());
    QVERIFY(program.waitForStarted(5000));

    QString title;
    QDeadlineTimer shown(startTimeoutMs);
    while (title.isEmpty() && !shown.hasExpired() && program.state() == QProcess::Running) {
        for (const auto& window : topLevelWindows(display)) {
            // Qt's own helper windows carry other names; the main window's begins with the program's.
            if (window.second.startsWith("Tessary") && isViewable(display, window.first))
                title = window.second;
        }
        if (title.isEmpty())
            QTest::qWait(200);
    }
    const bool stillRunning = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished(5000);
    server.terminate();
    if (!server.waitForFinished(5000)) {
        server.kill();
        server.waitForFinished();
    }

    QVERIFY2(stillRunning, "the program ended on its own");
    QCOMPARE(title, QString("Tessary v1.2.1.4"));
}

QTEST_GUILESS_MAIN(TestTessaryProgram)
#include "tst_tessaryprogram.moc"
