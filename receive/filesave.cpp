#include "filesave.h"

#include "blockcollector.h"
#include "payload.h"
#include "wholefile.h"

#include <QFileInfo>

#include <zlib.h>

namespace tessary {

namespace {

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0;
}

constexpr int lengthPrefixSize = 4;

} // namespace

QByteArray decodeBase64Text(const QByteArray& base64Text)
{
    int end = base64Text.indexOf('=');
    if (end < 0)
        end = base64Text.size();
    QByteArray bytes;
    bytes.reserve(end / 4 * 3 + 2);
    quint32 group = 0;
    int filled = 0;
    for (int i = 0; i < end; ++i) {
        group = (group << 6) | static_cast<quint32>(base64Value(base64Text.at(i)));
        if (++filled == 4) {
            bytes.append(static_cast<char>((group >> 16) & 0xff));
            bytes.append(static_cast<char>((group >> 8) & 0xff));
            bytes.append(static_cast<char>(group & 0xff));
            group = 0;
            filled = 0;
        }
    }
    // A last group of two or three characters gives one or two bytes; a lone character gives none.
    if (filled == 2) {
        bytes.append(static_cast<char>((group >> 4) & 0xff));
    } else if (filled == 3) {
        bytes.append(static_cast<char>((group >> 10) & 0xff));
        bytes.append(static_cast<char>((group >> 2) & 0xff));
    }
    return bytes;
}

bool rebuildFile(const QByteArray& base64Text, QByteArray* fileData)
{
    const QByteArray compressed = decodeBase64Text(base64Text);
    if (compressed.size() <= lengthPrefixSize)
        return false;
    const auto* prefix = reinterpret_cast<const uchar*>(compressed.constData());
    const quint32 declared
        = (quint32(prefix[0]) << 24) | (quint32(prefix[1]) << 16) | (quint32(prefix[2]) << 8) | quint32(prefix[3]);
    if (declared == 0 || declared > quint64(maxFileSize))
        return false;
    // NOTE: zlib is called directly rather than through qUncompress, which keeps doubling its buffer while a
    // stream expands past its declared size: a crafted stream could make it allocate gigabytes. Here the output
    // never exceeds the declared size, which is at most maxFileSize.
    QByteArray data(static_cast<int>(declared), Qt::Uninitialized);
    uLongf produced = declared;
    const int rc = ::uncompress(reinterpret_cast<Bytef*>(data.data()), &produced,
                                reinterpret_cast<const Bytef*>(compressed.constData()) + lengthPrefixSize,
                                static_cast<uLong>(compressed.size() - lengthPrefixSize));
    if (rc != Z_OK || produced != declared)
        return false;
    *fileData = data;
    return true;
}

bool rebuildCollected(const BlockCollector& collector, QByteArray* fileData, qint64* repairedBlock)
{
    if (repairedBlock)
        *repairedBlock = -1;
    QByteArray text;
    if (collector.transferText(&text) && rebuildFile(text, fileData))
        return true;
    for (int k = 0; k < collector.alternativeCount(); ++k) {
        if (collector.transferText(&text, k) && rebuildFile(text, fileData)) {
            if (repairedBlock)
                *repairedBlock = static_cast<qint64>(collector.alternativeBlock(k));
            return true;
        }
    }
    return false;
}

bool writeReceivedFile(const QString& path, const QByteArray& data, QString* note)
{
    // The path was chosen in the save dialog, which asked before replacing a file: a link to a regular file is
    // written through and stays a link, as an editor would do. A dangling link would create a file elsewhere, and
    // a folder, a device, a FIFO or a socket is no file to save into; they are refused.
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        target = info.canonicalFilePath();
        if (target.isEmpty())
            return false;
    }
    // Written whole to a temporary file, synced and renamed into place: a full disk fails here and leaves an
    // existing file as it was.
    QString error;
    const WriteResult result = writeWholeFile(target, data, true, &error);
    if (result == WriteResult::Unsynced && note)
        *note = QStringLiteral("文件已完整保存，但所在文件夹未能同步到磁盘，断电后可能丢失：") + path;
    return result == WriteResult::Written;
}

SaveOutcome saveReceivedFile(const QByteArray& base64Text, const QString& path)
{
    try {
        QByteArray fileData;
        if (!rebuildFile(base64Text, &fileData))
            return SaveOutcome::NotWritten;
        return writeReceivedFile(path, fileData) ? SaveOutcome::Saved : SaveOutcome::NotWritten;
    } catch (...) {
        return SaveOutcome::Failed;
    }
}

} // namespace tessary
