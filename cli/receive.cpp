#include "blocklist.h"
#include "commands.h"
#include "framereceiver.h"
#include "framesource.h"
#include "outputfile.h"
#include "parallel.h"
#include "progress.h"
#include "support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace tessary::cli {

namespace {

QString reportWord(const FrameReceiver::Result& result)
{
    switch (result.outcome) {
    case FrameReceiver::Outcome::NoCode:
        return QStringLiteral("none");
    case FrameReceiver::Outcome::Rejected:
    case FrameReceiver::Outcome::Failed:
        return QStringLiteral("rejected");
    case FrameReceiver::Outcome::Block:
        break;
    }
    return QString::number(result.block);
}

bool refuseExisting(const QString& path, bool force, QTextStream& err)
{
    const QFileInfo info(path);
    if (force || (!info.exists() && !info.isSymLink()))
        return false;
    printError(err, QStringLiteral("%1 already exists; add --force to replace it").arg(path));
    return true;
}

void printWarnings(FrameSource& source, ProgressLine& progress, QTextStream& err)
{
    const QStringList warnings = source.takeWarnings();
    if (warnings.isEmpty())
        return;
    progress.finish();
    for (const QString& warning : warnings)
        printError(err, warning);
}

} // namespace

int runReceive(const ReceiveOptions& options, QTextStream& out, QTextStream& err)
{
    if (options.inputs.isEmpty()) {
        printError(err, QStringLiteral("receive needs at least one image, folder or video"));
        return ExitFailure;
    }
    // A named output file is checked before any frame is read; a name from the transfer once it is known.
    const bool namedFile
        = !options.output.isEmpty() && !options.output.endsWith(QLatin1Char('/')) && !QFileInfo(options.output).isDir();
    if (namedFile && refuseExisting(options.output, options.force, err))
        return ExitFailure;

    QFile report(options.report);
    QTextStream reportStream;
    if (!options.report.isEmpty()) {
        if (!report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            printError(err, QStringLiteral("cannot write the report %1: %2").arg(options.report, report.errorString()));
            return ExitFailure;
        }
        reportStream.setDevice(&report);
        reportStream.setCodec("UTF-8");
    }

    FrameSource source;
    QString why;
    if (!source.open(options.inputs, &why)) {
        printError(err, why);
        return ExitFailure;
    }

    QThreadPool pool;
    pool.setMaxThreadCount(threadCountFor(options.threads));
    const int batchSize = qMax(8, pool.maxThreadCount() * 4);
    FrameReceiver receiver;
    ProgressLine progress(&err, options.progress);
    QElapsedTimer clock;
    clock.start();
    qint64 frames = 0;
    qint64 framesWithBlock = 0;
    QString outputPath;
    bool more = true;
    FrameReader reader(&pool);
    QStringList names; // of the frames read whose reads have not settled yet

    while (more && !receiver.complete()) {
        QVector<Frame> batch;
        Frame frame;
        while (batch.size() < batchSize && (more = source.next(&frame)))
            batch.append(frame);
        printWarnings(source, progress, err);
        QVector<QImage> images;
        for (const Frame& f : batch) {
            images.append(f.image);
            names.append(f.name);
        }
        // A frame's read settles once the frame after it is read; at the end of the input, all of them.
        const QVector<FrameRead> reads = reader.read(images, !more);

        for (int i = 0; i < reads.size() && !receiver.complete(); ++i) {
            const QString name = names.takeFirst();
            const FrameReceiver::Result result = receiver.take(reads.at(i).text);
            ++frames;
            if (result.outcome == FrameReceiver::Outcome::Block)
                ++framesWithBlock;
            if (reportStream.device())
                reportStream << name << '\t' << reportWord(result) << '\n';
            if (result.outcome == FrameReceiver::Outcome::Failed) {
                progress.finish();
                printError(err, boxLine(receiver.errorTitle(), receiver.errorText()));
                printError(err, QStringLiteral("%1: %2").arg(name, receiver.errorReason()));
                return ExitFailure;
            }
            if (result.header) {
                outputPath = outputPathFor(options.output, receiver.transferName());
                if (!namedFile && refuseExisting(outputPath, options.force, err)) {
                    progress.finish();
                    return ExitFailure;
                }
            }
            progress.update(progressText(receiver.receivedCount(), receiver.blockCount(), frames, clock.elapsed()),
                            clock.elapsed());
        }
    }
    progress.finish();
    reportStream.flush();

    out << "frames: " << frames << " (" << framesWithBlock << " with a block of the transfer)\n";
    if (!receiver.headerReceived()) {
        out << "incomplete: no code of a transfer was found\n";
        out.flush();
        return ExitIncomplete;
    }
    out << "name: " << receiver.transferName() << '\n';
    if (!receiver.complete()) {
        const QVector<quint64> missing = receiver.missingBlocks();
        out << "incomplete: " << receiver.receivedCount() << " of " << receiver.blockCount() << " blocks, "
            << missing.size() << " missing\n";
        out << "missing: " << formatBlockList(missing) << '\n';
        out.flush();
        return ExitIncomplete;
    }

    QByteArray fileData;
    if (!receiver.rebuild(&fileData)) {
        printError(err,
                   boxLine(QStringLiteral("文件写入出现错误"), QStringLiteral("文件写入出现错误，文件可能未保存")));
        printError(err, QStringLiteral("every block arrived, but together they do not uncompress to a file"));
        return ExitFailure;
    }
    const WriteResult written = writeWholeFile(outputPath, fileData, options.force, &why);
    if (written == WriteResult::Exists) {
        printError(err, why + QStringLiteral("; add --force to replace it"));
        return ExitFailure;
    }
    if (written == WriteResult::Failed) {
        printError(err, boxLine(QStringLiteral("文件写入出现错误"), QStringLiteral("文件写入出现错误，文件未保存")));
        printError(err, why);
        return ExitFailure;
    }
    out << "saved: " << outputPath << '\n';
    out << "bytes: " << fileData.size() << '\n';
    out << "sha256: " << sha256Hex(fileData) << '\n';
    out.flush();
    return ExitSuccess;
}

} // namespace tessary::cli
