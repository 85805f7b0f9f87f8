#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// Runs a program with its address space limited to `limit` bytes, so that a fault cannot take the machine's
// memory, and tells its exit code and peak resident memory. stdout and stderr go to the files named.
struct PeakRun
{
    int code = -1; ///< the exit code; -1 when it was killed by a signal or could not start
    qint64 peakBytes = -1;
};

inline PeakRun runWithMemoryLimit(const QString& program, const QStringList& arguments, qint64 limit,
                                  const QString& outFile, const QString& errFile)
{
    std::vector<QByteArray> encoded {QFile::encodeName(program)};
    for (const QString& argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& a : encoded)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray out = QFile::encodeName(outFile);
    const QByteArray err = QFile::encodeName(errFile);

    PeakRun run;
    const pid_t child = ::fork();
    if (child < 0)
        return run;
    if (child == 0) {
        const rlimit bound {rlim_t(limit), rlim_t(limit)};
        const int o = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::setrlimit(RLIMIT_AS, &bound) != 0 || o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child)
        return run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakBytes = qint64(usage.ru_maxrss) * 1024;
    return run;
}
