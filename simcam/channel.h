#pragma once

#include "simcamera.h"
#include "simclock.h"
#include "simscreen.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QVector>

namespace simcam {

/// The optical channel from the sender's window to the receiver's camera: a sequence of QR images (as the
/// sender emits them, 260 × 260, or pictures of a grid of codes) played at a rate, shown on the screen, filmed
/// frame by frame. "Code" below is one picture of the sequence.
/// Plain and single-threaded; the same options and codes give the same frames.
class Channel
{
public:
    struct Options
    {
        Level level = Level::Moderate;
        QSize frameSize = QSize(1280, 720);
        double codesPerSecond = 25.0;
        double framesPerSecond = 30.0;
        double exposureSeconds = 1.0 / 60.0;
        double displayHz = 59.95; ///< a little off 60 Hz, as many panels run: screen and camera drift in phase
        double phaseSeconds = -1.0; ///< when the first exposure starts; negative: drawn from the seed
        QSize labelSize = Screen::defaultLabelSize();
        qint64 firstFrame = 0; ///< the camera's own count at this channel's frame 0 (its noise and jitter)
        quint32 seed = 1;
        /// Codes a side of each picture. Above 1 the sender's window is maximised on a 1920 × 1080 monitor (the
        /// picture fills the label; labelSize is not used) and the camera is framed so the picture fills the
        /// receiver's square.
        int grid = 1;
    };

    explicit Channel(const Options& options);

    /// The codes in the order the sender shows them; after the last one it stays on the screen.
    void setCodes(const QVector<QImage>& qrImages);
    /// Appends one code to the sequence (for a sender that is still playing).
    void appendCode(const QImage& qrImage);
    int codeCount() const { return m_codes.size(); }

    const Clock& clock() const { return m_clock; }
    const Screen& screen() const { return m_screen; }
    const Camera& camera() const { return m_camera; }

    /// Frames taken while every code is played once.
    qint64 framesForOnePass() const { return m_clock.framesWhilePlaying(m_codes.size()); }
    /// The codes that frame k saw, with their exposure shares; indices past the end mean the last code.
    QVector<CodeShare> sharesOf(qint64 frame) const;
    /// Frame k as the camera delivers it (RGB32).
    QImage frame(qint64 k);
    /// Frame k as the camera's JPEG bytes (empty when the level does not compress).
    QByteArray frameJpeg(qint64 k);
    /// The screen while frame k was exposed: the codes' screens blended by their exposure shares.
    QImage screenDuring(qint64 k);

private:
    const QImage& screenOf(qint64 code);
    double codeSide() const;

    Options m_options;
    Clock m_clock;
    Screen m_screen;
    Camera m_camera;
    QVector<QImage> m_codes;
    QHash<qint64, QImage> m_screens; // a few codes' rendered screens; rendering a screen is the costly part
};

} // namespace simcam
