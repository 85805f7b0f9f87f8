#include "outputfile.h"

#include <QDir>
#include <QFileInfo>

namespace tessary::cli {

QString outputPathFor(const QString& output, const QString& transferName)
{
    const QString name = safeFileName(transferName);
    if (output.isEmpty())
        return name;
    if (output.endsWith(QLatin1Char('/')) || QFileInfo(output).isDir())
        return QDir(output).filePath(name);
    return output;
}

} // namespace tessary::cli
