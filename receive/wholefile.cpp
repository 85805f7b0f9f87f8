#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QVector>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

namespace tessary {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Errors by which a file system says it does not offer a call at all.
bool unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EPERM;
}

WriterSteps steps;

// Removes the temporary file of a write that SIGINT, SIGTERM or SIGHUP ends, and the empty file that claims the
// name where one does; what the signal did before (end the process, or a handler of the program's own) then
// follows. A SIGKILL or a power cut still leaves them.
class TemporaryGuard
{
public:
    explicit TemporaryGuard(const QByteArray& temporary)
    {
        bool expected = false;
        if (temporary.size() >= int(sizeof pending) || !inUse.compare_exchange_strong(expected, true))
            return;
        std::memcpy(pending, temporary.constData(), size_t(temporary.size()) + 1);
        active.store(true);
        struct sigaction remove = {};
        remove.sa_handler = removeAndResend;
        sigemptyset(&remove.sa_mask);
        for (size_t i = 0; i < std::size(handled); ++i) {
            struct sigaction before = {};
            ::sigaction(handled[i], nullptr, &before);
            installed[i] = before.sa_handler != SIG_IGN && ::sigaction(handled[i], &remove, &previous[i]) == 0;
        }
        owner = true;
    }
    ~TemporaryGuard()
    {
        if (!owner)
            return;
        for (size_t i = 0; i < std::size(handled); ++i) {
            if (installed[i])
                ::sigaction(handled[i], &previous[i], nullptr);
        }
        active.store(false);
        inUse.store(false);
    }
    TemporaryGuard(const TemporaryGuard&) = delete;
    TemporaryGuard& operator=(const TemporaryGuard&) = delete;

    /// The name is about to be claimed by creating an empty file, with the signals blocked in this thread: a
    /// handler run by another thread meanwhile waits to know whether the claim is made.
    void claiming(const QByteArray& name)
    {
        if (!owner || name.size() >= int(sizeof claim))
            return;
        std::memcpy(claim, name.constData(), size_t(name.size()) + 1);
        claimState.store(Claiming);
    }
    /// The claim is the file open as fd: removed as well until released, while still that file.
    void claimed(int fd)
    {
        struct stat info;
        if (!owner || claimState.load() != Claiming)
            return;
        if (::fstat(fd, &info) != 0) {
            claimState.store(None);
            return;
        }
        claimDevice = info.st_dev;
        claimInode = info.st_ino;
        claimState.store(Claimed);
    }
    void released() { claimState.store(None); }

private:
    static void removeAndResend(int number)
    {
        if (active.exchange(false))
            ::unlink(pending);
        // The thread that claims the name tells soon whether it did; a file system that hangs is not waited for.
        struct timespec start;
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        while (claimState.load() == Claiming) {
            struct timespec now;
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec - start.tv_sec > 2)
                break;
            ::sched_yield();
        }
        // Only the empty claim: once the written file has taken the name, it stays.
        struct stat info;
        if (claimState.exchange(None) == Claimed && ::lstat(claim, &info) == 0 && S_ISREG(info.st_mode)
            && info.st_size == 0 && info.st_dev == claimDevice && info.st_ino == claimInode)
            ::unlink(claim);
        for (size_t i = 0; i < std::size(handled); ++i) {
            if (handled[i] == number)
                ::sigaction(number, &previous[i], nullptr);
        }
        ::raise(number);
    }

    static constexpr int handled[] = {SIGINT, SIGTERM, SIGHUP};
    static inline char pending[PATH_MAX + 1];
    static inline std::atomic<bool> active {false};
    static inline std::atomic<bool> inUse {false};
    static inline char claim[PATH_MAX + 1];
    static inline dev_t claimDevice = 0;
    static inline ino_t claimInode = 0;
    enum ClaimState { None, Claiming, Claimed };
    static inline std::atomic<int> claimState {None};
    static inline struct sigaction previous[3];
    static inline bool installed[3] = {};
    bool owner = false;
};

