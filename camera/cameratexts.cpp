#include "cameratexts.h"

namespace tessary {

QString cameraFailureText(QCamera::Error error, const QString& detail, bool hadFrames)
{
    // The backend's own words (GStreamer's, in English) come last, marked as its detail.
    const QString reason = detail.isEmpty() ? QString() : QStringLiteral("\n驱动给出的详情：") + detail;
    switch (error) {
    case QCamera::ServiceMissingError:
        return QStringLiteral("打开摄像头失败：缺少摄像头服务（GStreamer 的 camerabin，"
                              "在 gstreamer1.0-plugins-bad 中）");
    case QCamera::CameraError:
        return (hadFrames ? QStringLiteral("摄像头出错，已停止") : QStringLiteral("打开摄像头失败")) + reason;
    default:
        // Unsupported focus or similar requests change nothing about the picture.
        return QString();
    }
}

QString noPictureText()
{
    return QStringLiteral("打开摄像头失败：摄像头没有送来画面");
}

QString openingText()
{
    return QStringLiteral("正在打开摄像头…");
}

QString stalledText()
{
    // Short lines: the text stands in the picture's place.
    // Said once when the pictures stop, so it names no length of time that would soon be untrue.
    return QStringLiteral("摄像头没有再送来画面\n已收到的块都还在\n画面恢复后自动继续，\n也可关闭相机再打开");
}

} // namespace tessary
