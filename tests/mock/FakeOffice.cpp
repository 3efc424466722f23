/*
 * Keeps an office in memory for tests: workbooks to read on one side, spreadsheet documents to
 * build on the other. Nearly all calls first pass through FakeOffice::enter, which logs and counts
 * them, runs the test's hook and throws where a loss or failure is due, so state changes only
 * after a call got through. The clipboard joins the two sides: a worksheet copies its payload
 * there and a view pastes it into the active sheet, at once or held until complete. Objects carry
 * the generation of the office they came from and stop working once connect has started a newer
 * one.
 */
#include "mock/FakeOffice.h"

#include <QFileInfo>
#include <utility>

namespace {

Failure notFound(const QString& what)
{
    return Failure(QStringLiteral("No such element: ") + what);
}

// ---- Calc side ----

class FakeView : public SheetView
{
public:
    FakeView(FakeOffice& office, int generation, FakeDocument& document)
        : m_office(office)
        , m_generation(generation)
        , m_document(document)
    { }

    void showSheet(int position) override
    {
        m_office.enter(m_generation, QStringLiteral("showSheet"), QString::number(position));
        // A position outside the document leaves the active sheet as it was and raises nothing,
        // though the call is still logged.
        if (position >= 0 && position < m_document.sheets.size())
            m_document.active = position;
    }

    void placeCopiedWorksheet() override
    {
        m_office.enter(m_generation, QStringLiteral("placeWorksheet"));
        // Nothing copied places nothing, as in Calc.
        if (m_office.clipboard.isEmpty())
            return;
        // A held placement keeps the sheet's name and its own copy of the clipboard, so later
        // copies, insertions or changes of the active sheet don't redirect it. A rename before
        // complete does: the old name then matches no sheet.
        if (m_office.holdPlacements)
            m_document.held.append({ m_document.sheets[m_document.active].name, m_office.clipboard });
        else
            m_document.sheets[m_document.active].payload = m_office.clipboard;
    }

private:
    FakeOffice& m_office;
    int m_generation;
    // A plain reference that doesn't keep the document alive, so a view must not be used after its
    // document is gone.
    FakeDocument& m_document;
};

class FakeCalcOffice : public CalcOffice
{
public:
    FakeCalcOffice(FakeOffice& office, int generation)
        : m_office(office)
        , m_generation(generation)
    { }

    std::shared_ptr<CalcDocument> newDocument() override
    {
        m_office.enter(m_generation, QStringLiteral("newDocument"));
        return m_office.makeDocument(m_generation);
    }

private:
    FakeOffice& m_office;
    int m_generation;
};

} // namespace

FakeDocument::FakeDocument(FakeOffice& office, int generation, const QStringList& initialSheets)
    : m_office(office)
    , m_generation(generation)
{
    for (const QString& name : initialSheets)
        sheets.append({ name, {} });
}

int FakeDocument::sheetCount()
{
    m_office.enter(m_generation, QStringLiteral("sheetCount"));
    return int(sheets.size());
}

QString FakeDocument::sheetName(int index)
{
    m_office.enter(m_generation, QStringLiteral("sheetName"), QString::number(index));
    if (index < 0 || index >= sheets.size())
        throw notFound(QString::number(index));
    return sheets[index].name;
}

QStringList FakeDocument::sheetNames()
{
    m_office.enter(m_generation, QStringLiteral("sheetNames"));
    return names();
}

// Returns the reason a name is refused, or an empty string if it is acceptable. The first rule
// broken gives the reason: "Jan/Feb" yields "contains /". Existing names are compared without
// regard to case, so "jan" is refused beside "Jan".
QString FakeDocument::refusal(const QString& name) const
{
    if (name.isEmpty())
        return QStringLiteral("empty");
    for (const QChar c : QStringLiteral(":\\/?*[]")) {
        if (name.contains(c))
            return QStringLiteral("contains ") + c;
    }
    if (name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\'')))
        return QStringLiteral("apostrophe at an end");
    if (names().contains(name, Qt::CaseInsensitive))
        return QStringLiteral("exists");
    return {};
}

void FakeDocument::insertNewByName(const QString& name, int position)
{
    m_office.enter(
        m_generation, QStringLiteral("insertNewByName"), name + QLatin1Char(' ') + QString::number(position));
    const QString why = refusal(name);
    if (!why.isEmpty())
        throw Failure(QStringLiteral("Calc refuses the sheet name '") + name + QStringLiteral("' (") + why
            + QLatin1Char(')'));
    // A position equal to the number of sheets is allowed and appends.
    if (position < 0 || position > sheets.size())
        throw Failure(QStringLiteral("Position out of range"));
    sheets.insert(position, { name, {} });
    // The active sheet stays the same sheet.
    if (position <= active)
        ++active;
}

