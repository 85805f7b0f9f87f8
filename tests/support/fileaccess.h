#pragma once

// Who may read a file, as the kernel decides it: POSIX ACLs written as raw extended attributes (no libacl),
// and a check run in a child that has become another user.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <fcntl.h>
#include <grp.h>
#include <initializer_list>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tessary::testsupport {

/// One entry of an ACL: its tag (AclUser, ...), its permissions (4 read, 2 write, 1 execute) and, for a named
/// user or group, its id.
struct AclEntry
{
    quint16 tag;
    quint16 permissions;
    quint32 id = quint32(-1);
};
constexpr quint16 AclOwner = 0x01;
constexpr quint16 AclUser = 0x02;
constexpr quint16 AclGroup = 0x04;
constexpr quint16 AclNamedGroup = 0x08;
constexpr quint16 AclMask = 0x10;
constexpr quint16 AclOthers = 0x20;

/// An ACL as the kernel stores it in system.posix_acl_access or system.posix_acl_default; entries go in the
/// order of their tags (owner, named users, group, named groups, mask, others).
inline QByteArray posixAcl(std::initializer_list<AclEntry> entries)
{
    QByteArray acl;
    char word[4];
    qToLittleEndian<quint32>(2, word);
    acl.append(word, 4);
    for (const AclEntry& e : entries) {
        char entry[8];
        qToLittleEndian(e.tag, entry);
        qToLittleEndian(e.permissions, entry + 2);
        qToLittleEndian(e.id, entry + 4);
        acl.append(entry, 8);
    }
    return acl;
}

inline bool setAttribute(const QString& path, const char* name, const QByteArray& value)
{
    return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

/// An extended attribute of path, without following a link; "<none>" when it has none of that name.
inline QByteArray attributeOf(const QString& path, const char* name)
{
    QByteArray value(4096, '\0');
    const ssize_t size = ::lgetxattr(QFile::encodeName(path).constData(), name, value.data(), size_t(value.size()));
    return size < 0 ? QByteArray("<none>") : value.left(int(size));
}

/// Whether the user can open path for reading, tried in a child that has become that user.
inline bool readableBy(uid_t user, gid_t group, const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)
            ::_exit(2);
        const int fd = ::open(name.constData(), O_RDONLY);
        ::_exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace tessary::testsupport
