#include "import/ImportRun.h"

#include "base/Dialogs.h"
#include "base/EventLoop.h"
#include "base/Locations.h"
#include "base/Procedure.h"
#include "base/WindowState.h"
#include "filelist/FileList.h"
#include "import/CalcApi.h"
#include "import/ExcelApi.h"
#include "import/ExcelCheck.h"
#include "import/ImportSession.h"
#include "import/OfficeLosses.h"
#include "import/OfficePool.h"
#include "import/ReadingOffices.h"
#include "import/SheetNaming.h"

#include <algorithm>
#include <limits>
#include <QThread>
#include <utility>

namespace {

/// Unwinds the run once a lost office connection has been reported.
struct OfficeGone
{
};

/// A run holds on to the office it starts with: one lost on the way is not started anew behind the
/// user's back (that takes long and the run could not go on in it anyway); the next run starts one.
class OfficeHold
{
public:
    explicit OfficeHold(OfficeSuite& office)
        : m_office(office)
    {
        m_office.holdOffice(true);
    }
    ~OfficeHold() { m_office.holdOffice(false); }
    OfficeHold(const OfficeHold&) = delete;
    OfficeHold& operator=(const OfficeHold&) = delete;

private:
    OfficeSuite& m_office;
};

/// The name a refused sheet takes when its composed name has no character left.
const QString UnnamedSheet = QStringLiteral("Sheet");
/// Names tried for a refused sheet before giving it up: a refusal that numbering cannot mend (the
/// document closed meanwhile) must not be tried forever.
constexpr int RenameTries = 64;

/// Sets the flag for its lifetime, so every way out of the run clears it.
class BusyFlag
{
public:
    explicit BusyFlag(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~BusyFlag() { m_flag = false; }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

private:
    bool& m_flag;
};

/// An object that an earlier, failed step did not provide.
template <typename T> T& need(const std::shared_ptr<T>& object)
{
    if (!object)
        throw Failure(QStringLiteral("Object variable not set"), 91);
    return *object;
}

/// " (PATH)" or " (worksheet "NAME" of PATH)": the workbook and worksheet a report is about, after what
/// happened. A worksheet whose name is not known yet goes by its position.
QString place(const QString& path, int worksheetIndex, const QString& worksheet)
{
    if (worksheetIndex == 0 && worksheet.isEmpty())
        return QStringLiteral(" (%1)").arg(path);
    const QString shown = worksheet.isEmpty() ? QString::number(worksheetIndex)
                                              : QLatin1Char('"') + worksheet + QLatin1Char('"');
    return QStringLiteral(" (worksheet %1 of %2)").arg(shown, path);
}

int progressPercent(int i, int n)
{
    if (n == 0)
        throw Failure(QStringLiteral("Division by zero"), 11);
    const double percent = static_cast<double>(i) / n * 100;
    if (percent >= static_cast<double>(std::numeric_limits<int>::max()) + 1 || percent <= -1)
        throw Failure(QStringLiteral("Overflow"), ErrorNumber::Overflow);
    return static_cast<int>(percent);
}

/// The run's steps, numbered as the error report quotes them.
enum Step : int
{
    CheckListEmpty = 104,
    CheckExcelOpen = 106,
    ConnectOffice = 112,
    NeedOffice = 114,
    NewDocument = 120,
    RememberInitialSheets = 122,
    PrepareDocument = 124,
    CountFiles = 126,
    ReadPath = 128,
    ShowFileProgress = 130,
    ShowFileName = 132,
    LetWindowPaint = 134,
    ShowBusyPointer = 136,
    OpenWorkbook = 138,
    NeedWorkbook = 140,
    CountWorksheets = 144,
    CheckRoom = 148,
    TakeWorksheet = 150,
    CopyWorksheet = 152,
    NeedOfficeForSheet = 154,
    TakeView = 158,
    ReadWorksheetName = 160,
    CheckSheetNameOption = 162,
    NameAfterSheet = 164,
    CheckFileAndSheetOption = 166,
    CheckOriginalOption = 167,
    NameAfterFileAndSheet = 168,
    NameAsOriginal = 169,
    CheckNameClash = 170,
    NumberClash = 172,
    InsertSheet = 174,
    NoteInsertedSheet = 178,
    ShowInsertedSheet = 180,
    PlaceWorksheet = 182,
    NeedWorkbookBeforeClosing = 192,
    CloseWorkbook = 194,
    CompleteDocument = 202,
    ContinueInNewDocument = 204,
    ResetPointer = 206,
    ResetProgress = 208,
    ResetProgressText = 210,
    ShowDone = 212,
    ShowNoFiles = 214,
};

/// Whether a step belongs to a workbook's own turn: the steps before it still show the previous workbook.
bool isWorkbookStep(int line)
{
    return line >= OpenWorkbook && line <= CloseWorkbook;
}

/// What a run works with, all of it handed in.
struct RunServices
{
    FileList& list;
    WindowState& window;
    Dialogs& dialogs;
    OfficeSuite& office;
    WorkbookReader& reader;
    ImportSession& session;
};

/// How a run goes.
struct RunSettings
{
    const RunOptions& options;
    const ImportRun::Hooks& hooks;
    /// A lost office is reported by whoever starts the next one (ImportRun::run()), not by the run.
    bool recovers = false;
    /// List positions of the workbooks an office was lost on twice: not opened again.
    const QSet<int>& leftOut;
};

/// What a run leaves for its caller.
struct RunResults
{
    QList<ImportRun::CreatedDocument>& created;
    std::optional<ImportRun::Loss>& loss;
};

/// Where the run goes on after a document is full: the workbook, and the worksheet the document could not
/// take.
struct Continuation
{
    int firstFileIndex = 1;
    int firstSheetIndex = 0;
    bool sheetLimitReached = false;
};

/// The document being filled. Its objects stay as the last step that succeeded left them.
struct DocumentTurn
{
    std::shared_ptr<CalcDocument> document;
    std::shared_ptr<SheetView> view;
    /// Where the sheet just inserted is, for the view to show.
    int insertedAt = 0;
    bool tookWorksheet = false;
    /// The sheet count the room test saw last.
    int sheetCount = 0;
    /// Whether the calls now made are on the whole document (creating or completing it).
    bool wholeDocumentCall = false;
};

/// The workbook whose turn it is. Its objects outlive the turn: a step that fails leaves the previous
/// workbook's in place, as the error report's resume does.
struct WorkbookTurn
{
    /// The list position, 0 between workbooks.
    int fileIndex = 0;
    QString path;
    std::shared_ptr<Workbook> workbook;
    int worksheetCount = 0;
    /// The next sheet starts a new group of the document's origins.
    bool newPass = false;
};

/// The worksheet imported now, and the names its sheet is given.
struct WorksheetTurn
{
    /// Its position and its name once known; 0 and empty outside the worksheet loop.
    int index = 0;
    QString name;
    std::shared_ptr<Worksheet> worksheet;
    /// The worksheet's name as last read: a failed read keeps the one before.
    QString sheetName;
    /// The sheet's name. Without a naming option it is the previous sheet's, which the clash test numbers.
    QString newName;
    /// The name as composed, before a clash numbered it: what a refused name is numbered from.
    QString composedName;
};

/// One run: its steps and what it holds until it returns.
class Run
{
public:
    Run(const RunServices& services, const RunSettings& settings, const RunResults& results)
        : m_services(services)
        , m_settings(settings)
        , m_results(results)
        , m_procedure(services.dialogs, Locations::importRun())
        , m_listed(settings.options.order == RunOptions::Order::Listed)
    {
        // A lost office fails every later call: it is reported once, and the run ends instead of going on.
        m_procedure.setFailureHandler([this](int line, const std::exception& failure) {
            if (const auto* lost = dynamic_cast<const OfficeLost*>(&failure))
                officeLost(line, *lost);
            report(line, failure);
        });
    }

