/*
 * Chooses where a received file goes and writes it there in place, refusing targets that are not
 * plain files with a single name. The same check runs on the path before opening and on the open
 * descriptor afterwards, and the old content is cut only once both have passed. Writing does not
 * itself wait for the disk; syncFolder does that as a separate step.
 */
#include "outputfile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary::cli {

QString outputPathFor(const QString& output, const QString& transferName)
{
    const QString name = safeFileName(transferName);
    if (output.isEmpty())
        return name;
    // A trailing slash means a folder even if none exists yet: "out/" and "a.txt" give
    // "out/a.txt", while "out" without a folder of that name is the file itself.
    if (output.endsWith(QLatin1Char('/')) || QFileInfo(output).isDir())
        return QDir(output).filePath(name);
    return output;
}

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString reasonFor(const QString& path, const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("%1 is a symbolic link, which is never written through").arg(path);
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is a folder").arg(path);
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("%1 is not a regular file").arg(path);
    // Writing in place would change the content seen under the other names too.
    if (info.st_nlink > 1)
        return QStringLiteral("%1 has other hard links, which are never written through").arg(path);
    return QString();
}

bool fail(QString* error, const QString& path, int failure)
{
    *error = QStringLiteral("cannot write %1: %2").arg(path, systemError(failure));
    return false;
}

} // namespace

QString unwritableReason(const QString& path)
{
    struct stat info;
    // An empty result means only that no objection was found: a path that does not exist or cannot
    // be examined also gives one, and opening it then reports the real error.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QString();
    return reasonFor(path, info);
}

bool writePlainFile(const QString& path, const QByteArray& data, QString* error)
{
    // Looked at before opening: opening a device can have effects of its own.
    *error = unwritableReason(path);
    if (!error->isEmpty())
        return false;
    // O_NONBLOCK: a FIFO put there meanwhile fails at once instead of waiting for a reader; O_NOFOLLOW: so
    // does a link.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENXIO) {
            *error = QStringLiteral("%1 is not a regular file").arg(path);
            return false;
        }
        return fail(error, path, errno);
    }
    // The path may have come to name something else since the first check; the descriptor is what
    // will be written, so it is judged again.
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        // Saved first, because close may overwrite errno.
        const int failure = errno;
        ::close(fd);
        return fail(error, path, failure);
    }
    *error = reasonFor(path, info);
    if (!error->isEmpty()) {
        ::close(fd);
        return false;
    }
    // Not left to O_TRUNC in open, which would empty the file before the second check.
    bool ok = ::ftruncate(fd, 0) == 0;
    int failure = ok ? 0 : errno;
    const char* next = data.constData();
    qint64 left = data.size();
    while (ok && left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of zero bytes sets no errno, so it is reported as a full disk instead of
            // being retried forever.
            failure = written < 0 ? errno : ENOSPC;
            ok = false;
            break;
        }
        next += written;
        left -= written;
    }
    // close can report a late write error; it counts only when nothing failed earlier, so the
    // first cause is kept.
    if (::close(fd) != 0 && ok) {
        failure = errno;
        ok = false;
    }
    return ok || fail(error, path, failure);
}

bool syncFolder(const QString& folder, QString* error)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(errno);
        return false;
    }
    // NOTE: syncfs reports a write-back error of any file on the file system since fd was opened (Linux 5.8).
    const bool ok = ::syncfs(fd) == 0 && ::fsync(fd) == 0;
    if (!ok)
        *error = systemError(errno);
    ::close(fd);
    return ok;
}

} // namespace tessary::cli
