#pragma once

#include "fileload.h"

#include <QByteArray>
#include <QString>

class QTextStream;

namespace tessary::cli {

/// The text with control characters written as escapes ("\n", "\t", "\x1b") and backslashes doubled: a name
/// from outside can then neither drive the terminal nor start a line of its own in a report.
QString printable(const QString& text);
/// One line on stderr, after the program's name, with control characters escaped.
void printError(QTextStream& err, const QString& line);
/// Loads the file as the sender window does; on failure prints the reason in one line.
bool loadForSending(const QString& path, SendFile* file, QTextStream& err);
/// The SHA-256 of the data in lower-case hex.
QString sha256Hex(const QByteArray& data);
/// Reads a whole number within [low, high] from an option's value.
bool readInteger(const QString& text, qint64 low, qint64 high, qint64* value);

} // namespace tessary::cli
