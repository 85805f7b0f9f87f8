#include "terminal.h"

#include "support.h"

#include <QTextCodec>

#include <cstdio>

namespace tessary::cli {

namespace {

// The process's own stderr, once stderr is the stream that turns what libraries print there into lines.
std::FILE* programErrors = nullptr;

void writeLine(const QString& message)
{
    std::FILE* to = programErrors ? programErrors : stderr;
    const QByteArray line = libraryMessageLine(message).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), to);
    std::fflush(to);
}

void writeLibraryMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    writeLine(message);
}

// What a library prints to stderr itself (libpng's errors, for one), a line at a time. Called with the stream's
// lock held.
QByteArray pendingOutput;
ssize_t writeLibraryOutput(void*, const char* data, size_t size)
{
    pendingOutput.append(data, int(size));
    for (int end = pendingOutput.indexOf('\n'); end >= 0; end = pendingOutput.indexOf('\n')) {
        writeLine(QString::fromLocal8Bit(pendingOutput.left(end)));
        pendingOutput.remove(0, end + 1);
    }
    return ssize_t(size);
}

int closeLibraryOutput(void*)
{
    if (!pendingOutput.isEmpty())
        writeLine(QString::fromLocal8Bit(pendingOutput));
    pendingOutput.clear();
    return 0;
}

constexpr ushort escapedFirst = 0xdc80;

// The length of the UTF-8 character that starts at data[i], or 0 when it is no valid one.
int characterLength(const uchar* data, int size, int i)
{
    const uchar lead = data[i];
    int length = 0;
    uint lowest = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        lowest = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        lowest = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (i + length > size)
        return 0;
    uint code = lead & (0x7f >> length);
    for (int k = 1; k < length; ++k) {
        if ((data[i + k] & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (data[i + k] & 0x3f);
    }
    // Overlong forms, UTF-16 surrogates and code points past Unicode are no characters.
    if (code < lowest || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
        return 0;
    return length;
}

class EscapingUtf8Codec : public QTextCodec
{
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8 with escaped bytes"); }
    int mibEnum() const override { return -1066; }

protected:
    QString convertToUnicode(const char* in, int length, ConverterState*) const override
    {
        const auto* data = reinterpret_cast<const uchar*>(in);
        QString text;
        text.reserve(length);
        for (int i = 0; i < length;) {
            const int n = characterLength(data, length, i);
            if (n == 0) {
                text += QChar(ushort(escapedFirst + (data[i] & 0x7f)));
                ++i;
                continue;
            }
            text += QString::fromUtf8(in + i, n);
            i += n;
        }
        return text;
    }

    QByteArray convertFromUnicode(const QChar* in, int length, ConverterState*) const override
    {
        QByteArray bytes;
        bytes.reserve(length);
        int start = 0;
        for (int i = 0; i <= length; ++i) {
            const bool escaped = i < length && in[i].unicode() >= escapedFirst && in[i].unicode() <= 0xdcff
                && !(i > 0 && in[i - 1].isHighSurrogate());
            if (i < length && !escaped)
                continue;
            bytes += QString(in + start, i - start).toUtf8();
            if (escaped)
                bytes += char(0x80 | (in[i].unicode() - escapedFirst));
            start = i + 1;
        }
        return bytes;
    }
};

} // namespace

QString libraryMessageLine(const QString& message)
{
    return QStringLiteral("tessary-cli: ") + printable(message);
}

void routeLibraryMessages()
{
    qInstallMessageHandler(writeLibraryMessage);
    if (programErrors)
        return;
    // NOTE: libraries that print to stderr themselves read the variable at each call.
    cookie_io_functions_t calls = {};
    calls.write = writeLibraryOutput;
    calls.close = closeLibraryOutput;
    std::FILE* lines = ::fopencookie(nullptr, "w", calls);
    if (!lines)
        return;
    std::setvbuf(lines, nullptr, _IONBF, 0);
    programErrors = stderr;
    stderr = lines;
}

std::FILE* programErrorStream()
{
    return programErrors ? programErrors : stderr;
}

bool keepUndecodableFileNames()
{
    constexpr int utf8 = 106;
    // Codecs register themselves when made and stay for the life of the process.
    static auto* codec = new EscapingUtf8Codec;
    if (QTextCodec::codecForLocale() == codec)
        return true;
    if (QTextCodec::codecForLocale()->mibEnum() != utf8)
        return false;
    QTextCodec::setCodecForLocale(codec);
    return true;
}

} // namespace tessary::cli
