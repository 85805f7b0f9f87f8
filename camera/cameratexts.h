#pragma once

// What the camera worker tells the user of its camera.

#include <QCamera>
#include <QString>

namespace tessary {

/// The camFail text for a camera error; empty for errors that leave the picture alone.
QString cameraFailureText(QCamera::Error error, const QString& detail, bool hadFrames);

/// The camFail text for a camera that delivered no picture in time.
QString noPictureText();

/// What the receive tab shows while the camera opens, until its first picture.
QString openingText();

/// What the receive tab shows while an open camera sends no picture, for silentMs without one.
QString stalledText(qint64 silentMs);

} // namespace tessary
