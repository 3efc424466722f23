#include "ImportRun.h"

#include "AppTitle.h"
#include "Calc.h"
#include "CalcApi.h"
#include "Dialogs.h"
#include "EventLoop.h"
#include "Excel1.h"
#include "ExcelApi.h"
#include "FileList.h"
#include "Procedure.h"
#include "SheetNaming.h"
#include "WindowState.h"

#include <limits>

namespace {

const QString Location = QStringLiteral("in Tallowmere2021/08/31.Form1.PushButton2_Click ");

/// Unwinds the run once a lost office connection has been reported.
struct OfficeGone
{
};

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
        int sheetLimit, QList<ImportRun::CreatedDocument>& created)
        : m_list(list)
        , m_window(window)
        , m_dialogs(dialogs)
        , m_office(office)
        , m_reader(reader)
        , m_procedure(dialogs, Location)
        , m_sheetLimit(sheetLimit)
        , m_created(created)
    { }

    void execute();
    void endAfterLoss();

private:
    template <typename Action> bool step(int line, Action&& action);
    template <typename Test> bool test(int line, Test&& condition);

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
    int m_firstFileIndex = 1;
    int m_firstSheetIndex = 0;
    bool m_sheetLimitReached = false;
    bool m_documentTookWorksheet = false;
    QList<PropertyValue> m_jumpArguments { PropertyValue {} };
    int m_sheetLimit;
    QList<ImportRun::CreatedDocument>& m_created;
    bool m_newPass = false;
};

// A lost office fails every later call: it is reported once, and the run ends instead of going on.
template <typename Action> bool Run::step(int line, Action&& action)
{
    return m_procedure.step(line, [&] {
        try {
            action();
        } catch (const OfficeLost& lost) {
            m_procedure.report(line, lost);
            throw OfficeGone {};
        }
    });
}

template <typename Test> bool Run::test(int line, Test&& condition)
{
    return m_procedure.test(line, [&] {
        try {
            return condition();
        } catch (const OfficeLost& lost) {
            m_procedure.report(line, lost);
            throw OfficeGone {};
        }
    });
}

void Run::notice(const QString& text)
{
    m_dialogs.message(text, AppTitle::current(), Dialogs::Buttons::Ok, Dialogs::Icon::None);
}

void Run::execute()
{
    if (test(104, [&] { return m_list.count() == 0; })) {
        step(214, [&] { notice(QStringLiteral("No files added.")); });
        return;
    }
    if (test(106, [&] { return Excel1::ShouldStopForOpenExcel(m_reader, m_dialogs); }))
        return;

    step(112, [&] { m_serviceManager = m_office.createServiceManager(); });
    step(114, [&] { m_desktop = need(m_serviceManager).createDesktop(); });
    m_sheetLimitReached = false; // 116
    m_firstFileIndex = 1; // 118
    do {
        m_documentTookWorksheet = false;
        step(120, [&] {
            m_document = need(m_desktop).loadComponentFromURL(
                QStringLiteral("private:factory/scalc"), QStringLiteral("_blank"), 0, {});
        });
        step(122, [&] { Calc::RememberInitialSheets(need(m_document)); });
        if (m_document)
            created();
        Calc::DuplicateCount = 0; // 124
        fileLoop();
        step(202, [&] { Calc::RemoveInitialSheets(need(m_document)); });
        // References between sheets of one workbook were turned into links to its file by the paste. The
        // office completes a document with held-back pastes here too, after the initial sheets are gone:
        // removing a sheet once the imported ones are in makes it rework all their formulas.
        if (m_document && !created().workbooks.isEmpty())
            step(202, [&] { m_document->relinkSheets(created().workbooks); });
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
        if (!step(138, [&] { m_excel = m_reader.openWorkbookInNewExcel(m_path); })) {
            // Skipped whole: the previous workbook's objects must not be imported a second time under
            // this workbook's turn. A continuation that cannot be reopened ends with it.
            m_sheetLimitReached = false;
            continue;
        }
        m_newPass = true;
        step(140, [&] {
            ExcelInstance& excel = need(m_excel);
            m_workbook = excel.workbook(excel.workbookCount());
        });
        if (!m_sheetLimitReached) // 142
            step(144, [&] { m_firstSheetIndex = need(m_workbook).worksheetCount(); });
        worksheetLoop();
        step(192, [&] { need(m_excel).setDisplayAlerts(false); });
        step(194, [&] { need(m_excel).quit(); });
        if (m_sheetLimitReached) { // 196
            m_firstFileIndex = i; // 198
            break;
        }
    }
}

void Run::worksheetLoop()
{
    for (int j = m_firstSheetIndex; j >= 1; --j) {
        if (test(148, [&] { return need(m_document).sheetCount() < m_sheetLimit; })) {
            m_documentTookWorksheet = true;
            importWorksheet(j);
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
    step(150, [&] { m_worksheet = need(m_workbook).worksheet(j); });
    step(152, [&] { need(m_worksheet).copyCells(); });
    step(154, [&] { m_dispatcher = need(m_serviceManager).createDispatcher(); });
    step(158, [&] { m_frame = need(m_document).currentFrame(); });
    step(160, [&] { m_sheetName = need(m_worksheet).name(); });
    nameSheet();
    // Without the new sheet the jump and paste would land on another sheet and overwrite it.
    if (!step(174, [&] { need(m_document).insertNewByName(m_newName, 0); }))
        return;
    ImportRun::CreatedDocument& document = created();
    if (m_newPass || document.workbooks.isEmpty())
        document.workbooks.append(QList<SheetOrigin> {});
    m_newPass = false;
    document.workbooks.last().append(SheetOrigin { m_path, m_sheetName, m_newName });
    step(178, [&] {
        m_jumpArguments[0]
            = Calc::MakePropertyValue(m_office, QStringLiteral("Nr"), QVariant::fromValue(qint16(1)));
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
    using SheetNaming::NamingOption;
    // Read for every worksheet: the option may change while the run yields.
    NamingOption option = NamingOption::None;
    if (test(162, [&] { return m_window.option1Selected(); }))
        option = NamingOption::Option1;
    else if (test(166, [&] { return m_window.option2Selected(); }))
        option = NamingOption::Option2;
    if (option != NamingOption::None) {
        step(option == NamingOption::Option1 ? 164 : 168,
            [&] { m_newName = SheetNaming::ComposeSheetName(option, m_path, m_sheetName, m_newName); });
    }
    if (test(170, [&] { return SheetNaming::SheetNameExists(need(m_document), m_newName); }))
        step(172, [&] { m_newName = SheetNaming::AppendDuplicateNumber(m_newName); });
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

ImportRun::ImportRun(
    FileList& list, WindowState& window, Dialogs& dialogs, OfficeSuite& office, WorkbookReader& reader)
    : m_list(list)
    , m_window(window)
    , m_dialogs(dialogs)
    , m_office(office)
    , m_reader(reader)
{ }

void ImportRun::PushButton2_Click()
{
    if (m_importBusy) // 100
        return;
    const BusyFlag busy(m_importBusy); // 102, and 216 on every way out
    m_created.clear();
    Run run(m_list, m_window, m_dialogs, m_office, m_reader, m_sheetLimit, m_created);
    try {
        run.execute();
    } catch (const OfficeGone&) {
        // Reported where it happened; nothing of the office can be asked any more.
        run.endAfterLoss();
    }
}
