#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

// A small tmpfs mounted in a temporary folder and filled until only `room` bytes are free: a real file system
// that runs out of space part way through a write. Mounting needs the right to mount (root here); without it
// isReady() is false and whyNot() tells why, for a QSKIP.
class NearlyFullDisk
{
public:
    explicit NearlyFullDisk(qint64 room, qint64 size = 512 * 1024)
    {
        if (!m_dir.isValid()) {
            m_whyNot = QStringLiteral("no temporary folder");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(size);
        if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData())
            != 0) {
            m_whyNot = QStringLiteral("cannot mount a tmpfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
        // Whatever the caller puts there is made before the disk is filled; fill() then leaves `room`.
        m_room = room;
    }
    ~NearlyFullDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    NearlyFullDisk(const NearlyFullDisk&) = delete;
    NearlyFullDisk& operator=(const NearlyFullDisk&) = delete;

    bool isReady() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    /// The name of the file that takes up the space; every other file on the disk is the caller's.
    static QString fillerName() { return QStringLiteral("filler"); }

    qint64 freeBytes() const
    {
        struct statvfs info;
        if (::statvfs(QFile::encodeName(m_dir.path()).constData(), &info) != 0)
            return -1;
        return qint64(info.f_bavail) * qint64(info.f_frsize);
    }

    /// Writes the filler file until `room` bytes are left; false when that could not be done exactly.
    bool fill()
    {
        const qint64 excess = freeBytes() - m_room;
        if (excess < 0)
            return false;
        const int fd = ::open(QFile::encodeName(filePath(fillerName())).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            return false;
        const QByteArray chunk(4096, '\0');
        qint64 left = excess;
        bool ok = true;
        while (ok && left > 0) {
            const ssize_t n = ::write(fd, chunk.constData(), size_t(qMin<qint64>(left, chunk.size())));
            ok = n > 0;
            left -= n;
        }
        ok = ::close(fd) == 0 && ok;
        return ok && freeBytes() == m_room;
    }

    /// The files on the disk besides the filler, hidden ones too (a temporary file left behind shows here).
    QStringList otherFiles() const
    {
        QStringList files = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        files.removeAll(fillerName());
        return files;
    }

private:
    QTemporaryDir m_dir;
    QString m_whyNot;
    qint64 m_room = 0;
    bool m_mounted = false;
};
