#pragma once

#include "fileload.h"

#include <QByteArray>
#include <QString>

class QTextStream;

namespace tessary::cli {

/// One line on stderr, after the program's name.
void printError(QTextStream& err, const QString& line);
/// Loads the file as the sender window does; on failure prints the window's box and a plain reason.
bool loadForSending(const QString& path, SendFile* file, QTextStream& err);
/// The SHA-256 of the data in lower-case hex.
QString sha256Hex(const QByteArray& data);
/// Reads a whole number within [low, high] from an option's value.
bool readInteger(const QString& text, qint64 low, qint64 high, qint64* value);

} // namespace tessary::cli
