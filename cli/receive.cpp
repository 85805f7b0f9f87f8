#include "blocklist.h"
#include "commands.h"
#include "framereceiver.h"
#include "framesource.h"
#include "outputfile.h"
#include "parallel.h"
#include "progress.h"
#include "support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary::cli {

namespace {

// A frame's word in the report, once the transfer is known: the block it gave, "none" or "rejected". A third
// field marks a copy whose text differs from the block's copies read before.
QString reportWord(const FrameReceiver::Result& result, quint64 transfer)
{
    if (result.outcome == FrameReceiver::Outcome::NoCode)
        return QStringLiteral("none");
    if (result.transfer == 0 || result.transfer != transfer)
        return QStringLiteral("rejected");
    if (result.conflict)
        return QString::number(result.block) + QStringLiteral("\tconflict");
    return QString::number(result.block);
}

// Frames are at most the camera's 720-pixel square (2 MB); many threads still share this bound.
constexpr qint64 largestBatchBytes = 64LL * 1024 * 1024;

// Stops with a reason when nothing can be written at path; an existing file is left alone without --force.
bool refuseTarget(const QString& path, bool force, QTextStream& err)
{
    QString why;
    switch (checkTarget(path, force, &why)) {
    case WriteResult::Written:
        return false;
    case WriteResult::Exists:
        printError(err, why + QStringLiteral("; add --force to replace it"));
        return true;
    case WriteResult::Failed:
    case WriteResult::Unsynced:
        printError(err, why);
        return true;
    }
    return true;
}

// Whether two paths name one file, as their file system sees it: the same path, the same file (by device and
// inode), or, in one folder, two spellings that differ only in case where the folder lists just one of them (FAT
// and exFAT do not tell OUT.BIN from out.bin, and FUSE drivers give each spelling an inode of its own).
bool sameFile(const QString& a, const QString& b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (first.absoluteFilePath() == second.absoluteFilePath())
        return true;
    struct stat firstInfo;
    struct stat secondInfo;
    if (::lstat(QFile::encodeName(a).constData(), &firstInfo) != 0
        || ::lstat(QFile::encodeName(b).constData(), &secondInfo) != 0)
        return false;
    if (firstInfo.st_dev == secondInfo.st_dev && firstInfo.st_ino == secondInfo.st_ino)
        return true;
    if (first.absolutePath() != second.absolutePath() || first.fileName() == second.fileName()
        || first.fileName().toCaseFolded() != second.fileName().toCaseFolded())
        return false;
    const QStringList listed = QDir(first.absolutePath())
                                   .entryList({first.fileName(), second.fileName()},
                                              QDir::AllEntries | QDir::Hidden | QDir::System | QDir::CaseSensitive);
    return !(listed.contains(first.fileName()) && listed.contains(second.fileName()));
}

void refuseSameFile(const QString& output, QTextStream& err)
{
    printError(err, QStringLiteral("the report and the received file would both be %1").arg(output));
}

// The report follows the output's rule: an existing file only with --force, never through a link, never over
// or into a special file, and a FIFO never blocks. It is refused, before anything is cut or written, when it
// is the file named as the output (output may be empty).
bool openReport(const QString& path, bool force, const QString& output, QFile* report, QTextStream& err)
{
    const QString refused = unwritableReason(path);
    if (!refused.isEmpty()) {
        printError(err, QStringLiteral("the report: ") + refused);
        return false;
    }
    const QByteArray name = QFile::encodeName(path);
    const int common = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(name.constData(), common | O_CREAT | O_EXCL, 0666);
    const bool created = fd >= 0;
    if (fd < 0 && errno == EEXIST && force)
        fd = ::open(name.constData(), common);
    if (fd < 0) {
        const int failure = errno;
        if (failure == EEXIST)
            printError(err, QStringLiteral("the report %1 already exists; add --force to replace it").arg(path));
        else if (failure == ELOOP || failure == ENXIO)
            printError(err, QStringLiteral("the report %1 is not a regular file").arg(path));
        else
            printError(err,
                       QStringLiteral("cannot write the report %1: %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(failure))));
        return false;
    }
    // Whatever was put at the path meanwhile is looked at again before anything is cut or written.
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink > 1) {
        ::close(fd);
        printError(err, QStringLiteral("the report %1 is not a regular file of its own").arg(path));
        return false;
    }
    // Asked of the file system again once the report is there: it may not tell OUT.BIN from out.bin.
    if (!output.isEmpty() && sameFile(path, output)) {
        ::close(fd);
        if (created)
            ::unlink(name.constData());
        refuseSameFile(output, err);
        return false;
    }
    if (::ftruncate(fd, 0) != 0) {
        ::close(fd);
        printError(err, QStringLiteral("the report %1 is not a regular file of its own").arg(path));
        return false;
    }
    if (!report->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        printError(err, QStringLiteral("cannot write the report %1: %2").arg(path, report->errorString()));
        return false;
    }
    return true;
}

bool reportFailed(QTextStream& stream, QFile& report, const QString& path, ProgressLine& progress, QTextStream& err)
{
    if (!stream.device())
        return false;
    stream.flush();
    if (stream.status() == QTextStream::Ok && report.error() == QFileDevice::NoError)
        return false;
    progress.finish();
    printError(err, QStringLiteral("cannot write the report %1: %2").arg(path, report.errorString()));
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

// What each frame gave, kept until the transfer is known: the transfer most frames hold may be chosen at the
// end, after frames of another were taken for it. One line a frame in a file of its own, not in memory.
class ReportSpool
{
public:
    bool open()
    {
        if (!m_file.open())
            return false;
        m_stream.setDevice(&m_file);
        m_stream.setCodec("UTF-8");
        return true;
    }
    void add(const QString& name, const FrameReceiver::Result& result)
    {
        m_stream << result.transfer << '\t' << int(result.outcome) << '\t' << result.block << '\t'
                 << (result.conflict ? 1 : 0) << '\t' << printable(name) << '\n';
    }
    bool failed() const { return m_stream.status() != QTextStream::Ok; }
    // Writes the report of every frame for the transfer now known.
    bool writeTo(QTextStream& report, quint64 transfer)
    {
        m_stream.flush();
        if (failed() || !m_file.seek(0))
            return false;
        m_stream.seek(0);
        QString line;
        while (m_stream.readLineInto(&line)) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() < 5)
                return false;
            FrameReceiver::Result result;
            result.transfer = fields.at(0).toULongLong();
            result.outcome = FrameReceiver::Outcome(fields.at(1).toInt());
            result.block = fields.at(2).toULongLong();
            result.conflict = fields.at(3) == QLatin1String("1");
            report << fields.mid(4).join(QLatin1Char('\t')) << '\t' << reportWord(result, transfer) << '\n';
        }
        return true;
    }

private:
    QTemporaryFile m_file;
    QTextStream m_stream;
};

// Frames whose first code gave a block, by the transfer it went to; only those still collected are kept.
class BlockFrames
{
public:
    void add(quint64 transfer, const FrameReceiver& receiver)
    {
        if (transfer == 0)
            return;
        ++m_frames[transfer];
        if (m_frames.size() > m_bound) {
            for (auto it = m_frames.begin(); it != m_frames.end();) {
                if (receiver.collects(it.key()))
                    ++it;
                else
                    it = m_frames.erase(it);
            }
            m_bound = 2 * m_frames.size() + 64;
        }
    }
    qint64 of(quint64 transfer) const { return m_frames.value(transfer); }

private:
    QHash<quint64, qint64> m_frames;
    int m_bound = 64;
};

// Reads every frame of the inputs into the receiver, in order, and hands each frame's name and what its first code
// gave to `noted`. False, with a reason, when the inputs cannot be opened (again) or noted fails.
bool readInputs(const QStringList& inputs, int threads, FrameReceiver& receiver,
                const std::function<bool(const QString&, const FrameReceiver::Result&)>& noted,
                const std::function<void(FrameSource&)>& warned, QString* why)
{
    FrameSource source;
    if (!source.open(inputs, why))
        return false;
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    const int batchSize = qMax(8, pool.maxThreadCount() * 4);
    FrameReader reader(&pool);
    QStringList names; // of the frames read whose reads have not settled yet
    bool more = true;
    while (more) {
        QVector<Frame> batch;
        Frame frame;
        qint64 batchBytes = 0;
        while (batch.size() < batchSize && batchBytes < largestBatchBytes && (more = source.next(&frame))) {
            batch.append(frame);
            batchBytes += frame.image.sizeInBytes();
        }
        warned(source);
        QVector<QImage> images;
        for (const Frame& f : batch) {
            images.append(f.image);
            names.append(f.name);
        }
        // A frame's read settles once the frame after it is read; at the end of the input, all of them.
        const QVector<FrameRead> reads = reader.read(images, !more);
        for (const FrameRead& read : reads) {
            const QString name = names.takeFirst();
            const FrameReceiver::Result result = receiver.take(read.text);
            for (const QString& other : read.others)
                receiver.take(other);
            if (!noted(name, result))
                return false;
        }
    }
    return true;
}

} // namespace