void FakeDocument::removeByName(const QString& name)
{
    m_office.enter(m_generation, QStringLiteral("removeByName"), name);
    const int index = int(names().indexOf(name));
    if (index < 0)
        throw notFound(name);
    if (sheets.size() == 1)
        throw Failure(QStringLiteral("A document keeps at least one sheet"));
    sheets.removeAt(index);
    // Keeps the active index on the same sheet, or on a neighbour if that sheet itself went. With
    // three sheets and the last one active, removing the first moves the index from 2 to 1.
    // Removing the active last sheet also gives 1, while removing an active first sheet leaves 0,
    // now the sheet that followed.
    if (index < active || active >= sheets.size())
        active = std::max(0, active - 1);
}

void FakeDocument::renameSheet(const QString& from, const QString& to)
{
    m_office.enter(m_generation, QStringLiteral("renameSheet"), from + QStringLiteral(" -> ") + to);
    const int index = int(names().indexOf(from));
    if (index < 0)
        throw notFound(from);
    // The sheet's own name does not stand in the way of its new one.
    const QString old = std::exchange(sheets[index].name, QString());
    // With the sheet's own name blanked, a change of case alone, such as "jan" to "Jan", passes
    // the check for existing names.
    const QString why = refusal(to);
    // The old name must go back before the throw, or a refused rename would leave the sheet
    // nameless.
    sheets[index].name = why.isEmpty() ? to : old;
    if (!why.isEmpty())
        throw Failure(QStringLiteral("Calc refuses the sheet name '") + to + QStringLiteral("' (") + why
            + QLatin1Char(')'));
}

std::shared_ptr<SheetView> FakeDocument::view()
{
    m_office.enter(m_generation, QStringLiteral("view"));
    return std::make_shared<FakeView>(m_office, m_generation, *this);
}

// Carries out the held placements, turning an ordinary failure into an entry in misplaced so that
// the remaining sheets are still placed. The workbooks serve only to trace a sheet back to its
// source and to look up notes.
PlacedSheets FakeDocument::complete(const QList<QList<SheetOrigin>>& workbooks)
{
    m_office.enter(m_generation, QStringLiteral("complete"));
    PlacedSheets placed;
    // The held list is emptied before the first placement, so nothing is placed twice. If the
    // office is lost midway, the placements not yet made are dropped with it.
    for (const Sheet& placement : std::exchange(held, {})) {
        try {
            m_office.enter(m_generation, QStringLiteral("placeSheet"), placement.name);
            for (Sheet& sheet : sheets) {
                if (sheet.name == placement.name)
                    sheet.payload = placement.payload;
            }
        } catch (const OfficeLost&) {
            // A lost office ends the whole pass, since no later placement could succeed either; it
            // must not be recorded as one misplaced sheet.
            throw;
        } catch (const Failure& failure) {
            Failure::About about;
            // The failure came from a sheet of the new document, but the report should name the
            // workbook and worksheet it was copied from. Without a matching origin, about stays
            // empty.
            for (const QList<SheetOrigin>& workbook : workbooks) {
                for (const SheetOrigin& origin : workbook) {
                    if (origin.sheetName == placement.name)
                        about = Failure::About { Failure::Kind::Other, origin.path, origin.sourceName, {} };
                }
            }
            placed.misplaced.append(Failure(failure.description(), about));
        }
    }
    for (const QList<SheetOrigin>& workbook : workbooks) {
        for (const SheetOrigin& origin : workbook) {
            // Notes are keyed by path and source name joined with a bar, as in "/data/w1.xlsx|A".
            // They are given whether or not the sheet could be placed.
            if (m_office.notedWorksheets.contains(origin.path + QLatin1Char('|') + origin.sourceName))
                placed.notes.append(SheetNote {
                    QStringLiteral("Its charts were kept as pictures"), origin.path, origin.sourceName });
        }
    }
    return placed;
}

void FakeDocument::placeHeldSheets()
{
    // Without workbooks there are no origins to name and no notes, and the result is dropped; only
    // a lost office is reported to the caller.
    complete({});
}

