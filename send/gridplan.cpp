/*
 * Stateless arithmetic that cuts a pass or replay list into pictures, measures how far a shown
 * picture advances it, and sizes modules on screen. Picture sizes come from codesPerPicture, so an
 * out-of-range grid means one code throughout.
 */
#include "gridplan.h"

#include <cmath>

namespace tessary {

int codesPerPicture(int grid)
{
    return grid >= 1 && grid <= 3 ? grid * grid : 1;
}

quint64 picturesFor(quint64 codes, int grid)
{
    const auto cells = static_cast<quint64>(codesPerPicture(grid));
    // Rounds up: 10 codes at grid 3 give (10 + 8) / 9 = 2; 0 codes give 0.
    return (codes + cells - 1) / cells;
}

QVector<quint64> passPicture(quint64 first, quint64 blockCount, int grid)
{
    QVector<quint64> blocks;
    for (quint64 b = first; b < blockCount && blocks.size() < codesPerPicture(grid); ++b)
        blocks.append(b);
    return blocks;
}

QVector<quint64> replayPicture(const QVector<quint64>& list, int position, int grid)
{
    if (position < 0 || position >= list.size())
        return {};
    return list.mid(position, codesPerPicture(grid));
}

int shownRun(const QVector<quint64>& shown, const QVector<quint64>& order, int start)
{
    int run = 0;
    // Stops at the first mismatch or either end: shown 4 5 6 against order 4 5 9 from 0 gives 2.
    while (run < shown.size() && start + run < order.size() && shown.at(run) == order.at(start + run))
        ++run;
    return run;
}

quint64 shownRun(const QVector<quint64>& shown, quint64 start)
{
    quint64 run = 0;
    while (run < static_cast<quint64>(shown.size()) && shown.at(static_cast<int>(run)) == start + run)
        ++run;
    return run;
}

double shownModulePixels(QSize labelSize, int modulesAcross, double pixelRatio)
{
    if (modulesAcross <= 0 || labelSize.isEmpty())
        return 0;
    // A square picture fits the label's shorter side; nearest-pixel scaling spreads that side over the modules.
    const int side = qMin(labelSize.width(), labelSize.height());
    // Only the side is floored; the quotient keeps its fraction: 501 at ratio 1.25 over 250
    // modules gives 626 / 250 = 2.504.
    return std::floor(side * pixelRatio) / modulesAcross;
}

} // namespace tessary
