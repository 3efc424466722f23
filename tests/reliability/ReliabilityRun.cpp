/*
 * Imports corpus files through the main window or through the batch program and judges the import
 * by what it reported and which sheets arrived. Both routes record the source files' states, run
 * the import, gather messages and result documents into an ImportOutput, let evaluate judge it and
 * then compare the sources with their earlier states. evaluate ties sheets to cases by the marker
 * text in A1 and most messages by the file path, ticks off what a case accounts for and turns the
 * rest into problems. Findings end up as text in the result's problems, so an empty list means
 * that the run held.
 */
#include "reliability/ReliabilityRun.h"

#include "base/EventLoop.h"
#include "base/Failure.h"
#include "base/Locations.h"
#include "import/CalcApi.h"
#include "import/ImportRun.h"
#include "import/uno/DocumentContent.h"
#include "import/uno/OfficeBackend.h"
#include "import/uno/SpreadsheetKit.h"
#include "mock/ScriptedDialogs.h"
#include "mock/TempSettings.h"
#include "office/OfficeFixture.h"
#include "office/RecordingOffice.h"
#include "window/Form1.h"
#include "window/ListView1.h"

#include <algorithm>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <sys/stat.h>
#include <vector>

// Records size, modification time and content hash for each path. lstat looks at a symbolic link
// itself and not at its target. A path that cannot be examined still gets an entry, with the size
// and time a new FileState has.
QMap<QString, FileState> fileStates(const QStringList& paths)
{
    QMap<QString, FileState> states;
    for (const QString& path : paths) {
        FileState state;
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
            state.size = info.st_size;
            // The cast comes before the multiplication, so the sum is done in 64 bits: 2 s and 5
            // ns become 2000000005.
            state.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        }
        state.hash = fileHash(path);
        states.insert(path, state);
    }
    return states;
}

// Works in two passes: the first finds paths that are gone or differ, the second those that are
// new. The second takes only keys missing from the earlier map, so no path is listed twice. With a
// and b before, and a changed b and a new c after, the answer is a, b, c.
QStringList changedFiles(const QMap<QString, FileState>& before, const QMap<QString, FileState>& after)
{
    QStringList changed;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()) || !(after.value(it.key()) == it.value()))
            changed.append(it.key());
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            changed.append(it.key());
    }
    return changed;
}

// Cuts at whichever line break comes first, carriage return or line feed: "a\r\nb" gives "a". A
// message without a break comes back whole.
QString firstLine(const QString& message)
{
    return message.section(QLatin1Char('\r'), 0, 0).section(QLatin1Char('\n'), 0, 0);
}

// Presses the import button of a fresh window and reads the outcome once click() has returned. The
// dialogs, settings and office are declared before the form, so they outlive it. The result
// documents are handed back still open: the caller has to close them, as importCorpus does with
// closeDocuments.
WindowRun importThroughWindow(
    OfficeBackend& backend, const QStringList& paths, const std::function<void(Form1&)>& atYield)
{
    EventLoop::resetAbandoned();
    ScriptedDialogs dialogs;
    TempSettings settings;
    RecordingOffice office(backend.office());
    Form1 form(Form1::Services {
        dialogs, settings.settings(), office, backend.reader(), QCoreApplication::applicationDirPath() });
    auto* list = form.findChild<ListView1*>(QStringLiteral("ListView1"));
    for (const QString& path : paths)
        list->append(path);

    // The run lets events through only where it yields; a zero timer fires there.
    QTimer yieldWatch;
    // An empty atYield means no timer at all. Otherwise the callback can run many times in one
    // import, as a zero interval fires whenever events are processed. The timer is stopped
    // straight after the click, so the callback cannot touch the form while the outcome is read.
    if (atYield) {
        yieldWatch.setInterval(0);
        QObject::connect(&yieldWatch, &QTimer::timeout, &form, [&] { atYield(form); });
        yieldWatch.start();
    }
    QElapsedTimer clock;
    clock.start();
    form.findChild<QPushButton*>(QStringLiteral("PushButton2"))->click();
    yieldWatch.stop();

    WindowRun run;
    run.milliseconds = clock.elapsed();
    run.messages = dialogs.messages();
    // The documents of the run's last office: those a lost office held went with it.
    for (const ImportRun::CreatedDocument& created : form.importRun().createdDocuments())
        run.documents.append(created.document);
    // Idle means that the run is no longer busy, the pointer is back to its default, and the bar
    // shows both zero and its resting caption. This has to be read here, while the form still
    // exists.
    auto* bar = form.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    run.idleAfterwards = !form.importRun().importBusy() && form.mousePointer() == WindowState::DefaultPointer
        && bar->value() == 0 && bar->text() == QStringLiteral("Progress Bar");
    return run;
}

