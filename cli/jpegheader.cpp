#include "jpegheader.h"

#include <QFile>
#include <QHash>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace tessary::cli {

namespace {

struct QuietErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void leave(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<QuietErrors*>(info->err)->jump, 1);
}

// Warnings about the header are no news: the frame's own read reports what matters.
void silence(j_common_ptr) { }

struct OpenFile
{
    explicit OpenFile(const QString& path)
        : file(std::fopen(QFile::encodeName(path).constData(), "rb"))
    {
    }
    ~OpenFile()
    {
        if (file)
            std::fclose(file);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    std::FILE* file;
};

// Kept apart from the caller's frame: longjmp must not skip destructors.
qint64 readHeader(std::FILE* file)
{
    jpeg_decompress_struct info;
    QuietErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leave;
    errors.manager.output_message = silence;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return -1;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return -1;
    }
    // Each block holds 64 coefficients of two bytes; block rows are allocated in whole sampling units.
    const bool wholePicture = info.progressive_mode || info.comps_in_scan < info.num_components;
    qint64 bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const qint64 columns = qint64(component.width_in_blocks);
        const qint64 rows = wholePicture ? qint64(component.height_in_blocks) + component.v_samp_factor
                                         : qint64(component.v_samp_factor) * 3;
        bytes += columns * rows * DCTSIZE2 * qint64(sizeof(JCOEF));
    }
    jpeg_destroy_decompress(&info);
    return bytes;
}

// The blocks of each component by its identifier, from the frame header; empty when it cannot be read.
QHash<int, qint64> componentBlocks(std::FILE* file)
{
    jpeg_decompress_struct info;
    QuietErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leave;
    errors.manager.output_message = silence;
    QHash<int, qint64> blocks;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info& component = info.comp_info[c];
            blocks.insert(component.component_id,
                          qint64(component.width_in_blocks) * qint64(component.height_in_blocks));
        }
    }
    jpeg_destroy_decompress(&info);
    return blocks;
}

// Goes through the markers of the file, adding the blocks of each scan's components. Entropy-coded data is
// skipped to the next marker that is neither a stuffed byte nor a restart. Read a piece at a time: the file may
// be large.
qint64 scanWork(QIODevice* file, const QHash<int, qint64>& blocks)
{
    QByteArray piece;
    int at = 0;
    bool end = false;
    const auto next = [&]() -> int {
        if (at == piece.size()) {
            piece = file->read(64 * 1024);
            at = 0;
            if (piece.isEmpty()) {
                end = true;
                return -1;
            }
        }
        return uchar(piece.at(at++));
    };
    const auto skip = [&](qint64 count) {
        while (count > 0 && !end) {
            if (at == piece.size()) {
                piece = file->read(64 * 1024);
                at = 0;
                end = piece.isEmpty();
            }
            const qint64 here = qMin<qint64>(count, piece.size() - at);
            at += int(here);
            count -= here;
        }
    };
    qint64 work = 0;
    if (next() != 0xff || next() != 0xd8)
        return 0;
    int byte = next();
    while (!end) {
        if (byte != 0xff) {
            byte = next();
            continue;
        }
        int marker = next();
        while (marker == 0xff) // fill
            marker = next();
        if (marker < 0 || marker == 0xd9) // EOI
            break;
        if (marker == 0x00 || (marker >= 0xd0 && marker <= 0xd7)) { // a stuffed byte, a restart
            byte = next();
            continue;
        }
        const int high = next();
        const int low = next();
        if (low < 0)
            break;
        qint64 length = (qint64(high) << 8 | low) - 2;
        if (marker == 0xda) { // SOS: Ns components, each an identifier and its tables
            const int count = next();
            --length;
            for (int k = 0; k < count && !end; ++k, length -= 2) {
                work += blocks.value(next(), 0);
                next();
            }
        }
        skip(length);
        byte = next();
    }
    return work;
}

} // namespace

qint64 jpegScanWork(const QString& path)
{
    QHash<int, qint64> blocks;
    {
        const OpenFile open(path);
        if (!open.file)
            return -1;
        blocks = componentBlocks(open.file);
    }
    QFile file(path);
    if (blocks.isEmpty() || !file.open(QIODevice::ReadOnly))
        return -1;
    return scanWork(&file, blocks);
}

qint64 jpegDecodingBytes(const QString& path)
{
    const OpenFile open(path);
    return open.file ? readHeader(open.file) : -1;
}

} // namespace tessary::cli