// Renames from over to. Where the file system renames over no file (fusefat 0.3), the old file first steps aside
// to a free name and is removed only once the new one has its name, or it takes its name back: one whole file
// always stays.
bool replaceByRename(const QByteArray& from, const QByteArray& to, int* failure)
{
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    *failure = errno;
    // A folder there (ENOTEMPTY and EEXIST mean the same for it) is no file to replace.
    struct stat info;
    if (*failure != EEXIST || ::lstat(to.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const QByteArray aside = from + ".old";
    if (::rename(to.constData(), aside.constData()) != 0)
        return false;
    if (::rename(from.constData(), to.constData()) != 0) {
        *failure = errno;
        ::rename(aside.constData(), to.constData());
        return false;
    }
    ::unlink(aside.constData());
    return true;
}

// Whether name is still the empty file made to claim it.
bool isClaim(const QByteArray& name, const struct stat& claim)
{
    struct stat info;
    return ::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0
        && info.st_dev == claim.st_dev && info.st_ino == claim.st_ino;
}

// Moves the finished temporary file to path unless something is there already.
WriteResult moveIntoPlace(const QByteArray& from, const QString& path, TemporaryGuard& guard, QString* error)
{
    const QByteArray to = QFile::encodeName(path);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return WriteResult::Written;
    int failure = errno;
    // NOTE: some file systems do not know RENAME_NOREPLACE (exFAT, NTFS and FAT through FUSE); link() refuses an
    // existing name just as well where hard links exist (NTFS).
    if (unsupported(failure)) {
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return WriteResult::Written;
        }
        failure = errno;
    }
    // NOTE: where neither exists (exFAT, FAT), the name is claimed by creating it exclusively, then the finished
    // file is renamed over that empty claim: a file that was there is never replaced. Between the two steps the
    // name shows an empty file.
    if (unsupported(failure)) {
        // No signal handler runs in this thread between making the claim and telling the guard of it.
        sigset_t blocked;
        sigset_t before;
        sigemptyset(&blocked);
        for (const int number : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&blocked, number);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
        guard.claiming(to);
        const int claim = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        failure = errno;
        if (claim >= 0 && steps.whileClaiming)
            steps.whileClaiming(path);
        if (claim >= 0)
            guard.claimed(claim);
        else
            guard.released();
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (claim >= 0) {
            struct stat claimInfo;
            const bool known = ::fstat(claim, &claimInfo) == 0;
            ::close(claim);
            if (steps.afterClaim)
                steps.afterClaim(path);
            bool moved = ::rename(from.constData(), to.constData()) == 0;
            failure = errno;
            bool claimThere = !moved;
            // NOTE: some FAT drivers through FUSE (fusefat 0.3) rename over no file at all, not even the empty
            // claim. Such a rename cannot replace a file either, so the claim goes and the finished file takes
            // the name if it is still free; a file that appears meanwhile is refused as one that was there.
            if (!moved && failure == EEXIST && known && isClaim(to, claimInfo)) {
                guard.released();
                ::unlink(to.constData());
                claimThere = false;
                moved = ::rename(from.constData(), to.constData()) == 0;
                failure = errno;
            }
            guard.released();
            if (moved)
                return WriteResult::Written;
            if (claimThere)
                ::unlink(to.constData());
        }
    }
    if (failure == EEXIST) {
        *error = QStringLiteral("%1 already exists").arg(path);
        return WriteResult::Exists;
    }
    *error = QStringLiteral("cannot create %1: %2").arg(path, systemError(failure));
    return WriteResult::Failed;
}

// The process's file mode mask. Read from /proc where it is told: umask() can only read it by setting it, which
// would briefly change it for every other thread of the window.
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

bool writeEverything(int fd, const QByteArray& data, int* failure)
{
    const char* next = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, static_cast<size_t>(qMin<qint64>(left, 1 << 20)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            *failure = written < 0 ? errno : ENOSPC;
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

QString folderOf(const QString& path)
{
    const QString folder = QFileInfo(path).path();
    return folder.isEmpty() ? QStringLiteral(".") : folder;
}

bool syncFolder(const QString& folder, int* failure)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *failure = errno;
        return false;
    }
    // A file system that cannot sync a folder (EINVAL) offers nothing better.
    const bool ok = steps.sync(fd) == 0 || errno == EINVAL || errno == ENOSYS;
    *failure = errno;
    ::close(fd);
    return ok;
}

// Why what is at path is never replaced, or an empty text for a regular file.
QString notReplaceable(const QString& path, mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("%1 is a symbolic link, which is never written through").arg(path);
    if (S_ISDIR(mode))
        return QStringLiteral("%1 is a folder").arg(path);
    if (!S_ISREG(mode))
        return QStringLiteral("%1 is not a regular file").arg(path);
    return QString();
}

// What a replaced file passes on to the file that takes its name.
struct Kept
{
    bool replacing = false;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    QVector<QPair<QByteArray, QByteArray>> attributes; ///< extended attributes, the ACL among them, by name
};

// A file capability would give its powers to the received bytes, and a security label is for the system's
// policy to give: neither is passed on.
bool passedOn(const QByteArray& attribute)
{
    return !attribute.startsWith("security.");
}

// Reads the extended attributes of the file open as fd (O_PATH, which the *xattr calls on a descriptor refuse).
bool readAttributes(int fd, Kept* kept, int* failure)
{
    const QByteArray file = "/proc/self/fd/" + QByteArray::number(fd);
    QByteArray names;
    ssize_t size = 0;
    // The list may grow between asking its size and reading it.
    do {
        size = ::listxattr(file.constData(), nullptr, 0);
        if (size < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
            return true;
        if (size > 0) {
            names.resize(int(size));
            size = ::listxattr(file.constData(), names.data(), size_t(size));
        }
    } while (size < 0 && errno == ERANGE);
    if (size < 0) {
        *failure = errno;
        return false;
    }
    names.truncate(int(size));
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty() || !passedOn(name))
            continue;
        QByteArray value;
        do {
            size = ::getxattr(file.constData(), name.constData(), nullptr, 0);
            if (size > 0) {
                value.resize(int(size));
                size = ::getxattr(file.constData(), name.constData(), value.data(), size_t(size));
            }
        } while (size < 0 && errno == ERANGE);
        if (size < 0) {
            *failure = errno;
            return false;
        }
        value.truncate(int(size));
        kept->attributes.append({name, value});
    }
    return true;
}

