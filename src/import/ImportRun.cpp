#include "import/ImportRun.h"

#include "filelist/FileList.h"
#include "import/Calc.h"
#include "import/CalcApi.h"
#include "import/ExcelApi.h"
#include "import/ExcelCheck.h"
#include "import/ImportSession.h"
#include "import/SheetNaming.h"
#include "shell/Dialogs.h"
#include "shell/EventLoop.h"
#include "shell/Locations.h"
#include "shell/Procedure.h"
#include "shell/WindowState.h"

#include <algorithm>
#include <limits>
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

/// One run: its numbered steps and the objects and indices it holds until it returns.
class Run
{
public:
    Run(FileList& list, WindowState& window, Dialogs& dialogs, OfficeSuite& office, WorkbookReader& reader,
        ImportSession& session, int sheetLimit, ImportRun::Order order, const ImportRun::Hooks& hooks,
        QList<ImportRun::CreatedDocument>& created, std::optional<ImportRun::Loss>& loss)
        : m_list(list)
        , m_window(window)
        , m_dialogs(dialogs)
        , m_office(office)
        , m_reader(reader)
        , m_session(session)
        , m_procedure(dialogs, Locations::importRun())
        , m_sheetLimit(sheetLimit)
        , m_listed(order == ImportRun::Order::Listed)
        , m_hooks(hooks)
        , m_created(created)
        , m_loss(loss)
    { }

    void execute(const std::optional<ImportRun::Position>& start);
    void endAfterLoss();
    void placeHeldSheets() noexcept;

private:
    template <typename Action> bool step(int line, Action&& action);
    template <typename Test> bool test(int line, Test&& condition);
    [[noreturn]] void officeLost(int line, const OfficeLost& lost);
    void report(int line, const std::exception& failure);
    /// A sheet that did not arrive when the document was completed; the failure names its worksheet.
    void reportMisplaced(const Failure& failure);
    /// What a failure at this line is about, and what happened.
    ImportRun::Problem problemAt(int line, const Failure& failure) const;
    bool insertUnderAcceptedName(int position);

    void fileLoop();
    void worksheetLoop();
    void importWorksheet(int j);
    void nameSheet();
    bool continueInNewDocument();
    void notice(const QString& text);
    ImportRun::CreatedDocument& created();

    FileList& m_list;
    WindowState& m_window;
    Dialogs& m_dialogs;
    OfficeSuite& m_office;
    WorkbookReader& m_reader;
    ImportSession& m_session;
    Procedure m_procedure;

    std::shared_ptr<ServiceManager> m_serviceManager;
    std::shared_ptr<Desktop> m_desktop;
    std::shared_ptr<CalcDocument> m_document;
    std::shared_ptr<Dispatcher> m_dispatcher;
    std::shared_ptr<CalcFrame> m_frame;
    std::shared_ptr<ExcelInstance> m_excel;
    std::shared_ptr<Workbook> m_workbook;
    std::shared_ptr<Worksheet> m_worksheet;
    QString m_path;
    QString m_sheetName;
    QString m_newName;
    /// The name as composed, before a clash numbered it: what a refused name is numbered from.
    QString m_composedName;
    int m_firstFileIndex = 1;
    int m_firstSheetIndex = 0;
    bool m_sheetLimitReached = false;
    bool m_documentTookWorksheet = false;
    QList<PropertyValue> m_jumpArguments { PropertyValue {} };
    int m_sheetLimit;
    /// Worksheets from each workbook's first, their sheets appended (ImportRun::Order::Listed).
    bool m_listed;
    /// The worksheets of the workbook whose turn it is, and the sheet count the room test saw last.
    int m_worksheetCount = 0;
    int m_sheetCount = 0;
    const ImportRun::Hooks& m_hooks;
    QList<ImportRun::CreatedDocument>& m_created;
    std::optional<ImportRun::Loss>& m_loss;
    bool m_newPass = false;
    /// The workbook whose turn it is (list position), 0 between workbooks.
    int m_currentFile = 0;
    int m_lastOpened = 0;
    /// The worksheet imported now (its position, and its name once known); 0 outside the worksheet loop.
    int m_worksheetIndex = 0;
    QString m_worksheetName;
    /// Whether the calls now made are on the whole document (creating or completing it).
    bool m_documentCall = false;
};

