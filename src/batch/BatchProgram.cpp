#include "batch/BatchProgram.h"

#include "base/EventLoop.h"
#include "base/Failure.h"
#include "base/Locations.h"
#include "base/Procedure.h"
#include "batch/BatchDialogs.h"
#include "batch/BatchOptions.h"
#include "batch/BatchOutput.h"
#include "batch/BatchReport.h"
#include "batch/ConsoleProgress.h"
#include "batch/DocumentBuilders.h"
#include "batch/ExcelSheetNames.h"
#include "batch/HeldReport.h"
#include "batch/StackLayout.h"
#include "filelist/AddFolder.h"
#include "filelist/DropFiles.h"
#include "filelist/MemoryFileList.h"
#include "import/CalcApi.h"
#include "import/ContentsSheet.h"
#include "import/DocumentFormats.h"
#include "import/DocumentPlan.h"
#include "import/ExcelApi.h"
#include "import/ImportRun.h"
#include "import/ImportSession.h"
#include "import/MergeOffice.h"
#include "import/OfficeLosses.h"
#include "import/OfficePool.h"
#include "import/SheetNaming.h"
#include "import/SheetStacking.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

namespace BatchProgram {

namespace {

/// Files as given; folders walked like a dropped folder, or like "Add All Excel(s) In Folder" with a pattern.
void addPaths(FileList& list, const BatchOptions& options, Dialogs& dialogs)
{
    if (options.pattern.isEmpty()) {
        DropFiles::drop(list, options.paths, dialogs);
        return;
    }
    Procedure procedure(dialogs, Locations::addAllInFolder());
    for (const QString& path : options.paths) {
        if (QFileInfo(path).isDir())
            AddFolder::AddFilesFromFolderTree(list, path, options.pattern, procedure);
        else
            list.append(path);
    }
}

/// The options of the merge's import runs, from the command line.
RunOptions runOptionsFor(const BatchOptions& options)
{
    RunOptions run;
    run.sheetLimit = options.sheetsPerDocument;
    run.order = options.givenOrder ? RunOptions::Order::Listed : RunOptions::Order::Window;
    run.naming = options.naming;
    // Saved documents survive their office: the merge makes again only the one that was lost.
    run.newOffices = 0;
    run.questions = ReadAhead::Questions { options.skipHidden, options.skipEmpty };
    return run;
}

/**
 * The import run over the listed workbooks, each document saved and closed as soon as it is complete. An
 * office that dies is replaced and the document it was filling built again; a workbook the office dies on
 * twice is left out (found by halving when the office died in a call on the whole document).
 */
class Merge
{
public:
    Merge(const QStringList& paths, const BatchOptions& options, MergeOffice& office, BatchDialogs& dialogs,
        ConsoleProgress& window, BatchReport& report, QTextStream& err)
        : m_paths(paths)
        , m_options(options)
        , m_runOptions(runOptionsFor(options))
        , m_office(office)
        , m_dialogs(dialogs)
        , m_window(window)
        , m_report(report)
        , m_err(err)
        , m_told(report, err)
        , m_save(dialogs, Locations::batchSave())
    {
        for (const QString& path : options.paths) {
            if (QFileInfo(path).isDir())
                m_givenFolders << path;
        }
    }

    /// Runs until every workbook is merged or left out; Abandoned passes through.
    void execute();
    /**
     * execute() with the documents that begin at @p starts built at once as @p building says, by this
     * office and others @p startBuilder starts: each document is taken as built where the one before ended
     * at its start, and made again the ordinary way where not. What it tells is told as it would be without.
     */
    void executeBuilt(const QList<ImportRun::Position>& starts, const DocumentPlan::Building& building,
        const BatchProgram::StartBuilder& startBuilder);

    /// A document built beside the merge, held until it is known to be the one the merge makes there.
    struct Built
    {
        ImportRun::Position start;
        /// Its output's number, as the documents before it being saved gave it.
        int number = 0;
        /// Built as one document of its own, all of it held: it may take the place of the merge's.
        bool whole = false;
        /// Where the next document begins.
        ImportRun::Position next;
        HeldReport told;
        /// Each file stored under a temporary name, and the path it takes.
        QList<std::pair<QString, QString>> files;
        int saved = 0;
        int failures = 0;
        /// The documents saved with it, which name the next output file.
        int documents = 0;
    };
    /// Builds the one document that begins at @p start, numbered @p number, holding what it tells.
    Built build(ImportRun::Position start, int number);

    const RunOptions& runOptions() const { return m_runOptions; }
    int saved() const { return m_saved; }
    /// Problems of the run, workbooks left out and merges given up.
    int failures() const { return m_failures; }

private:
    struct Attempt
    {
        std::optional<ImportRun::Loss> loss;
        /// Original positions of the attempt's list, in order.
        QList<int> positions;
        /// Where the document being filled when it ended started, in original positions; past the last
        /// workbook when every document was complete.
        ImportRun::Position next;
        /// The last document completed was the run's last: nothing was left to go on with.
        bool ended = false;
    };