    void execute(const std::optional<ImportRun::Position>& start);
    /// Reports the office lost as the run left it, with what happens next.
    void reportLoss(const QString& next);
    /// The window as a run leaves it.
    void resetWindow();
    void placeHeldSheets() noexcept;

private:
    template <typename Action> bool step(int line, Action&& action)
    {
        return m_procedure.step(line, std::forward<Action>(action));
    }
    template <typename Test> bool test(int line, Test&& condition)
    {
        return m_procedure.test(line, std::forward<Test>(condition));
    }
    [[noreturn]] void officeLost(int line, const OfficeLost& lost);
    /// @p next: what happens next, after what happened and where.
    void report(int line, const std::exception& failure, const QString& next = {});
    /// What became of a sheet when the document was completed (it did not arrive, or a note of what was
    /// kept in another form); the failure names its worksheet.
    void reportAboutSheet(const Failure& failure);
    /// What a failure at this line is about, and what happened.
    ImportRun::Problem problemAt(int line, const Failure& failure) const;
    bool insertUnderAcceptedName(int position);

    void startDocument();
    void completeDocument();
    void fileLoop();
    void worksheetLoop();
    void importWorksheet(int j);
    void nameSheet();
    bool continueInNewDocument();
    void notice(const QString& text);
    ImportRun::CreatedDocument& created();

