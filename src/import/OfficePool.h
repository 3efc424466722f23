#pragma once

#include "import/PoolLimits.h"

#include <functional>
#include <optional>
#include <QList>
#include <QStringList>

// How many offices share a merge (--jobs), and which workbooks each of the others reads ahead.
namespace OfficePool {

/// What an office holds at its peak on large workbooks.
constexpr qint64 OfficePeakBytes = qint64(1) << 30;

/// The default: an office per core, as many as the memory available holds at their peak, at most
/// PoolLimits::MostDefaultOffices.
int defaultJobs(int cores, qint64 availableBytes);

/// The memory available to new processes (MemAvailable of /proc/meminfo); 0 when it cannot be told.
qint64 availableMemory();

/**
 * The workbooks the other offices read ahead: the list cut into @p jobs contiguous slices in order, the
 * first, 0.7 times the others, left to the merging office. None with one job, one workbook or none.
 * When the number of jobs was chosen rather than asked for (@p chosen), there is an office for every
 * MinChosenSlice workbooks at most: on two cores, two offices take 0.8 of one's time on 200 small
 * workbooks, and gain little below. On a machine of @p cores with a core to spare beside each office, an
 * office pays from half as many on.
 */
QList<QStringList> readAheadSlices(
    const QStringList& paths, int jobs, bool chosen, int cores, qsizetype charted = 0);

/// The least workbooks per office for which a chosen number of jobs starts one more office.
constexpr int MinChosenSlice = 100;

/**
 * How many workbooks without charts one with charts counts for when the number of jobs is chosen and an
 * office would have a core to spare beside it (@p charted of readAheadSlices()): the office copies and
 * stores each chart through its own file and draws its picture, which made a report of one chart and two
 * sheets cost about four small workbooks.
 */
constexpr int ChartedWeight = 4;

/// Whether the workbook's package holds a chart (an Office Open XML chart part); false for a file this
/// process cannot read as a zip archive.
bool holdsChart(const QString& path);

/// How many workbooks a part of a slice holds at most: fewer cost a carrier more often, more keep the
/// merging office waiting longer at the end (25 to 75 measured alike).
constexpr int PartWorkbooks = 50;
/// How many parts a slice is cut into at least: a slice of a few large workbooks in one part left the
/// merging office nothing to import until it was all read.
constexpr int MinParts = 8;
/// How many workbooks a part holds at least where that leaves FewestParts: the merging office loads each
/// carrier as it loads a workbook, and 100 reports on seven offices came in 48 carriers of two workbooks,
/// the reading offices done four seconds before the merging one had loaded them all.
constexpr int MinPartWorkbooks = 4;
/// The parts of a slice too short for MinParts of MinPartWorkbooks, at least (or one a workbook).
constexpr int FewestParts = 3;

/**
 * A slice cut into parts of at most PartWorkbooks workbooks, at least MinParts of them (one a workbook at
 * most), but of MinPartWorkbooks workbooks at least where that leaves FewestParts, as even as can be, in
 * order: the merging office takes a part's worksheets while the office reading
 * the slice reads on.
 */
QList<QStringList> readAheadParts(const QStringList& slice);

/// Tells whether a workbook holds a chart; holdsChart() in the programs.
using ChartCheck = std::function<bool(const QString& path)>;

/**
 * What the other offices of a merge read, slice by slice, each cut into its parts (readAheadSlices(),
 * readAheadParts()): with @p jobs offices, or as many as defaultJobs() gives when none are asked for,
 * then counting the workbooks @p charts finds charts in as ChartedWeight each. The workbooks are only
 * looked into when that can start more offices.
 */
QList<QList<QStringList>> plan(const QStringList& paths, std::optional<int> jobs, int cores,
    qint64 availableBytes, const ChartCheck& charts);

} // namespace OfficePool