    struct DocumentOutcome;
    /// Merges every workbook from the start on that is not left out, saving each document.
    Attempt merge(ImportRun::Position start);
    /// Merges from the start on, making @p documents documents at most (0: every one), with a new office
    /// for each one lost; returns where the merge goes on, past the last workbook when it is done or
    /// gave up.
    ImportRun::Position mergeFrom(ImportRun::Position start, int documents);
    /// Renames the built document's files into place; false when one could not be (none is then).
    bool moveIntoPlace(Built& built);
    /// Merges only the workbooks at these positions into a document stored aside; true when the office
    /// died on the way. What else the probe meets was reported by the merge.
    bool officeDiesOn(const QList<int>& positions);
    /// An import run over the workbooks at these positions, going on from the start's worksheet when the
    /// start is the first of them; returns where it lost the office.
    std::optional<ImportRun::Loss> importRun(
        const QList<int>& positions, ImportRun::Position start, ImportRun::Hooks hooks);
    /// Every workbook from the given position on that is not left out.
    QList<int> remainingFrom(int position) const;
    /// Stacks the document's sheets into "Stacked" (and on); false when that failed, which was reported.
    bool stackDocument(const ImportRun::CreatedDocument& created, DocumentOutcome& outcome);
    struct StackBuild;
    /// Adds one group's sheets to the plan, and what became of each of them to outcome.stacked.
    void planGroup(const StackLayout::Group& group, const QList<SheetOrigin>& origins,
        const QList<StackSheetContent>& contents, const DocumentFormats::Format& format, const QString& path,
        StackBuild& build, DocumentOutcome& outcome);
    /// Says on standard error, unless quiet, that no header row could be told apart in the group's
    /// input, or that it shares less than half of its columns with the group's others.
    void noteStacking(const StackLayout::Columns& columns, int input, const StackSheetContent& content,
        const SheetOrigin& origin);
    /// Names the planned sheets, fitted to the output's format, and tells each stack and stacked sheet.
    void nameStackedSheets(StackBuild& build, const QString& extension, DocumentOutcome& outcome);
    /// Saves the document; returns the path saved, empty when it took nothing or failed.
    QString saveDocument(const ImportRun::CreatedDocument& created, DocumentOutcome& outcome);
    /// --contents: writes the document's contents sheet before it is saved at path; the number of its
    /// lines, -1 when it could not be written, which was reported.
    int writeContents(
        const ImportRun::CreatedDocument& created, const QString& path, DocumentOutcome& outcome);
    /// Writes each stack of the stacked document as text to a file of its own; returns the first path
    /// written, empty when none was.
    QString saveText(const ImportRun::CreatedDocument& created, QChar separator, DocumentOutcome& outcome);
    /// Reports a document or file that could not be saved.
    void saveFailed(const QString& path, const Failure& failure);
    /// What became of the document's worksheets, for the report.
    void recordDocument(const ImportRun::CreatedDocument& created, const QList<int>& positions,
        const QString& output, DocumentOutcome& outcome);
    /// Told later, maybe once this merge is gone (it built the document beside another): of its own it
    /// takes only what it is given.
    static void recordDocument(BatchReport& report, bool stacks, const QList<QList<SheetOrigin>>& workbooks,
        const QList<int>& positions, const QString& output, const DocumentOutcome& outcome);
    void problem(const ImportRun::Problem& problem, const QList<int>& positions);
    bool takeWorksheet(int position, int worksheetIndex, Worksheet& worksheet);
    /// False when no new office may be started for the document begun with the workbook at this position.
    bool mayStartAnotherOffice(int documentStart);
    /// Names a workbook the office stopped working on twice, which is left out from now on.
    void reportLeftOut(int position);
    /// Says that the merge ran out of new offices at the document begun with the workbook at this position.
    void outOfOffices(int documentStart);
    /// A failure of the merge tied to no workbook: counted, kept in the report and printed.
    void fail(const QString& text);
    /// A failure of the merge with the workbook at this position: counted, kept in the report and printed
    /// unless it was reported before.
    void fail(int position, int worksheet, const QString& worksheetName, const Failure& failure,
        const QString& where = QString());
    void line(const QString& text);