// Unlike sheetNames, this doesn't enter the office, so a test or the checks above can read the
// names without adding to the log or the counts.
QStringList FakeDocument::names() const
{
    QStringList result;
    for (const Sheet& sheet : sheets)
        result.append(sheet.name);
    return result;
}

QStringList FakeDocument::payloads() const
{
    QStringList result;
    for (const Sheet& sheet : sheets)
        result.append(sheet.payload);
    return result;
}

QString FakeDocument::payload(const QString& name) const
{
    for (const Sheet& sheet : sheets) {
        if (sheet.name == name)
            return sheet.payload;
    }
    return {};
}

QString FakeDocument::activeName() const
{
    return active < sheets.size() ? sheets[active].name : QString();
}

// ---- Reader side ----

namespace {

/// What the objects of one opened workbook share: the office, its generation and whether it is closed.
struct WorkbookState
{
    FakeOffice& office;
    int generation;
    QString fileName;
    // Shared with the office's own list, which is how openWorkbooks learns of a close after the
    // workbook object is gone.
    std::shared_ptr<bool> closed;

    void enter(const QString& op, const QString& detail = {}) const
    {
        // The office is checked before the workbook, so a closed workbook in a lost office reports
        // the loss.
        office.enter(generation, op, detail);
        if (*closed)
            throw Failure(QStringLiteral("The workbook ") + fileName + QStringLiteral(" is closed"));
    }
};

class FakeWorksheet : public Worksheet
{
public:
    FakeWorksheet(std::shared_ptr<WorkbookState> state, FakeOffice::Sheet sheet)
        : m_state(std::move(state))
        , m_sheet(std::move(sheet))
    { }

    QString name() override
    {
        m_state->enter(QStringLiteral("worksheetName"), m_sheet.name);
        return m_sheet.name;
    }

    void copyCells() override
    {
        m_state->enter(QStringLiteral("copyCells"), m_sheet.name);
        m_state->office.clipboard = m_sheet.payload;
    }

    // Each question asked costs one counted call, and one not asked costs none, so a test can tell
    // which facts were requested. A worksheet is empty when its payload is.
    WorksheetFacts facts(const WorksheetFacts::Questions& asked) override
    {
        WorksheetFacts facts;
        if (asked.hidden) {
            m_state->enter(QStringLiteral("worksheetHidden"), m_sheet.name);
            facts.hidden = m_sheet.hidden;
        }
        if (asked.empty) {
            m_state->enter(QStringLiteral("worksheetEmpty"), m_sheet.name);
            facts.empty = m_sheet.payload.isEmpty();
        }
        return facts;
    }

private:
    std::shared_ptr<WorkbookState> m_state;
    FakeOffice::Sheet m_sheet;
};

class FakeWorkbook : public Workbook
{
public:
    FakeWorkbook(std::shared_ptr<WorkbookState> state, QList<FakeOffice::Sheet> sheets)
        : m_state(std::move(state))
        , m_sheets(std::move(sheets))
    { }

    int worksheetCount() override
    {
        m_state->enter(QStringLiteral("worksheetCount"));
        return int(m_sheets.size());
    }

    std::shared_ptr<Worksheet> worksheet(int index) override
    {
        m_state->enter(QStringLiteral("worksheet"), QString::number(index));
        // Worksheets count from 1, unlike the sheets of a document, which count from 0.
        if (index < 1 || index > m_sheets.size())
            throw notFound(QString::number(index));
        return std::make_shared<FakeWorksheet>(m_state, m_sheets[index - 1]);
    }

    void close() override
    {
        // If this throws, the workbook stays open and still counts as such; closing a second time
        // fails because the flag is already set.
        m_state->enter(QStringLiteral("close"), m_state->fileName);
        *m_state->closed = true;
    }

private:
    std::shared_ptr<WorkbookState> m_state;
    QList<FakeOffice::Sheet> m_sheets;
};

} // namespace

// ---- The office ----

void FakeOffice::addWorkbook(const QString& path, const QStringList& worksheetNames)
{
    QList<Sheet> sheets;
    // The payload tells where a sheet came from: worksheet A of /data/w1.xlsx holds "w1.xlsx!A",
    // which can be recognised after it was pasted elsewhere.
    for (const QString& name : worksheetNames)
        sheets.append({ name, QFileInfo(path).fileName() + QLatin1Char('!') + name });
    addWorkbook(path, sheets);
}

void FakeOffice::addWorkbook(const QString& path, const QList<Sheet>& worksheets)
{
    m_workbooks.insert(path, worksheets);
}

