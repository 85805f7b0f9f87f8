#pragma once

// Small transfers and a script player for the receiving side's rules: a test writes the events a user and the
// readers cause as short lines and reads back what ReceiveState said as short lines.

#include "fixtures.h"
#include "payload.h"
#include "receivestate.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace tessary::testsupport {

/// The one block of a small file.
inline QString oneBlock()
{
    return makeTransferText("tessary");
}

/// The blocks of a file whose transfer text fills exactly three.
inline QStringList threeBlocks()
{
    QRandomGenerator random(7);
    QByteArray file(260, Qt::Uninitialized);
    for (char& b : file)
        b = char(random.bounded(256));
    const QStringList blocks = blocksOf(makeTransferText(file));
    if (blocks.size() != 3)
        qFatal("the three-block fixture has %d blocks", int(blocks.size()));
    return blocks;
}

/// One outcome as a short line: "lost:正在接收", "askPath:a.txt", "box:1,title,text", "status:2/3 -1 -1".
inline QString describe(const ReceiveOutcome& o)
{
    using Kind = ReceiveOutcome::Kind;
    const QString flag = o.flag ? QStringLiteral("1") : QStringLiteral("0");
    switch (o.kind) {
    case Kind::ResetWorkers:
        return QStringLiteral("reset");
    case Kind::ForgetHeaders:
        return QStringLiteral("forget");
    case Kind::StartCamera:
        return QStringLiteral("startCamera:%1").arg(o.number);
    case Kind::Hint:
        return QStringLiteral("hint:") + o.text;
    case Kind::LostBlocks:
        return QStringLiteral("lost:") + o.text;
    case Kind::CameraButton:
        return QStringLiteral("cameraButton:") + flag + ',' + o.text;
    case Kind::ReceiveButton:
        return QStringLiteral("receiveButton:") + flag + ',' + o.text;
    case Kind::Progress:
        return QStringLiteral("progress:%1").arg(o.number);
    case Kind::ClearView:
        return QStringLiteral("clearView");
    case Kind::CameraControls:
        return QStringLiteral("controls:") + flag;
    case Kind::CameraInfo:
        return QStringLiteral("info:") + o.text;
    case Kind::SaveButton:
        return QStringLiteral("saveButton:") + flag;
    case Kind::Message:
        return QStringLiteral("box:") + flag + ',' + o.text + ',' + o.detail;
    case Kind::AskPath:
        return QStringLiteral("askPath:") + o.text;
    case Kind::AskSwitch:
        return QStringLiteral("askSwitch:%1,%2").arg(o.text).arg(o.number);
    case Kind::Status:
        return QStringLiteral("status:%1/%2 %3 %4")
            .arg(o.status.received)
            .arg(o.status.total)
            .arg(o.status.codesPerSecond)
            .arg(o.status.msLeft);
    case Kind::MissingRanges:
        return QStringLiteral("missing:") + o.text;
    case Kind::StatusTimer:
        return QStringLiteral("timer:%1").arg(o.number);
    case Kind::Write:
        return QStringLiteral("write:") + o.text;
    }
    return QString();
}

/// Plays scripts against one ReceiveState on a clock the script moves. Lines:
///   "P" receive button, "O" camera button, "F why" camera failure, "X" clear,
///   "H name count" a header and "B index text" a block from reader 0; "H3 ..." and "B3 ..." from reader 3,
///   "S path" the save dialog's answer ("S" alone: cancelled), "W ok", "W fail", "W threw", "W unsynced" the write's
///   outcome, "A" save again, "Y" and "N" the answer to the switch question, "T ms" the clock moves on, "D" the status
///   timer runs out.
class ReceiveScript
{
public:
    ReceiveScript()
        : state([this] { return clockMs; })
    {
    }

    /// Plays the lines; returns what was said, one line each, without the status timer's settings.
    QStringList play(const QStringList& lines)
    {
        QStringList said;
        for (const QString& line : lines) {
            for (const ReceiveOutcome& o : step(line)) {
                last.append(o);
                if (o.kind != ReceiveOutcome::Kind::StatusTimer)
                    said.append(describe(o));
            }
        }
        return said;
    }

    ReceiveOutcomes step(const QString& line)
    {
        const QString verb = line.section(' ', 0, 0);
        const QString rest = line.section(' ', 1);
        const int reader = verb.size() > 1 ? verb.mid(1).toInt() : 0;
        switch (verb.at(0).toLatin1()) {
        case 'P':
            return state.receiveButton();
        case 'O':
            return state.cameraButton(0);
        case 'F':
            return state.cameraFailed(rest);
        case 'X':
            return state.clear();
        case 'H':
            return state.header(reader, rest.section(' ', 0, 0), rest.section(' ', 1, 1).toULongLong());
        case 'B':
            return state.block(reader, rest.section(' ', 0, 0).toULongLong(), rest.section(' ', 1));
        case 'S':
            return state.pathAnswered(rest);
        case 'W':
            // "W unsynced": the file is in place but its folder could not be synced; the writer's note says so.
            return state.saveFinished(rest == QLatin1String("ok"), rest == QLatin1String("threw"),
                                      rest == QLatin1String("unsynced") ? QStringLiteral("note: saved, not synced")
                                                                        : QString());
        case 'A':
            return state.saveAgain();
        case 'Y':
            return state.switchAnswered(true);
        case 'N':
            return state.switchAnswered(false);
        case 'T':
            clockMs += rest.toLongLong();
            return {};
        case 'D':
            return state.statusDue();
        default:
            qFatal("unknown script line %s", qPrintable(line));
        }
        return {};
    }

    qint64 clockMs = 0;
    ReceiveState state;
    /// Every outcome played, status timer included.
    ReceiveOutcomes last;
};

} // namespace tessary::testsupport
