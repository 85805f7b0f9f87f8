#pragma once

#include "simcamera.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QTextStream;

namespace tessary::cli {

enum ExitCode {
    ExitSuccess = 0,
    ExitIncomplete = 1, ///< receive or loopback ran out of input before the file was whole
    ExitFailure = 2, ///< a wrong command line, an unreadable input, a refused file, a write error
};

constexpr int defaultCodeSize = 260; ///< the sender window's QR image
constexpr int largestCodeSize = 4096;

struct SendOptions
{
    QString file;
    QString outputDir;
    int size = defaultCodeSize;
    int grid = 1; ///< codes a picture: grid × grid
    QString only; ///< block list, empty for every block
    bool force = false; ///< write into a folder that holds codes of another transfer
    bool progress = false; ///< draw the progress line (the caller sets it for a terminal)
    int threads = 0;
};

struct ReceiveOptions
{
    QStringList inputs;
    QString output; ///< file or folder; empty for the transfer name in the current folder
    bool force = false;
    QString report; ///< file for one line per frame; empty for none
    bool progress = false; ///< draw the progress line (the caller sets it for a terminal)
    int threads = 0;
};

struct LoopbackOptions
{
    QString file;
    int rate = 12; ///< the sender's codes per second, as in its FPS box
    simcam::Level level = simcam::Level::Moderate;
    quint32 seed = 1;
    int passes = 10; ///< plays at most: the whole file once, then the missing blocks again
    int grid = 1; ///< codes a picture: grid × grid, on the maximised window
    int threads = 0;
};

/// Writes every payload's QR code (or those of `only`) as "<block>.png" into the folder and prints the block
/// count, the transfer name and the file's SHA-256. A folder that holds codes of another transfer is refused
/// without force, so that old codes never mix with new ones.
int runSend(const SendOptions& options, QTextStream& out, QTextStream& err);
/// Reads the inputs' frames into one transfer and saves the file once every block is in.
int runReceive(const ReceiveOptions& options, QTextStream& out, QTextStream& err);
/// Sends the file through the simulated camera and receives it in the same process.
int runLoopback(const LoopbackOptions& options, QTextStream& out, QTextStream& err);

/// Parses the command line (program name first) and runs the command. stderrIsTerminal turns the progress line on.
int runCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err, bool stderrIsTerminal = false);

} // namespace tessary::cli
