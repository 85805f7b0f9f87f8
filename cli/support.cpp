#include "support.h"

#include "commands.h"
#include "payload.h"

#include <QCryptographicHash>
#include <QTextStream>

namespace tessary::cli {

void printError(QTextStream& err, const QString& line)
{
    err << "tessary-cli: " << line << '\n';
    err.flush();
}

QString boxLine(const QString& title, const QString& text)
{
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return title + QStringLiteral(": ") + flat;
}

bool loadForSending(const QString& path, SendFile* file, QTextStream& err)
{
    *file = loadFileForSending(path);
    if (file->ok())
        return true;
    printError(err, boxLine(file->errorTitle, file->errorText));
    switch (file->failure) {
    case SendFile::NoPath:
        printError(err, QStringLiteral("no file was named"));
        break;
    case SendFile::EmptyOrMissing:
        printError(err,
                   QStringLiteral("%1 does not exist or is empty; a file of 1 to %2 bytes can be sent")
                       .arg(path)
                       .arg(maxFileSize));
        break;
    case SendFile::TooLarge:
        printError(
            err, QStringLiteral("%1 is larger than the %2 bytes (5 MiB) that can be sent").arg(path).arg(maxFileSize));
        break;
    case SendFile::Unreadable:
        printError(err, QStringLiteral("%1 cannot be opened for reading").arg(path));
        break;
    case SendFile::None:
        break;
    }
    return false;
}

QString sha256Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

bool readInteger(const QString& text, qint64 low, qint64 high, qint64* value)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < low || v > high)
        return false;
    *value = v;
    return true;
}

} // namespace tessary::cli
