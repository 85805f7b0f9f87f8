#include "blocklist.h"

#include "blockranges.h"

namespace tessary::cli {

// The window reads and shows the same lists; both sides share format/'s functions.
bool parseBlockList(const QString& text, quint64 blockCount, QVector<quint64>* blocks, QString* error)
{
    return tessary::parseBlockList(text, blockCount, blocks, error);
}

QString formatBlockList(const QVector<quint64>& ascending)
{
    return tessary::formatBlockList(ascending);
}

} // namespace tessary::cli