// A lost office fails every later call: it is reported once, and the run ends instead of going on.
// A failing step is reported and the run goes on with the next (a failing test counts as passed); a lost
// office fails every later call: it is reported once, and the run ends instead of going on.
template <typename Action> bool Run::step(int line, Action&& action)
{
    try {
        action();
        return true;
    } catch (const OfficeLost& lost) {
        officeLost(line, lost);
    } catch (const std::exception& failure) {
        report(line, failure);
        return false;
    }
}

template <typename Test> bool Run::test(int line, Test&& condition)
{
    try {
        return condition();
    } catch (const OfficeLost& lost) {
        officeLost(line, lost);
    } catch (const std::exception& failure) {
        report(line, failure);
        return true;
    }
}

void Run::officeLost(int line, const OfficeLost& lost)
{
    report(line, lost);
    m_loss = ImportRun::Loss { m_documentCall ? 0 : m_currentFile, m_documentCall || m_currentFile == 0,
        m_lastOpened };
    throw OfficeGone {};
}

void Run::report(int line, const std::exception& failure)
{
    const auto* own = dynamic_cast<const Failure*>(&failure);
    const ImportRun::Problem problem
        = own ? problemAt(line, *own) : problemAt(line, Failure(Procedure::describe(failure)));
    if (m_hooks.problem) {
        m_hooks.problem(problem);
        return;
    }
    // The report names the workbook, and the worksheet where there is one, unless the text already does.
    QString description = problem.description;
    if (!problem.path.isEmpty() && !description.contains(problem.path))
        description += place(problem.path, problem.worksheetIndex, problem.worksheet);
    m_procedure.report(line, description);
}

void Run::reportMisplaced(const Failure& failure)
{
    // A caller that follows the run learns the worksheet; one with the office's reason goes to it whole.
    if (!m_hooks.problem || failure.worksheet().isEmpty() || !failure.reason().isEmpty()) {
        QString description = failure.description();
        if (!failure.workbook().isEmpty())
            description += place(failure.workbook(), 0, failure.worksheet());
        if (!failure.reason().isEmpty())
            description += QStringLiteral(": ") + failure.reason();
        report(202, Failure(description, failure.number()));
        return;
    }
    ImportRun::Problem problem = problemAt(202, failure);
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
    m_hooks.problem(problem);
}

ImportRun::Problem Run::problemAt(int line, const Failure& failure) const
{
    ImportRun::Problem problem;
    problem.line = line;
    problem.description = failure.description();
    problem.kind = failure.kind();
    problem.reason = failure.reason();
    problem.where = m_procedure.location() + QStringLiteral("at line %1").arg(line);
    problem.officeLost = dynamic_cast<const OfficeLost*>(&failure) != nullptr;
    // Only the workbook's own turn is about it: the steps before it still show the previous workbook.
    if (m_currentFile != 0 && line >= 138 && line <= 194) {
        problem.fileIndex = m_currentFile;
        problem.path = m_path;
        problem.worksheetIndex = m_worksheetIndex;
        problem.worksheet = m_worksheetName;
    }
    return problem;
}

void Run::notice(const QString& text)
{
    m_dialogs.message(text, m_dialogs.appTitle(), Dialogs::Buttons::Ok, Dialogs::Icon::None);
}

