#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QIODevice;

namespace tessary {

/// What loading a file for sending gave: either the payloads or the title and text of the box that explains why not.
struct SendFile
{
    enum Failure { None, NoPath, EmptyOrMissing, TooLarge, Unreadable, ReadFailed };

    Failure failure = None;
    QString errorTitle;
    QString errorText;
    QString readError; ///< ReadFailed: how the read went wrong, for a log or a terminal
    QByteArray fileData;
    QString transferText;
    QStringList payloads;
    QString name;
    qint64 size = 0;

    bool ok() const { return failure == None; }
};

/// "1.5000 KB": four decimals in the largest unit (Bytes to EB) that keeps the number at least 1.
QString formatFileSize(quint64 size);

/// Reads, checks, compresses and encodes the file and builds every payload. No I/O beyond reading the file.
SendFile loadFileForSending(const QString& filePath);

/// The loading after the file is open: reads exactly `size` bytes from the device and builds the payloads.
/// A read that fails, ends early or finds more than `size` bytes is ReadFailed, so a cut or changing file is
/// never sent. filePath gives the transfer name only.
SendFile loadDeviceForSending(QIODevice& device, qint64 size, const QString& filePath);

} // namespace tessary