// Failures are caught for each document, so one that will not close does not keep the others open.
// They are only logged here; importCorpus notices a document that stayed open by counting
// afterwards.
void closeDocuments(SpreadsheetKit& kit, const QList<std::shared_ptr<CalcDocument>>& documents)
{
    for (const auto& document : documents) {
        try {
            kit.close(*document);
        } catch (const Failure& failure) {
            // A document of an office that was lost is gone with it.
            if (failure.number() != ErrorNumber::OfficeLost)
                qWarning() << "cannot close a result document:" << failure.description();
        }
    }
}

namespace {

/// One sheet of a result document.
struct ResultSheet
{
    // Index into ImportOutput::results, so that a probe can go back to the document that holds the
    // sheet.
    int document = 0;
    QString name;
    // Text of cell A1. It ties the sheet to its case whatever name the sheet ended up with.
    QString marker;
};

/// What an import left to be judged: what it said and what it made.
struct ImportOutput
{
    /// Every message, reports and notices alike.
    QStringList messages;
    /// The window ends a run with "Done."; the batch program says nothing at the end.
    bool endsWithDone = true;
    std::vector<std::unique_ptr<DocumentContent>> results;
};

/// A report of the step that inserts the new sheet: where a name Calc refuses is reported (the batch
/// program's lines carry no line number, only what happened).
bool isInsertReport(const QString& message)
{
    // The batch prefix alone is not enough, since batchReports accepts other lines that start with
    // it; the phrase about the sheet name narrows it down.
    return message.contains(Locations::importRun() + QStringLiteral("at line 174"))
        || (message.startsWith(QLatin1String("mergeloft-batch: "))
            && message.contains(QLatin1String(": Calc refused the sheet name ")));
}

/**
 * Judges each case by what the import said and made. Reports of refused names are taken in the order
 * the run meets the names (a workbook's last sheet first).
 */
CorpusRunResult evaluate(const QList<CorpusCase>& cases, ImportOutput& output)
{
    CorpusRunResult result;
    QList<ResultSheet> sheets;
    // Puts the sheets of the result documents into one table. If reading fails midway, the sheets
    // found so far stay and are judged, and the failure becomes a problem of the run.
    try {
        for (size_t i = 0; i < output.results.size(); ++i) {
            for (const QString& name : output.results[i]->sheetNames())
                sheets.append({ static_cast<int>(i), name, output.results[i]->cell(name, 0, 0).string });
        }
    } catch (const Failure& failure) {
        result.problems.append(QStringLiteral("The results cannot be read: ") + failure.description());
    }
    // Tick lists parallel to the sheets and the messages. Whatever is still false after the last
    // case is reported as unexpected, so code that claims a sheet or message must tick it here.
    QList<bool> sheetExplained(sheets.size(), false);
    QList<bool> messageExplained(output.messages.size(), false);
    // Gives indexes and not copies, because the callers need them to tick sheetExplained.
    const auto sheetsWith = [&](const std::function<bool(const ResultSheet&)>& test) {
        QList<qsizetype> found;
        for (qsizetype s = 0; s < sheets.size(); ++s) {
            if (test(sheets[s]))
                found.append(s);
        }
        return found;
    };
    // Refused names carry no path: their reports go to the cases that bring refused names, in order.
    QList<qsizetype> insertReports;
    // Keeps message order, and the cases below take from the front. The cases must therefore be in
    // the order in which their files were imported. If messages 0 and 2 are insert reports, the
    // list is 0, 2 and the first refused name gets message 0.
    for (qsizetype m = 0; m < output.messages.size(); ++m) {
        if (isInsertReport(output.messages[m]))
            insertReports.append(m);
    }

    for (const CorpusCase& entry : cases) {
        CaseResult outcome;
        outcome.id = entry.id;
        for (qsizetype m = 0; m < output.messages.size(); ++m) {
            // Refused names are the cases' own, taken below.
            if (output.messages[m].contains(entry.path) && !isInsertReport(output.messages[m])) {
                outcome.reports.append(output.messages[m]);
                messageExplained[m] = true;
            }
        }
        // The slash closes the id, so a case "chart" would not claim a sheet marked
        // "chart-only/...".
        const QString markerPrefix = entry.id + QLatin1Char('/');

        // A refused file needs exactly one report and no sheets. Sheets that arrive anyway are
        // ticked as well, so they count once as this case's problem and not again as unexpected.
        if (entry.expect == CorpusCase::Expect::Refused) {
            if (outcome.reports.size() != 1)
                outcome.problems.append(
                    QStringLiteral("%1 reports name it instead of one").arg(outcome.reports.size()));
            const auto arrived
                = sheetsWith([&](const ResultSheet& sheet) { return sheet.marker.startsWith(markerPrefix); });
            outcome.sheetsArrived = static_cast<int>(arrived.size());
            if (!arrived.isEmpty())
                outcome.problems.append(QStringLiteral("%1 of its sheets arrived").arg(arrived.size()));
            for (const qsizetype s : arrived)
                sheetExplained[s] = true;
            outcome.outcome = outcome.reports.size() == 1
                ? QStringLiteral("skipped; reported: \"%1\"").arg(firstLine(outcome.reports.first()))
                : QStringLiteral("%1 reports").arg(outcome.reports.size());
        } else {
            // Reports of refused names are added to the outcome only further down, so they do not
            // trip this check.
            if (!outcome.reports.isEmpty())
                outcome.problems.append(QStringLiteral("%1 reports name it").arg(outcome.reports.size()));
            QString detail;
            outcome.sheetsExpected = static_cast<int>(entry.markers.size());
            for (const QString& marker : entry.markers) {
                const auto found
                    = sheetsWith([&](const ResultSheet& sheet) { return sheet.marker == marker; });
                for (const qsizetype s : found)
                    sheetExplained[s] = true;
                // Zero means the sheet was lost, two or more that it was doubled. Either way there
                // is no single sheet to probe. The copies are already ticked, so they are not
                // reported again at the end.
                if (found.size() != 1) {
                    outcome.problems.append(
                        QStringLiteral("sheet \"%1\" arrived %2 times").arg(marker).arg(found.size()));
                    continue;
                }
                ++outcome.sheetsArrived;
                const ResultSheet& sheet = sheets[found.first()];
                DocumentContent& content = *output.results[static_cast<size_t>(sheet.document)];
                for (const CellProbe& probe : entry.probes) {
                    // A probe names its sheet as the corpus knows it; turning that into a marker
                    // picks the probes meant for the sheet at hand.
                    if (Corpus::marker(entry.id, probe.sheet) != marker)
                        continue;
                    const QString text = content.cell(sheet.name, probe.row, probe.column).string;
                    if (text != probe.text) {
                        // Probes count from zero, the message from one: row 0, column 1 reads "row
                        // 1 column 2". The two texts go in through one arg call, so a "%5" inside
                        // the cell's text is not taken for a placeholder.
                        outcome.problems.append(
                            QStringLiteral("sheet \"%1\" row %2 column %3 holds \"%4\" instead of \"%5\"")
                                .arg(marker)
                                .arg(probe.row + 1)
                                .arg(probe.column + 1)
                                .arg(text, probe.text));
                    }
                }
                // The linked cell is B1. Fetching the changed text is a problem; losing the text
                // the link had kept is only mentioned in the outcome.
                if (entry.id == QLatin1String("external-link")) {
                    const CellContent linked = content.cell(sheet.name, 0, 1);
                    if (linked.string == Corpus::secretText())
                        outcome.problems.append(QStringLiteral("the link fetched the changed secret"));
                    detail = QStringLiteral(
                        "the linked cell holds \"%1\" (formula \"%2\"), not the secret's current text")
                                 .arg(linked.string, linked.formula);
                    if (linked.string != Corpus::linkedText())
                        detail += QStringLiteral("; the text the link had kept (\"%1\") is lost")
                                      .arg(Corpus::linkedText());
                }
            }
            if (entry.id == QLatin1String("chart-only")) {
                // The file lists its only sheet as a chart sheet: no worksheet, so nothing arrives.
                const auto found = sheetsWith([&](const ResultSheet& sheet) {
                    // There is no marker to look for here, so the name together with an empty A1
                    // has to identify the sheet.
                    return sheet.name == QLatin1String("OnlyChart") && sheet.marker.isEmpty();
                });
                for (const qsizetype s : found)
                    sheetExplained[s] = true;
                if (!found.isEmpty())
                    outcome.problems.append(
                        QStringLiteral("its chart sheet arrived %1 times").arg(found.size()));
                else
                    detail = QStringLiteral("its chart sheet is no worksheet and did not arrive");
            }
            QStringList refused;
            // Each refused name uses up one report. With two names and one report left, the first
            // name gets it and the second becomes a problem. Reports left over after the last case
            // stay unticked and come out as unexpected messages.
            for (const QString& name : entry.refusedNames) {
                if (insertReports.isEmpty()) {
                    outcome.problems.append(
                        QStringLiteral("the refused name \"%1\" is not reported").arg(name));
                    continue;
                }
                const qsizetype m = insertReports.takeFirst();
                messageExplained[m] = true;
                outcome.reports.append(output.messages[m]);
                refused.append(QStringLiteral("\"%1\"").arg(firstLine(output.messages[m])));
            }
            outcome.outcome = QStringLiteral("%1 of %2 sheets arrived")
                                  .arg(outcome.sheetsArrived)
                                  .arg(outcome.sheetsExpected);
            if (!detail.isEmpty())
                outcome.outcome += QStringLiteral("; ") + detail;
            if (!refused.isEmpty())
                outcome.outcome
                    += QStringLiteral(
                           "; one report for each refused name, whose sheet arrives all the same: ")
                    + refused.join(QStringLiteral(", "));
        }
        // The id and ": " in front of a problem are also what ReliabilityLog::addRun looks for to
        // tell a case's problems from those of the run as a whole, so the two must stay alike.
        result.reports += static_cast<int>(outcome.reports.size());
        for (const QString& problem : std::as_const(outcome.problems))
            result.problems.append(entry.id + QStringLiteral(": ") + problem);
        result.cases.append(outcome);
    }

    // Nothing may arrive or be said that no case accounts for.
    for (qsizetype s = 0; s < sheets.size(); ++s) {
        if (!sheetExplained[s])
            result.problems.append(QStringLiteral("an unexpected sheet \"%1\" arrived, holding \"%2\" in A1")
                                       .arg(sheets[s].name, sheets[s].marker.left(40)));
    }
    // Only a "Done." in last place is ticked; one earlier in the list stays unexpected. The test
    // for an empty list comes first because last() needs an element. The tick list is as long as
    // the message list, so its last() is valid too.
    if (output.endsWithDone) {
        if (output.messages.isEmpty() || output.messages.last() != QLatin1String("Done."))
            result.problems.append(QStringLiteral("the run did not end with \"Done.\""));
        else
            messageExplained.last() = true;
    }
    for (qsizetype m = 0; m < output.messages.size(); ++m) {
        if (!messageExplained[m])
            result.problems.append(QStringLiteral("an unexpected message: ") + output.messages[m]);
    }
    return result;
}

// Adds to a result that has already been judged, so it has to come after evaluate, which returns a
// new one. It compares the files of the whole corpus, not just those of the cases imported.
void checkSources(CorpusRunResult& result, const Corpus& corpus, const QMap<QString, FileState>& before)
{
    result.changedFiles = changedFiles(before, fileStates(corpus.files()));
    for (const QString& path : std::as_const(result.changedFiles))
        result.problems.append(QStringLiteral("changed: ") + path);
    result.macroRan = QFileInfo::exists(corpus.macroMarkerFile());
    if (result.macroRan)
        result.problems.append(QStringLiteral("the macro ran"));
}

} // namespace

