// How long the office takes to start until it accepts the connection, and how long one workbook takes
// to open, carry over sheet by sheet into a Calc document (as the import does) and close.
//
//   office_transfer [--workbooks N] [--sheets S] [--rows R] [--columns C] [--starts K]
//
// Runs a headless office on a scratch profile of its own; nothing of the user's is touched.

#include "import/CalcApi.h"
#include "import/ExcelApi.h"
#include "import/ImportSession.h"
#include "import/uno/OfficeBackend.h"
#include "import/uno/SpreadsheetKit.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

// Defaults for a run without options: 20 workbooks with 3 sheets each make 60 sheet transfers, and
// the office is restarted 3 times after its first start.
struct Settings
{
    int workbooks = 20;
    int sheets = 3;
    int rows = 1000;
    int columns = 8;
    int starts = 3;
};

Settings parse(const QStringList& arguments)
{
    Settings settings;
    // Options are read as name and value pairs from index 1, so a last name without a value is
    // ignored and an unknown name is skipped along with its value. A value that is no number
    // becomes 0 through toInt().
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const int value = arguments[i + 1].toInt();
        if (arguments[i] == QLatin1String("--workbooks"))
            settings.workbooks = value;
        else if (arguments[i] == QLatin1String("--sheets"))
            settings.sheets = value;
        else if (arguments[i] == QLatin1String("--rows"))
            settings.rows = value;
        else if (arguments[i] == QLatin1String("--columns"))
            settings.columns = value;
        else if (arguments[i] == QLatin1String("--starts"))
            settings.starts = value;
    }
    return settings;
}

// Builds the layout in memory only; main() hands it to the kit, which writes the file. The
// workbook number goes into each sheet name, so no two workbooks share one: the second sheet of
// workbook 4 is "Sheet 4-2".
WorkbookSpec workbook(const Settings& settings, int number)
{
    WorkbookSpec layout;
    for (int s = 0; s < settings.sheets; ++s) {
        SheetSpec sheet;
        sheet.name = QStringLiteral("Sheet %1-%2").arg(number).arg(s + 1);
        for (int r = 0; r < settings.rows; ++r) {
            QVariantList row;
            row << QStringLiteral("Row %1").arg(r + 1);
            // Column 0 holds the row's label, so numbers start at column 1. Dividing by 4 gives
            // fractions that a double holds exactly: with 8 columns, r = 1 and c = 3 give 11 / 4 =
            // 2.75.
            for (int c = 1; c < settings.columns; ++c)
                row << double(r * settings.columns + c) / 4;
            sheet.rows << row;
        }
        sheet.cells << CellSpec { 0, settings.columns, QStringLiteral("=SUM(B1:B%1)").arg(settings.rows),
            true, QString() };
        sheet.columnWidths = { { 0, 3500 } };
        layout.sheets << sheet;
    }
    return layout;
}

/// CPU time the process has used so far, in milliseconds; the start's cost whatever the machine's load.
double cpuMilliseconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A missing process or an unreadable file yields 0 rather than an error, so a 0 in the output
    // can mean that nothing was measured.
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may itself hold blanks or parentheses, so
    // splitting starts two characters after the last ')'. Index 0 is then field 3 of the line.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the command name.
    return fields.size() > 12
        ? (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK))
        : 0;
}

