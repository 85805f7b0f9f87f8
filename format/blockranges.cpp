/*
 * Converts between typed text and ascending lists of block numbers. parseMissingList strips a
 * label, brings the separators to plain commas and hands the rest to parseBlockList, which checks
 * every item before it sorts and merges them; formatBlockList goes the other way. The caller's
 * blocks are written only on success and its error only on failure.
 */
#include "blockranges.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace tessary {

namespace {

bool readNumber(const QString& text, quint64* value)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    // Signs, inner blanks and digits outside ASCII are refused here, before the conversion sees
    // them.
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    // Digits alone can still be too large: 18446744073709551616 does not fit 64 bits and leaves ok
    // false.
    bool ok = false;
    *value = trimmed.toULongLong(&ok, 10);
    return ok;
}

} // namespace

bool parseBlockList(const QString& text, quint64 blockCount, QVector<quint64>* blocks, QString* error)
{
    QVector<quint64> result;
    // Empty parts are kept, so "" and "2,,3" each yield an empty item, which readNumber refuses.
    const QStringList items = text.split(QLatin1Char(','));
    for (const QString& item : items) {
        // Only the first dash splits: "5-7-9" becomes "5" and "7-9", and the second part fails as
        // a number.
        const int dash = item.indexOf(QLatin1Char('-'));
        quint64 first = 0;
        quint64 last = 0;
        if (dash < 0) {
            if (!readNumber(item, &first)) {
                *error = QStringLiteral("'%1' is not a block number").arg(item.trimmed());
                return false;
            }
            last = first;
        } else if (!readNumber(item.left(dash), &first) || !readNumber(item.mid(dash + 1), &last)) {
            *error = QStringLiteral("'%1' is not a range of block numbers such as 5-9").arg(item.trimmed());
            return false;
        }
        if (first > last) {
            *error = QStringLiteral("the range '%1' runs backwards").arg(item.trimmed());
            return false;
        }
        // Checking last is enough, since first is not above it. It also keeps last below the
        // largest quint64, so the loop's ++b cannot wrap round. With no blocks, blockCount - 1
        // would wrap, hence the separate message.
        if (last >= blockCount) {
            *error = blockCount == 0
                ? QStringLiteral("there are no blocks")
                : QStringLiteral("block %1 does not exist: the blocks are 0 to %2").arg(last).arg(blockCount - 1);
            return false;
        }
        // The range is bounded by blockCount, which the caller knows to fit in memory.
        for (quint64 b = first; b <= last; ++b)
            result.append(b);
    }
    // std::unique drops only neighbouring repeats, so the sort must come first: "7,2,5-7" gives
    // 2,5,6,7,7 and then 2,5,6,7.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    *blocks = result;
    return true;
}

QString formatBlockList(const QVector<quint64>& ascending)
{
    QStringList parts;
    int i = 0;
    while (i < ascending.size()) {
        int j = i;
        while (j + 1 < ascending.size() && ascending.at(j + 1) == ascending.at(j) + 1)
            ++j;
        // A run from i to j holds j - i + 1 numbers, so 2,3,5,6,7 becomes "2,3,5-7".
        if (j - i >= 2) {
            parts << QString::number(ascending.at(i)) + QLatin1Char('-') + QString::number(ascending.at(j));
        } else {
            for (int k = i; k <= j; ++k)
                parts << QString::number(ascending.at(k));
        }
        i = j + 1;
    }
    return parts.join(QLatin1Char(','));
}

bool parseMissingList(const QString& text, quint64 blockCount, QVector<quint64>* blocks, QString* error)
{
    QString list = text;
    // A pasted label such as "缺失：" or "缺少以下二维码：" ends in a colon; the numbers follow it.
    const int colon = std::max(list.lastIndexOf(QChar(0xFF1A)), list.lastIndexOf(QLatin1Char(':')));
    if (colon >= 0)
        list = list.mid(colon + 1);
    list.replace(QChar(0xFF0C), QLatin1Char(','));
    // This must happen before the split at blanks, or "5 - 7" would fall apart into "5", "-" and
    // "7".
    static const QRegularExpression blanksAroundDash(QStringLiteral("\\s*-\\s*"));
    list.replace(blanksAroundDash, QStringLiteral("-"));
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QStringList items = list.split(separators, Qt::SkipEmptyParts);
    // parseBlockList would refuse a blank text, so the empty list is answered here.
    if (items.isEmpty()) {
        blocks->clear();
        return true;
    }
    return parseBlockList(items.join(QLatin1Char(',')), blockCount, blocks, error);
}

} // namespace tessary
