#include "blockreceiver.h"

// Placeholder bodies until the receiving controller is built.
blockReceiver::blockReceiver(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<QList<QCameraInfo>>("QList<QCameraInfo>");
}

blockReceiver::~blockReceiver() = default;

void blockReceiver::recvClear()
{
}

void blockReceiver::camButton(qint32 currentCam)
{
    Q_UNUSED(currentCam);
}

void blockReceiver::recvButton()
{
}

void blockReceiver::camInfoSet(QList<QCameraInfo> camInfo)
{
    Q_UNUSED(camInfo);
}

void blockReceiver::fail(QString errMsg)
{
    Q_UNUSED(errMsg);
}

void blockReceiver::updateImg(QImage camImage)
{
    Q_UNUSED(camImage);
}

void blockReceiver::refreshImg()
{
}

void blockReceiver::decodeQr(QImage camImage)
{
    Q_UNUSED(camImage);
}

void blockReceiver::set_camInfo(QString infoMsg)
{
    Q_UNUSED(infoMsg);
}

void blockReceiver::headMsgCheck(QString recvFileName, quint64 fullRecvBlocks)
{
    Q_UNUSED(recvFileName);
    Q_UNUSED(fullRecvBlocks);
}

void blockReceiver::writeBuffer(quint64 recvBlockIndex, QString recvFileHex)
{
    Q_UNUSED(recvBlockIndex);
    Q_UNUSED(recvFileHex);
}

void blockReceiver::writeFile(QString savePath)
{
    Q_UNUSED(savePath);
}

void blockReceiver::setHintLabel(QString hintMsg)
{
    Q_UNUSED(hintMsg);
}

void blockReceiver::camHorizonMirror()
{
}

void blockReceiver::camVerMirror()
{
}

void blockReceiver::camRotate()
{
}

void blockReceiver::inDec()
{
}

void blockReceiver::outDec()
{
}

void blockReceiver::inDec2()
{
}

void blockReceiver::outDec2()
{
}

void blockReceiver::inDec3()
{
}

void blockReceiver::outDec3()
{
}

void blockReceiver::inDec4()
{
}

void blockReceiver::outDec4()
{
}

void blockReceiver::inDec5()
{
}

void blockReceiver::outDec5()
{
}

void blockReceiver::inDec6()
{
}

void blockReceiver::outDec6()
{
}

void blockReceiver::inDec7()
{
}

void blockReceiver::outDec7()
{
}

void blockReceiver::inDec8()
{
}

void blockReceiver::outDec8()
{
}

void blockReceiver::inDec9()
{
}

void blockReceiver::outDec9()
{
}

void blockReceiver::inDec10()
{
}

void blockReceiver::outDec10()
{
}