    RunServices m_services;
    RunSettings m_settings;
    RunResults m_results;
    Procedure m_procedure;
    /// Worksheets from each workbook's first, their sheets appended (ImportRun::Order::Listed).
    bool m_listed;

    std::shared_ptr<CalcOffice> m_office;
    Continuation m_next;
    DocumentTurn m_document;
    WorkbookTurn m_workbook;
    WorksheetTurn m_worksheet;
    int m_lastOpened = 0;
    int m_documentsCompleted = 0;
    /// Where the office was lost, and how, for reportLoss().
    int m_lostLine = 0;
    QString m_lostDescription;
};

void Run::officeLost(int line, const OfficeLost& lost)
{
    if (m_settings.recovers) {
        m_lostLine = line;
        m_lostDescription = lost.description();
    } else {
        report(line, lost);
    }
    const bool whole = m_document.wholeDocumentCall;
    m_results.loss = ImportRun::Loss { whole ? 0 : m_workbook.fileIndex, whole || m_workbook.fileIndex == 0,
        m_lastOpened };
    throw OfficeGone {};
}

void Run::reportLoss(const QString& next)
{
    report(m_lostLine, OfficeLost(m_lostDescription), next);
}

void Run::report(int line, const std::exception& failure, const QString& next)
{
    const auto* own = dynamic_cast<const Failure*>(&failure);
    ImportRun::Problem problem
        = own ? problemAt(line, *own) : problemAt(line, Failure(Procedure::describe(failure)));
    if (m_settings.hooks.problem) {
        if (!next.isEmpty())
            problem.description += QLatin1Char(' ') + next;
        m_settings.hooks.problem(problem);
        return;
    }
    // The report names the workbook, and the worksheet where there is one, unless the failure already does.
    QString description = problem.description;
    if (!problem.path.isEmpty() && problem.file != problem.path)
        description += place(problem.path, problem.worksheetIndex, problem.worksheet);
    if (!next.isEmpty())
        description += QLatin1Char(' ') + next;
    m_procedure.report(line, description);
}

void Run::reportAboutSheet(const Failure& failure)
{
    // A caller that follows the run learns the worksheet; one with the office's reason goes to it whole.
    if (!m_settings.hooks.problem || failure.worksheet().isEmpty() || !failure.reason().isEmpty()) {
        QString description = failure.description();
        if (!failure.workbook().isEmpty())
            description += place(failure.workbook(), 0, failure.worksheet());
        if (!failure.reason().isEmpty())
            description += QStringLiteral(": ") + failure.reason();
        report(CompleteDocument, Failure(description, failure.number()));
        return;
    }
    ImportRun::Problem problem = problemAt(CompleteDocument, failure);
    problem.path = failure.workbook();
    problem.worksheet = failure.worksheet();
    for (const QList<SheetOrigin>& workbook : std::as_const(created().workbooks)) {
        for (const SheetOrigin& origin : workbook) {
            if (origin.path == problem.path && origin.sourceName == problem.worksheet
                && problem.fileIndex == 0) {
                problem.fileIndex = origin.fileIndex;
                problem.worksheetIndex = origin.worksheetIndex;
            }
        }
    }
    m_settings.hooks.problem(problem);
}

ImportRun::Problem Run::problemAt(int line, const Failure& failure) const
{
    ImportRun::Problem problem;
    problem.line = line;
    problem.description = failure.description();
    problem.file = failure.file();
    problem.withoutFile = failure.withoutFile();
    problem.kind = failure.kind();
    problem.reason = failure.reason();
    problem.where = m_procedure.location() + QStringLiteral("at line %1").arg(line);
    problem.officeLost = dynamic_cast<const OfficeLost*>(&failure) != nullptr;
    if (m_workbook.fileIndex != 0 && isWorkbookStep(line)) {
        problem.fileIndex = m_workbook.fileIndex;
        problem.path = m_workbook.path;
        problem.worksheetIndex = m_worksheet.index;
        problem.worksheet = m_worksheet.name;
    }
    return problem;
}

void Run::notice(const QString& text)
{
    m_services.dialogs.message(
        text, m_services.dialogs.appTitle(), Dialogs::Buttons::Ok, Dialogs::Icon::None);
}

void Run::execute(const std::optional<ImportRun::Position>& start)
{
    if (test(CheckListEmpty, [&] { return m_services.list.count() == 0; })) {
        step(ShowNoFiles, [&] { notice(QStringLiteral("No files added.")); });
        return;
    }
    if (test(CheckExcelOpen,
            [&] { return ExcelCheck::ShouldStopForOpenExcel(m_services.reader, m_services.dialogs); }))
        return;

    step(ConnectOffice, [&] { m_office = m_services.office.connect(); });
    // The steps that once made automation objects the office no longer needs only need the office: when
    // it was not reached they fail as those objects' calls did, so the report stays the same.
    step(NeedOffice, [&] { need(m_office); });
    m_next = Continuation {};
    if (start) {
        // Going on where an earlier run stopped: as a continuation document does.
        m_next = Continuation { start->fileIndex, start->sheetIndex, start->sheetIndex > 0 };
    }
    do {
        startDocument();
        fileLoop();
        completeDocument();
    } while (continueInNewDocument());

    resetWindow();
    step(ShowDone, [&] { notice(QStringLiteral("Done.")); });
}

void Run::startDocument()
{
    m_document.tookWorksheet = false;
    m_document.wholeDocumentCall = true;
    step(NewDocument, [&] { m_document.document = need(m_office).newDocument(); });
    step(RememberInitialSheets, [&] { m_services.session.RememberInitialSheets(need(m_document.document)); });
    if (m_settings.hooks.documentStarted && m_document.document)
        step(PrepareDocument, [&] { m_settings.hooks.documentStarted(*m_document.document); });
    if (m_document.document)
        created();
    m_document.wholeDocumentCall = false;
    m_services.session.duplicateCount = 0;
}

void Run::completeDocument()
{
    m_document.wholeDocumentCall = true;
    const std::shared_ptr<CalcDocument>& document = m_document.document;
    const bool tookWorksheets = document && created().tookSheets();
    // A document that took nothing keeps its initial sheets: Calc would refuse to remove its last one.
    if (!document || tookWorksheets)
        step(CompleteDocument, [&] { m_services.session.RemoveInitialSheets(need(document)); });
    // References between sheets of one workbook were turned into links to its file by the placing. The
    // office completes a document with held-back placements here too, after the initial sheets are gone:
    // removing a sheet once the imported ones are in makes it rework all their formulas. Each sheet
    // that cannot be put in place is reported on its own; the others still arrive.
    if (tookWorksheets) {
        PlacedSheets placed;
        step(CompleteDocument, [&] { placed = document->complete(created().workbooks); });
        // A note is no failure, but the user learns of it where a sheet's failures go.
        for (const SheetNote& note : std::as_const(placed.notes))
            reportAboutSheet(Failure(note.text, { Failure::Kind::Other, note.workbook, note.worksheet }));
        for (const Failure& failure : std::as_const(placed.misplaced))
            reportAboutSheet(failure);
    }
    if (m_settings.hooks.documentComplete && document) {
        try {
            m_settings.hooks.documentComplete(created(),
                ImportRun::Position {
                    m_next.firstFileIndex, m_next.sheetLimitReached ? m_next.firstSheetIndex : 0 });
        } catch (const OfficeLost&) {
            // Reported by whoever completes the document; the run only stops.
            m_results.loss = ImportRun::Loss { 0, true, m_lastOpened };
            throw OfficeGone {};
        }
    }
    m_document.wholeDocumentCall = false;
}

bool Run::continueInNewDocument()
{
    if (!m_next.sheetLimitReached)
        return false;
    ++m_documentsCompleted;
    if (m_settings.options.documentLimit > 0 && m_documentsCompleted >= m_settings.options.documentLimit)
        return false;
    if (!m_document.tookWorksheet) {
        // A new document that is full from the start would be followed by new documents forever.
        m_procedure.report(
            ContinueInNewDocument, QStringLiteral("A new Calc document has no room for further sheets"));
        return false;
    }
    return true;
}

void Run::fileLoop()
{
    int count = 0;
    step(CountFiles, [&] { count = m_services.list.count(); });
    for (int i = m_next.firstFileIndex; i <= count; ++i) {
        if (m_settings.leftOut.contains(i))
            continue;
        step(ReadPath, [&] { m_workbook.path = m_services.list.text(i); });
        step(ShowFileProgress,
            [&] { m_services.window.setProgressValue(progressPercent(i, m_services.list.count())); });
        step(ShowFileName, [&] {
            m_services.window.setProgressText(
                QStringLiteral("Processing: ") + SheetNaming::StripPath(m_workbook.path));
        });
        step(LetWindowPaint, [] { EventLoop::yield(); });
        step(ShowBusyPointer, [&] { m_services.window.setMousePointer(WindowState::BusyPointer); });
        m_workbook.fileIndex = i;
        if (!step(OpenWorkbook, [&] { m_workbook.workbook = m_services.reader.open(m_workbook.path); })) {
            // Skipped whole: the previous workbook's objects must not be imported a second time under
            // this workbook's turn. A continuation that cannot be reopened ends with it.
            m_next.sheetLimitReached = false;
            m_workbook.fileIndex = 0;
            continue;
        }
        m_lastOpened = i;
        m_workbook.newPass = true;
        // The reader opens each workbook on its own: there is none to choose among.
        step(NeedWorkbook, [&] { need(m_workbook.workbook); });
        if (m_listed) {
            step(CountWorksheets,
                [&] { m_workbook.worksheetCount = need(m_workbook.workbook).worksheetCount(); });
            if (!m_next.sheetLimitReached)
                m_next.firstSheetIndex = 1;
        } else if (!m_next.sheetLimitReached) {
            step(CountWorksheets,
                [&] { m_next.firstSheetIndex = need(m_workbook.workbook).worksheetCount(); });
        }
        worksheetLoop();
        // The reader never asks anything as it closes a workbook: nothing is left to silence.
        step(NeedWorkbookBeforeClosing, [&] { need(m_workbook.workbook); });
        step(CloseWorkbook, [&] { need(m_workbook.workbook).close(); });
        m_workbook.fileIndex = 0;
        if (m_next.sheetLimitReached) {
            m_next.firstFileIndex = i;
            break;
        }
    }
}

void Run::worksheetLoop()
{
    const int direction = m_listed ? 1 : -1;
    const int last = m_listed ? m_workbook.worksheetCount : 1;
    for (int j = m_next.firstSheetIndex; j >= 1 && (j - last) * direction <= 0; j += direction) {
        if (test(CheckRoom, [&] {
                m_document.sheetCount = need(m_document.document).sheetCount();
                return m_document.sheetCount < m_settings.options.sheetLimit;
            })) {
            m_document.tookWorksheet = true;
            m_worksheet.index = j;
            importWorksheet(j);
            m_worksheet.index = 0;
            m_worksheet.name.clear();
            m_next.sheetLimitReached = false;
        } else {
            m_next.sheetLimitReached = true;
            m_next.firstSheetIndex = j;
            break;
        }
    }
}

void Run::importWorksheet(int j)
{
    if (step(TakeWorksheet, [&] { m_worksheet.worksheet = need(m_workbook.workbook).worksheet(j); })
        && m_settings.hooks.takeWorksheet) {
        bool take = true;
        step(TakeWorksheet,
            [&] { take = m_settings.hooks.takeWorksheet(m_workbook.fileIndex, j, *m_worksheet.worksheet); });
        if (!take)
            return;
    }
    step(CopyWorksheet, [&] { need(m_worksheet.worksheet).copyCells(); });
    step(NeedOfficeForSheet, [&] { need(m_office); });
    step(TakeView, [&] { m_document.view = need(m_document.document).view(); });
    if (step(ReadWorksheetName, [&] { m_worksheet.sheetName = need(m_worksheet.worksheet).name(); }))
        m_worksheet.name = m_worksheet.sheetName;
    nameSheet();
    // Put in front as the window does, or after the sheets there (the room test counted them).
    const int position = m_listed ? m_document.sheetCount : 0;
    // A refused name is reported, and the worksheet still arrives under the first numbered name Calc
    // takes. Without a new sheet the worksheet would be placed over the sheet shown.
    if (!step(InsertSheet, [&] { need(m_document.document).insertNewByName(m_worksheet.newName, position); })
        && !insertUnderAcceptedName(position))
        return;
    ImportRun::CreatedDocument& document = created();
    if (m_workbook.newPass || document.workbooks.isEmpty())
        document.workbooks.append(QList<SheetOrigin> {});
    m_workbook.newPass = false;
    document.workbooks.last().append(
        SheetOrigin { m_workbook.path, m_worksheet.sheetName, m_worksheet.newName, m_workbook.fileIndex, j });
    step(NoteInsertedSheet, [&] { m_document.insertedAt = position; });
    step(ShowInsertedSheet, [&] { need(m_document.view).showSheet(m_document.insertedAt); });
    step(PlaceWorksheet, [&] { need(m_document.view).placeCopiedWorksheet(); });
}

void Run::nameSheet()
{
    // The window's is read for every worksheet: the option may change while the run yields.
    const auto selected = [&] {
        return m_settings.options.naming ? *m_settings.options.naming : m_services.window.namingOption();
    };
    NamingOption option = NamingOption::Neither;
    if (test(CheckSheetNameOption, [&] { return selected() == NamingOption::SheetName; }))
        option = NamingOption::SheetName;
    else if (test(CheckFileAndSheetOption, [&] { return selected() == NamingOption::FileAndSheet; }))
        option = NamingOption::FileAndSheet;
    else if (test(CheckOriginalOption, [&] { return selected() == NamingOption::Original; }))
        option = NamingOption::Original;
    if (option != NamingOption::Neither) {
        int line = NameAfterSheet;
        if (option == NamingOption::FileAndSheet)
            line = NameAfterFileAndSheet;
        else if (option == NamingOption::Original)
            line = NameAsOriginal;
        step(line, [&] {
            m_worksheet.newName = SheetNaming::ComposeSheetName(
                option, m_workbook.path, m_worksheet.sheetName, m_worksheet.newName);
        });
    }
    m_worksheet.composedName = m_worksheet.newName;
    // The window's names keep only letters that no case folding confuses; a worksheet's own name is
    // compared as the office compares, so a clash is numbered instead of refused.
    const Qt::CaseSensitivity sensitivity
        = option == NamingOption::Original ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (test(CheckNameClash, [&] {
            return SheetNaming::SheetNameExists(need(m_document.document), m_worksheet.newName,
                m_services.session.duplicateCount, sensitivity);
        }))
        step(NumberClash, [&] {
            m_worksheet.newName
                = SheetNaming::AppendDuplicateNumber(m_worksheet.newName, m_services.session.duplicateCount);
        });
}

bool Run::insertUnderAcceptedName(int position)
{
    if (!m_document.document)
        return false;
    const QString base = m_worksheet.composedName.isEmpty() ? UnnamedSheet : m_worksheet.composedName;
    // Numbered as a clash numbers: each try counts as one.
    for (int tries = 0; tries < RenameTries; ++tries) {
        ++m_services.session.duplicateCount;
        const QString name = SheetNaming::AppendDuplicateNumber(base, m_services.session.duplicateCount);
        try {
            m_document.document->insertNewByName(name, position);
            m_worksheet.newName = name;
            return true;
        } catch (const OfficeLost& lost) {
            officeLost(InsertSheet, lost);
        } catch (const std::exception&) {
            // Taken as well, or refused for another reason: the next number is tried.
        }
    }
    return false;
}

void Run::placeHeldSheets() noexcept
{
    if (!m_document.document || !created().tookSheets())
        return;
    try {
        m_document.document->placeHeldSheets();
    } catch (...) {
        // The program is ending: what could not be placed stays as it is.
    }
}

ImportRun::CreatedDocument& Run::created()
{
    for (ImportRun::CreatedDocument& document : m_results.created) {
        if (document.document == m_document.document)
            return document;
    }
    m_results.created.append(ImportRun::CreatedDocument { m_document.document, {} });
    return m_results.created.last();
}

void Run::resetWindow()
{
    step(ResetPointer, [&] { m_services.window.setMousePointer(WindowState::DefaultPointer); });
    step(ResetProgress, [&] { m_services.window.setProgressValue(0); });
    step(ResetProgressText, [&] { m_services.window.setProgressText(QStringLiteral("Progress Bar")); });
}

/// The reading offices of a run: from its start to its end they read the workbooks of the list ahead, as
/// the pool cuts them, and the run's reader takes their worksheets from what they carried.
class Reading
{
public:
    Reading(ReadingOffices* offices, std::optional<int> jobs, FileList& list, int first,
        ReadAhead::Questions questions)
    {
        if (!offices)
            return;
        QStringList paths;
        try {
            const int count = list.count();
            for (int i = first; i <= count; ++i)
                paths << list.text(i);
        } catch (const std::exception&) {
            // The run's own steps report what cannot be read of the list; nothing is read ahead.
            return;
        }
        const QList<ReadAhead::Slice> slices = OfficePool::plan(
            paths, jobs, QThread::idealThreadCount(), OfficePool::availableMemory(), OfficePool::holdsChart);
        if (offices->start(slices, false, questions) > 0)
            m_offices = offices;
    }
    ~Reading()
    {
        if (m_offices)
            m_offices->end();
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

private:
    ReadingOffices* m_offices = nullptr;
};

/// The losses of a window's run, and what the report says of each.
class Losses
{
public:
    explicit Losses(int newOffices)
        : m_losses(newOffices)
    { }