    const QStringList& m_paths;
    const BatchOptions& m_options;
    const RunOptions m_runOptions;
    MergeOffice& m_office;
    BatchDialogs& m_dialogs;
    ConsoleProgress& m_window;
    BatchReport& m_report;
    QTextStream& m_err;
    /// Where everything the merge tells goes: m_report and m_err, or held while it builds beside.
    HeldReport m_told;
    Procedure m_save;
    /// Each import run ends after so many documents; 0: none.
    int m_documentLimit = 0;
    /// Building beside the merge: documents go to temporary files, listed here.
    bool m_building = false;
    QList<std::pair<QString, QString>> m_builtFiles;
    /// Something the built document told cannot be told as the merge would tell it.
    bool m_builtAside = false;
    int m_completedDocuments = 0;
    bool m_tookSheets = false;
    /// Carried from one attempt's import run to the next, as the window carries it between runs.
    ImportSession m_session;
    OfficeLosses m_losses;
    int m_saved = 0;
    int m_failures = 0;
    /// The documents saved so far: their number names the next output file.
    int m_documents = 0;
    /// Where halving stores its probe documents.
    QString m_probePath;
    /// The folders given on the command line, which the contents show workbooks relative to.
    QStringList m_givenFolders;
    /// What stacking made of a sheet of a document.
    struct Stacked
    {
        /// The output sheet its rows began in, and how many rows it gave.
        QString sheet;
        int rows = 0;
        /// Its stack, an index into DocumentOutcome::stacks.
        int stack = -1;
        BatchReport::Stacking stacking;
    };
    /// One stack of a stacked document: its output sheets, and the file it was written to as text.
    struct Stack
    {
        QString name;
        QStringList sheets;
        QString file;
        /// The file it could not be saved to.
        QString unsaved;
    };
    /// What became of one document as it was completed: stacked, renamed to fit its format, saved. Made
    /// anew for each document and handed from step to step, so no step reads what was left of another.
    struct DocumentOutcome
    {
        /// --contents with --stack: its contents; none when it was not stacked.
        std::optional<Contents::Table> stackContents;
        /// Its stacked sheets, by their sheets.
        QHash<QString, Stacked> stacked;
        QList<Stack> stacks;
        /// Its sheets renamed to fit its format: old name → new.
        QHash<QString, QString> renamed;
        /// The file it could not be saved to.
        QString unsaved;
    };
};

namespace {

void tellLine(QTextStream& err, const QString& text)
{
    err << "mergeloft-batch: " << text << '\n';
    err.flush();
}

} // namespace

void Merge::line(const QString& text)
{
    m_told.tell([text](BatchReport&, QTextStream& err) { tellLine(err, text); });
}

QList<int> Merge::remainingFrom(int position) const
{
    QList<int> positions;
    for (int i = position; i <= m_paths.size(); ++i) {
        if (!m_losses.leftOut().contains(i))
            positions << i;
    }
    return positions;
}

void Merge::fail(const QString& text)
{
    ++m_failures;
    m_told.tell([text](BatchReport& report, QTextStream& err) {
        report.message(text);
        tellLine(err, text);
    });
}

void Merge::fail(
    int position, int worksheet, const QString& worksheetName, const Failure& failure, const QString& where)
{
    ++m_failures;
    m_told.tell([=, failure = Failure(failure)](BatchReport& report, QTextStream& err) {
        // Worded once told: a problem told before is not told again.
        const QString text = report.problem(position, worksheet, worksheetName, failure, where);
        if (!text.isEmpty())
            tellLine(err, text);
    });
}

std::optional<ImportRun::Loss> Merge::importRun(
    const QList<int>& positions, ImportRun::Position start, ImportRun::Hooks hooks)
{
    MemoryFileList list;
    for (const int position : positions)
        list.append(m_paths[position - 1]);
    RunOptions options = m_runOptions;
    options.documentLimit = m_documentLimit;
    // A continuation goes on with the worksheet the document before could not take.
    if (start.sheetIndex > 0 && !positions.isEmpty() && positions.first() == start.fileIndex)
        options.start = ImportRun::Position { 1, start.sheetIndex };
    hooks.takeWorksheet = [&](int fileIndex, int worksheetIndex, Worksheet& worksheet) {
        return takeWorksheet(positions[fileIndex - 1], worksheetIndex, worksheet);
    };
    ImportRun run(list, m_window, m_dialogs, m_office.office(), m_office.reader(), m_session,
        std::move(options), std::move(hooks));
    run.run();
    return run.loss();
}

Merge::Attempt Merge::merge(ImportRun::Position start)
{
    Attempt result { std::nullopt, remainingFrom(start.fileIndex), start };
    const QList<int>& positions = result.positions;
    ImportRun::Hooks hooks;
    hooks.problem = [&](const ImportRun::Problem& problem) { this->problem(problem, positions); };
    // The contents sheet is there from the start, so it takes its room and a worksheet of its name is
    // numbered as any clash.
    if (m_options.contents) {
        hooks.documentStarted
            = [](CalcDocument& document) { document.insertNewByName(Contents::sheetName(), 0); };
    }
    hooks.documentComplete = [&](const ImportRun::CreatedDocument& created, ImportRun::Position next) {
        ++m_completedDocuments;
        m_tookSheets = created.tookSheets();
        DocumentOutcome outcome;
        const bool stacked = !m_options.stack || stackDocument(created, outcome);
        const QString output = stacked ? saveDocument(created, outcome) : QString();
        recordDocument(created, positions, output, outcome);
        // Only a document that was full tells where the next begins.
        result.ended = next.sheetIndex == 0;
        result.next = next.fileIndex >= 1 && next.fileIndex <= positions.size()
            ? ImportRun::Position { positions[next.fileIndex - 1], next.sheetIndex }
            : ImportRun::Position { static_cast<int>(m_paths.size()) + 1, 0 };
        m_save.step(12, [&] { m_office.close(*created.document); });
    };
    result.loss = importRun(positions, start, std::move(hooks));
    return result;
}

bool Merge::officeDiesOn(const QList<int>& positions)
{
    // The probe opens all of them, however many documents they fill.
    const int limit = std::exchange(m_documentLimit, 0);
    const auto restore = qScopeGuard([&] { m_documentLimit = limit; });
    ImportRun::Hooks hooks;
    // Kept from the error report: the merge reported them.
    hooks.problem = [](const ImportRun::Problem&) {};
    hooks.documentComplete = [&](const ImportRun::CreatedDocument& created, ImportRun::Position) {
        m_office.store(*created.document, m_probePath);
        m_save.step(12, [&] { m_office.close(*created.document); });
    };
    return importRun(positions, ImportRun::Position { positions.first(), 0 }, std::move(hooks)).has_value();
}

QString Merge::saveDocument(const ImportRun::CreatedDocument& created, DocumentOutcome& outcome)
{
    EventLoop::yield();
    // A document that holds nothing imported would replace an older result with a blank sheet.
    if (!created.tookSheets())
        return {};
    const QChar separator = DocumentFormats::stackedTextSeparator(m_options.output);
    if (m_options.stack && !separator.isNull())
        return saveText(created, separator, outcome);
    const QString path = BatchOutput::documentPath(m_options.output, m_documents + 1);
    m_window.progressLine(QStringLiteral("Saving: ") + QDir::toNativeSeparators(path));
    outcome.renamed.clear();
    try {
        // .xlsx and .xls hold shorter sheet names than Calc and refuse some of its characters.
        if (!m_options.stack && ExcelSheetNames::neededFor(QFileInfo(path).suffix())) {
            outcome.renamed = ExcelSheetNames::rename(*created.document, created.workbooks, m_options.naming,
                [&](const Failure& refused) { m_save.report(10, refused); });
        }
        const int contentsLines = m_options.contents ? writeContents(created, path, outcome) : -1;
        if (m_building) {
            // Renamed into place once it is known to be the merge's document there (moveIntoPlace()).
            const QString temporary = BatchOutput::temporaryPathFor(path);
            m_builtFiles.append({ temporary, path });
            m_office.store(*created.document, temporary);
            const QFileInfo written(temporary);
            if (!written.isFile() || written.size() == 0)
                m_builtAside = true;
        } else {
            BatchOutput::writeReplacing(
                path, [&](const QString& temporary) { m_office.store(*created.document, temporary); });
        }
        ++m_documents;
        ++m_saved;
        if (contentsLines >= 0) {
            m_told.tell([path, contentsLines](BatchReport& report, QTextStream&) {
                report.contentsSheet(path, Contents::sheetName(), contentsLines);
            });
        }
        for (Stack& stack : outcome.stacks)
            stack.file = path;
        return path;
    } catch (const OfficeLost& lost) {
        saveFailed(path, lost);
        throw;
    } catch (const Failure& failure) {
        // The office's words name the temporary file: the merge saves this document itself.
        m_builtAside = m_builtAside || m_building;
        // Counted as saved all the same: the next document must not take this one's file.
        ++m_documents;
        saveFailed(path, failure);
        outcome.unsaved = path;
        for (Stack& stack : outcome.stacks)
            stack.unsaved = path;
    }
    return {};
}

QString Merge::saveText(const ImportRun::CreatedDocument& created, QChar separator, DocumentOutcome& outcome)
{
    const QString output = BatchOutput::documentPath(m_options.output, m_documents + 1);
    QString first;
    for (Stack& stack : outcome.stacks) {
        const QString path = m_options.stackByName ? BatchOutput::sheetPath(output, stack.name) : output;
        m_window.progressLine(QStringLiteral("Saving: ") + QDir::toNativeSeparators(path));
        try {
            SheetStacker* stacker = m_office.stacker();
            if (!stacker)
                throw Failure(QStringLiteral("this office cannot write text"));
            BatchOutput::writeReplacing(path, [&](const QString& temporary) {
                stacker->writeText(*created.document, stack.sheets, temporary, separator);
            });
            ++m_saved;
            stack.file = path;
            if (first.isEmpty())
                first = path;
        } catch (const OfficeLost& lost) {
            saveFailed(path, lost);
            throw;
        } catch (const Failure& failure) {
            saveFailed(path, failure);
            stack.unsaved = path;
        }
    }
    // Whatever was written, the next document must not take this one's files.
    ++m_documents;
    return first;
}

int Merge::writeContents(
    const ImportRun::CreatedDocument& created, const QString& path, DocumentOutcome& outcome)
{
    const QString name = Contents::sheetName();
    // Whether the sheet of that name is the one the merge put there, or an imported one.
    bool ours = true;
    try {
        ContentsSheetWriter* writer = m_office.contents();
        if (!writer)
            throw Failure(QStringLiteral("this office cannot write it"));
        Contents::Table table;
        if (m_options.stack) {
            if (!outcome.stackContents)
                return -1;
            table = *outcome.stackContents;
        } else {
            QList<SheetOrigin> origins;
            for (const QList<SheetOrigin>& workbook :
                ExcelSheetNames::renamed(created.workbooks, outcome.renamed))
                origins << workbook;
            // Only a sheet the merge put there is written into: an imported one keeps what it holds.
            ours = std::none_of(origins.cbegin(), origins.cend(),
                [&](const SheetOrigin& origin) { return origin.sheetName == name; });
            if (!ours)
                throw Failure(QStringLiteral("a merged sheet has its name"));
            QStringList sheets = created.document->sheetNames();
            sheets.removeAll(name);
            table = Contents::forMerge(
                sheets, writer->extents(*created.document, sheets), origins, m_givenFolders);
        }
        writer->write(*created.document, name, table);
        return static_cast<int>(table.lines.size());
    } catch (const OfficeLost&) {
        throw;
    } catch (const Failure& failure) {
        fail(QStringLiteral("%1: the sheet \"%2\" cannot be written: %3")
                 .arg(QDir::toNativeSeparators(path), name, BatchReport::withoutPath(failure, path)));
    }
    // The merge is saved without it rather than with an empty sheet in its place.
    try {
        if (ours && created.document->sheetNames().contains(name))
            created.document->removeByName(name);
    } catch (const OfficeLost&) {
        throw;
    } catch (const Failure&) {
        // It stays, empty: the merged sheets are what matters.
    }
    return -1;
}

void Merge::saveFailed(const QString& path, const Failure& failure)
{
    if (dynamic_cast<const OfficeLost*>(&failure)) {
        fail(QStringLiteral("%1: cannot be saved: %2")
                 .arg(QDir::toNativeSeparators(path), failure.description()));
        return;
    }
    const auto* write = dynamic_cast<const BatchOutput::WriteFailure*>(&failure);
    const BatchOutput::WriteProblem problem = write ? write->problem() : BatchOutput::WriteProblem::Unknown;
    // The office's own words are its internals where this program can name the cause.
    const QString why = problem == BatchOutput::WriteProblem::Unknown
        ? BatchReport::withoutPath(failure, path)
        : BatchOutput::describe(problem);
    const QString text = QStringLiteral("%1: cannot be saved: %2").arg(QDir::toNativeSeparators(path), why);
    m_told.tell(
        [path, problem, text](BatchReport& report, QTextStream&) { report.saveFailed(path, problem, text); });
    fail(text);
}

namespace {

/// The document's sheets as they are stacked: in the order of the document's sheets, which follows --order.
QList<SheetOrigin> sheetsInOrder(const ImportRun::CreatedDocument& created)
{
    QList<SheetOrigin> origins;
    for (const QList<SheetOrigin>& workbook : created.workbooks)
        origins << workbook;
    const QStringList order = created.document->sheetNames();
    std::stable_sort(origins.begin(), origins.end(), [&](const SheetOrigin& a, const SheetOrigin& b) {
        return order.indexOf(a.sheetName) < order.indexOf(b.sheetName);
    });
    return origins;
}

/// Which sheets stack together: all of them, or those of one name each (--stack=by-name).
QList<StackLayout::Group> stackGroups(const QList<SheetOrigin>& origins, bool byName)
{
    if (byName) {
        QStringList worksheetNames;
        for (const SheetOrigin& origin : origins)
            worksheetNames << origin.sourceName;
        return StackLayout::groupsByName(worksheetNames);
    }
    StackLayout::Group all { StackLayout::sheetName(0), {} };
    for (int i = 0; i < origins.size(); ++i)
        all.inputs << i;
    return { all };
}

/// How the group's input was read and where its columns went, for the report.
BatchReport::Stacking stacking(
    const StackLayout::Columns& columns, int input, const StackSheetContent& content)
{
    BatchReport::Stacking result { content.headerRow, content.header, content.rowsAbove, {}, {} };
    for (const StackLayout::ColumnRun& run : columns.runs[input]) {
        for (int i = 0; i < run.count; ++i) {
            result.columns << BatchReport::Stacking::Column { StackLayout::columnLetters(run.input + i),
                content.headers.value(run.input + i), StackLayout::columnLetters(run.output + i),
                columns.names[run.output + i] };
        }
    }
    for (const int output : StackLayout::lacking(columns, input)) {
        result.missing << BatchReport::Stacking::Column { QString(), QString(),
            StackLayout::columnLetters(output), columns.names[output] };
    }
    return result;
}

} // namespace

void Merge::noteStacking(const StackLayout::Columns& columns, int input, const StackSheetContent& content,
    const SheetOrigin& origin)
{
    if (m_options.quiet)
        return;
    const QString worksheet
        = QStringLiteral("%1: %2: ").arg(QDir::toNativeSeparators(origin.path), origin.sourceName);
    if (content.header == StackSheetContent::Header::FirstRow && content.headerRow >= 0) {
        line(worksheet
            + QStringLiteral("no header row could be told apart; row %1 is taken as its header")
                  .arg(content.headerRow + 1));
    }
    qsizetype own = 0;
    for (const StackLayout::ColumnRun& run : columns.runs[input])
        own += run.count;
    bool others = false;
    for (qsizetype i = 0; i < columns.runs.size(); ++i)
        others = others || (i != input && !columns.runs[i].isEmpty());
    const int shared = StackLayout::shared(columns, input);
    if (others && own > 0 && shared * 2 < own) {
        line(worksheet
            + QStringLiteral("it shares %1 of its %2 columns with the worksheets stacked with it: it may "
                             "hold another table")
                  .arg(shared)
                  .arg(own));
    }
}

/// The plan as it grows group by group, and what naming its sheets needs.
struct Merge::StackBuild
{
    StackPlan plan;
    /// Each group's sheets, counted before they are named: every name must be known to be free.
    QList<std::pair<QString, int>> groupSheets;
    /// Each group's first output sheet and its number of sheets.
    QList<std::pair<int, int>> firstSheets;
    /// Each stacked sheet's first output sheet, by its index in the plan.
    QHash<QString, int> firstOutputs;
    /// Where each worksheet's rows went, for the contents.
    QList<Contents::StackedBlock> blocks;
};

void Merge::planGroup(const StackLayout::Group& group, const QList<SheetOrigin>& origins,
    const QList<StackSheetContent>& contents, const DocumentFormats::Format& format, const QString& path,
    StackBuild& build, DocumentOutcome& outcome)
{
    StackPlan& plan = build.plan;
    QList<StackLayout::Input> inputs;
    QList<int> dataRows;
    for (const int input : group.inputs) {
        inputs << StackLayout::Input { contents[input].headers, contents[input].dataColumns };
        dataRows << contents[input].dataRows;
    }
    StackLayout::Columns columns = StackLayout::columns(inputs);
    for (const QString& cut : StackLayout::limitColumns(columns, format.columnLimit)) {
        const QString sheet
            = m_options.stackByName ? QStringLiteral(" of the sheet \"%1\"").arg(group.name) : QString();
        fail(QStringLiteral("%1: the column \"%2\"%3 was left out: a sheet holds %4 columns")
                 .arg(QDir::toNativeSeparators(path), cut, sheet)
                 .arg(format.columnLimit));
    }
    const int firstSheet = static_cast<int>(plan.headers.size());
    plan.headers << columns.names;
    const QList<StackLayout::RowBlock> blocks = StackLayout::rows(dataRows, format.rowLimit);
    for (int input = 0; input < group.inputs.size(); ++input) {
        const SheetOrigin& origin = origins[group.inputs[input]];
        const qsizetype before = build.blocks.size();
        for (const StackLayout::RowBlock& block : blocks) {
            if (block.input == input)
                build.blocks << Contents::StackedBlock { origin, firstSheet + block.sheet,
                    { block.outputRow, block.rows } };
        }
        if (build.blocks.size() == before)
            build.blocks << Contents::StackedBlock { origin, firstSheet, { 1, 0 } };
    }
    for (const StackLayout::RowBlock& block : blocks) {
        const int input = group.inputs[block.input];
        const SheetOrigin& origin = origins[input];
        while (plan.headers.size() <= firstSheet + block.sheet)
            plan.headers << columns.names;
        const int firstRow = contents[input].headerRow + 1 + block.inputRow;
        for (const StackLayout::ColumnRun& run : std::as_const(columns.runs[block.input]))
            plan.copies << StackCopy { origin.sheetName, run.input, firstRow, run.count, block.rows,
                firstSheet + block.sheet, run.output, block.outputRow };
        plan.texts << StackText { firstSheet + block.sheet, 0, block.outputRow, block.rows,
            QFileInfo(origin.path).completeBaseName() + QStringLiteral(" - ") + origin.sourceName };
        if (!outcome.stacked.contains(origin.sheetName)) {
            outcome.stacked.insert(origin.sheetName,
                Stacked {
                    QString(), contents[input].filledRows, static_cast<int>(outcome.stacks.size()), {} });
            build.firstOutputs.insert(origin.sheetName, firstSheet + block.sheet);
        }
    }
    for (const int input : group.inputs) {
        if (!outcome.stacked.contains(origins[input].sheetName)) {
            outcome.stacked.insert(origins[input].sheetName,
                Stacked { QString(), 0, static_cast<int>(outcome.stacks.size()), {} });
            build.firstOutputs.insert(origins[input].sheetName, firstSheet);
        }
    }
    for (int i = 0; i < group.inputs.size(); ++i) {
        const int input = group.inputs[i];
        outcome.stacked[origins[input].sheetName].stacking = stacking(columns, i, contents[input]);
        noteStacking(columns, i, contents[input], origins[input]);
    }
    const int sheets = static_cast<int>(plan.headers.size()) - firstSheet;
    build.groupSheets.append({ SheetNaming::OfficeSheetName(group.name), sheets });
    build.firstSheets.append({ firstSheet, sheets });
    outcome.stacks << Stack { build.groupSheets.last().first, {}, {}, {} };
}

void Merge::nameStackedSheets(StackBuild& build, const QString& extension, DocumentOutcome& outcome)
{
    StackPlan& plan = build.plan;
    // The contents sheet's name is taken first, so no stacked sheet takes it.
    QList<std::pair<QString, int>> groupSheets = build.groupSheets;
    if (m_options.contents)
        groupSheets.prepend({ Contents::sheetName(), 1 });
    plan.sheets = StackLayout::sheetNames(groupSheets);
    // .xlsx and .xls hold shorter sheet names than Calc.
    if (ExcelSheetNames::neededFor(extension)) {
        QList<ExcelSheetNames::SheetName> names;
        for (const QString& name : std::as_const(plan.sheets))
            names << ExcelSheetNames::SheetName { name, 0 };
        plan.sheets = ExcelSheetNames::fit(names);
    }
    if (m_options.contents)
        plan.sheets.removeFirst();
    for (qsizetype i = 0; i < outcome.stacks.size(); ++i)
        outcome.stacks[i].sheets = plan.sheets.mid(build.firstSheets[i].first, build.firstSheets[i].second);
    for (auto stacked = outcome.stacked.begin(); stacked != outcome.stacked.end(); ++stacked)
        stacked->sheet = plan.sheets.value(build.firstOutputs.value(stacked.key()));
}

bool Merge::stackDocument(const ImportRun::CreatedDocument& created, DocumentOutcome& outcome)
{
    const QString path = BatchOutput::documentPath(m_options.output, m_documents + 1);
    const QString extension = QFileInfo(path).suffix();
    // The options take only extensions the table names; a Calc sheet's size stands in for any other.
    static const DocumentFormats::Format calcSheet;
    const DocumentFormats::Format* known = DocumentFormats::withExtension(extension);
    const DocumentFormats::Format& format = known ? *known : calcSheet;
    try {
        SheetStacker* stacker = m_office.stacker();
        if (!stacker)
            throw Failure(QStringLiteral("this office cannot stack sheets"));
        const QList<SheetOrigin> origins = sheetsInOrder(created);
        m_window.progressLine(QStringLiteral("Stacking: ") + QDir::toNativeSeparators(path));
        QList<StackSheetContent> contents;
        for (const SheetOrigin& origin : origins)
            contents << stacker->prepare(*created.document, origin.sheetName, m_options.headerRow);
        StackBuild build;
        for (const StackLayout::Group& group : stackGroups(origins, m_options.stackByName))
            planGroup(group, origins, contents, format, path, build, outcome);
        nameStackedSheets(build, extension, outcome);
        const QList<QList<StackRowRun>> removed = stacker->stack(*created.document, build.plan);
        if (m_options.contents)
            outcome.stackContents
                = Contents::forStack(build.blocks, build.plan.sheets, removed, m_givenFolders);
        return true;
    } catch (const OfficeLost&) {
        throw;
    } catch (const Failure& failure) {
        outcome = DocumentOutcome {};
        fail(QStringLiteral("%1: cannot be stacked: %2")
                 .arg(QDir::toNativeSeparators(path), failure.description()));
        return false;
    }
}

void Merge::recordDocument(const ImportRun::CreatedDocument& created, const QList<int>& positions,
    const QString& output, DocumentOutcome& outcome)
{
    // What the report is told is worked out now, from what the document holds now.
    const QList<QList<SheetOrigin>> workbooks = created.workbooks;
    m_told.tell([stacks = m_options.stack, workbooks, positions, output, outcome](BatchReport& report,
                    QTextStream&) { recordDocument(report, stacks, workbooks, positions, output, outcome); });
}

void Merge::recordDocument(BatchReport& report, bool stacks, const QList<QList<SheetOrigin>>& workbooks,
    const QList<int>& positions, const QString& output, const DocumentOutcome& outcome)
{
    for (const QList<SheetOrigin>& workbook : workbooks) {
        for (const SheetOrigin& origin : workbook) {
            if (origin.fileIndex < 1 || origin.fileIndex > positions.size())
                continue;
            const int position = positions[origin.fileIndex - 1];
            if (stacks) {
                const Stacked stacked = outcome.stacked.value(origin.sheetName);
                // Written as text, each stack has a file of its own.
                const QString file
                    = stacked.stack >= 0 && !output.isEmpty() ? outcome.stacks[stacked.stack].file : output;
                if (file.isEmpty() && stacked.stack >= 0
                    && !outcome.stacks[stacked.stack].unsaved.isEmpty()) {
                    report.sheetUnsaved(position, origin.worksheetIndex, origin.sourceName, stacked.sheet,
                        outcome.stacks[stacked.stack].unsaved);
                    continue;
                }
                report.sheetInDocument(
                    position, origin.worksheetIndex, origin.sourceName, stacked.sheet, file);
                if (!file.isEmpty()) {
                    report.sheetRows(position, origin.worksheetIndex, origin.sourceName, stacked.rows);
                    report.sheetStacking(
                        position, origin.worksheetIndex, origin.sourceName, stacked.stacking);
                }
                continue;
            }
            const QString sheet = outcome.renamed.value(origin.sheetName, origin.sheetName);
            if (output.isEmpty() && !outcome.unsaved.isEmpty())
                report.sheetUnsaved(
                    position, origin.worksheetIndex, origin.sourceName, sheet, outcome.unsaved);
            else
                report.sheetInDocument(position, origin.worksheetIndex, origin.sourceName, sheet, output);
        }
    }
    QStringList files { output };
    for (const Stack& stack : outcome.stacks) {
        if (stacks && !files.contains(stack.file))
            files << stack.file;
    }
    for (const QString& file : std::as_const(files)) {
        if (!file.isEmpty())
            report.outputSaved(file);
    }
}

void Merge::problem(const ImportRun::Problem& problem, const QList<int>& positions)
{
    if (problem.officeLost) {
        fail(problem.path.isEmpty()
                ? problem.description
                : QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(problem.path), problem.description));
        return;
    }
    const int position = problem.fileIndex >= 1 && problem.fileIndex <= positions.size()
        ? positions[problem.fileIndex - 1]
        : 0;
    fail(position, problem.worksheetIndex, problem.worksheet,
        Failure(problem.description, { problem.kind, problem.path, problem.worksheet, problem.reason })
            .naming(problem.file, problem.withoutFile),
        problem.where);
}

bool Merge::takeWorksheet(int position, int worksheetIndex, Worksheet& worksheet)
{
    const QString name = worksheet.name();
    const bool take = m_options.takesSheet(name) && !(m_options.skipHidden && worksheet.isHidden())
        && !(m_options.skipEmpty && worksheet.isEmpty());
    if (!take) {
        m_told.tell(
            [=](BatchReport& report, QTextStream&) { report.sheetSkipped(position, worksheetIndex, name); });
    }
    return take;
}

bool Merge::mayStartAnotherOffice(int documentStart)
{
    if (m_losses.startAnother())
        return true;
    outOfOffices(documentStart);
    return false;
}

void Merge::outOfOffices(int documentStart)
{
    fail(QStringLiteral("the office stopped working %1 times; the workbooks from %2 on were not merged")
             .arg(m_losses.losses())
             .arg(documentStart <= m_paths.size() ? QDir::toNativeSeparators(m_paths[documentStart - 1])
                                                  : QStringLiteral("the end")));
}

void Merge::reportLeftOut(int position)
{
    fail(position, 0, QString(),
        Failure(QStringLiteral("left out: the office stopped working on this workbook twice")));
}

void Merge::execute()
{
    mergeFrom(ImportRun::Position { 1, 0 }, 0);
}

ImportRun::Position Merge::mergeFrom(ImportRun::Position start, int documents)
{
    const ImportRun::Position end { static_cast<int>(m_paths.size()) + 1, 0 };
    QTemporaryDir probes;
    m_probePath = probes.filePath(QStringLiteral("probe.") + QFileInfo(m_options.output).suffix());
    m_documentLimit = documents;
    for (;;) {
        const int completed = m_completedDocuments;
        const Attempt result = merge(start);
        // A run that made no document (nothing left to open) goes no further either.
        if (!result.loss)
            return documents > 0 && m_completedDocuments > completed && !result.ended ? result.next : end;
        const ImportRun::Loss& loss = *result.loss;
        start = result.next;
        if (start.fileIndex > m_paths.size())
            return end;
        if (!mayStartAnotherOffice(start.fileIndex))
            return end;
        if (!loss.wholeDocument && loss.fileIndex >= 1) {
            const int culprit = result.positions[loss.fileIndex - 1];
            if (m_losses.diedOnWorkbook(culprit))
                reportLeftOut(culprit);
        } else if (m_losses.diedOnDocument(start.fileIndex)) {
            // The workbooks of the lost document that the attempt opened, from the document's first on.
            const qsizetype opened
                = std::min<qsizetype>(std::max(loss.fileIndex, loss.lastOpened), result.positions.size());
            QList<int> suspects;
            for (qsizetype i = 0; i < opened; ++i) {
                if (result.positions[i] >= start.fileIndex)
                    suspects << result.positions[i];
            }
            int culprit = 0;
            switch (m_losses.findCulprit(
                suspects, [this](const QList<int>& positions) { return officeDiesOn(positions); }, culprit)) {
            case OfficeLosses::Culprit::NoOfficeLeft:
                outOfOffices(start.fileIndex);
                return end;
            case OfficeLosses::Culprit::None: {
                const QString text = QStringLiteral("the office stopped working twice on the document begun "
                                                    "with %1, but on none of its workbooks alone")
                                         .arg(QDir::toNativeSeparators(m_paths[start.fileIndex - 1]));
                m_told.tell([text](BatchReport& report, QTextStream& err) {
                    report.message(text);
                    tellLine(err, text);
                });
                break;
            }
            case OfficeLosses::Culprit::Found:
                reportLeftOut(culprit);
                break;
            }
        }
        const QString text = QStringLiteral("a new office merges again from %1")
                                 .arg(QDir::toNativeSeparators(m_paths[start.fileIndex - 1]));
        m_told.tell([text](BatchReport& report, QTextStream& err) {
            report.message(text);
            tellLine(err, text);
        });
    }
}

Merge::Built Merge::build(ImportRun::Position start, int number)
{
    Built built;
    built.start = start;
    built.number = number;
    m_told = HeldReport {};
    m_building = true;
    m_builtFiles.clear();
    m_builtAside = false;
    m_documents = number - 1;
    m_saved = 0;
    m_failures = 0;
    m_completedDocuments = 0;
    m_tookSheets = false;
    m_documentLimit = 1;
    const int reported = m_dialogs.failures();
    try {
        const Attempt attempt = merge(start);
        built.next
            = attempt.ended ? ImportRun::Position { static_cast<int>(m_paths.size()) + 1, 0 } : attempt.next;
        // A document that took nothing names no file: the merge's next one would take its number.
        built.whole = !attempt.loss && m_completedDocuments == 1 && m_tookSheets && !m_builtAside
            && m_dialogs.failures() == reported;
    } catch (...) {
        // Interrupted, or anything else: the merge makes this document itself, if it goes on.
        built.whole = false;
    }
    built.told = std::move(m_told);
    built.files = m_builtFiles;
    built.saved = m_saved;
    built.failures = m_failures;
    built.documents = m_documents;
    return built;
}

bool Merge::moveIntoPlace(Built& built)
{
    for (const auto& [temporary, path] : std::as_const(built.files)) {
        try {
            BatchOutput::writeReplacing(path, [&](const QString& replacing) {
                if (std::rename(
                        QFile::encodeName(temporary).constData(), QFile::encodeName(replacing).constData())
                    != 0)
                    throw Failure(QStringLiteral("cannot rename %1").arg(temporary));
            });
        } catch (const Failure&) {
            return false;
        }
    }
    return true;
}

namespace {

/// A builder of documents beside the merge: its own office (but for the first, which is the merge's),
/// and its own merge over the same workbooks, whose dialogs and progress go nowhere.
class MergeBuilder : public DocumentBuilders::Builder
{
public:
    MergeBuilder(std::unique_ptr<MergeOffice> own, MergeOffice& office, const QStringList& paths,
        const BatchOptions& options, const QList<ImportRun::Position>& starts, const QList<int>& readers,
        QList<Merge::Built>& built)
        : m_own(std::move(own))
        , m_office(office)
        , m_paths(paths)
        , m_options(options)
        , m_readers(readers)
        , m_report(paths)
        , m_errors(&m_errorText)
        , m_dialogs(m_errors)
        , m_window(nullptr)
        , m_merge(paths, options, office, m_dialogs, m_window, m_report, m_errors)
        , m_starts(starts)
        , m_built(built)
    { }