// Whether kept holds an attribute of that name.
bool keeps(const Kept& kept, const QByteArray& name)
{
    for (const auto& attribute : kept.attributes) {
        if (attribute.first == name)
            return true;
    }
    return false;
}

// Removes from the new file what the replaced file did not have: an ACL the folder's default ACL gave it could
// let read the new file whom the old one kept out.
bool dropInherited(int fd, const Kept& kept, const QString& path, QString* error)
{
    QByteArray names;
    ssize_t size = 0;
    do {
        size = ::flistxattr(fd, nullptr, 0);
        if (size < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
            return true;
        if (size > 0) {
            names.resize(int(size));
            size = ::flistxattr(fd, names.data(), size_t(size));
        }
    } while (size < 0 && errno == ERANGE);
    if (size < 0) {
        *error = QStringLiteral("cannot read the extended attributes of the new %1: %2").arg(path, systemError(errno));
        return false;
    }
    names.truncate(int(size));
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty() || !passedOn(name) || keeps(kept, name))
            continue;
        if (::fremovexattr(fd, name.constData()) != 0 && errno != ENODATA) {
            *error = QStringLiteral("cannot remove the extended attribute %1 the folder gave the new %2: %3")
                         .arg(QString::fromLatin1(name), path, systemError(errno));
            return false;
        }
    }
    return true;
}

// Gives the new file the replaced file's extended attributes: all or, with a reason, none.
bool writeAttributes(int fd, const Kept& kept, const QString& path, QString* error)
{
    if (kept.replacing && !dropInherited(fd, kept, path, error))
        return false;
    for (const auto& attribute : kept.attributes) {
        if (::fsetxattr(fd, attribute.first.constData(), attribute.second.constData(), size_t(attribute.second.size()),
                        0)
            != 0) {
            *error = QStringLiteral("cannot keep the extended attribute %1 of %2: %3")
                         .arg(QString::fromLatin1(attribute.first), path, systemError(errno));
            return false;
        }
    }
    return true;
}

// Reads what is kept from the file itself, opened by its name without following a link: a link or another
// file put there after the check gives away nothing of a file elsewhere.
bool readKept(const QString& path, Kept* kept, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Gone meanwhile: the received file is a new one.
        if (errno == ENOENT)
            return true;
        *error = QStringLiteral("cannot replace %1: %2").arg(path, systemError(errno));
        return false;
    }
    struct stat info;
    int failure = 0;
    bool read = ::fstat(fd, &info) == 0;
    if (!read)
        failure = errno;
    // Who may read the file is also in its ACL (an extended attribute), kept with the rest of them.
    else if (S_ISREG(info.st_mode))
        read = readAttributes(fd, kept, &failure);
    ::close(fd);
    if (!read) {
        *error = QStringLiteral("cannot replace %1: %2").arg(path, systemError(failure));
        return false;
    }
    *error = notReplaceable(path, info.st_mode);
    if (!error->isEmpty())
        return false;
    kept->replacing = true;
    kept->owner = info.st_uid;
    kept->group = info.st_gid;
    kept->mode = info.st_mode & 07777;
    // A file of several names is not this name's own: its set-user-ID and set-group-ID bits are not passed on.
    if (info.st_nlink > 1)
        kept->mode &= ~mode_t(S_ISUID | S_ISGID);
    return true;
}

// A set-user-ID bit runs the file as its owner, a set-group-ID bit as its group: each is kept only where the
// new file has the owner or group it had under that name, never given to the owner that writes it.
mode_t keptSetIdBits(int fd, const Kept& kept, mode_t mode)
{
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return mode & ~mode_t(S_ISUID | S_ISGID);
    if (now.st_uid != kept.owner)
        mode &= ~mode_t(S_ISUID);
    if (now.st_gid != kept.group)
        mode &= ~mode_t(S_ISGID);
    return mode;
}

} // namespace

