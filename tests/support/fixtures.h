#pragma once

// Small files and their blocks for the tests: the same few helpers, in one place.

#include "payload.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace tessary::testsupport {

/// A 2000-byte file that compresses to several blocks.
inline QByteArray sampleFile()
{
    QByteArray file;
    for (int i = 0; i < 2000; ++i)
        file.append(char((i * 31 + i / 7) % 256));
    return file;
}

/// Bytes that do not compress: a file of this size has about size / 105 blocks.
inline QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

/// A transfer text cut into its blocks, as the sender shows them.
inline QStringList blocksOf(const QString& transferText)
{
    QStringList blocks;
    for (int i = 0; i < transferText.size(); i += blockSize)
        blocks.append(transferText.mid(i, blockSize));
    return blocks;
}

/// A file's contents; "<missing>", which no test writes, when it cannot be read.
inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline bool writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace tessary::testsupport
