// The window's import run ("Start Importing To Calc") on every workbook of a folder, its office alone or
// with offices reading ahead for it, as the window runs it: each round one press, timed from the press to
// the end of the run (the reading offices' start included), the documents closed afterwards, untimed.
//
//   window_pool FOLDER [--rounds N] [--jobs J] [--visible]
//
// --jobs: the offices in all, the window's included; 1 its office alone, 0 (the default) as many as the
// window's own pool starts for the list on this machine. --visible: the run's office shows its documents,
// as the window's does (needs an X server); otherwise it runs headless. One untimed round warms the
// run's office up first, as the window's warm-up does. Offices run on scratch profiles of their own.

#include "batch/BatchDialogs.h"
#include "batch/ConsoleProgress.h"
#include "filelist/MemoryFileList.h"
#include "import/ImportRun.h"
#include "import/ImportSession.h"
#include "import/uno/OfficeBackend.h"
#include "import/uno/ReadingPool.h"
#include "import/uno/SpreadsheetKit.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

namespace {

struct Round
{
    double seconds = 0;
    int sheets = 0;
    int carried = 0;
    int failures = 0;
};

Round runRound(OfficeBackend& backend, ReadingPool* pool, std::optional<int> jobs, const QStringList& paths)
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
    options.readingOffices = pool;
    options.readingJobs = jobs;
    ImportRun run(list, window, dialogs, backend.office(), backend.reader(), session, options);
    QElapsedTimer clock;
    clock.start();
    run.run();
    Round round;
    round.seconds = double(clock.nsecsElapsed()) / 1e9;
    round.carried = pool ? pool->workbooksReadAhead() : 0;
    SpreadsheetKit kit(backend);
    for (const ImportRun::CreatedDocument& created : run.createdDocuments()) {
        round.sheets += created.document->sheetCount();
        kit.close(*created.document);
    }
    round.failures = dialogs.failures();
    return round;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    QString folder;
    int rounds = 3;
    int jobs = 0;
    bool visible = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--visible"))
            visible = true;
        else if (arguments[i] == QLatin1String("--rounds") && i + 1 < arguments.size())
            rounds = arguments[++i].toInt();
        else if (arguments[i] == QLatin1String("--jobs") && i + 1 < arguments.size())
            jobs = arguments[++i].toInt();
        else if (!arguments[i].startsWith(QLatin1String("--")))
            folder = arguments[i];
    }
    if (folder.isEmpty() || rounds < 1 || jobs < 0) {
        std::fprintf(stderr, "window_pool FOLDER [--rounds N] [--jobs J] [--visible]\n");
        return 2;
    }
    const QDir dir(folder);
    QStringList paths;
    for (const QString& name : dir.entryList({ QStringLiteral("*.xlsx") }, QDir::Files, QDir::Name))
        paths << dir.filePath(name);

    QTemporaryDir scratch;
    OfficeOptions options = OfficeOptions::fromEnvironment();
    options.headless = !visible;
    options.profileDir = scratch.filePath(QStringLiteral("profile"));
    {
        OfficeBackend backend(options);
        ReadingPool pool(backend, options.profileDir);
        ReadingPool* reading = jobs == 1 ? nullptr : &pool;
        const std::optional<int> asked = jobs == 0 ? std::nullopt : std::optional<int>(jobs);
        std::printf("%lld workbooks, %d cores, %s office, %s\n", static_cast<long long>(paths.size()),
            QThread::idealThreadCount(), visible ? "visible" : "headless",
            jobs == 1 ? "alone" : (jobs == 0 ? "the window's default pool" : "a pool of --jobs"));
        runRound(backend, nullptr, std::nullopt, paths);
        QList<double> times;
        for (int i = 0; i < rounds; ++i) {
            const Round round = runRound(backend, reading, asked, paths);
            std::printf("round %d: %.2f s, %d sheets, %d workbooks read ahead, %d failures\n", i + 1,
                round.seconds, round.sheets, round.carried, round.failures);
            std::fflush(stdout);
            times << round.seconds;
        }
        std::sort(times.begin(), times.end());
        std::printf("median: %.2f s\n", times[times.size() / 2]);
        backend.shutDownOffice();
    }
    return 0;
}
