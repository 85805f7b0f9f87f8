#include "fileload.h"

#include "payload.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

namespace tessary {

QString formatFileSize(quint64 size)
{
    static const char* const units[] = {"Bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
    constexpr int unitCount = sizeof(units) / sizeof(units[0]);
    double x = static_cast<double>(size);
    int unit = 0;
    if (x > 0) {
        while (x >= 1024 && unit + 1 < unitCount) {
            x *= 1.0 / 1024;
            ++unit;
        }
    }
    return QString::number(x, 'f', 4) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

namespace {

SendFile failed(SendFile::Failure failure, const QString& title, const QString& text)
{
    SendFile result;
    result.failure = failure;
    result.errorTitle = title;
    result.errorText = text;
    return result;
}

SendFile checkSize(qint64 size)
{
    if (size <= 0)
        return failed(SendFile::EmptyOrMissing, QStringLiteral("文件打开失败"),
                      QStringLiteral("文件打开失败或文件为空"));
    if (size > maxFileSize) {
        return failed(SendFile::TooLarge, QStringLiteral("文件过大"),
                      QStringLiteral("文件大小大于") + formatFileSize(maxFileSize) + QStringLiteral("，无法发送"));
    }
    return SendFile();
}

// Whatever went wrong, the user sees the box of a file that cannot be opened: it cannot be sent as it is.
SendFile failedRead(const QString& why)
{
    SendFile result = failed(SendFile::ReadFailed, QStringLiteral("文件打开失败"), QStringLiteral("文件打开失败"));
    result.readError = why;
    return result;
}

} // namespace

SendFile loadFileForSending(const QString& filePath)
{
    if (filePath.isEmpty())
        return failed(SendFile::NoPath, QStringLiteral("未选择文件"), QStringLiteral("未选择文件"));

    // A folder (dropped, or named) is no file to send; the box says so rather than that opening failed.
    if (QFileInfo(filePath).isDir()) {
        return failed(SendFile::Unreadable, QStringLiteral("文件打开失败"),
                      QStringLiteral("这是一个文件夹，不是文件：\n") + filePath);
    }
    QFile file(filePath);
    // NOTE: a path that names no file reports size 0, so a missing file and an empty one get the same box.
    const qint64 size = file.size();
    SendFile refused = checkSize(size);
    if (!refused.ok())
        return refused;
    if (!file.open(QIODevice::ReadOnly))
        return failed(SendFile::Unreadable, QStringLiteral("文件打开失败"), QStringLiteral("文件打开失败"));
    return loadDeviceForSending(file, size, filePath);
}

SendFile loadDeviceForSending(QIODevice& device, qint64 size, const QString& filePath)
{
    SendFile refused = checkSize(size);
    if (!refused.ok())
        return refused;

    // The size was checked before the read; a failing disk, a file cut meanwhile or one whose size lies (as
    // many under /sys do) would otherwise go out as a shorter transfer under the full size.
    QByteArray data(static_cast<int>(size), Qt::Uninitialized);
    qint64 got = 0;
    while (got < size) {
        const qint64 n = device.read(data.data() + got, size - got);
        if (n < 0) {
            return failedRead(QStringLiteral("reading stopped after %1 of %2 bytes: %3")
                                  .arg(got)
                                  .arg(size)
                                  .arg(device.errorString()));
        }
        if (n == 0)
            return failedRead(QStringLiteral("it ended after %1 of its %2 bytes").arg(got).arg(size));
        got += n;
    }
    char extra = 0;
    const qint64 more = device.read(&extra, 1);
    if (more < 0)
        return failedRead(QStringLiteral("reading failed at its end: %1").arg(device.errorString()));
    if (more > 0)
        return failedRead(QStringLiteral("it grew beyond its %1 bytes while it was read").arg(size));

    SendFile result;
    result.size = size;
    result.fileData = std::move(data);
    result.name = sendableTransferName(filePath);
    result.transferText = makeTransferText(result.fileData);
    result.payloads = buildPayloads(result.transferText, result.name);
    return result;
}

} // namespace tessary