bool checkFolder(const QString& folder, QString* error)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat info;
    if (::stat(name.constData(), &info) != 0) {
        *error = errno == ENOENT ? QStringLiteral("the folder %1 does not exist").arg(folder)
                                 : QStringLiteral("the folder %1 cannot be used: %2").arg(folder, systemError(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = QStringLiteral("%1 is not a folder").arg(folder);
        return false;
    }
    if (::access(name.constData(), W_OK | X_OK) != 0) {
        *error = QStringLiteral("the folder %1 cannot be written: %2").arg(folder, systemError(errno));
        return false;
    }
    return true;
}

WriteResult checkTarget(const QString& path, bool replace, QString* error)
{
    if (!checkFolder(folderOf(path), error))
        return WriteResult::Failed;
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT)
            return WriteResult::Written;
        // A name too long for its folder, for one: found now, not after every frame was read.
        *error = QStringLiteral("cannot create %1: %2").arg(path, systemError(errno));
        return WriteResult::Failed;
    }
    // A dangling link counts as taken too: writing through it would create a file elsewhere.
    if (!replace) {
        *error = QStringLiteral("%1 already exists").arg(path);
        return WriteResult::Exists;
    }
    *error = notReplaceable(path, info.st_mode);
    return error->isEmpty() ? WriteResult::Written : WriteResult::Failed;
}

void setWriterSteps(const WriterSteps& replacement)
{
    steps = replacement;
}

WriteResult writeWholeFile(const QString& path, const QByteArray& data, bool replace, QString* error)
{
    const WriteResult target = checkTarget(path, replace, error);
    if (target != WriteResult::Written)
        return target;
    if (steps.afterCheck)
        steps.afterCheck(path);

    // A temporary file is private to its owner; the received file gets the usual permissions, or keeps the
    // permissions, owner and group of the file it replaces.
    Kept kept;
    if (replace && !readKept(path, &kept, error))
        return WriteResult::Failed;

    // A short fixed name: a received name of up to NAME_MAX bytes leaves no room for one derived from it.
    const QString folder = folderOf(path);
    QByteArray temporary = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".tessary-XXXXXX")));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot create a file in %1: %2").arg(folder, systemError(errno));
        return WriteResult::Failed;
    }
    TemporaryGuard guard(temporary);
    int failure = 0;
    bool ok = writeEverything(fd, data, &failure);
    // A full disk may only show when the data reaches it, so a failed sync is a failed write.
    if (ok && steps.sync(fd) != 0) {
        failure = errno;
        ok = false;
    }
    // Owner and group first: changing them clears the set-user-ID bits that the mode then restores. Where the
    // process may not set them, or the file system keeps none (FAT, exFAT), the file stays the process's.
    mode_t mode = kept.replacing ? kept.mode : 0666 & ~currentUmask();
    if (ok && kept.replacing) {
        if (::fchown(fd, kept.owner, kept.group) != 0) {
            // The group alone where the owner may not be given away; failing that too, the file stays the
            // process's.
            const int groupOnly = ::fchown(fd, uid_t(-1), kept.group);
            static_cast<void>(groupOnly);
        }
        mode = keptSetIdBits(fd, kept, mode);
    }
    // Before the mode, which then sets the ACL's mask as it was; a failure leaves the old file in place.
    QString attributesError;
    if (ok && !writeAttributes(fd, kept, path, &attributesError)) {
        ::close(fd);
        ::unlink(temporary.constData());
        *error = attributesError + QStringLiteral("; the file was not replaced");
        return WriteResult::Failed;
    }
    if (ok && ::fchmod(fd, mode) != 0 && !unsupported(errno)) {
        failure = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        failure = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        *error = QStringLiteral("cannot write %1: %2").arg(path, systemError(failure));
        return WriteResult::Failed;
    }
    if (steps.beforeMove)
        steps.beforeMove(path);

    WriteResult result = WriteResult::Written;
    if (replace) {
        // rename() replaces the name itself: a link put there meanwhile is replaced, never followed.
        if (!replaceByRename(temporary, QFile::encodeName(path), &failure)) {
            *error = QStringLiteral("cannot replace %1: %2").arg(path, systemError(failure));
            result = WriteResult::Failed;
        }
    } else {
        result = moveIntoPlace(temporary, path, guard, error);
    }
    if (result != WriteResult::Written) {
        ::unlink(temporary.constData());
        return result;
    }
    // The new name is only safe from a power cut once the folder itself is on the disk.
    if (!syncFolder(folder, &failure)) {
        *error = QStringLiteral("%1 is saved whole, but its folder could not be synced to the disk: %2; a power cut "
                                "may still lose it")
                     .arg(path, systemError(failure));
        return WriteResult::Unsynced;
    }
    return WriteResult::Written;
}

} // namespace tessary
