/*
 * Turns the command line into a call of runSend(), runReceive() or runLoopback(), whose result
 * becomes the exit status. Help and version are answered first, then the command is checked, then
 * its options and their ranges, and only then is an options structure filled. A refusal on the way
 * is printed by usageError() and ends the run before a command has started. Output goes only to
 * the two streams passed in, so a caller can capture it.
 */
#include "commands.h"
#include "support.h"
#include "version.h"

#include <QCommandLineParser>
#include <QSet>
#include <QTextStream>

namespace tessary::cli {

namespace {

// Shown when help is asked for without a command. The raw string is printed as it stands, line
// breaks included.
const char* const generalHelp = R"(Usage: tessary-cli COMMAND [options] ARGUMENTS

Moves a file across an air gap by QR codes, from the command line: the same codes, checks and
file format as the Tessary window.

Commands:
  send FILE -o DIR [--size N] [--grid N] [--only LIST] [--force] [--threads N]
      Write every QR code of FILE as a PNG image named by its block number.
  receive [-o OUTFILE] [--force] [--report FILE] [--threads N] INPUT...
      Read the codes from images, folders of images and videos, and save the file.
  loopback FILE [--rate N] [--grid N] [--level L] [--seed S] [--passes N] [--threads N]
      Send FILE through a simulated camera and receive it in the same process.

Options:
  -h, --help   Show this help; after a command, the command's help.
  --version    Show the version.

Exit status: 0 on success, 1 when receive or loopback ends with blocks missing, 2 on an error.
)";

// The defaults and limits in these texts are typed by hand: a change to a range or default in
// runCommandLine() has to be repeated here.
const char* const sendHelp = R"(Usage: tessary-cli send FILE -o DIR [--size N] [--grid N] [--only LIST]
                            [--force] [--threads N]

Loads FILE as the sender window does (1 to 5242880 bytes), writes the QR code of each block into
DIR as a PNG image named by its block number (0.png, 1.png, ... zero-padded to the same width),
and prints the block count, the transfer name and the SHA-256 of FILE. On a terminal a progress
line shows the codes written so far.

Options:
  -o, --output DIR   Folder for the images; made when missing. Required.
  --size N           Side of each code in pixels (default 260, the window's code); every image adds
                     a white margin of 4 modules on each side, as the window shows it.
  --grid N           Codes per picture: N x N (1, 2 or 3; default 1, one code an image). The codes
                     fill each picture in block order, left to right and then down; the last
                     picture holds what is left. A picture is named by its first block. With 3,
                     --size defaults to 200, so that a picture fits the receiver's 720-pixel square.
  --only LIST        Only these blocks, for example 2,3,5-9: the missing blocks a receiver listed
                     (the window's "缺失：2,5-7" too).
  --force            Write into DIR even when it holds codes of another transfer, or pictures that
                     codes would replace; without it such a folder is refused, so that old codes
                     never mix with new ones. Links and special files are never written through.
  --threads N        Images made at once (default: one per core).
)";

const char* const receiveHelp = R"(Usage: tessary-cli receive [-o OUTFILE] [--force] [--report FILE] [--threads N]
                               INPUT...

Reads every INPUT as camera frames: an image file, a folder of images (in name order) or a video;
an animated PNG is read frame by frame, as a video. Each frame is cut to the centred square and
decoded as the receiving window does; frames from all inputs make up one transfer, the one most
frames hold (between equals, the one seen first): codes of any other transfer, and codes no
transfer can hold, are counted and rejected, and the other transfers are named. Every input is
read to its end before the transfer is chosen, so a small file complete at its first frame wins
nothing by coming first, and another transfer is never saved, even when it is complete and the
chosen one is not. When every block is in, the file is written in one step and its SHA-256
printed; when the input runs out first, the missing blocks are printed as a list for
'send --only'.

Options:
  -o, --output PATH  File to write, or a folder for the transfer's name (default: the transfer's
                     name in the current folder).
  --force            Replace an existing file (the output or the report); without it an existing
                     file is never touched. A link or a special file is never written through.
  --report FILE      Write one line per frame: its name, a tab, and the block it gave, "none" or
                     "rejected". Control characters in names are written as escapes (\n, \x1b).
  --threads N        Frames decoded at once (default: one per core).

Exit status: 0 saved, 1 incomplete, 2 error.
)";

