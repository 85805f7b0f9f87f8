#include "outputfile.h"

#include "filesave.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary::cli {

namespace {

const QString receivedStem = QStringLiteral("received");

bool onlyDots(const QString& name)
{
    for (const QChar c : name) {
        if (c != QLatin1Char('.'))
            return false;
    }
    return true;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Moves the finished temporary file to path unless something is there already.
WriteResult moveIntoPlace(const QString& temporary, const QString& path, QString* error)
{
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(path);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return WriteResult::Written;
    int failure = errno;
    // NOTE: some file systems do not know RENAME_NOREPLACE; link() refuses an existing name just as well.
    if (failure == EINVAL || failure == ENOSYS || failure == EOPNOTSUPP) {
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return WriteResult::Written;
        }
        failure = errno;
    }
    if (failure == EEXIST) {
        *error = QStringLiteral("%1 already exists").arg(path);
        return WriteResult::Exists;
    }
    *error = QStringLiteral("cannot create %1: %2").arg(path, systemError(failure));
    return WriteResult::Failed;
}

} // namespace

QString safeFileName(const QString& transferName)
{
    QString name;
    name.reserve(transferName.size());
    for (const QChar c : transferName) {
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7f;
        name += (c == QLatin1Char('/') || c == QLatin1Char('\\') || control) ? QLatin1Char('_') : c;
    }
    if (name.isEmpty() || onlyDots(name))
        return receivedStem;
    if (name.startsWith(QLatin1Char('.')))
        return receivedStem + name;
    return name;
}

QString outputPathFor(const QString& output, const QString& transferName)
{
    const QString name = safeFileName(transferName);
    if (output.isEmpty())
        return name;
    if (output.endsWith(QLatin1Char('/')) || QFileInfo(output).isDir())
        return QDir(output).filePath(name);
    return output;
}

WriteResult writeWholeFile(const QString& path, const QByteArray& data, bool replace, QString* error)
{
    const QFileInfo target(path);
    if (replace) {
        if (target.isDir()) {
            *error = QStringLiteral("%1 is a folder").arg(path);
            return WriteResult::Failed;
        }
        if (writeReceivedFile(path, data))
            return WriteResult::Written;
        *error = QStringLiteral("cannot write %1").arg(path);
        return WriteResult::Failed;
    }
    // A dangling link counts as taken too: writing through it would create a file elsewhere.
    if (target.exists() || target.isSymLink()) {
        *error = QStringLiteral("%1 already exists").arg(path);
        return WriteResult::Exists;
    }

    QTemporaryFile temporary(
        target.absoluteDir().filePath(QLatin1Char('.') + target.fileName() + QStringLiteral(".XXXXXX")));
    if (!temporary.open()) {
        *error = QStringLiteral("cannot create a file in %1: %2").arg(target.absolutePath(), temporary.errorString());
        return WriteResult::Failed;
    }
    if (!writeAll(&temporary, data) || !temporary.flush() || ::fsync(temporary.handle()) != 0) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, temporary.errorString());
        return WriteResult::Failed;
    }
    // A temporary file is private to its owner; the received file gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(temporary.handle(), 0666 & ~mask);
    temporary.close();

    const WriteResult result = moveIntoPlace(temporary.fileName(), path, error);
    if (result == WriteResult::Written)
        temporary.setAutoRemove(false);
    return result;
}

} // namespace tessary::cli