// Takes its own copy of the list, so sorting leaves the caller's order alone. The list must hold
// at least one value, as first() and last() are read. For an even count the median is the upper of
// the two middle values: 1, 2, 3, 10 gives 3.
void summarise(const char* what, QList<double> milliseconds)
{
    std::sort(milliseconds.begin(), milliseconds.end());
    const double total = std::accumulate(milliseconds.begin(), milliseconds.end(), 0.0);
    std::printf("%-34s n=%-3lld min %8.1f  median %8.1f  mean %8.1f  max %8.1f ms\n", what,
        static_cast<long long>(milliseconds.size()), milliseconds.first(),
        milliseconds[milliseconds.size() / 2], total / double(milliseconds.size()), milliseconds.last());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const Settings settings = parse(application.arguments());
    // Declared before the backend, so it is destroyed after it: the directory with the profile and
    // the workbooks outlasts the backend object.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;

    OfficeOptions options = OfficeOptions::fromEnvironment();
    options.headless = true;
    options.profileDir = scratch.filePath(QStringLiteral("profile"));
    OfficeBackend backend(options);
    if (backend.sofficePath().isEmpty()) {
        std::fprintf(stderr, "no office installation found\n");
        return 1;
    }

    try {
        QList<double> starts;
        QList<double> startCpu;
        QElapsedTimer clock;
        clock.start();
        // The profile directory is new at this point, so this start is timed apart from the later
        // ones, which find the profile already there.
        backend.office().connect();
        const double firstStart = double(clock.nsecsElapsed()) / 1e6;
        const double firstCpu = cpuMilliseconds(backend.officePid());
        for (int i = 0; i < settings.starts; ++i) {
            // Shutting down comes before the clock restarts, so only the new start is timed. Each
            // start is a new process, so its CPU time counts from zero.
            backend.shutDownOffice();
            clock.restart();
            backend.office().connect();
            starts << double(clock.nsecsElapsed()) / 1e6;
            startCpu << cpuMilliseconds(backend.officePid());
        }
        std::printf(
            "%-34s %8.1f ms (office CPU %.0f ms)\n", "start to connect, fresh profile", firstStart, firstCpu);
        // With --starts 0 both lists are empty, and summarise() needs at least one value.
        if (!starts.isEmpty()) {
            summarise("start to connect, used profile", starts);
            summarise("office CPU until connected", startCpu);
        }

        SpreadsheetKit kit(backend);
        QStringList paths;
        clock.restart();
        for (int i = 0; i < settings.workbooks; ++i) {
            paths << scratch.filePath(QStringLiteral("book%1.xlsx").arg(i + 1));
            kit.createWorkbook(workbook(settings, i + 1), paths.last());
        }
        std::printf("%-34s %8.1f ms for %d workbooks of %d x %d x %d\n", "making the workbooks",
            double(clock.nsecsElapsed()) / 1e6, settings.workbooks, settings.sheets, settings.rows,
            settings.columns);

        const auto document = backend.office().connect()->newDocument();
        ImportSession session;
        // Must run before the first insert, while the document holds only the sheets it was
        // created with; RemoveInitialSheets() below relies on what is noted here.
        session.RememberInitialSheets(*document);
        QList<double> perWorkbook;
        QList<double> perSheet;
        QElapsedTimer total;
        total.start();
        for (const QString& path : std::as_const(paths)) {
            clock.restart();
            const auto book = backend.reader().open(path);
            // Worksheets count from 1 and go in from last to first, each at position 0, which
            // keeps their order within the workbook: 3, then 2 before it, then 1. Later workbooks
            // end up before earlier ones.
            for (int j = book->worksheetCount(); j >= 1; --j) {
                QElapsedTimer sheetClock;
                sheetClock.start();
                const auto worksheet = book->worksheet(j);
                worksheet->copyCells();
                const auto view = document->view();
                document->insertNewByName(worksheet->name(), 0);
                // The new sheet has to be the one shown before the copied cells are placed, as
                // placeCopiedWorksheet() is given no target.
                view->showSheet(0);
                view->placeCopiedWorksheet();
                perSheet << double(sheetClock.nsecsElapsed()) / 1e6;
            }
            book->close();
            perWorkbook << double(clock.nsecsElapsed()) / 1e6;
        }
        session.RemoveInitialSheets(*document);
        // Read before the summaries are printed, so the total covers removing the initial sheets
        // but no output.
        const double all = double(total.nsecsElapsed()) / 1e6;
        summarise("open + transfer + close, workbook", perWorkbook);
        summarise("transfer, sheet", perSheet);
        std::printf("%-34s %8.1f ms, %lld sheets in the document\n", "all workbooks", all,
            static_cast<long long>(document->sheetCount()));
        kit.close(*document);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "failed: %s\n", failure.what());
        // The office is a process of its own, so the failure path shuts it down as well before
        // returning.
        backend.shutDownOffice();
        return 1;
    }
    backend.shutDownOffice();
    return 0;
}
