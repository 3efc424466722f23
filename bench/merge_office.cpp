// The office side of bench/merge.sh.
//
//   merge_office generate FOLDER [--workbooks N] [--sheets S] [--rows R]
//       makes the benchmark's workbooks through the office: book01.xlsx..., each with S sheets of R rows
//       and 5 columns: a text, three numbers and a formula over them.
//   merge_office floor [--keep] OUTPUT WORKBOOK...
//       the least the office itself must do for a merge: start, load each workbook hidden, import its
//       sheets into one hidden document, close it, store the document once, shut down. Prints the time of
//       each phase in ms and the office's peak memory (VmHWM of soffice.bin) in kB. With --keep the office
//       stays up for the next run, which then connects to it (a warm office) instead of starting one; an
//       office left holding more memory than mergeloft-batch's watcher allows a kept one is replaced by a
//       fresh one, as that watcher does, once the figures are printed.
//   merge_office stop
//       ends an office left running by --keep.
//
// The office runs headless on the profile MERGELOFT_OFFICE_PROFILE names (a scratch one when unset).

#include "BenchSupport.h"
#include "import/KeptOffice.h"
#include "import/uno/OfficeBackend.h"
#include "import/uno/OfficeDocuments.h"
#include "import/uno/process/OfficeConnection.h"
#include "import/uno/process/OfficeProcess.h"
#include "import/uno/SpreadsheetKit.h"
#include "import/uno/TrailingSpace.h"
#include "import/uno/UnoCalcDocument.h"
#include "import/uno/UnoWorkbookReader.h"

#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

double elapsed(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

OfficeOptions officeOptions(QTemporaryDir& scratch)
{
    OfficeOptions options = OfficeOptions::fromEnvironment();
    options.headless = true;
    if (options.profileDir.isEmpty())
        options.profileDir = scratch.filePath(QStringLiteral("profile"));
    return options;
}

int generate(const QStringList& arguments)
{
    const QString folder = arguments.value(0);
    int workbooks = 50;
    int sheets = 3;
    int rows = 1000;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const int value = arguments[i + 1].toInt();
        if (arguments[i] == QLatin1String("--workbooks"))
            workbooks = value;
        else if (arguments[i] == QLatin1String("--sheets"))
            sheets = value;
        else if (arguments[i] == QLatin1String("--rows"))
            rows = value;
    }
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        std::fprintf(stderr, "merge_office generate FOLDER [--workbooks N] [--sheets S] [--rows R]\n");
        return 2;
    }
    QTemporaryDir scratch;
    OfficeBackend backend(officeOptions(scratch));
    SpreadsheetKit kit(backend);
    makeBenchWorkbooks(kit, folder, workbooks, sheets, rows);
    backend.shutDownOffice();
    return 0;
}

int stop()
{
    QTemporaryDir scratch;
    OfficeBackend backend(officeOptions(scratch));
    backend.shutDownOffice();
    return 0;
}

int floor(QStringList arguments)
{
    const bool keep = arguments.value(0) == QLatin1String("--keep");
    if (keep)
        arguments.removeFirst();
    const QString output = arguments.value(0);
    const QStringList paths = arguments.mid(1);
    if (output.isEmpty() || paths.isEmpty()) {
        std::fprintf(stderr, "merge_office floor [--keep] OUTPUT WORKBOOK...\n");
        return 2;
    }
    QTemporaryDir scratch;
    QElapsedTimer total;
    total.start();
    OfficeBackend backend(officeOptions(scratch));
    OfficeConnection& connection = backend.connection();
    QElapsedTimer clock;
    clock.start();
    const OfficeConnection::Session session = connection.session();
    const double start = elapsed(clock);

    double load = 0;
    double transfer = 0;
    double store = 0;
    long long peak = 0;
    try {
        const auto target = newHiddenDocument(connection, session);
        OfficeDocuments::Detection detection;
        for (const QString& path : paths) {
            clock.restart();
            const auto source = UnoWorkbookReader::loadHidden(connection, session, detection, path);
            load += elapsed(clock);
            clock.restart();
            appendAllSheets(connection, session, target, source);
            transfer += elapsed(clock);
            clock.restart();
            connection.closeDocument(session.life, source);
            load += elapsed(clock);
        }
        removeFirstSheet(connection, session, target);
        // The same lever the program pulls on each document it completes: it spares the office store work.
        clock.restart();
        connection.call(session.life, QStringLiteral("Cannot set the column widths and row heights"),
            [&] { TrailingSpace::makeStandard(target); });
        transfer += elapsed(clock);
        UnoCalcDocument document(connection, backend.transfer(), session.life, target);
        SpreadsheetKit kit(backend);
        clock.restart();
        kit.store(document, output);
        store = elapsed(clock);
        peak = peakMemoryKb(backend.officePid());
        kit.close(document);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "merge_office floor: %s\n", failure.what());
        backend.shutDownOffice();
        return 1;
    }
    clock.restart();
    if (!keep)
        backend.shutDownOffice();
    const double shutDown = elapsed(clock);
    std::printf(
        "start_ms=%.0f\nload_ms=%.0f\ntransfer_ms=%.0f\nstore_ms=%.0f\nshutdown_ms=%.0f\ntotal_ms=%.0f\n"
        "office_peak_kb=%lld\n",
        start, load, transfer, store, shutDown, elapsed(total), peak);
    std::fflush(stdout);
    // What mergeloft-batch's watcher does to the office it keeps, after the run and outside its time.
    const auto usage = OfficeProcess::usage(backend.officePid());
    if (keep && usage && usage->residentKb > KeptOffice::RenewAboveKb) {
        backend.shutDownOffice();
        try {
            connection.process().start();
        } catch (const Failure&) {
            // The next run starts one.
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.value(1) == QLatin1String("generate"))
        return generate(arguments.mid(2));
    if (arguments.value(1) == QLatin1String("floor"))
        return floor(arguments.mid(2));
    if (arguments.value(1) == QLatin1String("stop"))
        return stop();
    std::fprintf(stderr,
        "merge_office generate FOLDER ... | merge_office floor [--keep] OUTPUT WORKBOOK... | "
        "merge_office stop\n");
    return 2;
}