    void build(int document) noexcept override
    {
        try {
            readAhead(document);
            m_errorText.clear();
            Merge::Built built = m_merge.build(m_starts[document], document + 1);
            m_errors.flush();
            // Anything said past the report (a dialog's line) cannot be told in its place.
            built.whole = built.whole && m_errorText.isEmpty();
            m_built[document] = std::move(built);
        } catch (...) {
            // Left unbuilt: the merge makes it itself.
        }
    }

private:
    /// Has the builder's readers read the workbooks of its first document ahead; an office reads ahead
    /// once.
    void readAhead(int document)
    {
        const int readers = m_readers[document];
        if (readers == 0 || std::exchange(m_readAhead, true))
            return;
        const int first = m_starts[document].fileIndex;
        int last = static_cast<int>(m_paths.size());
        if (document + 1 < m_starts.size()) {
            const ImportRun::Position& next = m_starts[document + 1];
            last = next.sheetIndex > 0 ? next.fileIndex : next.fileIndex - 1;
        }
        const QStringList paths = m_paths.mid(first - 1, last - first + 1);
        m_office.readAhead(OfficePool::plan(paths, readers + 1, QThread::idealThreadCount(),
                               OfficePool::availableMemory(), OfficePool::holdsChart),
            false, ReadAhead::Questions { m_options.skipHidden, m_options.skipEmpty });
    }

