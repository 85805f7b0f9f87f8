#include "jpegheader.h"

#include <QFile>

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

} // namespace

qint64 jpegDecodingBytes(const QString& path)
{
    const OpenFile open(path);
    return open.file ? readHeader(open.file) : -1;
}

} // namespace tessary::cli
