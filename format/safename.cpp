/*
 * Makes a file name from a received one by replacing unsafe characters one for one, so the length
 * stays, with a fixed name when nothing usable is left.
 */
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
    // An empty name also ends up here and counts as dots only.
    return true;
}

bool unsafe(QChar c)
{
    const ushort u = c.unicode();
    const bool control = u < 0x20 || (u >= 0x7f && u < 0xa0);
    return control || c == QLatin1Char('/') || c == QLatin1Char('\\') || u == 0x2028 || u == 0x2029
        || isDirectionControl(u);
}

} // namespace

bool isDirectionControl(ushort u)
{
    return u == 0x061c || u == 0x200e || u == 0x200f || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
}

QString safeFileName(const QString& transferName)
{
    QString name;
    name.reserve(transferName.size());
    for (const QChar c : transferName)
        name += unsafe(c) ? QLatin1Char('_') : c;
    // "." and ".." name directories, not files; "../" has already become ".._" and is kept.
    if (name.isEmpty() || onlyDots(name))
        return receivedStem;
    return name;
}

} // namespace tessary
