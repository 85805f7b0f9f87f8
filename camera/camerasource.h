#pragma once

#include <QString>

namespace tessary {

/// Makes the backend build every camera's source through our own element, which decodes a JPEG camera's
/// frames; keeps a source the user set. The backend's window outputs, unused here, get a sink that needs no
/// search (see camerasource.cpp); sinks the user named are kept. Call it once before any thread starts: the
/// environment is never changed afterwards.
void prepareCameraSource();

/// Whether camera sources are ours, so that a device can be opened in a JPEG mode.
bool cameraSourceDecodesJpeg();

/// Records whether the device's next source decodes JPEG. Call it on the camera thread before the camera
/// loads.
void setDeviceDecodesJpeg(const QString& device, bool decode);

} // namespace tessary
