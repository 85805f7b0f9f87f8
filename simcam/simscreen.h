#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSize>

namespace simcam {

/// The sender's monitor: the desktop with the Tessary window on it, its QR label showing a code the way the
/// window does (scaled to the label with Qt::KeepAspectRatio and Qt::FastTransformation, centred).
class Screen
{
public:
    /// The label's size in the window opened at its 789 × 600 default.
    static QSize defaultLabelSize();

    /// The label is kept within the default window (at most 745 × 400).
    explicit Screen(QSize labelSize = defaultLabelSize());
    /// The window maximised on a 1920 × 1080 monitor: the label takes all the room the other widgets leave
    /// (1630 × 737), so a grid of codes shows at its largest.
    static Screen maximised();

    /// The whole monitor showing qrImage in the label; a null image shows the label's empty placeholder.
    QImage show(const QImage& qrImage) const;
    /// Where a code of that size lands on the monitor (the label's centre when null).
    QRect codeRect(QSize qrImageSize) const;
    QPointF codeCentre() const;
    QSize size() const { return m_desktop.size(); }
    /// The window's client area on the monitor (below its title bar).
    QRect windowRect() const { return m_window; }
    QRect labelRect() const { return m_label; }

private:
    Screen(QSize monitor, QRect window, QSize labelSize);

    QImage m_desktop;
    QRect m_window;
    QRect m_label;
};

} // namespace simcam
