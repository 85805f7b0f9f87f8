#include "blocklist.h"

#include "blockranges.h"

namespace tessary::cli {

// The window reads and shows the same lists; both sides share format/'s functions. The label of the receive
// window's short form ("缺失：2,5-7") is taken off; what follows it is read as strictly as a typed list.
bool parseBlockList(const QString& text, quint64 blockCount, QVector<quint64>* blocks, QString* error)
{
    const int label = qMax(text.lastIndexOf(QChar(0xff1a)), text.lastIndexOf(QLatin1Char(':')));
    return tessary::parseBlockList(label < 0 ? text : text.mid(label + 1), blockCount, blocks, error);
}

QString formatBlockList(const QVector<quint64>& ascending)
{
    return tessary::formatBlockList(ascending);
}

} // namespace tessary::cli
