#include "channel.h"

#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>

namespace simcam {

namespace {

// The camera runs on its own clock: its frames start at some point within the first frame time.
double phaseOf(const Channel::Options& options)
{
    if (options.phaseSeconds >= 0.0)
        return options.phaseSeconds;
    QRandomGenerator rng(options.seed ^ 0x5eedu);
    return rng.generateDouble() / std::max(options.framesPerSecond, 1e-6);
}

Screen screenFor(const Channel::Options& options)
{
    return options.grid > 1 ? Screen::maximised() : Screen(options.labelSize);
}

} // namespace

Channel::Channel(const Options& options)
    : m_options(options)
    , m_clock(options.codesPerSecond, options.framesPerSecond, options.exposureSeconds, options.displayHz,
              phaseOf(options))
    , m_screen(screenFor(options))
    , m_camera(options.level, options.frameSize, options.seed)
{
    if (options.grid > 1)
        m_camera.setFraming(Framing::Picture);
}

void Channel::setCodes(const QVector<QImage>& qrImages)
{
    m_codes = qrImages;
    m_screens.clear();
}

void Channel::appendCode(const QImage& qrImage)
{
    m_codes.append(qrImage);
    m_screens.remove(m_codes.size() - 1);
}

QVector<CodeShare> Channel::sharesOf(qint64 frame) const
{
    QVector<CodeShare> shares = m_clock.sharesOf(frame);
    const qint64 last = std::max<qint64>(0, m_codes.size() - 1);
    // Past the end the last code stays; merge the shares that now name the same code.
    QVector<CodeShare> merged;
    for (CodeShare s : shares) {
        s.code = std::min(s.code, last);
        if (!merged.isEmpty() && merged.last().code == s.code)
            merged.last().weight += s.weight;
        else
            merged.append(s);
    }
    return merged;
}

const QImage& Channel::screenOf(qint64 code)
{
    auto it = m_screens.find(code);
    if (it != m_screens.end())
        return *it;
    // Frames move forward through the codes: keep only the codes a later frame can still need.
    for (auto old = m_screens.begin(); old != m_screens.end();) {
        if (old.key() < code - 1)
            old = m_screens.erase(old);
        else
            ++old;
    }
    const QImage qr = code >= 0 && code < m_codes.size() ? m_codes.at(int(code)) : QImage();
    return *m_screens.insert(code, m_screen.show(qr));
}

double Channel::codeSide() const
{
    const QSize size = m_codes.isEmpty() ? QSize(260, 260) : m_codes.first().size();
    return m_screen.codeRect(size).width();
}

QImage Channel::screenDuring(qint64 k)
{
    const QVector<CodeShare> shares = sharesOf(k);
    if (shares.size() == 1)
        return screenOf(shares.first().code);
    // Light adds up over the exposure: each code weighs by its time on screen. Painting code i at
    // opacity w_i / (w_1 + ... + w_i) over the earlier ones gives exactly that weighted mean.
    QImage blended = screenOf(shares.first().code).copy();
    QPainter p(&blended);
    double sum = shares.first().weight;
    for (int i = 1; i < shares.size(); ++i) {
        sum += shares.at(i).weight;
        p.setOpacity(shares.at(i).weight / sum);
        p.drawImage(0, 0, screenOf(shares.at(i).code));
    }
    return blended;
}

QImage Channel::frame(qint64 k)
{
    return m_camera.capture(screenDuring(k), m_screen.codeCentre(), codeSide(), m_options.firstFrame + k);
}

QByteArray Channel::frameJpeg(qint64 k)
{
    return m_camera.captureJpeg(screenDuring(k), m_screen.codeCentre(), codeSide(), m_options.firstFrame + k);
}

} // namespace simcam
