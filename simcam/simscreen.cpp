#include "simscreen.h"

#include <QLinearGradient>
#include <QPainter>

namespace simcam {

namespace {

const QSize monitorSize(1366, 768);
const QSize windowSize(789, 600);
const QSize largeMonitorSize(1920, 1080);
const int titleBarHeight = 30;
const int taskBarHeight = 40;
// Where the QR label sits in the window's client area at its default size (measured on the real window), and
// the room the widgets beside and below it keep when the window grows.
const QPoint labelOffset(22, 165);
const QSize labelMargins(windowSize.width() - 499, windowSize.height() - 327);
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

void button(QPainter& p, const QRect& r, int characters, int charWidth)
{
    p.setPen(QColor(173, 173, 173));
    p.setBrush(QColor(225, 225, 225));
    p.drawRoundedRect(r, 3, 3);
    textLine(p, r.adjusted(6, r.height() / 5, -6, -r.height() / 5), characters, charWidth);
}

} // namespace

QSize Screen::defaultLabelSize()
{
    return QSize(499, 327);
}

Screen::Screen(QSize labelSize)
    : Screen(monitorSize,
             QRect(QPoint((monitorSize.width() - windowSize.width()) / 2, 90 + titleBarHeight), windowSize),
             labelSize.boundedTo(QSize(windowSize.width() - 2 * labelOffset.x(), windowSize.height() - 200))
                 .expandedTo(QSize(100, 100)))
{
}

Screen Screen::maximised()
{
    const QRect client(0, titleBarHeight, largeMonitorSize.width(),
                       largeMonitorSize.height() - titleBarHeight - taskBarHeight);
    return Screen(largeMonitorSize, client, client.size() - labelMargins);
}

Screen::Screen(QSize monitor, QRect window, QSize labelSize)
    : m_desktop(monitor, QImage::Format_RGB32)
    , m_window(window)
    , m_label(window.topLeft() + labelOffset, labelSize)
{
    const QPoint windowAt = m_window.topLeft() - QPoint(0, titleBarHeight);
    const int width = m_window.width();
    const int height = m_window.height();

    QPainter p(&m_desktop);
    QLinearGradient sky(0, 0, 0, monitor.height());
    sky.setColorAt(0, QColor(38, 52, 74));
    sky.setColorAt(1, QColor(22, 28, 40));
    p.fillRect(m_desktop.rect(), sky);
    p.fillRect(0, monitor.height() - taskBarHeight, monitor.width(), taskBarHeight, QColor(18, 18, 22));

    // Title bar with the window's title, then the client area.
    const QRect titleBar(windowAt, QSize(width, titleBarHeight));
    p.fillRect(titleBar.adjusted(-1, -1, 1, 0), QColor(60, 60, 64));
    p.setPen(Qt::NoPen);
    textLine(p, titleBar.adjusted(10, 8, -(width - 189), -8), 14, 9);
    p.fillRect(m_window.adjusted(-1, 0, 1, 1), QColor(90, 90, 96));
    p.fillRect(m_window, windowColor);

    // Widgets at their places in the window; the label and what follows its size move with it.
    const QPoint o = m_window.topLeft();
    auto at = [&o](int x, int y, int w, int h) { return QRect(o + QPoint(x, y), QSize(w, h)); };
    textLine(p, at(11, 11, width - 22, 38), 9, 31); // the title line
    p.setPen(QColor(180, 180, 180));
    p.setBrush(QColor(250, 250, 250));
    p.drawRect(at(214, 55, 180, 43));
    p.setBrush(QColor(228, 228, 228));
    p.drawRect(at(394, 57, 180, 41));
    textLine(p, at(244, 62, 120, 30), 4, 28);
    textLine(p, at(424, 64, 120, 28), 4, 28);
    p.setBrush(Qt::NoBrush);
    p.drawRect(at(11, 98, width - 22, height - 109)); // the page frame

    const QRect label = m_label.translated(-o);
    const int right = label.right() + 6;
    const int below = label.bottom() + 6;
    p.setPen(Qt::NoPen);
    textLine(p, at(label.x(), label.y() - 56, label.width(), 50), 7, 21); // the code's index
    button(p, at(right, 115, 108, 38), 4, 24); // the file button
    textLine(p, at(right + 114, 122, 40, 24), 3, 9); // "FPS"
    p.setPen(QColor(150, 150, 150));
    p.setBrush(Qt::white);
    p.drawRect(at(right + 171, 113, 69, 41));
    textLine(p, at(right + 178, 120, 30, 28), 2, 14);
    textLine(p, at(right, 278, 240, 24), 13, 17); // the file's name and size
    textLine(p, at(right, 302, 240, 24), 14, 17);
    textLine(p, at(right, 455, 240, 24), 9, 19); // the code count
    // The slider under the code and the send button beside it.
    p.setPen(QColor(160, 160, 160));
    p.setBrush(QColor(222, 222, 222));
    p.drawRect(at(label.x(), below, label.width(), 80));
    p.setBrush(QColor(240, 240, 240));
    p.drawRect(at(label.x() + 14, below + 1, 28, 78));
    button(p, at(right, below, 240, 80), 4, 44);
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
