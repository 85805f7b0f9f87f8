#include "quietzone.h"

#include <QPainter>

namespace tessary {

namespace {

constexpr int finderModules = 7;

} // namespace

int quietZoneWidth(const QImage& code)
{
    if (code.isNull())
        return 0;
    int run = 0;
    while (run < code.width() && qGray(code.pixel(run, 0)) < 128)
        ++run;
    // No finder pattern in the corner: take the widest modules a symbol can have (version 1, 21 modules).
    if (run == 0 || run == code.width())
        run = code.width() * finderModules / 21;
    // Nearest-pixel scaling makes modules differ by a pixel, so the run may be one short of seven modules.
    return ((run + 1) * quietZoneModules + finderModules - 1) / finderModules;
}

QImage withQuietZone(const QImage& code)
{
    if (code.isNull())
        return QImage();
    const int margin = quietZoneWidth(code);
    QImage framed(code.width() + 2 * margin, code.height() + 2 * margin, QImage::Format_ARGB32);
    framed.fill(Qt::white);
    QPainter painter(&framed);
    painter.drawImage(margin, margin, code);
    painter.end();
    return framed;
}

} // namespace tessary
