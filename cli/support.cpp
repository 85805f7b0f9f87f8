/*
 * Escapes text for display, reports errors, loads files, hashes data and parses bounded numbers.
 * When loadFileForSending fails, loadForSending words the reason from its failure code and a fresh
 * look at the path, then hands it to printError. That passes the whole line through printable, so
 * callers give it raw text: text escaped beforehand would have its backslashes doubled again.
 */
#include "support.h"

#include "commands.h"
#include "payload.h"
#include "safename.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTextStream>

namespace tessary::cli {

QString printable(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        // A lone U+DCFF, which stands for the undecodable byte 0xff, becomes \xff, while a low
        // surrogate after a high one is half of a real character and is copied. ESC gives \x1b and
        // U+2028 gives \x2028.
        if (c == QLatin1Char('\\'))
            shown += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            shown += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            shown += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            shown += QStringLiteral("\\t");
        else if (u >= 0xdc80 && u <= 0xdcff && !(i > 0 && text.at(i - 1).isHighSurrogate()))
            shown += QStringLiteral("\\x%1").arg(u - 0xdc00, 2, 16, QLatin1Char('0')); // a byte of no character
        else if (u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x2028 || u == 0x2029 || isDirectionControl(u))
            shown += QStringLiteral("\\x%1").arg(u, u > 0xff ? 4 : 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

void printError(QTextStream& err, const QString& line)
{
    err << "tessary-cli: " << printable(line) << '\n';
    err.flush();
}

bool loadForSending(const QString& path, SendFile* file, QTextStream& err)
{
    *file = loadFileForSending(path);
    if (file->ok())
        return true;
    const QFileInfo info(path);
    QString why;
    switch (file->failure) {
    case SendFile::NoPath:
        why = QStringLiteral("no file was named");
        break;
    // This one code covers several causes. Existence is tested first because QFileInfo::size() is
    // 0 for a missing file too, which would otherwise be reported as empty.
    case SendFile::EmptyOrMissing:
        if (!info.exists())
            why = QStringLiteral("%1 does not exist").arg(path);
        else if (info.isDir())
            why = QStringLiteral("%1 is a folder, not a file").arg(path);
        else if (info.size() == 0)
            why = QStringLiteral("%1 is empty; a file of 1 to %2 bytes can be sent").arg(path).arg(maxFileSize);
        else
            why = QStringLiteral("%1 cannot be opened for reading").arg(path);
        break;
    case SendFile::TooLarge:
        why = QStringLiteral("%1 is larger than the %2 bytes (5 MiB) that can be sent").arg(path).arg(maxFileSize);
        break;
    case SendFile::Unreadable:
        why = info.isDir() ? QStringLiteral("%1 is a folder, not a file").arg(path)
                           : QStringLiteral("%1 cannot be opened for reading").arg(path);
        break;
    case SendFile::ReadFailed:
        why = QStringLiteral("%1 could not be read whole: %2").arg(path, file->readError);
        break;
    case SendFile::None:
        break;
    }
    printError(err, why);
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
    // Overflow, an empty string or trailing letters leave ok false. With 1 to 10 allowed, " 12 "
    // parses to 12 and is refused, and *value keeps what it held.
    if (!ok || v < low || v > high)
        return false;
    *value = v;
    return true;
}

} // namespace tessary::cli
