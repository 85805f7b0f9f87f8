#pragma once

#include <QByteArray>
#include <QString>

namespace tessary {

class BlockCollector;

enum class SaveOutcome {
    Saved, ///< every byte written and the file committed
    NotWritten, ///< corrupt or oversized data, or the target could not be written; an existing target is untouched
    Failed, ///< an exception (out of memory) on the way; nothing written
};

/// Bytes of a Base64 text, read up to its end or its first "=". Characters outside the alphabet count as 0.
QByteArray decodeBase64Text(const QByteArray& base64Text);
/// Base64 text to file contents through the qCompress stream. False for data that does not uncompress to
/// exactly the size its prefix declares, or that declares more than maxFileSize or nothing at all.
bool rebuildFile(const QByteArray& base64Text, QByteArray* fileData);
/// The file from a complete collector's blocks. When the blocks as first read do not make the file, each kept
/// differing copy is tried in place of its block's first copy, one at a time: at most
/// 1 + BlockCollector::maxAlternatives rebuilds, so two wrong blocks are not mended. repairedBlock gets the block
/// whose later copy made the file, or -1.
bool rebuildCollected(const BlockCollector& collector, QByteArray* fileData, qint64* repairedBlock = nullptr);
/// Replaces the file at path with data in one step, or leaves it as it was: false when the disk is full, the
/// target is a folder, a special file or a dangling link. A link to a regular file is written through. note gets
/// the window's text when the file is in place but its folder could not be synced (false too).
bool writeReceivedFile(const QString& path, const QByteArray& data, QString* note = nullptr);
/// rebuildFile, then writeReceivedFile.
SaveOutcome saveReceivedFile(const QByteArray& base64Text, const QString& path);

} // namespace tessary