    /// Takes one more loss and says what happens next, for the report.
    QString next(const ImportRun::Loss& loss, FileList& list, const std::optional<ImportRun::Position>& start)
    {
        m_goesOn = false;
        if (!m_losses.startAnother())
            return QStringLiteral("It stopped working %1 times; the run ends.").arg(m_losses.losses());
        QString said;
        if (!loss.wholeDocument && loss.fileIndex >= 1) {
            if (m_losses.diedOnWorkbook(loss.fileIndex))
                said = QStringLiteral("It stopped working twice on %1, which is left out. ")
                           .arg(pathAt(list, loss.fileIndex));
        } else if (m_losses.diedOnDocument(loss.lastOpened)) {
            // Every document of the run is made again from its start: no probe could tell a workbook apart.
            return QStringLiteral("It stopped working twice on the same document; the run ends.");
        }
        m_goesOn = true;
        const int first = start ? start->fileIndex : 1;
        return said
            + QStringLiteral("A new office makes the documents of this run again, from %1 on.")
                  .arg(pathAt(list, first));
    }
    bool goesOn() const { return m_goesOn; }
    const QSet<int>& leftOut() const { return m_losses.leftOut(); }

private:
    static QString pathAt(FileList& list, int position)
    {
        try {
            return list.text(position);
        } catch (const std::exception&) {
            return QStringLiteral("workbook %1").arg(position);
        }
    }