void Run::execute(const std::optional<ImportRun::Position>& start)
{
    if (test(104, [&] { return m_list.count() == 0; })) {
        step(214, [&] { notice(QStringLiteral("No files added.")); });
        return;
    }
    if (test(106, [&] { return ExcelCheck::ShouldStopForOpenExcel(m_reader, m_dialogs); }))
        return;

    step(112, [&] { m_serviceManager = m_office.createServiceManager(); });
    step(114, [&] { m_desktop = need(m_serviceManager).createDesktop(); });
    m_sheetLimitReached = false; // 116
    m_firstFileIndex = 1; // 118
    if (start) {
        // Going on where an earlier run stopped: as a continuation document does.
        m_firstFileIndex = start->fileIndex;
        m_firstSheetIndex = start->sheetIndex;
        m_sheetLimitReached = start->sheetIndex > 0;
    }
    do {
        m_documentTookWorksheet = false;
        m_documentCall = true;
        step(120, [&] {
            m_document = need(m_desktop).loadComponentFromURL(
                QStringLiteral("private:factory/scalc"), QStringLiteral("_blank"), 0, {});
        });
        step(122, [&] { m_session.RememberInitialSheets(need(m_document)); });
        if (m_document)
            created();
        m_documentCall = false;
        m_session.duplicateCount = 0; // 124
        fileLoop();
        m_documentCall = true;
        // A document that took nothing keeps its initial sheets: Calc would refuse to remove its last one.
        if (!m_document || created().tookSheets())
            step(202, [&] { m_session.RemoveInitialSheets(need(m_document)); });
        // References between sheets of one workbook were turned into links to its file by the paste. The
        // office completes a document with held-back pastes here too, after the initial sheets are gone:
        // removing a sheet once the imported ones are in makes it rework all their formulas. Each sheet
        // that cannot be put in place is reported on its own; the others still arrive.
        if (m_document && created().tookSheets()) {
            QList<Failure> misplaced;
            step(202, [&] { misplaced = m_document->relinkSheets(created().workbooks); });
            for (const Failure& failure : std::as_const(misplaced))
                reportMisplaced(failure);
        }
        if (m_hooks.documentComplete && m_document) {
            try {
                m_hooks.documentComplete(created(),
                    ImportRun::Position { m_firstFileIndex, m_sheetLimitReached ? m_firstSheetIndex : 0 });
            } catch (const OfficeLost&) {
                // Reported by whoever completes the document; the run only stops.
                m_loss = ImportRun::Loss { 0, true, m_lastOpened };
                throw OfficeGone {};
            }
        }
        m_documentCall = false;
    } while (continueInNewDocument());

    step(206, [&] { m_window.setMousePointer(WindowState::DefaultPointer); });
    step(208, [&] { m_window.setProgressValue(0); });
    step(210, [&] { m_window.setProgressText(QStringLiteral("Progress Bar")); });
    step(212, [&] { notice(QStringLiteral("Done.")); });
}

bool Run::continueInNewDocument()
{
    if (!m_sheetLimitReached) // 204
        return false;
    if (!m_documentTookWorksheet) {
        // A new document that is full from the start would be followed by new documents forever.
        m_procedure.report(204, QStringLiteral("A new Calc document has no room for further sheets"));
        return false;
    }
    return true;
}

void Run::fileLoop()
{
    int count = 0;
    step(126, [&] { count = m_list.count(); });
    for (int i = m_firstFileIndex; i <= count; ++i) {
        step(128, [&] { m_path = m_list.text(i); });
        step(130, [&] { m_window.setProgressValue(progressPercent(i, m_list.count())); });
        step(132, [&] {
            m_window.setProgressText(QStringLiteral("Processing: ") + SheetNaming::StripPath(m_path));
        });
        step(134, [] { EventLoop::yield(); });
        step(136, [&] { m_window.setMousePointer(WindowState::BusyPointer); });
        m_currentFile = i;
        if (!step(138, [&] { m_excel = m_reader.openWorkbookInNewExcel(m_path); })) {
            // Skipped whole: the previous workbook's objects must not be imported a second time under
            // this workbook's turn. A continuation that cannot be reopened ends with it.
            m_sheetLimitReached = false;
            m_currentFile = 0;
            continue;
        }
        m_lastOpened = i;
        m_newPass = true;
        step(140, [&] {
            ExcelInstance& excel = need(m_excel);
            m_workbook = excel.workbook(excel.workbookCount());
        });
        if (m_listed) {
            step(144, [&] { m_worksheetCount = need(m_workbook).worksheetCount(); });
            if (!m_sheetLimitReached)
                m_firstSheetIndex = 1;
        } else if (!m_sheetLimitReached) { // 142
            step(144, [&] { m_firstSheetIndex = need(m_workbook).worksheetCount(); });
        }
        worksheetLoop();
        step(192, [&] { need(m_excel).setDisplayAlerts(false); });
        step(194, [&] { need(m_excel).quit(); });
        m_currentFile = 0;
        if (m_sheetLimitReached) { // 196
            m_firstFileIndex = i; // 198
            break;
        }
    }
}