    std::unique_ptr<MergeOffice> m_own;
    MergeOffice& m_office;
    const QStringList& m_paths;
    const BatchOptions& m_options;
    /// For each document: every builder has the places for as many as the most any document has.
    const QList<int>& m_readers;
    bool m_readAhead = false;
    /// Never told anything: the merge holds what it tells while it builds.
    BatchReport m_report;
    QString m_errorText;
    QTextStream m_errors;
    BatchDialogs m_dialogs;
    ConsoleProgress m_window;
    Merge m_merge;
    const QList<ImportRun::Position>& m_starts;
    QList<Merge::Built>& m_built;
};

bool samePosition(const ImportRun::Position& a, const ImportRun::Position& b)
{
    return a.fileIndex == b.fileIndex && a.sheetIndex == b.sheetIndex;
}

} // namespace

void Merge::executeBuilt(const QList<ImportRun::Position>& starts, const DocumentPlan::Building& building,
    const BatchProgram::StartBuilder& startBuilder)
{
    // A builder's readers have the places after its own, as many as the most any document has.
    const int readers = *std::max_element(building.readers.cbegin(), building.readers.cend());
    QList<Built> built(starts.size());
    // Whatever was built and not taken goes, interrupted or not.
    const auto leftovers = qScopeGuard([&] {
        for (const Built& document : std::as_const(built)) {
            for (const auto& file : document.files) {
                QFile::remove(file.first);
                const QFileInfo info(file.first);
                QFile::remove(
                    info.absolutePath() + QStringLiteral("/.~lock.") + info.fileName() + QLatin1Char('#'));
            }
        }
    });
    DocumentBuilders::buildAll(static_cast<int>(starts.size()), building.builders,
        [&](int place) -> std::unique_ptr<DocumentBuilders::Builder> {
            std::unique_ptr<MergeOffice> own;
            const int first = (place - 1) * (readers + 1) + 1;
            if (place > 1) {
                own = startBuilder(first, first + 1);
                if (!own)
                    return nullptr;
            }
            MergeOffice& office = own ? *own : m_office;
            return std::make_unique<MergeBuilder>(
                std::move(own), office, m_paths, m_options, starts, building.readers, built);
        });
    ImportRun::Position position { 1, 0 };
    while (position.fileIndex <= m_paths.size()) {
        EventLoop::yield();
        const auto found = std::find_if(built.begin(), built.end(),
            [&](const Built& document) { return samePosition(document.start, position); });
        if (found != built.end() && found->whole && found->number == m_documents + 1
            && moveIntoPlace(*found)) {
            found->told.tellTo(m_report, m_err);
            m_saved += found->saved;
            m_failures += found->failures;
            m_documents = found->documents;
            position = found->next;
            found->files.clear();
            continue;
        }
        // Not built, or built from where the merge does not stand: made here as it would be anyway.
        position = mergeFrom(position, 1);
    }
}

/// --stop-office: the exit status.
int stopOffice(const BatchOptions& options, BatchConsole& console,
    const std::function<KeptOffice::Stop()>& stopKeptOffice)
{
    const KeptOffice::Stop stopped = stopKeptOffice ? stopKeptOffice() : KeptOffice::Stop::NoneRunning;
    if (stopped == KeptOffice::Stop::InUse) {
        console.err << "mergeloft-batch: the office is in use by a run; it was not ended\n";
        console.err.flush();
        return SomeFailed;
    }
    if (!options.quiet) {
        console.err << (stopped == KeptOffice::Stop::Ended ? "mergeloft-batch: the kept office was ended\n"
                                                           : "mergeloft-batch: no office was running\n");
        console.err.flush();
    }
    return Success;
}

/// What the run's exit status says of it.
int exitStatus(const Merge& merge, const BatchDialogs& dialogs, BatchConsole& console, BatchReport& report)
{
    if (EventLoop::isAbandoned()) {
        console.err << "mergeloft-batch: interrupted\n";
        report.message(QStringLiteral("interrupted"));
        return merge.saved() == 0 ? NothingDone : SomeFailed;
    }
    if (merge.saved() == 0)
        return NothingDone;
    if (dialogs.failures() == 0 && merge.failures() == 0)
        return Success;
    return SomeFailed;
}

/// --report: writes the report in place of any earlier one; false, said on the console, when it could not.
/// The line that says why --keep-office kept no office, after the program's name.
QString notKeptText(const MergeOffice::NotKept& notKept)
{
    switch (notKept.reason) {
    case MergeOffice::NotKept::Reason::CannotBeKept:
        break;
    case MergeOffice::NotKept::Reason::InUse:
        return QStringLiteral("the office is in use by another run; this run's office is not kept");
    case MergeOffice::NotKept::Reason::Refused:
        return QStringLiteral("the office is not kept: %1").arg(notKept.detail);
    case MergeOffice::NotKept::Reason::StateNotWritten:
        return QStringLiteral("the office is not kept: cannot write to %1")
            .arg(QDir::toNativeSeparators(notKept.detail));
    case MergeOffice::NotKept::Reason::WatcherNotStarted:
        return QStringLiteral("the office is not kept: %1 cannot be started")
            .arg(QDir::toNativeSeparators(notKept.detail));
    }
    return QStringLiteral("this office cannot be kept");
}

/// Where the merge's documents begin, as far as the workbooks' files tell before they are opened; none
/// where what the merge takes depends on what only the office sees (empty worksheets) or where documents
/// are finished with more than their sheets (stacks, contents sheets).
QList<ImportRun::Position> plannedStarts(const QStringList& paths, const BatchOptions& options)
{
    if (options.stack || options.contents || options.skipEmpty)
        return {};
    QList<DocumentPlan::Worksheets> workbooks;
    for (const QString& path : paths) {
        workbooks << DocumentPlan::read(path);
        // Nothing after it is known.
        if (!workbooks.last())
            break;
    }
    DocumentPlan::Rules rules;
    rules.sheetLimit = options.sheetsPerDocument;
    rules.order = options.givenOrder ? ImportRun::Order::Listed : ImportRun::Order::Window;
    rules.takes = [&](const DocumentPlan::Worksheet& worksheet) {
        return options.takesSheet(worksheet.name) && !(options.skipHidden && worksheet.hidden);
    };
    return DocumentPlan::starts(workbooks, rules);
}

bool writeReport(const QString& path, const QByteArray& json, BatchConsole& console)
{
    try {
        BatchOutput::writeReplacing(path, [&](const QString& temporary) {
            QFile file(temporary);
            if (!file.open(QIODevice::WriteOnly) || file.write(json) < 0 || !file.flush())
                throw Failure(QStringLiteral("cannot write the report %1: %2").arg(path, file.errorString()))
                    .naming(path, QStringLiteral("cannot write the report: %1").arg(file.errorString()));
        });
        return true;
    } catch (const Failure& failure) {
        console.err << "mergeloft-batch: " << failure.description() << '\n';
        return false;
    }
}

} // namespace