    OfficeLosses m_losses;
    bool m_goesOn = false;
};

} // namespace

bool ImportRun::CreatedDocument::tookSheets() const
{
    return std::any_of(workbooks.cbegin(), workbooks.cend(),
        [](const QList<SheetOrigin>& sheets) { return !sheets.isEmpty(); });
}

ImportRun::ImportRun(FileList& list, WindowState& window, Dialogs& dialogs, OfficeSuite& office,
    WorkbookReader& reader, ImportSession& session, RunOptions options, Hooks hooks)
    : m_list(list)
    , m_window(window)
    , m_dialogs(dialogs)
    , m_office(office)
    , m_reader(reader)
    , m_session(session)
    , m_options(std::move(options))
    , m_hooks(std::move(hooks))
    , m_resume(m_options.start)
{ }

void ImportRun::run()
{
    if (m_importBusy) // 100
        return;
    const BusyFlag busy(m_importBusy); // 102, and 216 on every way out
    const std::optional<Position> start = std::exchange(m_resume, std::nullopt);
    Losses losses(m_options.newOffices);
    // What the reading offices carried serves every attempt: the carriers outlive the office that is lost.
    const Reading reading(m_options.readingOffices, m_options.readingJobs, m_list,
        start ? start->fileIndex : 1, m_options.questions);
    // Every document of an attempt is in its office: one that is lost takes them all, and the next
    // attempt, in a new office, makes them again from the start.
    for (;;) {
        m_created.clear();
        m_loss.reset();
        const OfficeHold hold(m_office);
        Run run(RunServices { m_list, m_window, m_dialogs, m_office, m_reader, m_session },
            RunSettings { m_options, m_hooks, m_options.newOffices > 0, losses.leftOut() },
            RunResults { m_created, m_loss });
        try {
            run.execute(start);
            return;
        } catch (const OfficeGone&) {
            // Nothing of the lost office can be asked any more.
            if (m_options.newOffices > 0) {
                const QString next = losses.next(*m_loss, m_list, start);
                run.reportLoss(next);
                if (losses.goesOn())
                    continue;
            }
            run.resetWindow();
            return;
        } catch (const Abandoned&) {
            // The window is closing: the sheets placed so far get their cells, as placing them at once
            // would have left them. Nothing else happens: no report, and the initial sheets stay.
            run.placeHeldSheets();
            throw;
        }
    }
}
