#include "import/OfficePool.h"

#include "import/ZipArchive.h"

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

bool holdsChart(const QString& path)
{
    const std::optional<ZipArchive> archive = ZipArchive::open(path);
    if (!archive)
        return false;
    const QStringList names = archive->names();
    return std::any_of(names.cbegin(), names.cend(),
        [](const QString& name) { return name.startsWith(QLatin1String("xl/charts/chart")); });
}

QList<QStringList> readAheadSlices(
    const QStringList& paths, int jobs, bool chosen, int cores, qsizetype charted)
{
    const qsizetype count = paths.size();
    // Fewer than two workbooks leave nothing to read ahead (and no bounds for the number of offices).
    if (count < 2)
        return {};
    qsizetype offices = std::clamp<qsizetype>(jobs, 1, count);
    if (chosen) {
        // What the workbooks cost to read, in workbooks without charts.
        const qsizetype weight = count + (ChartedWeight - 1) * std::clamp<qsizetype>(charted, 0, count);
        // Two offices on two cores share them with this program and the offices' own helper threads; an
        // office with a core of its own beside it starts and reads without slowing the others down. Only
        // such offices take the charts' weight: on two cores a second office for 100 reports gained
        // nothing.
        const qsizetype spared = std::min<qsizetype>(weight / (MinChosenSlice / 2), cores / 2);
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
    // A short slice in parts of one or two workbooks had the merging office load a carrier for each while
    // the reading offices had long finished.
    const qsizetype wanted = std::min<qsizetype>(
        std::max<qsizetype>(MinParts, (slice.size() + PartWorkbooks - 1) / PartWorkbooks),
        std::max<qsizetype>(FewestParts, slice.size() / MinPartWorkbooks));
    const qsizetype count = std::min<qsizetype>(slice.size(), wanted);
    QList<QStringList> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype size = slice.size() / count + (i < slice.size() % count ? 1 : 0);
        parts << slice.mid(start, size);
        start += size;
    }
    return parts;
}

QList<QList<QStringList>> plan(const QStringList& paths, std::optional<int> jobs, int cores,
    qint64 availableBytes, const ChartCheck& charts)
{
    const int offices = jobs.value_or(defaultJobs(cores, availableBytes));
    qsizetype charted = 0;
    // The workbooks are looked into only where their charts can add an office: when the number is chosen,
    // cores are to spare for more offices than the count alone gives, and fewer than the most.
    const qsizetype count = paths.size();
    const qsizetype spare = cores / 2;
    const qsizetype byCount = std::max<qsizetype>(
        count / MinChosenSlice, std::min<qsizetype>(count / (MinChosenSlice / 2), spare));
    if (!jobs && charts && byCount < std::min<qsizetype>(offices, spare))
        charted = std::count_if(paths.cbegin(), paths.cend(), charts);
    QList<QList<QStringList>> slices;
    for (const QStringList& slice : readAheadSlices(paths, offices, !jobs, cores, charted))
        slices << readAheadParts(slice);
    return slices;
}

} // namespace OfficePool