void Run::worksheetLoop()
{
    const int direction = m_listed ? 1 : -1;
    const int last = m_listed ? m_worksheetCount : 1;
    for (int j = m_firstSheetIndex; j >= 1 && (j - last) * direction <= 0; j += direction) {
        if (test(148, [&] {
                m_sheetCount = need(m_document).sheetCount();
                return m_sheetCount < m_sheetLimit;
            })) {
            m_documentTookWorksheet = true;
            m_worksheetIndex = j;
            importWorksheet(j);
            m_worksheetIndex = 0;
            m_worksheetName.clear();
            m_sheetLimitReached = false; // 184
        } else {
            m_sheetLimitReached = true; // 186
            m_firstSheetIndex = j; // 188
            break;
        }
    }
}

void Run::importWorksheet(int j)
{
    if (step(150, [&] { m_worksheet = need(m_workbook).worksheet(j); }) && m_hooks.takeWorksheet) {
        bool take = true;
        step(150, [&] { take = m_hooks.takeWorksheet(m_currentFile, j, *m_worksheet); });
        if (!take)
            return;
    }
    step(152, [&] { need(m_worksheet).copyCells(); });
    step(154, [&] { m_dispatcher = need(m_serviceManager).createDispatcher(); });
    step(158, [&] { m_frame = need(m_document).currentFrame(); });
    if (step(160, [&] { m_sheetName = need(m_worksheet).name(); }))
        m_worksheetName = m_sheetName;
    nameSheet();
    // Put in front as the window does, or after the sheets there (the room test counted them).
    const int position = m_listed ? m_sheetCount : 0;
    // A refused name is reported, and the worksheet still arrives under the first numbered name Calc
    // takes. Without a new sheet the jump and paste would land on another sheet and overwrite it.
    if (!step(174, [&] { need(m_document).insertNewByName(m_newName, position); })
        && !insertUnderAcceptedName(position))
        return;
    ImportRun::CreatedDocument& document = created();
    if (m_newPass || document.workbooks.isEmpty())
        document.workbooks.append(QList<SheetOrigin> {});
    m_newPass = false;
    document.workbooks.last().append(SheetOrigin { m_path, m_sheetName, m_newName, m_currentFile, j });
    step(178, [&] {
        m_jumpArguments[0] = Calc::MakePropertyValue(
            m_office, QStringLiteral("Nr"), QVariant::fromValue(static_cast<qint16>(position + 1)));
    });
    step(180, [&] {
        need(m_dispatcher)
            .executeDispatch(
                need(m_frame), QStringLiteral(".uno:JumpToTable"), QString(), 0, m_jumpArguments);
    });
    step(182, [&] {
        need(m_dispatcher).executeDispatch(need(m_frame), QStringLiteral(".uno:Paste"), QString(), 0, {});
    });
}

