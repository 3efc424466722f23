/*
 * Finds the header in two passes: the first measures the fullest row, the second takes the first
 * row that meets the threshold drawn from it.
 */
#include "import/HeaderRow.h"

#include <algorithm>

namespace HeaderRow {

int cellsNeeded(int fullest)
{
    // A fullest row of 5 needs 3, of 2 needs 2, of 1 needs 1.
    return std::max(std::min(2, fullest), (fullest + 1) / 2);
}

std::optional<int> find(const QList<Row>& rows)
{
    const int scanned = static_cast<int>(std::min<qsizetype>(rows.size(), ScanRows));
    int fullest = 0;
    for (int row = 0; row < scanned; ++row)
        fullest = std::max(fullest, rows[row].filled);
    if (fullest == 0)
        return std::nullopt;
    const int needed = cellsNeeded(fullest);
    for (int row = 0; row < scanned; ++row) {
        if (rows[row].filled >= needed && rows[row].text > 0)
            return row;
    }
    return std::nullopt;
}

} // namespace HeaderRow
