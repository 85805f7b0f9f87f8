// CPU time and peak memory of tessary-cli on small pictures that declare far more than they hold: each one is
// written to a folder, then read by `receive` and, as 0.png, judged by `send`'s check of its output folder.

#include "hostile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Measures another program from outside. main builds the pictures in memory and writes each one to
// disk twice, then run starts the program once for each command and reads the child's resource
// counters when it ends. Building and writing the pictures happens in this process, so it adds
// nothing to the figures. A child that fails still gets its row, with its status in the last
// column.
extern char** environ;

namespace {

struct Usage
{
    int status = -1;
    double cpuSeconds = 0;
    long peakMb = 0;
};

Usage run(const QStringList& arguments)
{
    // argv holds pointers into these arrays, so the list must be complete before the first data()
    // call and must outlive the spawn.
    QList<QByteArray> bytes;
    for (const QString& argument : arguments)
        bytes << QFile::encodeName(argument);
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Usage usage;
    pid_t pid = -1;
    // posix_spawn takes argv[0] as a path and does not search PATH. It reports failure through its
    // return value, and the Usage then goes back with status -1 and zero figures.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return usage;
    int status = 0;
    rusage used {};
    // wait4 returns the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
    // largest peak of the children so far, and a small run after a big one would show the big
    // one's memory.
    if (wait4(pid, &status, 0, &used) != pid)
        return usage;
    // A child ended by a signal has no exit code and shows as -1, like a failed spawn, but its CPU
    // time and peak are still filled in.
    usage.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usage.cpuSeconds = double(used.ru_utime.tv_sec + used.ru_stime.tv_sec)
        + double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
    // Linux gives ru_maxrss in KiB: 163840 becomes 160.
    usage.peakMb = used.ru_maxrss / 1024;
    return usage;
}

bool write(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/tessary-cli");
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--cli"));
    // indexOf gives -1 when the option is absent, and index 0 is the program's own name. A --cli
    // with no value after it leaves the default path in place.
    if (at > 0 && at + 1 < args.size())
        cli = args.at(at + 1);
    if (args.contains(QStringLiteral("--help"))) {
        out << "Usage: bench_hostile [--cli PATH]\n"
               "CPU time and peak memory of tessary-cli receive and send on hostile pictures.\n";
        return 0;
    }

    struct Picture
    {
        const char* name;
        QByteArray contents;
    };
    const Picture pictures[] = {
        {"9000x9000 grey progressive JPEG and 20,000 empty DC scans",
         hostile::progressiveJpegWithScans(9000, 9000, 20000)},
        {"GIF, 6400x6400 screen, disposal 3", hostile::gifScreen(6400, 6400, 2, 3)},
        {"GIF, 16000x16000 screen", hostile::gifScreen(16000, 16000, 1)},
        {"one-bit PNG, 12000x12000", hostile::monoPng(12000, 12000)},
        {"one-bit PNG, 6400x6200 (within 160 MB, no code's shape)", hostile::monoPng(6400, 6200)},
    };
    QTemporaryDir dir;
    if (!dir.isValid() || !write(dir.filePath("data.txt"), "some data to send\n"))
        return 2;
    out << "tessary-cli: " << cli << "\n\n";
    out << QStringLiteral("%1 %2 %3 %4 %5\n")
               .arg("picture", -60)
               .arg("bytes", 8)
               .arg("command", -8)
               .arg("CPU s", 8)
               .arg("peak MB", 8);
    for (const Picture& picture : pictures) {
        const QString input = dir.filePath(QStringLiteral("picture"));
        const QString codes = dir.filePath(QStringLiteral("codes"));
        // Clears what send left for the picture before, so that each send starts with 0.png alone
        // in the folder.
        QDir(codes).removeRecursively();
        if (!write(input, picture.contents) || !QDir().mkpath(codes)
            || !write(codes + QStringLiteral("/0.png"), picture.contents))
            return 2;
        const Usage received = run({cli, "receive", "--threads", "2", input, "-o", dir.filePath("back")});
        const Usage sent = run({cli, "send", dir.filePath("data.txt"), "-o", codes});
        for (const auto& [command, usage] : {std::pair {"receive", received}, std::pair {"send", sent}}) {
            out << QStringLiteral("%1 %2 %3 %4 %5  (exit %6)\n")
                       .arg(QString::fromUtf8(picture.name), -60)
                       .arg(picture.contents.size(), 8)
                       .arg(command, -8)
                       .arg(usage.cpuSeconds, 8, 'f', 2)
                       .arg(usage.peakMb, 8)
                       .arg(usage.status);
        }
        out.flush();
    }
    return 0;
}
