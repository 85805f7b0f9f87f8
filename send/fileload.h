#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tessary {

/// What loading a file for sending gave: either the payloads or the title and text of the box that explains why not.
struct SendFile
{
    enum Failure { None, NoPath, EmptyOrMissing, TooLarge, Unreadable };

    Failure failure = None;
    QString errorTitle;
    QString errorText;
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

} // namespace tessary
