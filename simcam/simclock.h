#pragma once

#include <QVector>
#include <QtGlobal>

namespace simcam {

/// One code's part of a camera frame's exposure.
struct CodeShare
{
    qint64 code = 0; ///< index of the code in the sender's sequence
    double weight = 0.0; ///< share of the exposure time, 0 to 1
};

/// The timing of a sender stepping through codes against a camera taking frames.
///
/// The sender asks for code j at j / codesPerSecond; the screen shows it from its next refresh on. Camera frame k
/// starts its exposure at phase + k / framesPerSecond and integrates the light for exposureSeconds, so a frame
/// whose exposure straddles a code change holds both codes, each weighted by its time on screen.
class Clock
{
public:
    Clock(double codesPerSecond, double framesPerSecond = 30.0, double exposureSeconds = 1.0 / 60.0,
          double displayHz = 60.0, double phaseSeconds = 0.0);

    /// The rate the sender really plays at when its box says fps: its timer ticks every 1000 / fps whole ms.
    static double senderRate(int fps);

    double codesPerSecond() const { return m_codesPerSecond; }
    double framesPerSecond() const { return m_framesPerSecond; }
    double exposureSeconds() const { return m_exposure; }

    /// When code j appears on the screen (code 0 at time 0).
    double shownFrom(qint64 code) const;
    /// The code on the screen at time t (0 before it starts).
    qint64 codeAt(double t) const;
    double frameStart(qint64 frame) const;
    /// The codes the frame's exposure saw, in order, weights summing to 1.
    QVector<CodeShare> sharesOf(qint64 frame) const;
    /// Frames whose exposure starts before code `codes` would appear: what the camera takes while codes 0 to
    /// codes - 1 are played once.
    qint64 framesWhilePlaying(qint64 codes) const;

private:
    double m_codesPerSecond;
    double m_framesPerSecond;
    double m_exposure;
    double m_displayHz;
    double m_phase;
};

} // namespace simcam
