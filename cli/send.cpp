#include "blocklist.h"
#include "commands.h"
#include "framesource.h"
#include "gridpicture.h"
#include "jpegheader.h"
#include "outputfile.h"
#include "parallel.h"
#include "payload.h"
#include "progress.h"
#include "quietzone.h"
#include "qzxing.h"
#include "readall.h"
#include "support.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace tessary::cli {

namespace {

const auto codeLevel = QZXing::EncodeErrorCorrectionLevel_M;

// Wide enough for the largest block number, so that name order is block order.
QString codeFileName(quint64 block, quint64 blockCount)
{
    const int width = QString::number(blockCount > 0 ? blockCount - 1 : 0).size();
    return QStringLiteral("%1.png").arg(block, width, 10, QLatin1Char('0'));
}

bool holdsPayload(const QString& text)
{
    static const QRegularExpression pattern(payloadPatternText());
    Payload payload;
    return readPayload(pattern, text, &payload);
}

// The texts of the QR codes in a picture file; none when there is none or the picture is too large to decode.
QStringList codeTexts(const QString& path)
{
    QImageReader reader(path);
    QSize side;
    const qint64 bytes = wholeDecodeBytes(&reader, &side);
    // Every picture send writes is square: its codes at --size (at most largestCodeSize in all) in quiet zones of
    // four modules, the widest for the smallest code of 21 modules. Any other picture is no code of a transfer, and
    // is not decoded to see.
    constexpr int largestPicture = largestCodeSize * (21 + 2 * 4) / 21 + 1;
    if (bytes < 0 || bytes > largestDecodedImageBytes || side.width() != side.height() || side.width() > largestPicture)
        return QStringList();
    const QByteArray format = reader.format().toLower();
    if ((format == "jpeg" || format == "jpg")
        && (jpegDecodingBytes(path) > largestDecodedImageBytes || jpegScanWork(path) > largestJpegScanWork))
        return QStringList();
    QImage image;
    if (!reader.read(&image))
        return QStringList();
    QStringList texts;
    for (const QrRead& read : readAllCodes(image))
        texts << read.text;
    return texts;
}

// Why this transfer's codes may not go into the folder, or an empty text. A name this transfer writes that is
// a link or a special file is refused even with force (forceable false). Without force, codes of another
// transfer are refused, and so is a picture this transfer would replace that holds no code of it. The codes
// are read, not judged by their names; at most `samples` of each kind, evenly spread, as one stale file means
// a stale transfer.
QString folderConflict(const QDir& dir, const QStringList& payloads, int samples, bool* forceable)
{
    static const QRegularExpression codeName(QStringLiteral("^(\\d+)\\.png$"),
                                             QRegularExpression::CaseInsensitiveOption);
    *forceable = false;
    const auto blockCount = static_cast<quint64>(payloads.size());
    QStringList ours;
    QStringList others;
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
        const QRegularExpressionMatch match = codeName.match(name);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const quint64 block = match.captured(1).toULongLong(&ok);
        const bool written = ok && block < blockCount && name == codeFileName(block, blockCount);
        const QString why = unwritableReason(dir.filePath(name));
        if (!why.isEmpty()) {
            // Never read: a FIFO would block. Only a name this transfer writes is in the way.
            if (written)
                return why;
            continue;
        }
        (written ? ours : others) << name;
    }
    *forceable = true;
    const auto sample = [samples](const QStringList& names) {
        QStringList picked;
        const int count = qMin(samples, names.size());
        for (int i = 0; i < count; ++i)
            picked << names.at(static_cast<int>(qint64(i) * names.size() / count));
        return picked;
    };
    // One at a time: a stray picture in the folder may be large.
    for (const QString& name : sample(others)) {
        const QStringList texts = codeTexts(dir.filePath(name));
        if (std::any_of(texts.begin(), texts.end(), holdsPayload))
            return QStringLiteral("%1 already holds codes of another transfer (%2)").arg(dir.path(), name);
    }
    for (const QString& name : sample(ours)) {
        // A picture of a grid is named by its first block, and holds it among others.
        const QStringList texts = codeTexts(dir.filePath(name));
        if (texts.contains(payloads.at(codeName.match(name).captured(1).toInt()))
            && std::all_of(texts.begin(), texts.end(),
                           [&](const QString& text) { return payloads.contains(text) || !holdsPayload(text); }))
            continue;
        if (std::any_of(texts.begin(), texts.end(), holdsPayload))
            return QStringLiteral("%1 already holds codes of another transfer (%2)").arg(dir.path(), name);
        return QStringLiteral("%1 holds no code of this transfer and would be replaced").arg(dir.filePath(name));
    }
    return QString();
}

} // namespace

