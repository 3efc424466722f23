#pragma once

#include <optional>
#include <QList>

/**
 * Where a worksheet's header row is, for stacking: above it, titles, notes and empty rows; the header is
 * the first row of the first ScanRows that holds text and fills at least half as many cells as the
 * fullest of those rows (rounded up), and at least two cells, or one where no row fills more than one.
 */
namespace HeaderRow {

/// How many rows from the top of a worksheet are looked at.
constexpr int ScanRows = 100;

/// One row as the search sees it: how many of its cells hold anything, and how many of them text.
struct Row
{
    int filled = 0;
    int text = 0;
};

/// How many cells a row must fill to be the header, for rows whose fullest fills so many.
int cellsNeeded(int fullest);

/**
 * The header among the rows, which start at the worksheet's first row (row 0); rows past ScanRows are not
 * looked at. None when no row is the header: the worksheet is empty, holds no text in a row full enough,
 * or its header lies below the rows looked at.
 */
std::optional<int> find(const QList<Row>& rows);

} // namespace HeaderRow
