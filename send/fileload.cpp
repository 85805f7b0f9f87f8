#include "fileload.h"

#include "payload.h"

#include <QFile>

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

} // namespace

SendFile loadFileForSending(const QString& filePath)
{
    if (filePath.isEmpty())
        return failed(SendFile::NoPath, QStringLiteral("未选择文件"), QStringLiteral("未选择文件"));

    QFile file(filePath);
    // NOTE: a path that names no file reports size 0, so a missing file and an empty one get the same box.
    const qint64 size = file.size();
    if (size <= 0)
        return failed(SendFile::EmptyOrMissing, QStringLiteral("文件打开失败"),
                      QStringLiteral("文件打开失败或文件为空"));
    if (size > maxFileSize) {
        return failed(SendFile::TooLarge, QStringLiteral("文件过大"),
                      QStringLiteral("文件大小大于") + formatFileSize(maxFileSize) + QStringLiteral("，无法发送"));
    }
    if (!file.open(QIODevice::ReadOnly))
        return failed(SendFile::Unreadable, QStringLiteral("文件打开失败"), QStringLiteral("文件打开失败"));

    SendFile result;
    result.size = size;
    result.fileData = file.readAll();
    file.close();
    result.name = sendableTransferName(filePath);
    result.transferText = makeTransferText(result.fileData);
    result.payloads = buildPayloads(result.transferText, result.name);
    return result;
}

} // namespace tessary
