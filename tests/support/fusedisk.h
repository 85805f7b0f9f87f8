#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

// A small file system of a USB stick's kind (exFAT, NTFS or FAT) in an image file, made with its mkfs tool and
// mounted through its FUSE driver (exfat-fuse, ntfs-3g, fusefat), as a stick is on a desktop. exfat-fuse run by
// root insists on a block device, so its image is attached to a loop device first. Mounting needs root, /dev/fuse
// and the tools; without them isReady() is false and whyNot() tells why, for a QSKIP.
class FuseDisk
{
public:
    explicit FuseDisk(const QString& kind)
    {
        if (::geteuid() != 0) {
            m_whyNot = QStringLiteral("mounting a FUSE file system here needs root");
            return;
        }
        if (!QFile::exists(QStringLiteral("/dev/fuse"))) {
            m_whyNot = QStringLiteral("no /dev/fuse");
            return;
        }
        if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir(QStringLiteral("mnt"))) {
            m_whyNot = QStringLiteral("no temporary folder");
            return;
        }
        const QString image = m_dir.filePath(QStringLiteral("disk.img"));
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(32 * 1024 * 1024)) {
            m_whyNot = QStringLiteral("cannot make the image file");
            return;
        }
        file.close();
        QString source = image;
        if (kind == QLatin1String("exfat")) {
            if (!run(QStringLiteral("mkfs.exfat"), {image}))
                return;
            QString loop;
            if (!run(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image}, &loop))
                return;
            m_loop = loop.trimmed();
            source = m_loop;
            if (!run(QStringLiteral("mount.exfat-fuse"), {source, path()}))
                return;
        } else if (kind == QLatin1String("ntfs")) {
            if (!run(QStringLiteral("mkfs.ntfs"), {QStringLiteral("-F"), QStringLiteral("-Q"), image})
                || !run(QStringLiteral("ntfs-3g"), {image, path()}))
                return;
        } else if (kind == QLatin1String("vfat")) {
            if (!run(QStringLiteral("mkfs.vfat"), {image})
                || !run(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), image, path()}))
                return;
        } else {
            m_whyNot = QStringLiteral("no file system %1").arg(kind);
            return;
        }
        m_mounted = true;
        // The driver returns once it has mounted; wait for the mount to show, not for a fixed time.
        QDeadlineTimer deadline(60000);
        while (!isFuse() && !deadline.hasExpired())
            QThread::msleep(20);
        if (!isFuse())
            m_whyNot = QStringLiteral("%1 did not show as a FUSE mount").arg(kind);
    }
    ~FuseDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
        if (!m_loop.isEmpty())
            QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop});
    }
    FuseDisk(const FuseDisk&) = delete;
    FuseDisk& operator=(const FuseDisk&) = delete;

    bool isReady() const { return m_mounted && m_whyNot.isEmpty(); }
    QString whyNot() const { return m_whyNot; }
    QString path() const { return m_dir.filePath(QStringLiteral("mnt")); }
    QString filePath(const QString& name) const { return path() + QLatin1Char('/') + name; }

private:
    bool isFuse() const
    {
        constexpr long fuseMagic = 0x65735546;
        struct statfs info;
        return ::statfs(QFile::encodeName(path()).constData(), &info) == 0 && long(info.f_type) == fuseMagic;
    }

    bool run(const QString& tool, const QStringList& arguments, QString* output = nullptr)
    {
        const QString program = QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
        if (program.isEmpty()) {
            m_whyNot = QStringLiteral("%1 is not installed (scripts/setup.sh installs it)").arg(tool);
            return false;
        }
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            m_whyNot
                = QStringLiteral("%1 failed: %2").arg(tool, QString::fromLocal8Bit(process.readAllStandardError()));
            return false;
        }
        if (output)
            *output = QString::fromLocal8Bit(process.readAllStandardOutput());
        return true;
    }

    QTemporaryDir m_dir;
    QString m_whyNot;
    QString m_loop;
    bool m_mounted = false;
};
