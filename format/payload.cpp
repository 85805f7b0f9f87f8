/*
 * Turns a file into the texts its codes carry and reads such a text back. makeTransferText
 * compresses and encodes the bytes, buildPayloads cuts the result into blocks and has makePayload
 * wrap each one, and readPayload takes one payload apart with the pattern from payloadPatternText.
 * Writer and pattern share the size constants, and the number fields work only while encoding,
 * padding and decoding agree on the digit order.
 */
#include "payload.h"

#include <QFileInfo>

namespace tessary {

namespace {

// A digit's position is its value, and base62Value must mirror it: 0-9 are 0 to 9, a-z 10 to 35,
// A-Z 36 to 61.
const char base62Digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

int base62Value(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'Z')
        return u - 'A' + 36;
    return -1;
}

} // namespace

QString encodeBase62(quint64 value)
{
    if (value == 0)
        return QStringLiteral("0");
    QString text;
    // For 140 the remainder 16 gives "g" and the quotient 2 gives "2", so the text is "g2".
    while (value != 0) {
        text.append(QLatin1Char(base62Digits[value % 62]));
        value /= 62;
    }
    return text;
}

QString padBase62(const QString& digits, int width)
{
    if (digits.size() >= width)
        return digits;
    // Zeros on the right are the high-order ones, so "g20000" is still 140. Longer digits pass
    // uncut; a seven-digit number would no longer match the payload pattern.
    return digits + QString(width - digits.size(), QLatin1Char('0'));
}

qint64 decodeBase62(const QString& text)
{
    // Unsigned arithmetic: an over-long text wraps instead of overflowing; payload fields have six digits.
    quint64 sum = 0;
    quint64 weight = 1;
    for (QChar c : text) {
        const int v = base62Value(c);
        if (v > 0)
            sum += static_cast<quint64>(v) * weight;
        // The weight grows even for a character that adds nothing; "g2" sums to 16 + 2 × 62 = 140.
        weight *= 62;
    }
    return static_cast<qint64>(sum);
}

QString makeTransferName(const QString& filePath)
{
    // Without the Unicode option, \w and \d match ASCII only, which is what removes Chinese
    // characters.
    static const QRegularExpression notAllowed(QStringLiteral("[^\\w\\d_\\.]"));
    const QString fileName = QFileInfo(filePath).fileName();
    QString allowed = fileName;
    allowed.remove(notAllowed);
    QString name = allowed.right(maxNameLength);
    if (!name.startsWith(QLatin1Char('.')) || fileName.startsWith(QLatin1Char('.')))
        return name;
    // What was cut or dropped before the extension would leave a hidden file ("季度报告.pdf" as ".pdf"): a stem
    // goes back in front of it, the one cut off or else "file", within the ten characters.
    QString stem = allowed.left(allowed.size() - name.size());
    while (stem.endsWith(QLatin1Char('.')))
        stem.chop(1);
    // An extension that fills all ten characters gives up its first letter to make room:
    // "archive.backup123" is cut to ".backup123", shortened to ".ackup123" and ends as
    // "e.ackup123".
    if (name.size() > maxNameLength - 1)
        name = QLatin1Char('.') + name.right(maxNameLength - 2);
    const int room = maxNameLength - name.size();
    return (stem.isEmpty() ? fallbackTransferName.left(room) : stem.right(room)) + name;
}

QString sendableTransferName(const QString& filePath)
{
    const QString name = makeTransferName(filePath);
    // The pattern requires at least one name character, so a payload with an empty name would not
    // be read.
    return name.isEmpty() ? fallbackTransferName : name;
}

quint64 blockCountFor(qint64 textLength)
{
    if (textLength <= 0)
        return 0;
    const auto length = static_cast<quint64>(textLength);
    // Rounds up without adding to length first: 140 characters need one block, 141 need two.
    return length / blockSize + (length % blockSize != 0 ? 1 : 0);
}

QString countField(quint64 blockCount)
{
    // Three blocks give "[!300000]", lowest digit first.
    return QStringLiteral("[!%1]").arg(padBase62(encodeBase62(blockCount), numberWidth));
}

QString makePayload(quint64 index, const QString& blockText, const QString& countTag, const QString& name)
{
    QString payload;
    // The longest payload is 8 for the index field, 140 for the block, 9 for the count field and
    // 12 for the name in brackets, 169 in all.
    payload.reserve(maxPayloadLength);
    payload.append(QStringLiteral("[%1]").arg(padBase62(encodeBase62(index), numberWidth)));
    payload.append(blockText);
    payload.append(countTag);
    payload.append(QStringLiteral("[%1]").arg(name));
    return payload;
}

QStringList buildPayloads(const QString& transferText, const QString& name)
{
    const quint64 count = blockCountFor(transferText.size());
    const QString countTag = countField(count);
    QStringList payloads;
    payloads.reserve(static_cast<int>(count));
    for (quint64 i = 0; i < count; ++i) {
        payloads.append(makePayload(i, transferText.mid(static_cast<int>(i * blockSize), blockSize), countTag, name));
    }
    return payloads;
}

QString makeTransferText(const QByteArray& fileContents)
{
    return QString::fromLatin1(qCompress(fileContents, 9).toBase64());
}

QString payloadPatternText()
{
    // readPayload takes the captures by number, so their order here must stay as it is.
    return QStringLiteral("^\\[([\\dA-Za-z]{") + QString::number(numberWidth)
        + QStringLiteral("})\\]([\\dA-Za-z\\+/\\=]{1,") + QString::number(blockSize)
        + QStringLiteral("})\\[\\!([\\dA-Za-z]{") + QString::number(numberWidth) + QStringLiteral("})\\]\\[(.{1,")
        + QString::number(maxNameLength) + QStringLiteral("})\\]$");
}

bool readPayload(const QRegularExpression& pattern, const QString& text, Payload* out)
{
    // A text that does not match leaves out untouched. The index is not compared with the count
    // here.
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    out->index = static_cast<quint64>(decodeBase62(match.captured(1)));
    out->block = match.captured(2);
    out->count = static_cast<quint64>(decodeBase62(match.captured(3)));
    out->name = match.captured(4);
    return true;
}

quint64 maxBlockCount()
{
    // qCompress output: a 4-byte length, then zlib, which never exceeds compressBound() of the input.
    constexpr quint64 n = maxFileSize;
    constexpr quint64 compressed = 4 + n + (n >> 12) + (n >> 14) + (n >> 25) + 13;
    // Base64 turns each started group of three bytes into four characters. For 5242880 bytes,
    // compressed is at most 5244497, the text 6992664 characters and the result 49948 blocks.
    constexpr quint64 base64Length = 4 * ((compressed + 2) / 3);
    return base64Length / blockSize + (base64Length % blockSize != 0 ? 1 : 0);
}

} // namespace tessary