CorpusRunResult importCorpus(
    OfficeBackend& backend, SpreadsheetKit& kit, const Corpus& corpus, const QList<CorpusCase>& cases)
{
    // The file states, addresses and document count must be taken before the window runs, as the
    // checks at the end compare against them.
    const QMap<QString, FileState> before = fileStates(corpus.files());
    const QStringList urlsBefore = kit.openDocumentUrls();
    const int documentsBefore = kit.openDocumentCount();

    QStringList paths;
    for (const CorpusCase& entry : cases)
        paths.append(entry.path);
    const WindowRun run = importThroughWindow(backend, paths);

    ImportOutput output;
    output.messages = run.messages;
    // Kept apart for now, because evaluate builds its own result; they are joined to it
    // afterwards. Documents read before a failure are still judged.
    QStringList problems;
    try {
        for (const auto& document : run.documents)
            output.results.push_back(kit.read(*document));
    } catch (const Failure& failure) {
        problems.append(QStringLiteral("The results cannot be read: ") + failure.description());
    }
    CorpusRunResult result = evaluate(cases, output);
    result.milliseconds = run.milliseconds;
    result.problems += problems;
    if (!run.idleAfterwards)
        result.problems.append(QStringLiteral("the window is not idle after the run"));

    // Only the results are left open; once they are closed the office holds what it held before.
    output.results.clear();
    // Counted while the results are still open. With 1 document before and 2 results, 3 are
    // expected here and 1 after closing, which leaves 0 over. If one result stayed open, 2 would
    // remain and the leftover would be 1.
    const int documentsAfter = kit.openDocumentCount();
    closeDocuments(kit, run.documents);
    result.leftoverDocuments = kit.openDocumentCount() - documentsBefore;
    if (documentsAfter != documentsBefore + static_cast<int>(run.documents.size())
        || result.leftoverDocuments != 0)
        result.problems.append(
            QStringLiteral("%1 documents were open before, %2 after with %3 results, %4 once those "
                           "were closed")
                .arg(documentsBefore)
                .arg(documentsAfter)
                .arg(run.documents.size())
                .arg(documentsBefore + result.leftoverDocuments));
    // The addresses are compared as well, since the count would stay the same if one document were
    // closed and another left open in its place.
    const QStringList urlsAfter = kit.openDocumentUrls();
    if (urlsAfter != urlsBefore)
        result.problems.append(
            QStringLiteral("documents left open: ") + urlsAfter.join(QStringLiteral(", ")));
    checkSources(result, corpus, before);
    return result;
}

