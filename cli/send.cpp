#include "blocklist.h"
#include "commands.h"
#include "parallel.h"
#include "payload.h"
#include "quietzone.h"
#include "qzxing.h"
#include "support.h"

#include <QDir>
#include <QMutex>
#include <QTextStream>

namespace tessary::cli {

namespace {

const auto codeLevel = QZXing::EncodeErrorCorrectionLevel_M;

// Wide enough for the largest block number, so that name order is block order.
QString codeFileName(quint64 block, quint64 blockCount)
{
    const int width = QString::number(blockCount > 0 ? blockCount - 1 : 0).size();
    return QStringLiteral("%1.png").arg(block, width, 10, QLatin1Char('0'));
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

    const QDir dir(options.outputDir);
    if (!dir.mkpath(QStringLiteral("."))) {
        printError(err, QStringLiteral("cannot create the folder %1").arg(options.outputDir));
        return ExitFailure;
    }

    QThreadPool pool;
    pool.setMaxThreadCount(threadCountFor(options.threads));
    QMutex failureLock;
    QString failure;
    const QSize size(options.size, options.size);
    runParallel(&pool, blocks.size(), [&](int i) {
        const quint64 block = blocks.at(i);
        // The window shows the same picture: the code at --size inside its white quiet zone.
        const QImage code = withQuietZone(QZXing::encodeData(
            file.payloads.at(static_cast<int>(block)), QZXing::EncoderFormat_QR_CODE, size, codeLevel, false, false));
        const QString path = dir.filePath(codeFileName(block, blockCount));
        // The code is black and white only: a one-bit PNG holds the same pixels, written ten times faster.
        if (code.isNull() || !code.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither).save(path, "PNG")) {
            QMutexLocker lock(&failureLock);
            if (failure.isEmpty())
                failure = code.isNull() ? QStringLiteral("the QR code of block %1 cannot be made").arg(block)
                                        : QStringLiteral("cannot write %1").arg(path);
        }
    });
    if (!failure.isEmpty()) {
        printError(err, failure);
        return ExitFailure;
    }

    out << "blocks: " << blockCount << '\n';
    out << "name: " << file.name << '\n';
    out << "sha256: " << sha256Hex(file.fileData) << '\n';
    out << "written: " << blocks.size() << (blocks.size() == 1 ? " code" : " codes") << " to "
        << QDir::toNativeSeparators(options.outputDir) << '\n';
    out.flush();
    return ExitSuccess;
}

} // namespace tessary::cli