void Run::nameSheet()
{
    // Read for every worksheet: the option may change while the run yields.
    NamingOption option = NamingOption::Neither;
    if (test(162, [&] { return m_window.namingOption() == NamingOption::SheetName; }))
        option = NamingOption::SheetName;
    else if (test(166, [&] { return m_window.namingOption() == NamingOption::FileAndSheet; }))
        option = NamingOption::FileAndSheet;
    else if (test(167, [&] { return m_window.namingOption() == NamingOption::Original; }))
        option = NamingOption::Original;
    if (option != NamingOption::Neither) {
        int line = 164;
        if (option == NamingOption::FileAndSheet)
            line = 168;
        else if (option == NamingOption::Original)
            line = 169;
        step(
            line, [&] { m_newName = SheetNaming::ComposeSheetName(option, m_path, m_sheetName, m_newName); });
    }
    m_composedName = m_newName;
    // The window's names keep only letters that no case folding confuses; a worksheet's own name is
    // compared as the office compares, so a clash is numbered instead of refused.
    const Qt::CaseSensitivity sensitivity
        = option == NamingOption::Original ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (test(170, [&] {
            return SheetNaming::SheetNameExists(
                need(m_document), m_newName, m_session.duplicateCount, sensitivity);
        }))
        step(172,
            [&] { m_newName = SheetNaming::AppendDuplicateNumber(m_newName, m_session.duplicateCount); });
}

bool Run::insertUnderAcceptedName(int position)
{
    if (!m_document)
        return false;
    const QString base = m_composedName.isEmpty() ? UnnamedSheet : m_composedName;
    // Numbered as a clash numbers: each try counts as one.
    for (int tries = 0; tries < RenameTries; ++tries) {
        ++m_session.duplicateCount;
        const QString name = SheetNaming::AppendDuplicateNumber(base, m_session.duplicateCount);
        try {
            m_document->insertNewByName(name, position);
            m_newName = name;
            return true;
        } catch (const OfficeLost& lost) {
            officeLost(174, lost);
        } catch (const std::exception&) {
            // Taken as well, or refused for another reason: the next number is tried.
        }
    }
    return false;
}

void Run::placeHeldSheets() noexcept
{
    if (!m_document || !created().tookSheets())
        return;
    try {
        m_document->placeHeldSheets();
    } catch (...) {
        // The program is ending: what could not be placed stays as it is.
    }
}

ImportRun::CreatedDocument& Run::created()
{
    for (ImportRun::CreatedDocument& document : m_created) {
        if (document.document == m_document)
            return document;
    }
    m_created.append(ImportRun::CreatedDocument { m_document, {} });
    return m_created.last();
}

void Run::endAfterLoss()
{
    m_window.setMousePointer(WindowState::DefaultPointer);
    m_window.setProgressValue(0);
    m_window.setProgressText(QStringLiteral("Progress Bar"));
}

} // namespace

bool ImportRun::CreatedDocument::tookSheets() const
{
    return std::any_of(workbooks.cbegin(), workbooks.cend(),
        [](const QList<SheetOrigin>& sheets) { return !sheets.isEmpty(); });
}

ImportRun::ImportRun(FileList& list, WindowState& window, Dialogs& dialogs, OfficeSuite& office,
    WorkbookReader& reader, ImportSession& session)
    : m_list(list)
    , m_window(window)
    , m_dialogs(dialogs)
    , m_office(office)
    , m_reader(reader)
    , m_session(session)
{ }

void ImportRun::run()
{
    if (m_importBusy) // 100
        return;
    const BusyFlag busy(m_importBusy); // 102, and 216 on every way out
    m_created.clear();
    m_loss.reset();
    const std::optional<Position> start = std::exchange(m_resume, std::nullopt);
    const OfficeHold hold(m_office);
    Run run(m_list, m_window, m_dialogs, m_office, m_reader, m_session, m_sheetLimit, m_order, m_hooks,
        m_created, m_loss);
    try {
        run.execute(start);
    } catch (const OfficeGone&) {
        // Reported where it happened; nothing of the office can be asked any more.
        run.endAfterLoss();
    } catch (const Abandoned&) {
        // The window is closing: the sheets pasted so far get their cells, as pastes straight into
        // place would have left them. Nothing else happens: no report, and the initial sheets stay.
        run.placeHeldSheets();
        throw;
    }
}