int run(const QStringList& arguments, BatchConsole& console,
    const std::function<std::unique_ptr<MergeOffice>()>& startOffice,
    const std::function<KeptOffice::Stop()>& stopKeptOffice, const StartBuilder& startBuilder)
{
    BatchOptions options;
    try {
        options = BatchOptions::parse(arguments);
    } catch (const UsageError& error) {
        console.err << "mergeloft-batch: " << error.message() << '\n';
        console.err.flush();
        return NothingDone;
    }
    if (options.help || options.version) {
        console.out << (options.help ? BatchOptions::usage() : BatchOptions::versionText());
        console.out.flush();
        return Success;
    }
    if (options.stopOffice)
        return stopOffice(options, console, stopKeptOffice);

    const std::unique_ptr<MergeOffice> office = startOffice();
    if (!office->isInstalled()) {
        console.err << "mergeloft-batch: no LibreOffice installation was found\n";
        console.err.flush();
        return NothingDone;
    }
    BatchDialogs dialogs(console.err);
    ConsoleProgress window(!options.quiet && console.errIsTerminal ? &console.err : nullptr);
    MemoryFileList list;
    try {
        addPaths(list, options, dialogs);
    } catch (const Abandoned&) {
        // Interrupted while walking the folders: nothing is merged.
    }
    const bool sheetOutputs
        = options.stackByName && !DocumentFormats::stackedTextSeparator(options.output).isNull();
    const BatchOutput::OwnFiles ownFiles(options.output, sheetOutputs, options.report);
    QStringList paths;
    QList<std::pair<QString, BatchOutput::OwnFile>> excluded;
    for (const QString& path : list.texts()) {
        // A file named on the command line is merged as asked (the options refuse the output itself).
        const BatchOutput::OwnFile own
            = options.paths.contains(path) ? BatchOutput::OwnFile::None : ownFiles.match(path);
        if (own == BatchOutput::OwnFile::None)
            paths << path;
        else
            excluded.append({ path, own });
    }
    BatchReport report(paths);
    if (options.contents)
        report.listContents();
    for (const auto& [path, own] : std::as_const(excluded)) {
        report.excluded(path, own);
        if (!options.quiet)
            console.err << "mergeloft-batch: " << QDir::toNativeSeparators(path) << ": "
                        << BatchOutput::OwnFiles::reason(own) << '\n';
    }
    console.err.flush();
    Merge merge(paths, options, *office, dialogs, window, report, console.err);
    if (!EventLoop::isAbandoned()) {
        const QList<ReadAhead::Slice> slices = OfficePool::plan(paths, options.jobs,
            QThread::idealThreadCount(), OfficePool::availableMemory(), OfficePool::holdsChart);
        // With documents enough, each office builds documents of its own instead of reading for one.
        const QList<ImportRun::Position> starts = startBuilder && !slices.isEmpty()
            ? plannedStarts(paths, options)
            : QList<ImportRun::Position> {};
        const DocumentPlan::Building building = DocumentPlan::building(
            starts, static_cast<int>(paths.size()), static_cast<int>(slices.size()) + 1);
        if (building.builders < 2) {
            office->readAhead(slices, options.keepOffice.has_value(), merge.runOptions().questions);
        }
        try {
            if (building.builders >= 2)
                merge.executeBuilt(starts, building, startBuilder);
            else
                merge.execute();
        } catch (const Abandoned&) {
            // Interrupted: what was made so far is dropped; the office shuts down with it.
        }
    }
    // An interrupted run leaves no office behind, kept or not.
    if (options.keepOffice && !EventLoop::isAbandoned()) {
        const std::optional<MergeOffice::NotKept> notKept = office->keep(*options.keepOffice);
        if (notKept && !options.quiet)
            console.err << "mergeloft-batch: " << notKeptText(*notKept) << '\n';
    }
    for (const QString& description : dialogs.reported())
        report.message(description);
    int status = exitStatus(merge, dialogs, console, report);
    if (!options.report.isEmpty() && !writeReport(options.report, report.json(status), console))
        status = std::max(status, SomeFailed);
    if (!options.quiet)
        console.err << "mergeloft-batch: " << report.summary() << '\n';
    console.err.flush();
    return status;
}

} // namespace BatchProgram
