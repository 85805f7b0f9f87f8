// Loading a 5 MiB file for sending (read, qCompress level 9, Base64, payloads) beside `gzip -9 | base64`
// of the same file, with the process's peak memory. Each kind of file runs in a fresh process so that
// its peak is its own.
#include "benchutil.h"
#include "fileload.h"
#include "payload.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr int runs = 5;

// On Linux ru_maxrss is in KiB and is a high-water mark: it never falls, so a later reading still
// includes every earlier peak of the process.
long peakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The fixed seed gives the same bytes in every run, so timings compare like with like. "random"
// barely compresses; any other kind yields word text that does.
QByteArray makeContents(const QString& kind)
{
    QRandomGenerator rng(2024);
    QByteArray bytes;
    bytes.reserve(tessary::maxFileSize);
    if (kind == "random") {
        bytes.resize(tessary::maxFileSize);
        for (char& c : bytes)
            c = static_cast<char>(rng.bounded(256));
        return bytes;
    }
    static const char* const words[]
        = {"the",     "air",     "gap", "sender", "screen", "camera", "block", "report", "of",    "and",
           "quarter", "figures", "in",  "code",   "file",   "light",  "read",  "number", "shows", "data"};
    constexpr int wordCount = sizeof(words) / sizeof(words[0]);
    // The last word or separator may run past the limit, so the truncate below cuts the text to
    // the exact size that runOne checks for.
    while (bytes.size() < tessary::maxFileSize) {
        bytes.append(words[rng.bounded(wordCount)]);
        bytes.append(rng.bounded(12) == 0 ? ".\n" : " ");
    }
    bytes.truncate(tessary::maxFileSize);
    return bytes;
}

int runOne(const QString& kind)
{
    QTemporaryDir dir;
    // The inner scope closes the file, and so flushes it, before anything reads it back by path.
    const QString path = dir.filePath(kind + ".bin");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(makeContents(kind)) != tessary::maxFileSize)
            return 1;
    }
    // Making the contents has already raised this mark, so the difference from the later peak is
    // only what loading adds above it.
    const long before = peakKiB();
    int payloads = 0;
    const double load = bench::medianMicros(runs, [&] {
        const tessary::SendFile loaded = tessary::loadFileForSending(path);
        payloads = loaded.payloads.size();
    });
    const long peak = peakKiB();

    // Stays negative when gzip or base64 is missing, and the row then prints -1.0 instead of a
    // time.
    double shell = -1;
    if (!QStandardPaths::findExecutable("gzip").isEmpty() && !QStandardPaths::findExecutable("base64").isEmpty()) {
        shell = bench::medianMicros(runs, [&] {
            QProcess process;
            process.setStandardOutputFile(QProcess::nullDevice());
            // The second "sh" fills $0 and the path arrives as $1, so the shell never parses the
            // path as code.
            process.start("sh", {"-c", "gzip -9 -c \"$1\" | base64 -w0", "sh", path});
            process.waitForFinished(-1);
        });
    }
    std::printf("%-8s %10d %14.1f %18.1f %12.1f %12.1f\n", qPrintable(kind), payloads, load / 1000.0,
                shell < 0 ? -1.0 : shell / 1000.0, before / 1024.0, peak / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == "--one")
        return runOne(args.at(2));

    std::printf("5 MiB file, median of %d runs; peak = ru_maxrss of a process that only does this\n", runs);
    std::printf("%-8s %10s %14s %18s %12s %12s\n", "file", "payloads", "load (ms)", "gzip -9|base64 (ms)",
                "before (MiB)", "peak (MiB)");
    // The children write to the same stdout themselves; without the flush, a buffered header could
    // appear after their rows.
    std::fflush(stdout);
    for (const char* kind : {"random", "text"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), {"--one", kind});
        // A child that fails to start also ends here, since waitForFinished then returns false.
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            return 1;
    }
    return 0;
}