int runSend(const SendOptions& options, QTextStream& out, QTextStream& err)
{
    SendFile file;
    if (!loadForSending(options.file, &file, err))
        return ExitFailure;
    const auto blockCount = static_cast<quint64>(file.payloads.size());

    QVector<quint64> blocks;
    if (options.only.isEmpty()) {
        blocks.reserve(file.payloads.size());
        for (quint64 b = 0; b < blockCount; ++b)
            blocks.append(b);
    } else {
        QString why;
        if (!parseBlockList(options.only, blockCount, &blocks, &why)) {
            printError(err, QStringLiteral("--only %1: %2").arg(options.only, why));
            return ExitFailure;
        }
    }

    // Payload 0 is as long as any other, so its symbol is the largest of the transfer.
    const int modules = QZXing::symbolModules(file.payloads.first(), codeLevel);
    if (modules < 0) {
        printError(err, QStringLiteral("the QR codes of %1 cannot be made").arg(options.file));
        return ExitFailure;
    }
    if (options.size < modules) {
        printError(err,
                   QStringLiteral("--size %1 is too small: the codes have %2 modules on a side, so at least %2 "
                                  "pixels are needed")
                       .arg(options.size)
                       .arg(modules));
        return ExitFailure;
    }

    // A picture's side stays within what one code may have, so a grid costs no more memory than a code.
    if (options.grid > 1 && qint64(options.size) * options.grid > largestCodeSize) {
        printError(err,
                   QStringLiteral("--size %1 is too large for --grid %2: a picture is at most %3 pixels wide")
                       .arg(options.size)
                       .arg(options.grid)
                       .arg(largestCodeSize));
        return ExitFailure;
    }

    const QDir dir(options.outputDir);
    const QFileInfo outputInfo(options.outputDir);
    if (outputInfo.exists() && !outputInfo.isDir()) {
        printError(err, QStringLiteral("%1 is a file, not a folder").arg(options.outputDir));
        return ExitFailure;
    }
    if (!dir.mkpath(QStringLiteral("."))) {
        printError(err, QStringLiteral("cannot create the folder %1").arg(options.outputDir));
        return ExitFailure;
    }

    QThreadPool pool;
    pool.setMaxThreadCount(threadCountFor(options.threads));
    bool forceable = false;
    const QString conflict = folderConflict(dir, file.payloads, 16, &forceable);
    if (!conflict.isEmpty() && (!forceable || !options.force)) {
        printError(err,
                   forceable ? conflict + QStringLiteral("; add --force to write among them, or choose an empty folder")
                             : conflict);
        return ExitFailure;
    }

    QMutex failureLock;
    QString failure;
    const QSize size(options.size, options.size);
    const int perPicture = options.grid * options.grid;
    const int pictureCount = (blocks.size() + perPicture - 1) / perPicture;
    const auto writeCode = [&](int i) {
        const quint64 block = blocks.at(i * perPicture);
        QStringList texts;
        for (int j = i * perPicture; j < qMin(blocks.size(), (i + 1) * perPicture); ++j)
            texts << file.payloads.at(static_cast<int>(blocks.at(j)));
        // The window shows the same picture: the codes at --size, each inside its white quiet zone.
        const QImage code = options.grid == 1 ? withQuietZone(QZXing::encodeData(
                                texts.first(), QZXing::EncoderFormat_QR_CODE, size, codeLevel, false, false))
                                              : gridPicture(texts, options.grid, options.size);
        const QString path = dir.filePath(codeFileName(block, blockCount));
        // The code is black and white only: a one-bit PNG holds the same pixels, written ten times faster.
        QByteArray png;
        QBuffer buffer(&png);
        QString why;
        const bool made = !code.isNull() && buffer.open(QIODevice::WriteOnly)
            && code.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither).save(&buffer, "PNG");
        if (!made)
            why = QStringLiteral("the QR code of block %1 cannot be made").arg(block);
        if (why.isEmpty())
            writePlainFile(path, png, &why);
        if (!why.isEmpty()) {
            QMutexLocker lock(&failureLock);
            if (failure.isEmpty())
                failure = why;
        }
    };

    ProgressLine progress(&err, options.progress);
    QElapsedTimer clock;
    clock.start();
    // Codes are made a chunk at a time, so the progress line moves between chunks.
    const int chunk = qMax(16, pool.maxThreadCount() * 8);
    for (int first = 0; first < pictureCount && failure.isEmpty(); first += chunk) {
        const int count = qMin(chunk, pictureCount - first);
        runParallel(&pool, count, [&](int j) { writeCode(first + j); });
        const int done = qMin(blocks.size(), (first + count) * perPicture);
        const qint64 ms = clock.elapsed();
        const double seconds = static_cast<double>(qMax<qint64>(ms, 1)) / 1000.0;
        const double rate = done / seconds;
        progress.update(QStringLiteral("%1/%2 codes written %3%, %4 codes/s, ETA %5")
                            .arg(done)
                            .arg(blocks.size())
                            .arg(qint64(done) * 100 / blocks.size())
                            .arg(rate, 0, 'f', 0)
                            .arg(formatDuration(std::llround((blocks.size() - done) / rate))),
                        ms, done == blocks.size());
    }
    progress.finish();
    // A file system that reports a failed write only when the data reaches the disk tells it here.
    if (failure.isEmpty() && !syncFolder(options.outputDir, &failure))
        failure = QStringLiteral("cannot write the codes to %1: %2").arg(options.outputDir, failure);
    if (!failure.isEmpty()) {
        printError(err, failure);
        return ExitFailure;
    }

    out << "blocks: " << blockCount << '\n';
    out << "name: " << file.name << '\n';
    out << "sha256: " << sha256Hex(file.fileData) << '\n';
    out << "written: " << blocks.size() << (blocks.size() == 1 ? " code" : " codes") << " to "
        << printable(QDir::toNativeSeparators(options.outputDir)) << '\n';
    out.flush();
    return ExitSuccess;
}

} // namespace tessary::cli