namespace {

/// Whether a line starts with where a procedure lives: the second line of a report.
bool startsWithLocation(const QString& line)
{
    const std::span<const Locations::Entry> entries = Locations::all();
    return std::any_of(entries.begin(), entries.end(),
        [&](const Locations::Entry& entry) { return line.startsWith(entry.text()); });
}

} // namespace

// Picks the reports out of the batch program's standard error. A line that starts with a known
// location belongs to the line before it, and the two form one report. A line with the program's
// prefix is a report by itself. Thus a text line, its location and then a prefixed line give two
// reports.
QStringList batchReports(const QString& standardError)
{
    QStringList reports;
    QString previous;
    for (const QString& line : standardError.split(QLatin1Char('\n'))) {
        if (startsWithLocation(line))
            reports.append(previous + QLatin1Char('\n') + line);
        else if (line.startsWith(QLatin1String("mergeloft-batch: ")))
            reports.append(line);
        // Remembered for dropped lines too: a line turns out to be a report's text only when a
        // location follows it.
        previous = line;
    }
    return reports;
}

// Runs the batch program as a separate process and judges it as importCorpus judges the window,
// but without counting open documents. A status of 1 is required, so the cases must include at
// least one that makes a step fail.
CorpusRunResult importCorpusInBatch(const QString& program, const QString& profileDir, const QString& output,
    SpreadsheetKit& kit, const Corpus& corpus, const QList<CorpusCase>& cases)
{
    const QMap<QString, FileState> before = fileStates(corpus.files());
    // The "--" ends the options, so a path that starts with a dash is still taken as a file.
    QStringList arguments { QStringLiteral("--quiet"), QStringLiteral("--output=") + output,
        QStringLiteral("--") };
    for (const CorpusCase& entry : cases)
        arguments.append(entry.path);
    QDir().mkpath(QFileInfo(output).path());
    QProcess batch;
    // The program gets the given office profile, and a time limit set in the surrounding
    // environment is taken out so that it cannot alter the run.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MERGELOFT_OFFICE_PROFILE"), profileDir);
    environment.remove(QStringLiteral("MERGELOFT_OFFICE_TIMEOUT_MS"));
    batch.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    batch.start(program, arguments);
    CorpusRunResult result;
    // If the program does not start, the second wait is skipped. Otherwise it has 600000 ms, ten
    // minutes, to end.
    const bool finished = batch.waitForStarted() && batch.waitForFinished(600000);
    result.milliseconds = clock.elapsed();
    if (!finished) {
        batch.kill();
        // Waits for the killed process to be gone before the QProcess object is destroyed.
        batch.waitForFinished();
        result.problems.append(QStringLiteral("mergeloft-batch did not end"));
        return result;
    }
    const QString standardError = QString::fromUtf8(batch.readAllStandardError());

    ImportOutput imported;
    imported.endsWithDone = false;
    imported.messages = batchReports(standardError);
    QStringList problems;
    // A failed step makes the status 1; a refused workbook is such a step.
    if (batch.exitStatus() != QProcess::NormalExit || batch.exitCode() != 1)
        problems.append(QStringLiteral("mergeloft-batch ended with status %1").arg(batch.exitCode()));
    try {
        // The first result has the output path itself, later ones a number before the suffix:
        // "all.xlsx", "all-2.xlsx", "all-3.xlsx". The first number without a file ends the search.
        for (int number = 1;; ++number) {
            const QString path = number == 1
                ? output
                : QFileInfo(output).path() + QLatin1Char('/') + QFileInfo(output).completeBaseName()
                    + QStringLiteral("-%1.").arg(number) + QFileInfo(output).suffix();
            if (!QFileInfo::exists(path))
                break;
            imported.results.push_back(kit.open(path));
        }
    } catch (const Failure& failure) {
        problems.append(QStringLiteral("The results cannot be read: ") + failure.description());
    }
    if (imported.results.empty())
        problems.append(QStringLiteral("nothing was saved"));
    // This replaces the result made above, so the time and the problems gathered so far are put in
    // only afterwards.
    result = evaluate(cases, imported);
    result.milliseconds = clock.elapsed();
    result.problems += problems;
    imported.results.clear();
    checkSources(result, corpus, before);
    return result;
}
