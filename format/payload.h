#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The text carried by one QR code: "[index]" block "[!count]" "[name]", numbers in six-digit base 62.
namespace tessary {

constexpr int blockSize = 140; ///< Base64 characters per block
constexpr int numberWidth = 6; ///< digits of the index and count fields
constexpr int maxNameLength = 10; ///< longest transfer name
constexpr qint64 maxFileSize = 5242880; ///< 5 MiB, the largest file the sender accepts
constexpr int minPayloadLength = 21; // 8 + 1 + 9 + 3: one block character and a one-character name
constexpr int maxPayloadLength = 169;
/// A name used when a file name keeps no allowed character at all, so its codes stay receivable.
inline const QString fallbackTransferName = QStringLiteral("file");

/// Least significant digit first, no padding; "0" for 0.
QString encodeBase62(quint64 value);
/// Appends "0" digits (high-order zeros) up to width characters.
QString padBase62(const QString& digits, int width);
/// Sums digit × 62^position; a character that is no base-62 digit adds nothing but keeps its position.
qint64 decodeBase62(const QString& text);

/// The last component of the path, reduced to ASCII letters, digits, "_" and ".", at most its last 10 characters.
/// A name that would start with "." although the file's does not keeps a stem before it: "季度报告.pdf" gives
/// "file.pdf". May be empty; see sendableTransferName for what the sender puts on the wire.
QString makeTransferName(const QString& filePath);
/// makeTransferName, or fallbackTransferName when that leaves nothing.
QString sendableTransferName(const QString& filePath);

/// Number of 140-character blocks of a transfer text of the given length.
quint64 blockCountFor(qint64 textLength);
/// The count field, for example "[!300000]".
QString countField(quint64 blockCount);
/// One payload: index field, the block text, the count field and the name field.
QString makePayload(quint64 index, const QString& blockText, const QString& countTag, const QString& name);
/// Every payload of a transfer text, payload i at position i.
QStringList buildPayloads(const QString& transferText, const QString& name);
/// The transfer text of a file's bytes: qCompress at level 9, then Base64.
QString makeTransferText(const QByteArray& fileContents);

/// The payload pattern with its four captures: index digits, block text, count digits, name.
QString payloadPatternText();

struct Payload
{
    quint64 index = 0;
    QString block;
    quint64 count = 0;
    QString name;
};

/// Matches a decoded text against the payload pattern and reads its fields; false when it is no payload.
bool readPayload(const QRegularExpression& pattern, const QString& text, Payload* out);

/// The largest block count a file of maxFileSize bytes can need (the worst case of zlib's stored blocks).
quint64 maxBlockCount();

} // namespace tessary
