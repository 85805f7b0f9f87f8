#include "blocklist.h"

#include <QStringList>

#include <algorithm>

namespace tessary::cli {

namespace {

bool readNumber(const QString& text, quint64* value)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    *value = trimmed.toULongLong(&ok, 10);
    return ok;
}

} // namespace

bool parseBlockList(const QString& text, quint64 blockCount, QVector<quint64>* blocks, QString* error)
{
    QVector<quint64> result;
    const QStringList items = text.split(QLatin1Char(','));
    for (const QString& item : items) {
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

} // namespace tessary::cli