// Makes the nth call of op throw an ordinary failure and leaves the office alive. The count starts
// at 1 and runs on across restarts of the office.
void FakeOffice::failCall(const QString& op, int nth, const QString& description)
{
    m_injections.append(
        { op, nth, false, description.isEmpty() ? op + QStringLiteral(" failed") : description });
}

void FakeOffice::loseOfficeAt(const QString& op, int nth)
{
    m_injections.append({ op, nth, true, {} });
}

int FakeOffice::openWorkbooks() const
{
    int open = 0;
    for (const auto& closed : m_workbooksClosed)
        open += *closed ? 0 : 1;
    return open;
}

// The gate for calls into the office. The order matters: the call is logged and counted even if it
// then fails, and the hook runs before the checks, so it sees a count that includes this call and
// can delay it.
void FakeOffice::enter(int generation, const QString& op, const QString& detail)
{
    // A death set by the previous call takes effect here, at the next one.
    if (std::exchange(m_dying, false))
        m_alive = false;
    log.append(detail.isEmpty() ? op : op + QLatin1Char(' ') + detail);
    const int call = ++m_calls[op];
    // The call named in m_dieAfter isn't itself stopped by this; the office is found dead only by
    // the call after it.
    if (m_dieAfter.first == op && m_dieAfter.second == call)
        m_dying = true;
    if (onCall)
        onCall(op);
    // An object from an earlier generation is refused even when a new office is running.
    if (!m_alive || generation != m_generation)
        throw OfficeLost(QStringLiteral("The connection to the office was lost"));
    for (const Injection& injection : std::as_const(m_injections)) {
        if (injection.op != op || injection.nth != call)
            continue;
        if (injection.lose) {
            // The office stays dead after this, so later calls fail too until connect starts it
            // again.
            m_alive = false;
            throw OfficeLost(QStringLiteral("The connection to the office was lost"));
        }
        throw Failure(injection.description);
    }
}

std::shared_ptr<FakeDocument> FakeOffice::makeDocument(int generation)
{
    auto document = std::make_shared<FakeDocument>(*this, generation, initialSheets);
    // The office keeps a share, so a test can inspect the document after the run has let go of it.
    m_documents.append(document);
    return document;
}

std::shared_ptr<CalcOffice> FakeOffice::connect()
{
    // A pending death has to be settled before the test below; left to enter, it would throw here
    // instead of letting a new office start.
    if (std::exchange(m_dying, false))
        m_alive = false;
    if (!m_alive && !(m_held && m_heldGeneration != 0)) {
        // A lost office is started anew by the next request for it, unless a run holds on to the old one.
        m_alive = true;
        // The new number cuts off documents, views and workbooks of the lost office. If generation
        // 3 was held and then lost, this is skipped and enter throws; without a hold, generation 4
        // starts.
        ++m_generation;
    }
    enter(m_generation, QStringLiteral("connect"));
    if (m_held)
        m_heldGeneration = m_generation;
    return std::make_shared<FakeCalcOffice>(*this, m_generation);
}

void FakeOffice::holdOffice(bool held)
{
    m_held = held;
    // Zero means that no living office was there to hold, so the next connect may still start one
    // and then records its generation as the held one.
    m_heldGeneration = held && m_alive ? m_generation : 0;
}

std::shared_ptr<Workbook> FakeOffice::open(const QString& path)
{
    enter(m_generation, QStringLiteral("openWorkbook"), path);
    const auto found = m_workbooks.constFind(path);
    if (found == m_workbooks.constEnd())
        throw Failure(QStringLiteral("Cannot open the workbook '") + path + QStringLiteral("'"))
            .naming(path, QStringLiteral("Cannot open the workbook"));
    // Reached only once the workbook was found, so a failed open is counted as a call but not as
    // an open workbook.
    auto closed = std::make_shared<bool>(false);
    m_workbooksClosed.append(closed);
    auto state = std::make_shared<WorkbookState>(
        WorkbookState { *this, m_generation, QFileInfo(path).fileName(), closed });
    return std::make_shared<FakeWorkbook>(state, *found);
}

bool FakeOffice::isExcelRunning()
{
    // Logged and counted by hand, without enter: the question also gets an answer when the office
    // is lost, runs no hook and doesn't bring on a pending death.
    log.append(QStringLiteral("isExcelRunning"));
    ++m_calls[QStringLiteral("isExcelRunning")];
    return excelRunning;
}
