// The window's import run against the least the office must do for the same merge, side by side in one
// office:
//   floor: load each workbook hidden and read-only, import its sheets at the end of one document, close it;
//   run:   "Start Importing To Calc" on the same list, as the window does it (same office options,
//          the workbooks' own sheet names).
// Each round does both, alternating which goes first; prints every round and the medians in seconds.
//
//   import_run FOLDER [--rounds N] [--workbooks W] [--sheets S] [--rows R] [--direct] [--copy-aside]
//              [--fresh-office] [--markdown FILE]
//
// The workbooks are made in FOLDER through the office when they are not there yet (bench/BenchSupport).
// --fresh-office gives every contestant's round an office of its own, warmed up by one untimed round of
// the same contestant: none of them runs in memory another one left behind.
// --direct pastes every sheet straight into its place instead of holding the pastes until the end.
// --copy-aside adds a third contestant to each round: the run holding no workbook open, every worksheet
// copied to the staging document at its paste.
// The office runs headless on a scratch profile of its own; nothing of the user's is touched.

#include "batch/BatchDialogs.h"
#include "batch/ConsoleProgress.h"
#include "BenchSupport.h"
#include "filelist/MemoryFileList.h"
#include "import/ImportRun.h"
#include "import/ImportSession.h"
#include "import/uno/OfficeBackend.h"
#include "import/uno/OfficeDocuments.h"
#include "import/uno/process/OfficeConnection.h"
#include "import/uno/SpreadsheetKit.h"
#include "import/uno/UnoWorkbookReader.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <unistd.h>

namespace {

struct Settings
{
    QString folder;
    QString markdown;
    int rounds = 3;
    int workbooks = 50;
    int sheets = 3;
    int rows = 1000;
    bool direct = false;
    bool copyAside = false;
    bool freshOffice = false;
};

bool parse(const QStringList& arguments, Settings& settings)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--direct")) {
            settings.direct = true;
            continue;
        }
        if (argument == QLatin1String("--fresh-office")) {
            settings.freshOffice = true;
            continue;
        }
        if (argument == QLatin1String("--copy-aside")) {
            settings.copyAside = true;
            continue;
        }
        if (!argument.startsWith(QLatin1String("--"))) {
            settings.folder = argument;
            continue;
        }
        if (i + 1 >= arguments.size())
            return false;
        const QString value = arguments[++i];
        if (argument == QLatin1String("--markdown"))
            settings.markdown = value;
        else if (argument == QLatin1String("--rounds"))
            settings.rounds = value.toInt();
        else if (argument == QLatin1String("--workbooks"))
            settings.workbooks = value.toInt();
        else if (argument == QLatin1String("--sheets"))
            settings.sheets = value.toInt();
        else if (argument == QLatin1String("--rows"))
            settings.rows = value.toInt();
        else
            return false;
    }
    return !settings.folder.isEmpty() && settings.rounds > 0 && settings.workbooks > 0 && settings.sheets > 0
        && settings.rows > 1;
}

