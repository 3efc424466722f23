#include "import/OfficePool.h"

#include <algorithm>
#include <QFile>

namespace OfficePool {

int defaultJobs(int cores, qint64 availableBytes)
{
    int jobs = std::clamp(cores, 1, PoolLimits::MostDefaultOffices);
    // Memory that cannot be told does not limit the pool; memory short of even one office leaves one.
    if (availableBytes > 0)
        jobs = std::min<qint64>(jobs, std::max<qint64>(1, availableBytes / OfficePeakBytes));
    return jobs;
}

qint64 availableMemory()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().simplified();
        if (!line.startsWith("MemAvailable:"))
            continue;
        const QList<QByteArray> fields = line.split(' ');
        bool number = false;
        const qint64 kib = fields.value(1).toLongLong(&number);
        return number ? kib * 1024 : 0;
    }
    return 0;
}

QList<QStringList> readAheadSlices(const QStringList& paths, int jobs, bool chosen, int cores)
{
    const qsizetype count = paths.size();
    // Fewer than two workbooks leave nothing to read ahead (and no bounds for the number of offices).
    if (count < 2)
        return {};
    qsizetype offices = std::clamp<qsizetype>(jobs, 1, count);
    if (chosen) {
        // Two offices on two cores share them with this program and the offices' own helper threads; an
        // office with a core of its own beside it starts and reads without slowing the others down.
        const qsizetype spared = std::min<qsizetype>(count / (MinChosenSlice / 2), cores / 2);
        offices = std::min<qsizetype>(offices, std::max<qsizetype>({ 1, count / MinChosenSlice, spared }));
    }
    if (offices < 2)
        return {};
    // The merging office's own slice is the smaller: it also imports, part by part, what the others read,
    // and takes the others' parts while they read on (measured best on two and on eight cores).
    constexpr double MergingShare = 0.7;
    const double shares = MergingShare + static_cast<double>(offices - 1);
    const qsizetype own = std::clamp<qsizetype>(
        qRound64(static_cast<double>(count) * MergingShare / shares), 1, count - (offices - 1));
    const qsizetype rest = count - own;
    QList<QStringList> slices;
    qsizetype start = own;
    // The others' slices as even as can be, the larger ones first.
    for (qsizetype i = 0; i < offices - 1; ++i) {
        const qsizetype size = rest / (offices - 1) + (i < rest % (offices - 1) ? 1 : 0);
        slices << paths.mid(start, size);
        start += size;
    }
    return slices;
}

QList<QStringList> readAheadParts(const QStringList& slice)
{
    const qsizetype count = std::min<qsizetype>(
        slice.size(), std::max<qsizetype>(MinParts, (slice.size() + PartWorkbooks - 1) / PartWorkbooks));
    QList<QStringList> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype size = slice.size() / count + (i < slice.size() % count ? 1 : 0);
        parts << slice.mid(start, size);
        start += size;
    }
    return parts;
}

QList<QList<QStringList>> plan(
    const QStringList& paths, std::optional<int> jobs, int cores, qint64 availableBytes)
{
    QList<QList<QStringList>> slices;
    for (const QStringList& slice :
        readAheadSlices(paths, jobs.value_or(defaultJobs(cores, availableBytes)), !jobs, cores))
        slices << readAheadParts(slice);
    return slices;
}

} // namespace OfficePool
