#pragma once

// The sender's screen as the receiving window's camera sees it, for tests that drive the real window: frames go
// to the camera worker, through the real decoders, into the window.

#include "testframes.h"

#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <QTimer>

namespace tessary::testsupport {

/// One frame per listed code: the code on a white panel of the given side.
inline QList<QImage> panelFrames(const QStringList& payloads, const QList<int>& which, int side = 360)
{
    QList<QImage> frames;
    for (int i : which)
        frames.append(codeOnPanel(payloads.at(i), side));
    return frames;
}

/// Plays frames to the camera worker over and over, as the sender's screen plays its codes: what the decoders
/// miss comes round again. Its tick is the sender's frame rate, not a wait; tests wait on what the window shows.
class SenderScreen
{
public:
    /// `camera` is the window's camera worker; frames reach it as a camera's would, through its updateImg slot.
    explicit SenderScreen(QObject* camera, int periodMs = 20)
        : m_camera(camera)
        , m_period(periodMs)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { showNext(); });
    }

    void show(const QList<QImage>& frames)
    {
        m_frames = frames;
        m_next = 0;
        if (!m_timer.isActive())
            m_timer.start(m_period);
    }
    void stop() { m_timer.stop(); }
    /// The frames shown since the last show(): once it reaches their number, each has been shown once.
    int shown() const { return m_next; }

private:
    void showNext()
    {
        if (m_frames.isEmpty())
            return;
        QMetaObject::invokeMethod(m_camera, "updateImg", Qt::QueuedConnection,
                                  Q_ARG(QImage, m_frames.at(m_next % m_frames.size())));
        ++m_next;
    }

    QObject* m_camera;
    int m_period;
    QTimer m_timer;
    QList<QImage> m_frames;
    int m_next = 0;
};

} // namespace tessary::testsupport