double seconds(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e9;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// Loads every workbook and appends its sheets to one new document: no sheet ever goes in front of
/// another. Returns the seconds it took; the document is closed afterwards, untimed.
double floorRound(OfficeConnection& connection, const QStringList& paths, int expectedSheets)
{
    const OfficeConnection::Session session = connection.session();
    QElapsedTimer clock;
    clock.start();
    const auto target = newHiddenDocument(connection, session);
    OfficeDocuments::Detection detection;
    for (const QString& path : paths) {
        const auto source = UnoWorkbookReader::loadHidden(connection, session, detection, path);
        appendAllSheets(connection, session, target, source);
        connection.closeDocument(session.life, source);
    }
    const int count = removeFirstSheet(connection, session, target);
    const double taken = seconds(clock);
    connection.closeDocument(session.life, target);
    if (count != expectedSheets)
        throw Failure(
            QStringLiteral("The floor's document has %1 sheets, not %2").arg(count).arg(expectedSheets));
    return taken;
}

/// One press of "Start Importing To Calc" on the list; the documents it made are closed afterwards,
/// untimed.
double runRound(OfficeBackend& backend, const QStringList& paths, int expectedSheets)
{
    MemoryFileList list;
    for (const QString& path : paths)
        list.append(path);
    ConsoleProgress window(nullptr);
    QString errors;
    QTextStream errorStream(&errors);
    BatchDialogs dialogs(errorStream);
    ImportSession session;
    RunOptions options;
    options.naming = NamingOption::SheetName;
    ImportRun run(list, window, dialogs, backend.office(), backend.reader(), session, options);
    QElapsedTimer clock;
    clock.start();
    run.run();
    const double taken = seconds(clock);
    int count = 0;
    SpreadsheetKit kit(backend);
    for (const ImportRun::CreatedDocument& created : run.createdDocuments()) {
        count += created.document->sheetCount();
        kit.close(*created.document);
    }
    errorStream.flush();
    if (dialogs.failures() > 0)
        throw Failure(QStringLiteral("The run reported failures:\n%1").arg(errors));
    if (count != expectedSheets)
        throw Failure(QStringLiteral("The run made %1 sheets, not %2").arg(count).arg(expectedSheets));
    return taken;
}

/// What the office process has used so far: minor page faults and CPU seconds in user and kernel mode.
struct OfficeUsage
{
    long long faults = 0;
    double user = 0;
    double kernel = 0;
};

OfficeUsage officeUsage(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // Fields after the command name, which may hold spaces: state is field 3, minflt 10, utime 14, stime 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return {};
    const double tick = double(sysconf(_SC_CLK_TCK));
    return { fields[7].toLongLong(), fields[11].toLongLong() / tick, fields[12].toLongLong() / tick };
}

QString machine()
{
    QFile cpu(QStringLiteral("/proc/cpuinfo"));
    QString model;
    int cores = 0;
    if (cpu.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : cpu.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                ++cores;
                model = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
            }
        }
    }
    QFile load(QStringLiteral("/proc/loadavg"));
    const QString average = load.open(QIODevice::ReadOnly)
        ? QString::fromUtf8(load.readAll()).section(QLatin1Char(' '), 0, 2)
        : QStringLiteral("?");
    return QStringLiteral("%1, %2 cores, load average %3").arg(model).arg(cores).arg(average);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Settings settings;
    if (!parse(application.arguments(), settings)) {
        std::fprintf(stderr,
            "import_run FOLDER [--rounds N] [--workbooks W] [--sheets S] [--rows R] [--direct] "
            "[--copy-aside] "
            "[--fresh-office] [--markdown FILE]\n");
        return 2;
    }
    QTemporaryDir scratch;
    OfficeOptions options = OfficeOptions::fromEnvironment();
    options.headless = true;
    options.profileDir = scratch.filePath(QStringLiteral("profile"));
    if (settings.direct)
        options.stagedImport = false;
    OfficeBackend backend(options);

    const QDir folder(settings.folder);
    const QString stamp = QStringLiteral("workbooks=%1 sheets=%2 rows=%3")
                              .arg(settings.workbooks)
                              .arg(settings.sheets)
                              .arg(settings.rows);
    QFile made(folder.filePath(QStringLiteral(".made")));
    const bool current
        = made.open(QIODevice::ReadOnly) && QString::fromUtf8(made.readAll()).trimmed() == stamp;
    made.close();
    try {
        if (!current) {
            std::printf("Making %d workbooks of %d x %d x 5 in %s\n", settings.workbooks, settings.sheets,
                settings.rows, qPrintable(settings.folder));
            QDir(settings.folder).removeRecursively();
            QDir().mkpath(settings.folder);
            SpreadsheetKit kit(backend);
            makeBenchWorkbooks(kit, settings.folder, settings.workbooks, settings.sheets, settings.rows);
            if (made.open(QIODevice::WriteOnly))
                made.write(stamp.toUtf8());
            made.close();
        }
        QStringList paths;
        for (const QString& name :
            folder.entryList({ QStringLiteral("book*.xlsx") }, QDir::Files, QDir::Name))
            paths << folder.filePath(name);
        paths = paths.mid(0, settings.workbooks);
        const int expected = settings.workbooks * settings.sheets;

        // The office's first loads are slower (libraries, caches): one untimed floor first.
        if (!settings.freshOffice)
            floorRound(backend.connection(), paths, expected);
        // Each contestant in turn, starting one later every round.
        struct Contestant
        {
            QString name;
            std::function<double()> round;
            QList<double> times;
            OfficeUsage usage;
        };
        QList<Contestant> contestants {
            { QStringLiteral("floor"), [&] { return floorRound(backend.connection(), paths, expected); }, {},
                {} },
            { QStringLiteral("run"), [&] { return runRound(backend, paths, expected); }, {}, {} },
        };
        if (settings.copyAside) {
            contestants.append({ QStringLiteral("run, copying aside"),
                [&] {
                    backend.setStagedImport(true, 0);
                    const double taken = runRound(backend, paths, expected);
                    backend.setStagedImport(options.stagedImport, options.heldWorkbooks);
                    return taken;
                },
                {}, {} });
        }
        long long peak = 0;
        for (int round = 1; round <= settings.rounds; ++round) {
            for (qsizetype i = 0; i < contestants.size(); ++i) {
                Contestant& contestant = contestants[(i + round - 1) % contestants.size()];
                if (settings.freshOffice) {
                    // Nobody inherits what another contestant left in the office's memory: each one is
                    // timed in an office of its own that has just done the same work once, untimed.
                    peak = std::max(peak, peakMemoryKb(backend.officePid()));
                    backend.shutDownOffice();
                    contestant.round();
                }
                const OfficeUsage before = officeUsage(backend.officePid());
                contestant.times << contestant.round();
                const OfficeUsage after = officeUsage(backend.officePid());
                contestant.usage = { after.faults - before.faults, after.user - before.user,
                    after.kernel - before.kernel };
            }
            std::printf("round %d:", round);
            for (const Contestant& contestant : contestants)
                std::printf(" %s %.2f s (office %.2f s user, %.2f s kernel, %lld k faults),",
                    qPrintable(contestant.name), contestant.times.last(), contestant.usage.user,
                    contestant.usage.kernel, contestant.usage.faults / 1000);
            std::printf(" run / floor %.2f\n", contestants[1].times.last() / contestants[0].times.last());
            std::fflush(stdout);
        }
        const double floorMedian = median(contestants[0].times);
        peak = std::max(peak, peakMemoryKb(backend.officePid()));
        std::printf("median: floor %.2f s", floorMedian);
        for (qsizetype c = 1; c < contestants.size(); ++c)
            std::printf(", %s %.2f s (%.2f x)", qPrintable(contestants[c].name), median(contestants[c].times),
                median(contestants[c].times) / floorMedian);
        std::printf("; office peak %lld MB\n", peak / 1024);
        if (!settings.markdown.isEmpty()) {
            QFile file(settings.markdown);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw Failure(QStringLiteral("Cannot write %1").arg(settings.markdown));
            QTextStream out(&file);
            out << "| Round |";
            for (const Contestant& contestant : contestants)
                out << " " << contestant.name << " |";
            for (qsizetype c = 1; c < contestants.size(); ++c)
                out << " " << contestants[c].name << " / floor |";
            out << "\n|---|" << QString(QStringLiteral("---:|")).repeated(2 * contestants.size() - 1) << "\n";
            const auto row
                = [&](const QString& label, const std::function<double(const Contestant&)>& value) {
                      out << "| " << label << " |";
                      for (const Contestant& contestant : contestants)
                          out << QStringLiteral(" %1 s |").arg(value(contestant), 0, 'f', 1);
                      for (qsizetype c = 1; c < contestants.size(); ++c)
                          out << QStringLiteral(" %1 |").arg(
                              value(contestants[c]) / value(contestants[0]), 0, 'f', 2);
                      out << "\n";
                  };
            for (int i = 0; i < settings.rounds; ++i)
                row(QString::number(i + 1),
                    [i](const Contestant& contestant) { return contestant.times[i]; });
            row(QStringLiteral("median"),
                [](const Contestant& contestant) { return median(contestant.times); });
            out << "\nMachine: " << machine()
                << ". Office peak resident memory over the whole benchmark: " << peak / 1024 << " MB.\n";
        }
    } catch (const Failure& failure) {
        std::fprintf(stderr, "import_run: %s\n", failure.what());
        backend.shutDownOffice();
        return 1;
    }
    backend.shutDownOffice();
    return 0;
}
