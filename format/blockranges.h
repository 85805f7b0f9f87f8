#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

// Lists of block numbers as people type and read them: "2,5-7,31".
namespace tessary {

/// Reads a list such as "2,3,5-9" of block numbers below blockCount into ascending numbers without repeats.
/// False, with a plain-words reason in error, for an empty item, a reversed range or a number out of range.
bool parseBlockList(const QString& text, quint64 blockCount, QVector<quint64>* blocks, QString* error);

/// The ascending numbers as the shortest list parseBlockList reads back: runs of three or more become ranges.
QString formatBlockList(const QVector<quint64>& ascending);

/// A missing list as a receiver shows it, typed or pasted: numbers and ranges separated by commas ("," or "，")
/// or blanks, after an optional label that ends in a colon ("缺失：2,5-7" or "缺少以下二维码：\n2 5 6 7 ").
/// A blank text gives an empty list. Otherwise as parseBlockList.
bool parseMissingList(const QString& text, quint64 blockCount, QVector<quint64>* blocks, QString* error);

} // namespace tessary