const char* const loopbackHelp = R"(Usage: tessary-cli loopback FILE [--rate N] [--grid N] [--level L] [--seed S]
                                [--passes N] [--threads N]

Plays FILE's codes through the simulated optical channel of the end-to-end tests (the sender's
screen filmed by a 1280x720 webcam at 30 frames per second) and receives them in this process:
first the whole file, then the missing blocks again, pass after pass. Prints each pass, the time
on the channel and the goodput. Needs no camera and no display.

Options:
  --rate N      Pictures per second, as in the sender's FPS box, 1 to 25 (default 12).
  --grid N      N x N codes a picture, 1 to 3 (default 1), on the sender's window maximised on
                a 1920x1080 monitor, the camera framed so the picture fills what it reads.
  --level L     How poor the camera is: clean, mild, moderate or hard (default moderate).
  --seed S      Seed of the camera's pose, jitter and noise (default 1).
  --passes N    Passes at most before giving up (default 10).
  --threads N   Frames decoded at once (default: one per core).

Exit status: 0 received whole, 1 incomplete after the last pass, 2 error.
)";

// Returns ExitFailure so that a caller can print and leave in one statement. With the command
// "send" the hint reads "Try 'tessary-cli send --help'", with an empty one "Try 'tessary-cli
// --help'".
int usageError(QTextStream& err, const QString& message, const QString& command = QString())
{
    printError(err, message);
    err << "Try 'tessary-cli " << (command.isEmpty() ? QString() : command + QLatin1Char(' ')) << "--help'.\n";
    err.flush();
    return ExitFailure;
}

// Leaves *value alone when the option is absent, so whatever the caller put there beforehand is
// the default. On false the message has already been printed, and the caller only has to return
// ExitFailure.
bool readOption(QCommandLineParser& parser, const QString& name, qint64 low, qint64 high, qint64* value,
                QTextStream& err, const QString& command)
{
    if (!parser.isSet(name))
        return true;
    if (readInteger(parser.value(name), low, high, value))
        return true;
    // The exit status is dropped here because this function answers with a bool; its callers
    // return ExitFailure themselves.
    usageError(err,
               QStringLiteral("--%1 wants a whole number from %2 to %3, not '%4'")
                   .arg(name)
                   .arg(low)
                   .arg(high)
                   .arg(parser.value(name)),
               command);
    return false;
}

} // namespace

int runCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err, bool stderrIsTerminal)
{
    // One parser knows the options of all three commands, because the command itself is only known
    // after parsing. Entries with a value name take a value, the others are plain switches. A new
    // option has to be added here and in the allowed table below, or it is refused.
    QCommandLineParser parser;
    parser.addOptions({
        {{QStringLiteral("h"), QStringLiteral("help")}, QString()},
        {QStringLiteral("version"), QString()},
        {{QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("path")},
        {QStringLiteral("size"), QString(), QStringLiteral("N")},
        {QStringLiteral("grid"), QString(), QStringLiteral("N")},
        {QStringLiteral("only"), QString(), QStringLiteral("LIST")},
        {QStringLiteral("force"), QString()},
        {QStringLiteral("report"), QString(), QStringLiteral("FILE")},
        {QStringLiteral("rate"), QString(), QStringLiteral("N")},
        {QStringLiteral("level"), QString(), QStringLiteral("L")},
        {QStringLiteral("seed"), QString(), QStringLiteral("S")},
        {QStringLiteral("passes"), QString(), QStringLiteral("N")},
        {QStringLiteral("threads"), QString(), QStringLiteral("N")},
    });
    // parse() reports a failure through its result, where process() would print by itself and end
    // the program. It takes the first argument for the program's name.
    if (!parser.parse(arguments)) {
        // The parser stops at the wrong option; the command it belongs to is the first known word.
        QString command;
        // mid(1) skips the program's name. The word found only chooses which help the hint points
        // to; without one the hint names the general help.
        for (const QString& argument : arguments.mid(1)) {
            if (argument == QLatin1String("send") || argument == QLatin1String("receive")
                || argument == QLatin1String("loopback")) {
                command = argument;
                break;
            }
        }
        return usageError(err, parser.errorText(), command);
    }

    const QStringList positional = parser.positionalArguments();
    // value(0) gives an empty string and mid(1) an empty list when there are no positional
    // arguments, so neither needs a check of the size.
    QString command = positional.value(0);
    QStringList rest = positional.mid(1);
    // Also serves as the list of known commands: the checks below look names up in its keys.
    const QHash<QString, const char*> helps = {
        {QStringLiteral("send"), sendHelp},
        {QStringLiteral("receive"), receiveHelp},
        {QStringLiteral("loopback"), loopbackHelp},
    };
    // "help send" and "send --help" alike.
    const bool helpCommand = command == QLatin1String("help");
    // After "help send" the command becomes "send"; after "help" alone it becomes empty, which
    // selects the general help.
    if (helpCommand)
        command = rest.value(0);
    // Comes before the checks of options and arguments, so "send --help" works without a FILE or
    // -o.
    if (helpCommand || parser.isSet(QStringLiteral("help"))) {
        // An unknown name must be stopped here, since looking it up in helps would give a null
        // pointer and print nothing.
        if (!command.isEmpty() && !helps.contains(command))
            return usageError(err, QStringLiteral("there is no command '%1'").arg(command));
        // QTextStream takes a char* as Latin-1; the help is UTF-8.
        out << QString::fromUtf8(command.isEmpty() ? generalHelp : helps.value(command));
        out.flush();
        return ExitSuccess;
    }
    // Asked before a command is required, so that "--version" works on its own.
    if (parser.isSet(QStringLiteral("version"))) {
        out << "tessary-cli " << TESSARY_VERSION << '\n';
        out.flush();
        return ExitSuccess;
    }
    if (command.isEmpty())
        return usageError(err, QStringLiteral("no command given: send, receive or loopback"));
    // Past this check the command is one of the three, which is why the code for loopback at the
    // end needs no test of its own.
    if (!helps.contains(command))
        return usageError(err, QStringLiteral("there is no command '%1': send, receive or loopback").arg(command));

    // optionNames() gives each name as it was typed, so an option with a short and a long form
    // needs both listed. Help and version are missing because they have returned by now.
    const QHash<QString, QSet<QString>> allowed = {
        {QStringLiteral("send"), {"o", "output", "size", "grid", "only", "force", "threads"}},
        {QStringLiteral("receive"), {"o", "output", "force", "report", "threads"}},
        {QStringLiteral("loopback"), {"rate", "grid", "level", "seed", "passes", "threads"}},
    };
    // An option of another command is refused rather than ignored: "receive --grid 2 a.png" ends
    // with "--grid is not an option of receive". Single-letter names are shown with one dash,
    // longer ones with two.
    for (const QString& name : parser.optionNames()) {
        if (!allowed.value(command).contains(name)) {
            return usageError(err,
                              QStringLiteral("%1%2 is not an option of %3")
                                  .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name, command),
                              command);
        }
    }

    // 0 stands for an absent option; it cannot be typed, as the range starts at 1.
    qint64 threads = 0;
    if (!readOption(parser, QStringLiteral("threads"), 1, 256, &threads, err, command))
        return ExitFailure;

    if (command == QLatin1String("send")) {
        if (rest.size() != 1)
            return usageError(err, QStringLiteral("send takes one FILE"), command);
        // Only send insists on -o; receive passes an empty output on when it is absent.
        if (!parser.isSet(QStringLiteral("output")))
            return usageError(err, QStringLiteral("send needs -o DIR, the folder for the images"), command);
        qint64 size = defaultCodeSize;
        if (!readOption(parser, QStringLiteral("size"), 1, largestCodeSize, &size, err, command))
            return ExitFailure;
        // Has to be read before the default size is settled, because that depends on it: 600 / 3
        // gives 200, while 600 / 2 = 300 is above the usual 260 and leaves that in place. The
        // lower limit of 1 also keeps the division from meeting a zero. A size the user typed is
        // kept whatever the grid.
        qint64 grid = 1;
        if (!readOption(parser, QStringLiteral("grid"), 1, 3, &grid, err, command))
            return ExitFailure;
        // A picture of the default codes fits the square the receiver reads, as a camera frame's middle.
        if (!parser.isSet(QStringLiteral("size")))
            size = qMin<qint64>(defaultCodeSize, 600 / grid);
        // The narrowing casts below rely on the ranges enforced above, such as 1 to 3 for the grid
        // and 1 to 256 for the threads.
        SendOptions options;
        options.file = rest.first();
        options.grid = static_cast<int>(grid);
        options.outputDir = parser.value(QStringLiteral("output"));
        options.size = static_cast<int>(size);
        options.only = parser.value(QStringLiteral("only"));
        options.force = parser.isSet(QStringLiteral("force"));
        // The progress line is asked for only on a terminal, so that a redirected error stream
        // does not fill up with it.
        options.progress = stderrIsTerminal;
        // value() is empty both for an absent --only and for a blank one, so isSet() has to tell
        // them apart. Otherwise a blank list would reach runSend() looking just like no list at
        // all.
        if (parser.isSet(QStringLiteral("only")) && options.only.trimmed().isEmpty())
            return usageError(err, QStringLiteral("--only wants a list of blocks such as 2,3,5-9"), command);
        options.threads = static_cast<int>(threads);
        return runSend(options, out, err);
    }

    if (command == QLatin1String("receive")) {
        // Unlike the other two commands, receive takes any number of inputs, kept in the order
        // they were typed.
        if (rest.isEmpty())
            return usageError(err, QStringLiteral("receive needs at least one image, folder or video"), command);
        ReceiveOptions options;
        options.inputs = rest;
        options.output = parser.value(QStringLiteral("output"));
        options.force = parser.isSet(QStringLiteral("force"));
        options.report = parser.value(QStringLiteral("report"));
        options.progress = stderrIsTerminal;
        options.threads = static_cast<int>(threads);
        return runReceive(options, out, err);
    }

    if (rest.size() != 1)
        return usageError(err, QStringLiteral("loopback takes one FILE"), command);
    LoopbackOptions options;
    options.file = rest.first();
    // The defaults come from LoopbackOptions itself. They are copied into 64-bit variables because
    // readOption() writes through a qint64 pointer, and go back once all of them have passed.
    qint64 rate = options.rate;
    qint64 seed = options.seed;
    qint64 passes = options.passes;
    qint64 grid = options.grid;
    // The chain stops at the first bad option, so just one message is printed even when several
    // are wrong. The seed's upper limit is the largest quint32, so the cast below loses nothing.
    if (!readOption(parser, QStringLiteral("rate"), 1, 25, &rate, err, command)
        || !readOption(parser, QStringLiteral("grid"), 1, 3, &grid, err, command)
        || !readOption(parser, QStringLiteral("seed"), 0, 0xffffffffLL, &seed, err, command)
        || !readOption(parser, QStringLiteral("passes"), 1, 1000, &passes, err, command))
        return ExitFailure;
    // Without --level the parser is never called and the level set by LoopbackOptions stays.
    if (parser.isSet(QStringLiteral("level"))
        && !simcam::parseLevel(parser.value(QStringLiteral("level")), &options.level)) {
        return usageError(err,
                          QStringLiteral("--level is clean, mild, moderate or hard, not '%1'")
                              .arg(parser.value(QStringLiteral("level"))),
                          command);
    }
    options.rate = static_cast<int>(rate);
    options.seed = static_cast<quint32>(seed);
    options.passes = static_cast<int>(passes);
    options.grid = static_cast<int>(grid);
    options.threads = static_cast<int>(threads);
    return runLoopback(options, out, err);
}

} // namespace tessary::cli
