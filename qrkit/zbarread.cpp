/*
 * Runs zbar's QR reader over one 8-bit grey image and hands back the first QR symbol as a QrRead,
 * its ecLevel left empty. Both public readers share one scan and differ only in the density they
 * pass. A step that fails gives the same empty read as an image without a code.
 */
#include "secondlook.h"

// NOTE: zbar's header is kept apart from zxing-cpp's, whose error macros clash with zbar's C++ classes.
#include <zbar.h>

#include <algorithm>
#include <memory>

namespace tessary {

namespace {

QrRead zbarScan(const QImage& gray, int xDensity, int yDensity)
{
    QrRead read;
    const int w = gray.width(), h = gray.height();
    if (w <= 0 || h <= 0 || gray.format() != QImage::Format_Grayscale8)
        return read;
    // A QImage row may carry padding, while zbar expects rows packed at w bytes: with rows aligned
    // to four bytes, a 5-pixel row takes 8 bytes in the image and 5 here.
    QByteArray pixels(w * h, Qt::Uninitialized);
    for (int y = 0; y < h; ++y)
        std::copy_n(gray.constScanLine(y), w, pixels.data() + size_t(y) * w);

    const std::unique_ptr<zbar::zbar_image_scanner_t, void (*)(zbar::zbar_image_scanner_t*)> scanner(
        zbar::zbar_image_scanner_create(), zbar::zbar_image_scanner_destroy);
    const std::unique_ptr<zbar::zbar_image_t, void (*)(zbar::zbar_image_t*)> image(zbar::zbar_image_create(),
                                                                                   zbar::zbar_image_destroy);
    if (!scanner || !image)
        return read;
    // ZBAR_NONE addresses every symbology at once, so this has to come before QR is switched on;
    // the other way round it would switch QR off again.
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_X_DENSITY, xDensity);
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_Y_DENSITY, yDensity);
    zbar::zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image.get(), unsigned(w), unsigned(h));
    // With no cleanup handler zbar does not free the buffer. pixels is declared before image and
    // so outlives it.
    zbar::zbar_image_set_data(image.get(), pixels.constData(), unsigned(pixels.size()), nullptr);
    if (zbar::zbar_scan_image(scanner.get(), image.get()) <= 0)
        return read;
    for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(image.get()); s; s = zbar::zbar_symbol_next(s)) {
        if (zbar::zbar_symbol_get_type(s) != zbar::ZBAR_QRCODE)
            continue;
        read.text = QString::fromUtf8(zbar::zbar_symbol_get_data(s), int(zbar::zbar_symbol_get_data_length(s)));
        for (unsigned i = 0; i < zbar::zbar_symbol_get_loc_size(s); ++i)
            read.position << QPointF(zbar::zbar_symbol_get_loc_x(s, i), zbar::zbar_symbol_get_loc_y(s, i));
        break;
    }
    return read;
}

} // namespace

QrRead zbarRead(const QImage& gray)
{
    return zbarScan(gray, 1, 1);
}

QrRead zbarSparseRead(const QImage& gray, int xDensity, int yDensity)
{
    return zbarScan(gray, xDensity, yDensity);
}

} // namespace tessary
