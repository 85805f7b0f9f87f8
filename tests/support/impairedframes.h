#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace tessary::testsupport {

/// Impairments of a still webcam frame of a sender's code. Each frame draws its own values from its level's
/// ranges. Lengths in frame pixels, angles in degrees, light levels 0 to 255.
struct StillImpairment
{
    QSize frameSize = QSize(1280, 720);
    double modulePixels = 8; ///< frame pixels per module of the symbol
    double roll = 0; ///< rotation in the image plane
    double yaw = 0; ///< screen turned about its vertical axis
    double pitch = 0; ///< screen tipped about its horizontal axis
    double gaussSigma = 0; ///< optics: Gaussian blur
    double motionLength = 0; ///< hand shake during the exposure: a line of this length
    double motionAngle = 0;
    double noiseSigma = 0; ///< sensor noise, standard deviation
    int jpegQuality = -1; ///< -1: not compressed
    double vignette = 0; ///< light lost in the corners, share
    double moire = 0; ///< depth of the beat between the screen's and the sensor's pixel grids
    double moirePeriod = 40;
    double moireAngle = 0;
    double black = 0; ///< what the screen's black reads
    double white = 255; ///< what the screen's white reads
    double gamma = 1;
};

/// The ranges of level 0 (clean) to 4 (severe); an impairment drawn for one frame.
StillImpairment drawImpairment(int level, quint32 seed);

/// A cheap 640 × 480 webcam far from the screen: 2 to 5 pixels per module, blurred by about a third of a module,
/// mild noise, JPEG at quality 60 to 80.
StillImpairment drawSmallModuleImpairment(quint32 seed);

/// A payload of the transfer format, as a sender would show it, drawn from the seed.
QString drawPayload(quint32 seed);

/// The code of the text (level M, as the sender draws it) on a white panel, filmed with the impairment into an
/// RGB32 frame of its size (after the JPEG round trip when the impairment compresses). An empty text films the
/// panel without a code.
QImage stillFrame(const QString& text, const StillImpairment& impairment, quint32 seed);

/// The receiver's view of a frame: its centred square of at most 720 × 720.
QImage centredCrop(const QImage& frame);

} // namespace tessary::testsupport
