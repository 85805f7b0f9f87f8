#include "safename.h"

namespace tessary {

namespace {

const QString receivedStem = QStringLiteral("received");

bool onlyDots(const QString& name)
{
    for (const QChar c : name) {
        if (c != QLatin1Char('.'))
            return false;
    }
    return true;
}

} // namespace

QString safeFileName(const QString& transferName)
{
    QString name;
    name.reserve(transferName.size());
    for (const QChar c : transferName) {
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7f;
        name += (c == QLatin1Char('/') || c == QLatin1Char('\\') || control) ? QLatin1Char('_') : c;
    }
    if (name.isEmpty() || onlyDots(name))
        return receivedStem;
    if (name.startsWith(QLatin1Char('.')))
        return receivedStem + name;
    return name;
}

} // namespace tessary
