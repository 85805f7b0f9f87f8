#include "cameratexts.h"

#include <algorithm>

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

QString stalledText(qint64 silentMs)
{
    // Short lines: the text stands in the picture's place, whole at the window's smallest size. Told again each
    // second, so the length stays true.
    const qint64 seconds = std::max<qint64>(silentMs, 0) / 1000;
    const QString length = seconds < 60
        ? QStringLiteral("%1 秒").arg(seconds)
        : QStringLiteral("%1 分 %2 秒").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("摄像头已 %1\n没有送来画面\n已收到的块都还在\n画面恢复后自动继续，\n也可关闭相机再打开")
        .arg(length);
}

} // namespace tessary
