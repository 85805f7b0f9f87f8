#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QTransform>

namespace simcam {

/// How much a webcam spoils its view of the screen, from a still camera square to the screen to a poor one.
enum class Level { Clean, Mild, Moderate, Hard };

QString levelName(Level level);
/// Reads "clean", "mild", "moderate" or "hard" (any case); false for anything else.
bool parseLevel(const QString& text, Level* level);

/// The impairments of one level. Angles in degrees, lengths in frame pixels, light levels in 0 to 255.
struct Impairment
{
    double yaw = 0.0; ///< screen turned about its vertical axis (perspective)
    double pitch = 0.0; ///< screen tipped about its horizontal axis (perspective)
    double roll = 0.0; ///< largest rotation in the image plane
    double codeShare = 0.5; ///< side of the code as a share of the frame's height
    double blur = 1.0; ///< the optics resolve frame / blur pixels: 1 is sharp
    double noise = 0.0; ///< standard deviation of the sensor noise
    double black = 0.0; ///< what a black pixel of the screen reads (glare, exposure)
    double white = 255.0; ///< what a white pixel of the screen reads
    double offCentre = 0.0; ///< largest offset of the code from the frame's centre, share of the frame height
    double shake = 0.0; ///< frame-to-frame jitter of the view
    int jpegQuality = -1; ///< -1: the frame is not compressed
    /// Framing a picture of several codes: the user points the camera so that the picture, as the pose shows it,
    /// spans this share of the square the receiver reads (the frame's height).
    double pictureFill = 0.9;
};

/// How the user frames the screen: one code at the level's distance (codeShare), or a grid picture brought close
/// enough to fill the receiver's square (pictureFill), kept inside it.
enum class Framing { OneCode, Picture };

Impairment impairmentFor(Level level);

/// A webcam looking at a screen: turns a picture of the screen into a camera frame of the given size.
/// Deterministic: the pose is drawn once from the seed, each frame's jitter and noise from the seed and the
/// frame's number.
class Camera
{
public:
    Camera(Level level, QSize frameSize, quint32 seed);
    Camera(const Impairment& impairment, QSize frameSize, quint32 seed);

    QSize frameSize() const { return m_frameSize; }
    const Impairment& impairment() const { return m_impairment; }
    Framing framing() const { return m_framing; }
    void setFraming(Framing framing) { m_framing = framing; }

    /// Frame `frame` of a screen whose code is centred at codeCentre with the given side, in screen pixels;
    /// RGB32, after the JPEG round trip when the level compresses.
    QImage capture(const QImage& screen, QPointF codeCentre, double codeSide, qint64 frame) const;
    /// The same frame as the JPEG file the camera would send; empty when the level does not compress.
    QByteArray captureJpeg(const QImage& screen, QPointF codeCentre, double codeSide, qint64 frame) const;
    /// The view's transform from screen to frame pixels for a frame (pose plus jitter).
    QTransform view(QPointF codeCentre, double codeSide, qint64 frame) const;

private:
    QImage expose(const QImage& screen, QPointF codeCentre, double codeSide, qint64 frame) const;

    Impairment m_impairment;
    Framing m_framing = Framing::OneCode;
    QSize m_frameSize;
    quint32 m_seed;
    double m_yaw;
    double m_pitch;
    double m_roll;
    QPointF m_offset;
};

} // namespace simcam
