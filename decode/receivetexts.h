/*
 * Builds user-facing messages as QStrings, most from a fixed literal and a few by joining a
 * literal to an argument or to another function's text. kept() is the shared ending of unsaved()
 * and savedUnsynced(), and errorText() the shared beginning of cameraLostText(), so rewording
 * either one changes those messages too. The functions are inline, so several sources can include
 * them without duplicate definitions.
 */
#pragma once

// Every text the receiving side shows, in one place: the decoders' hints, the status line, the boxes.

#include <QString>
#include <QtGlobal>

namespace tessary {
namespace texts {

inline QString aimHint()
{
    return QStringLiteral("将二维码对准摄像头哦");
}
inline QString wrongCodeHint()
{
    return QStringLiteral("二维码不正确");
}
inline QString currentCodeHint(quint64 index)
{
    // The index is printed in decimal as passed, with no 1 added: the first block reads as 0.
    return QStringLiteral("当前二维码：") + QString::number(index);
}

inline QString openCamera()
{
    return QStringLiteral("打开相机");
}
inline QString closeCamera()
{
    return QStringLiteral("关闭相机");
}
inline QString startReceiving()
{
    return QStringLiteral("开始接收");
}
inline QString stopReceiving()
{
    return QStringLiteral("停止接收");
}

inline QString paused()
{
    return QStringLiteral("已暂停接收");
}
inline QString receiving()
{
    return QStringLiteral("正在接收");
}
inline QString complete()
{
    return QStringLiteral("已收齐全部二维码，请选择保存位置");
}
inline QString checking()
{
    return QStringLiteral("全部二维码已收到，但文件未能还原：有一块可能读错了，正在重新核对，请让发送方继续播放");
}
inline QString kept()
{
    // The quoted words name a button, so they have to match its label.
    return QStringLiteral("收到的数据仍保留，可点击“保存文件”再次保存");
}
inline QString unsaved()
{
    return QStringLiteral("文件未保存，") + kept();
}
inline QString savedUnsynced()
{
    return QStringLiteral("文件已保存，但未能同步到磁盘，断电后可能丢失；") + kept();
}
inline QString cameraClosed()
{
    return QStringLiteral("相机已关闭，收到的块仍保留；重新打开相机并开始接收即可继续");
}
inline QString decoding()
{
    return QStringLiteral("正在解码");
}
inline QString saving()
{
    return QStringLiteral("正在保存");
}

inline QString headerErrorTitle()
{
    // fuzz/receive_ops.h compares message texts with a copy of this literal to count refused
    // headers; change both together.
    return QStringLiteral("二维码信息错误");
}
inline QString headerErrorText()
{
    return QStringLiteral("二维码信息错误\n停止接收");
}
inline QString errorTitle()
{
    return QStringLiteral("出现错误");
}
inline QString errorText(const QString& why)
{
    return QStringLiteral("出现错误\n") + why;
}
inline QString cameraLostText(const QString& why)
{
    // With the reason "gone" the box has three lines: the heading, "gone" and this advice.
    return errorText(why) + QStringLiteral("\n收到的块仍保留，重新打开相机即可继续接收");
}
inline QString notSavedTitle()
{
    return QStringLiteral("文件未保存");
}
inline QString notCompleteText()
{
    return QStringLiteral("文件未接收完成，出现内部错误，未保存");
}
inline QString choosePathTitle()
{
    return QStringLiteral("请选择保存路径");
}
inline QString writeErrorTitle()
{
    return QStringLiteral("文件写入出现错误");
}
inline QString writeFailedText()
{
    return QStringLiteral("文件写入出现错误，文件未保存");
}
inline QString writeMaybeFailedText()
{
    return QStringLiteral("文件写入出现错误，文件可能未保存");
}
inline QString savedTitle()
{
    return QStringLiteral("文件保存完成");
}
inline QString savedText(const QString& path, const QString& sha256)
{
    // The SHA-256 on its own line, to compare with the sender's.
    return QStringLiteral("文件保存在\n") + path + QStringLiteral("\nSHA-256：") + sha256;
}

} // namespace texts
} // namespace tessary
