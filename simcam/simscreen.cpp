#include "simscreen.h"

#include <QLinearGradient>
#include <QPainter>

namespace simcam {

namespace {

const QSize monitorSize(1366, 768);
const QSize windowSize(789, 600);
const int titleBarHeight = 30;
// Where the QR label sits in the window's client area at its default size.
const QPoint labelOffset(20, 166);
const QColor windowColor(239, 239, 239);
const QColor textColor(30, 30, 30);

// Text is drawn as dark bars: what a camera resolves of a line of text, and the same on every machine.
void textLine(QPainter& p, const QRect& r, int characters, int charWidth)
{
    const int width = qMin(r.width(), characters * charWidth);
    const int height = qMax(2, r.height() * 3 / 5);
    const int x = r.x() + (r.width() - width) / 2;
    const int y = r.y() + (r.height() - height) / 2;
    for (int c = 0; c < characters && c * charWidth < width; ++c)
        p.fillRect(x + c * charWidth + 1, y, charWidth - 3, height, textColor);
}

void button(QPainter& p, const QRect& r, int characters, bool enabled = true)
{
    p.setPen(QColor(173, 173, 173));
    p.setBrush(enabled ? QColor(225, 225, 225) : QColor(232, 232, 232));
    p.drawRoundedRect(r, 3, 3);
    textLine(p, r.adjusted(6, 6, -6, -6), characters, 18);
}

} // namespace

QSize Screen::defaultLabelSize()
{
    return QSize(370, 374);
}

Screen::Screen(QSize labelSize)
    : m_desktop(monitorSize, QImage::Format_RGB32)
{
    labelSize = labelSize.boundedTo(QSize(windowSize.width() - 2 * labelOffset.x(), windowSize.height() - 200));
    labelSize = labelSize.expandedTo(QSize(100, 100));
    const QPoint windowAt((monitorSize.width() - windowSize.width()) / 2, 90);
    m_window = QRect(windowAt + QPoint(0, titleBarHeight), windowSize);
    m_label = QRect(m_window.topLeft() + labelOffset, labelSize);

    QPainter p(&m_desktop);
    QLinearGradient sky(0, 0, 0, monitorSize.height());
    sky.setColorAt(0, QColor(38, 52, 74));
    sky.setColorAt(1, QColor(22, 28, 40));
    p.fillRect(m_desktop.rect(), sky);
    p.fillRect(0, monitorSize.height() - 40, monitorSize.width(), 40, QColor(18, 18, 22)); // task bar

    // Title bar with the window's title, then the client area.
    const QRect titleBar(windowAt, QSize(windowSize.width(), titleBarHeight));
    p.fillRect(titleBar.adjusted(-1, -1, 1, 0), QColor(60, 60, 64));
    p.setPen(Qt::NoPen);
    textLine(p, titleBar.adjusted(10, 8, -500, -8), 14, 9);
    p.fillRect(m_window.adjusted(-1, 0, 1, 1), QColor(90, 90, 96));
    p.fillRect(m_window, windowColor);

    const QPoint o = m_window.topLeft();
    textLine(p, QRect(o + QPoint(200, 10), QSize(389, 36)), 9, 30); // "二维码文件传输程序"
    // Tab bar, centred, two tabs of 180 pixels; the page frame below it.
    p.setPen(QColor(190, 190, 190));
    p.setBrush(QColor(250, 250, 250));
    p.drawRect(QRect(o + QPoint(214, 56), QSize(180, 42)));
    p.setBrush(QColor(230, 230, 230));
    p.drawRect(QRect(o + QPoint(394, 58), QSize(180, 40)));
    textLine(p, QRect(o + QPoint(254, 64), QSize(100, 26)), 4, 25);
    textLine(p, QRect(o + QPoint(434, 66), QSize(100, 24)), 4, 25);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(o + QPoint(8, 98), QSize(windowSize.width() - 16, windowSize.height() - 108)));

    // The send tab's other widgets around the label.
    textLine(p, QRect(o + QPoint(20, 110), QSize(200, 50)), 5, 24); // "二维码序号"
    button(p, QRect(o + QPoint(240, 112), QSize(200, 46)), 4); // "选择文件"
    textLine(p, QRect(o + QPoint(470, 120), QSize(40, 30)), 3, 9); // "FPS"
    p.setPen(QColor(173, 173, 173));
    p.setBrush(Qt::white);
    p.drawRect(QRect(o + QPoint(520, 114), QSize(240, 42)));
    textLine(p, QRect(o + QPoint(530, 120), QSize(40, 30)), 2, 16);
    const int right = m_label.right() - o.x() + 16;
    textLine(p, QRect(o + QPoint(right, 200), QSize(windowSize.width() - right - 20, 40)), 10, 16);
    textLine(p, QRect(o + QPoint(right, 250), QSize(windowSize.width() - right - 20, 30)), 8, 14);
    textLine(p, QRect(o + QPoint(right, 380), QSize(windowSize.width() - right - 20, 30)), 12, 12);
    // The slider and the send button along the bottom.
    const int bottom = m_label.bottom() - o.y() + 12;
    p.setPen(QColor(173, 173, 173));
    p.setBrush(QColor(230, 230, 230));
    p.drawRect(QRect(o + QPoint(20, bottom), QSize(right - 40, 18)));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRect(o + QPoint(24, bottom + 2), QSize(30, 14)));
    button(p, QRect(o + QPoint(right, bottom - 10), QSize(200, 44)), 4);
}

QRect Screen::codeRect(QSize qrImageSize) const
{
    if (qrImageSize.isEmpty())
        return QRect(m_label.center(), QSize(1, 1));
    const QSize shown = qrImageSize.scaled(m_label.size(), Qt::KeepAspectRatio);
    return QRect(m_label.x() + (m_label.width() - shown.width()) / 2,
                 m_label.y() + (m_label.height() - shown.height()) / 2, shown.width(), shown.height());
}

QPointF Screen::codeCentre() const
{
    return QRectF(m_label).center();
}

QImage Screen::show(const QImage& qrImage) const
{
    QImage screen = m_desktop.copy();
    QPainter p(&screen);
    if (qrImage.isNull()) {
        p.setPen(Qt::NoPen);
        textLine(p, QRect(m_label.center() - QPoint(40, 12), QSize(80, 24)), 3, 24); // "二维码"
        return screen;
    }
    // The same call the window makes; the label centres the result.
    const QImage shown = qrImage.scaled(m_label.size(), Qt::KeepAspectRatio, Qt::FastTransformation);
    p.drawImage(codeRect(qrImage.size()).topLeft(), shown);
    return screen;
}

} // namespace simcam
