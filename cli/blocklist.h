#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

namespace tessary::cli {

/// Reads a list such as "2,3,5-9" of block numbers below blockCount into ascending numbers without repeats, also
/// as the receive window shows it ("缺失：2,5-7").
/// False, with a plain-words reason in error, for an empty item, a reversed range or a number out of range.
bool parseBlockList(const QString& text, quint64 blockCount, QVector<quint64>* blocks, QString* error);

/// The ascending numbers as the shortest list parseBlockList reads back: runs of three or more become ranges.
QString formatBlockList(const QVector<quint64>& ascending);

} // namespace tessary::cli
