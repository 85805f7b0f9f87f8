#include "gridpicture.h"

#include "quietzone.h"
#include "qzxing.h"

#include <QPainter>
#include <QVector>

#include <algorithm>

namespace tessary {

QImage gridPicture(const QStringList& payloads, int grid, int codeSize)
{
    if (grid < 1 || payloads.isEmpty() || payloads.size() > grid * grid || codeSize < 1)
        return QImage();
    // Every code at the module size of the one of most modules, so that a shorter last block's code and its quiet
    // zone take no more room than the others: the picture keeps its size to the last.
    int most = 0;
    for (const QString& payload : payloads)
        most = qMax(most, QZXing::symbolModules(payload, QZXing::EncodeErrorCorrectionLevel_M));
    QVector<QImage> codes;
    int cell = 0;
    for (const QString& payload : payloads) {
        const int modules = QZXing::symbolModules(payload, QZXing::EncodeErrorCorrectionLevel_M);
        if (modules <= 0)
            return QImage();
        const int side = grid == 1 ? codeSize : qMax(modules, codeSize * modules / most);
        const QImage code = withQuietZone(QZXing::encodeData(payload, QZXing::EncoderFormat_QR_CODE, QSize(side, side),
                                                             QZXing::EncodeErrorCorrectionLevel_M, false, false));
        if (code.isNull())
            return QImage();
        cell = qMax(cell, code.width());
        codes.append(code);
    }
    if (grid == 1)
        return codes.first();
    QImage picture(grid * cell, grid * cell, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    for (int i = 0; i < codes.size(); ++i) {
        const QImage& code = codes.at(i);
        // Codes of a smaller margin (more modules) sit in the middle of their cell.
        const int offset = (cell - code.width()) / 2;
        painter.drawImage((i % grid) * cell + offset, (i / grid) * cell + offset, code);
    }
    painter.end();
    return picture;
}

QImage gridPictureOfModules(const QStringList& payloads, const QVector<int>& modules, int grid)
{
    if (grid < 1 || payloads.isEmpty() || payloads.size() > grid * grid || modules.size() != payloads.size())
        return QImage();
    if (*std::min_element(modules.begin(), modules.end()) <= 0)
        return QImage();
    const int most = *std::max_element(modules.begin(), modules.end());
    const int cell = most + 2 * quietZoneModules;
    QImage picture(grid * cell, grid * cell, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    for (int i = 0; i < payloads.size(); ++i) {
        const int side = modules.at(i);
        // Asked for its own module count, the kit draws the symbol one pixel a module.
        const QImage code = QZXing::encodeData(payloads.at(i), QZXing::EncoderFormat_QR_CODE, QSize(side, side),
                                               QZXing::EncodeErrorCorrectionLevel_M, false, false);
        if (code.isNull())
            return QImage();
        const int offset = (cell - side) / 2;
        painter.drawImage((i % grid) * cell + offset, (i / grid) * cell + offset, code);
    }
    painter.end();
    return picture;
}

} // namespace tessary