int runReceive(const ReceiveOptions& options, QTextStream& out, QTextStream& err)
{
    if (options.inputs.isEmpty()) {
        printError(err, QStringLiteral("receive needs at least one image, folder or video"));
        return ExitFailure;
    }
    // Where the file goes is checked before any frame is read: a named file, or the folder that gets the
    // transfer's name (which is checked itself once it is known).
    const bool namedFile
        = !options.output.isEmpty() && !options.output.endsWith(QLatin1Char('/')) && !QFileInfo(options.output).isDir();
    QString why;
    if (namedFile) {
        if (!options.report.isEmpty() && sameFile(options.report, options.output)) {
            refuseSameFile(options.output, err);
            return ExitFailure;
        }
        if (refuseTarget(options.output, options.force, err))
            return ExitFailure;
    } else if (!checkFolder(options.output.isEmpty() ? QStringLiteral(".") : options.output, &why)) {
        printError(err, why);
        return ExitFailure;
    }

    // The inputs are looked at once before the report is opened: a missing one stops everything.
    {
        FrameSource source;
        if (!source.open(options.inputs, &why)) {
            printError(err, why);
            return ExitFailure;
        }
    }

    QFile report;
    QTextStream reportStream;
    ReportSpool spool;
    if (!options.report.isEmpty()) {
        if (!openReport(options.report, options.force, namedFile ? options.output : QString(), &report, err))
            return ExitFailure;
        reportStream.setDevice(&report);
        reportStream.setCodec("UTF-8");
        if (!spool.open()) {
            printError(err, QStringLiteral("cannot write the report %1: no room for its lines").arg(options.report));
            return ExitFailure;
        }
    }

    const int threads = threadCountFor(options.threads);
    FrameReceiver receiver;
    ProgressLine progress(&err, options.progress);
    QElapsedTimer clock;
    clock.start();
    qint64 frames = 0;
    BlockFrames blockFrames;
    const auto noteProgress = [&] {
        progress.update(progressText(receiver.receivedCount(), receiver.blockCount(), frames, clock.elapsed()),
                        clock.elapsed());
    };

    // Every frame is read before the transfer is chosen: the one most frames hold may come after another that is
    // complete already (a one-block file is complete at its first frame), and a later copy of a block read wrong
    // may mend the file.
    const auto firstLook = [&](const QString& name, const FrameReceiver::Result& result) {
        ++frames;
        blockFrames.add(result.transfer, receiver);
        if (reportStream.device()) {
            spool.add(name, result);
            if (spool.failed()) {
                progress.finish();
                printError(err,
                           QStringLiteral("cannot write the report %1: no room for its lines").arg(options.report));
                return false;
            }
        }
        noteProgress();
        return true;
    };
    const auto warned = [&](FrameSource& source) { printWarnings(source, progress, err); };
    if (!readInputs(options.inputs, threads, receiver, firstLook, warned, &why)) {
        if (!why.isEmpty())
            printError(err, why);
        return ExitFailure;
    }
    qint64 framesWithBlock = blockFrames.of(receiver.transferId());

    if (receiver.leadingFramesLost()) {
        // Some of its frames came while it was not collected, among many others: every frame is taken again for
        // it alone. The report is written as they come.
        receiver.recollectLeading();
        const qint64 firstFrames = frames;
        frames = 0;
        framesWithBlock = 0;
        const auto secondLook = [&](const QString& name, const FrameReceiver::Result& result) {
            ++frames;
            if (result.outcome == FrameReceiver::Outcome::Block)
                ++framesWithBlock;
            if (reportStream.device()) {
                reportStream << printable(name) << '\t' << reportWord(result, receiver.transferId()) << '\n';
                if (reportFailed(reportStream, report, options.report, progress, err))
                    return false;
            }
            noteProgress();
            return true;
        };
        if (!readInputs(
                options.inputs, threads, receiver, secondLook, [](FrameSource&) {}, &why)
            || frames != firstFrames) {
            progress.finish();
            printError(err,
                       why.isEmpty() ? QStringLiteral("the inputs changed while they were read a second time") : why);
            return ExitFailure;
        }
    } else if (reportStream.device() && !spool.writeTo(reportStream, receiver.transferId())) {
        progress.finish();
        printError(err, QStringLiteral("cannot write the report %1: its lines were lost").arg(options.report));
        return ExitFailure;
    }
    progress.finish();
    if (reportFailed(reportStream, report, options.report, progress, err))
        return ExitFailure;

    out << "frames: " << frames << " (" << framesWithBlock << " with a block of the transfer)\n";
    if (receiver.otherTransferFrames() > 0) {
        QStringList names;
        for (const QString& name : receiver.otherTransferNames())
            names << QLatin1Char('\'') + printable(name) + QLatin1Char('\'');
        out << "other transfers: " << receiver.otherTransferFrames()
            << (receiver.otherTransferFrames() == 1 ? " frame" : " frames")
            << " held codes of another transfer, not used (" << names.join(QStringLiteral(", ")) << ")\n";
    }
    if (!receiver.headerReceived()) {
        out << "incomplete: no code of a transfer was found\n";
        out.flush();
        return ExitIncomplete;
    }
    out << "name: " << printable(receiver.transferName()) << '\n';
    if (receiver.conflicts() > 0)
        out << "conflicts: " << receiver.conflicts() << " (copies of a block that differed from those read before)\n";
    if (!receiver.complete()) {
        const QVector<quint64> missing = receiver.missingBlocks();
        out << "incomplete: " << receiver.receivedCount() << " of " << receiver.blockCount() << " blocks, "
            << missing.size() << " missing\n";
        out << "missing: " << formatBlockList(missing) << '\n';
        out.flush();
        return ExitIncomplete;
    }

    // The transfer's name is known for sure only now: a folder's file of that name is checked here.
    const QString outputPath = outputPathFor(options.output, receiver.transferName());
    if (!namedFile) {
        if (!options.report.isEmpty() && sameFile(options.report, outputPath)) {
            refuseSameFile(outputPath, err);
            return ExitFailure;
        }
        if (refuseTarget(outputPath, options.force, err))
            return ExitFailure;
    }
    QByteArray fileData;
    qint64 repairedBlock = -1;
    if (!receiver.rebuild(&fileData, &repairedBlock)) {
        printError(err, QStringLiteral("every block arrived, but together they do not uncompress to a file"));
        return ExitFailure;
    }
    const WriteResult written = writeWholeFile(outputPath, fileData, options.force, &why);
    if (written == WriteResult::Exists) {
        printError(err, why + QStringLiteral("; add --force to replace it"));
        return ExitFailure;
    }
    if (written == WriteResult::Failed) {
        printError(err, why + QStringLiteral("; nothing was saved"));
        return ExitFailure;
    }
    if (written == WriteResult::Unsynced) {
        // The file is there and whole: what it holds can be checked against the sender's.
        printError(err, why);
        out << "bytes: " << fileData.size() << '\n';
        out << "sha256: " << sha256Hex(fileData) << '\n';
        out.flush();
        return ExitFailure;
    }
    if (repairedBlock >= 0)
        out << "repaired: block " << repairedBlock << " (its first copy was wrong, a later one made the file)\n";
    // A name such as "-rf" is shown as a path, so that it cannot be taken for an option when copied.
    const QString shown = outputPath.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + outputPath : outputPath;
    out << "saved: " << printable(shown) << '\n';
    out << "bytes: " << fileData.size() << '\n';
    out << "sha256: " << sha256Hex(fileData) << '\n';
    out.flush();
    return ExitSuccess;
}

} // namespace tessary::cli
