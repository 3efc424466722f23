#include "import/uno/SheetStaging.h"

#include "import/DocumentFormats.h"
#include "import/SheetNaming.h"
#include "import/uno/KeptLinkValues.h"
#include "import/uno/OfficeDocuments.h"
#include "import/uno/process/InsideCall.h"
#include "import/uno/SheetCopies.h"
#include "import/uno/SheetTransfer.h"
#include "import/uno/ThresholdValues.h"
#include "import/uno/UnoConvert.h"
#include "import/uno/UnoWorkbookReader.h"

#include <algorithm>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/ConditionEntryType.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XConditionalFormat.hpp>
#include <com/sun/star/sheet/XConditionalFormats.hpp>
#include <com/sun/star/sheet/XConditionEntry.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheets2.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <QDir>
#include <QScopeGuard>
#include <QUrl>

using UnoConvert::present;
using UnoConvert::toQt;
using UnoConvert::toUno;

namespace {

css::uno::Reference<css::container::XNamed> sheetAt(OfficeConnection& connection,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document,
    const css::uno::Reference<css::sheet::XSpreadsheets2>& sheets, sal_Int32 index)
{
    return css::uno::Reference<css::container::XNamed>(
        connection.keptUntilClosed(document,
            css::uno::Reference<css::container::XIndexAccess>(sheets, css::uno::UNO_QUERY_THROW)
                ->getByIndex(index)),
        css::uno::UNO_QUERY_THROW);
}

sal_Int32 countOf(const css::uno::Reference<css::sheet::XSpreadsheets2>& sheets)
{
    return css::uno::Reference<css::container::XIndexAccess>(sheets, css::uno::UNO_QUERY_THROW)->getCount();
}

void disableUndo(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document)
{
    // Nothing done while staging is ever undone, and undo records cost time on every sheet.
    css::uno::Reference<css::beans::XPropertySet>(document, css::uno::UNO_QUERY_THROW)
        ->setPropertyValue(rtl::OUString("IsUndoEnabled"), css::uno::Any(false));
}

/// Whether Calc takes the name for a new sheet, by its rules; a name it takes may still answer no, and the
/// office then decides.
bool calcTakes(const rtl::OUString& name)
{
    return SheetNaming::OfficeTakes(toQt(name));
}

/// Calc tells sheet names apart regardless of case.
bool sameSheetName(const rtl::OUString& a, const rtl::OUString& b)
{
    return SheetNaming::SameOfficeName(toQt(a), toQt(b));
}
} // namespace

SheetStaging::SheetStaging(OfficeConnection& connection, SheetTransfer& transfer,
    std::shared_ptr<BridgeLife> life, css::uno::Reference<css::sheet::XSpreadsheetDocument> target,
    int heldWorkbooks)
    : m_connection(connection)
    , m_transfer(transfer)
    , m_life(std::move(life))
    , m_target(std::move(target))
    , m_heldLimit(std::max(heldWorkbooks, 0))
{ }

SheetStaging::~SheetStaging()
{
    // Nothing went into the target from the held workbooks unless materialize() ran, which ended the holds.
    m_pending.clear();
    releaseAll();
    closeStagingDocument();
    resumeUndo();
}

void SheetStaging::resumeUndo() noexcept
{
    if (!m_undoDisabled || m_life->lost)
        return;
    try {
        m_connection.call(m_life, QStringLiteral("Cannot switch undo on"), [&] {
            css::uno::Reference<css::beans::XPropertySet>(m_target, css::uno::UNO_QUERY_THROW)
                ->setPropertyValue(rtl::OUString("IsUndoEnabled"), css::uno::Any(true));
            // What staging and completing did is no step of the user's.
            css::uno::Reference<css::document::XUndoManagerSupplier>(m_target, css::uno::UNO_QUERY_THROW)
                ->getUndoManager()
                ->clear();
        });
        m_undoDisabled = false;
    } catch (const std::exception&) {
        // The document was closed meanwhile, or the office is going.
    }
}

void SheetStaging::endHolds() noexcept
{
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held& entry : held) {
        if (entry.keptWithTarget && !m_life->lost) {
            try {
                m_connection.call(m_life, QStringLiteral("Cannot keep the workbook open"),
                    [&] { m_transfer.keepWhileOpen(m_target, entry.workbook); });
            } catch (const std::exception&) {
                // The office is going or gone.
            }
        }
        m_transfer.release(entry.workbook);
    }
}

void SheetStaging::releaseAll() noexcept
{
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held& entry : held)
        m_transfer.release(entry.workbook);
}

QList<SheetStaging::Held>::iterator SheetStaging::heldEntry(
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook)
{
    return std::find_if(m_held.begin(), m_held.end(),
        [&](const Held& entry) { return entry.workbook.get() == workbook.get(); });
}

void SheetStaging::releaseHeld(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook) noexcept
{
    const auto held = heldEntry(workbook);
    if (held == m_held.end())
        return;
    m_held.erase(held);
    m_transfer.release(workbook);
}

void SheetStaging::closeStagingDocument() noexcept
{
    const css::uno::Reference<css::sheet::XSpreadsheetDocument> staging
        = std::exchange(m_staging, SheetCopies::Scratch {}).document;
    if (!staging.is() || m_life->lost)
        return;
    try {
        m_connection.closeDocument(m_life, staging);
    } catch (const std::exception&) {
        // The office is going or gone; it drops the document with itself.
    }
}

void SheetStaging::paste(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source,
    const rtl::OUString& sheetName, const rtl::OUString& placeholder)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    if (!m_undoDisabled && m_pending.isEmpty() && m_held.isEmpty()) {
        disableUndo(m_target);
        m_undoDisabled = true;
    }
    if (!m_unplaced.isEmpty() && placeholder == m_unplaced.first() && m_pending.isEmpty()) {
        if (std::optional<SheetNote> report = placeAtOnce(source, sheetName, placeholder))
            m_notes.append(std::move(*report));
        m_activeSheet = placeholder;
        return;
    }
    // Held back behind other pastes, it needs its place among the office's sheets.
    if (m_unplaced.contains(placeholder))
        placeUnplaced();
    const QString key = toQt(placeholder);
    // Pasting again over the same sheet replaces its content.
    dropPending(key);
    auto held = heldEntry(source);
    if (held == m_held.end()) {
        m_transfer.hold(source);
        m_held.append(Held { .workbook = source, .path = UnoConvert::documentPath(source) });
        held = m_held.end() - 1;
    }
    const bool dependent = SheetTransfer::needsItsWorkbook(m_connection, source, sheetName);
    if (dependent) {
        // A copy aside would depend on the workbook all the same.
        held->keptWithTarget = true;
        held->pinned = true;
    }
    m_pending.insert(key,
        Pending { .document = source,
            .sheetName = sheetName,
            .workbookPath = held->path,
            .worksheet = toQt(sheetName),
            .dependent = dependent });
    m_activeSheet = placeholder;
    if (tooManyHeld())
        copyOldestAside();
}

void SheetStaging::pasteCopied(const SheetTransfer& transfer, const std::shared_ptr<BridgeLife>& life,
    const css::uno::Reference<css::sheet::XSpreadsheetView>& view)
{
    transfer.checkPastable(life);
    m_connection.call(
        life, QStringLiteral("Cannot paste the worksheet \"%1\"").arg(transfer.copiedSheet()), [&] {
            // A paste at once imports into the document its window shows.
            m_connection.inMainLoop(life, [&] {
                rtl::OUString placeholder = m_activeSheet;
                if (placeholder.isEmpty())
                    placeholder = css::uno::Reference<css::container::XNamed>(
                        view->getActiveSheet(), css::uno::UNO_QUERY_THROW)
                                      ->getName();
                // The sheet names of a read-only workbook do not change.
                paste(transfer.copiedWorkbook(), toUno(transfer.copiedSheet()), placeholder);
            });
        });
}

const css::uno::Reference<css::sheet::XSpreadsheets2>& SheetStaging::targetSheets()
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    if (!m_targetSheets.is())
        m_targetSheets.set(present(m_target->getSheets()), css::uno::UNO_QUERY_THROW);
    return m_targetSheets;
}

void SheetStaging::jumpTo(int number)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    const css::uno::Sequence<rtl::OUString> names = sheetNames();
    if (number >= 1 && number <= names.getLength())
        m_activeSheet = names[number - 1];
}

sal_Int32 SheetStaging::sheetCount()
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    return countOf(targetSheets()) + static_cast<sal_Int32>(m_unplaced.size());
}

rtl::OUString SheetStaging::sheetName(sal_Int32 index)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    if (!m_unplaced.isEmpty()) {
        const sal_Int32 placed = countOf(targetSheets());
        if (index >= placed && index - placed < m_unplaced.size())
            return m_unplaced.at(index - placed);
    }
    return sheetAt(m_connection, m_target, targetSheets(), index)->getName();
}

css::uno::Sequence<rtl::OUString> SheetStaging::sheetNames()
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    css::uno::Sequence<rtl::OUString> names = targetSheets()->getElementNames();
    if (m_unplaced.isEmpty())
        return names;
    const sal_Int32 placed = names.getLength();
    names.realloc(placed + static_cast<sal_Int32>(m_unplaced.size()));
    std::copy(m_unplaced.cbegin(), m_unplaced.cend(), names.getArray() + placed);
    return names;
}

bool SheetStaging::keepsUnplaced(const rtl::OUString& name, sal_Int16 position)
{
    if (!m_pending.isEmpty() || !calcTakes(name))
        return false;
    const sal_Int32 placed = countOf(targetSheets());
    const sal_Int32 count = placed + static_cast<sal_Int32>(m_unplaced.size());
    if (position != count || count + 1 >= DocumentFormats::OfficeSheetMaximum)
        return false;
    return !targetSheets()->hasByName(name)
        && std::none_of(m_unplaced.cbegin(), m_unplaced.cend(),
            [&](const rtl::OUString& unplaced) { return sameSheetName(unplaced, name); });
}

void SheetStaging::insertNewByName(const rtl::OUString& name, sal_Int16 position)
{
    if (keepsUnplaced(name, position)) {
        m_unplaced.append(name);
        return;
    }
    // The office decides, knowing every sheet.
    placeUnplaced();
    targetSheets()->insertNewByName(name, position);
}

void SheetStaging::removeByName(const rtl::OUString& name)
{
    if (m_unplaced.removeOne(name))
        return;
    targetSheets()->removeByName(name);
}

void SheetStaging::placeUnplaced()
{
    while (!m_unplaced.isEmpty()) {
        // Appending an empty sheet makes the office rework nothing.
        targetSheets()->insertNewByName(m_unplaced.first(), static_cast<sal_Int16>(countOf(targetSheets())));
        m_unplaced.removeFirst();
    }
}

std::optional<SheetNote> SheetStaging::placeAtOnce(
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source, const rtl::OUString& sheetName,
    const rtl::OUString& placeholder)
{
    const css::uno::Reference<css::sheet::XSpreadsheets2>& sheets = targetSheets();
    // Whatever happens below, the placeholder is the office's from now on.
    m_unplaced.removeFirst();
    css::uno::Reference<css::container::XNamed> copy;
    try {
        // Also tells a closed workbook, which the office crashes on when asked to import from it.
        const bool dependent = SheetTransfer::needsItsWorkbook(m_connection, source, sheetName);
        const sal_Int32 index = sheets->importSheet(source, sheetName, countOf(sheets));
        copy = sheetAt(m_connection, m_target, sheets, index);
        KeptLinkValues().restore(source, sheetName, sheets, index);
        ThresholdValues::Kept kept;
        if (dependent)
            kept = ThresholdValues(m_connection, m_life, m_target).keep(source, sheetName, sheets, index);
        if (copy->getName() != placeholder)
            copy->setName(placeholder);
        if (dependent && !kept.independent)
            m_transfer.keepWhileOpen(m_target, source);
        return kept.report;
    } catch (const css::uno::Exception&) {
        // As a paste that fails leaves it: the placeholder empty in its place, no stray copy beside it.
        try {
            if (copy.is() && copy->getName() != placeholder)
                sheets->removeByName(copy->getName());
            if (!sheets->hasByName(placeholder))
                sheets->insertNewByName(placeholder, static_cast<sal_Int16>(countOf(sheets)));
        } catch (const css::uno::Exception&) { }
        throw;
    }
}

bool SheetStaging::tooManyHeld() const
{
    qsizetype workbooks = 0;
    qsizetype sheets = 0;
    for (const Held& entry : m_held) {
        if (entry.pinned)
            continue;
        ++workbooks;
        for (const Pending& pending : m_pending)
            sheets += pending.document.get() == entry.workbook.get() ? 1 : 0;
    }
    // Every workbook held open makes each later load slower (about 0.5 ms here, so n held cost about
    // n * n / 2 ms over n loads), while copying a worksheet aside costs about 10 ms: holding pays only
    // while the held workbooks are few for the worksheets they carry.
    constexpr qsizetype CopyCostInHoldCosts = 20;
    return workbooks > m_heldLimit || workbooks * workbooks > CopyCostInHoldCosts * sheets;
}

void SheetStaging::dropPending(const QString& placeholder)
{
    const auto earlier = m_pending.constFind(placeholder);
    if (earlier == m_pending.cend())
        return;
    // A worksheet of a held workbook needs nothing undone: the hold ends with the others.
    if (m_staging.document.is() && earlier->document.get() == m_staging.document.get()
        && m_staging.sheets->hasByName(earlier->sheetName))
        m_staging.sheets->removeByName(earlier->sheetName);
    m_pending.erase(earlier);
}

void SheetStaging::copyOldestAside()
{
    const auto oldest
        = std::find_if(m_held.begin(), m_held.end(), [](const Held& entry) { return !entry.pinned; });
    if (oldest == m_held.end())
        return;
    const css::uno::Reference<css::sheet::XSpreadsheetDocument> workbook = oldest->workbook;
    if (!m_staging.document.is())
        m_staging = SheetCopies::openScratch(m_connection, m_life);
    bool pinned = false;
    KeptLinkValues keptValues;
    for (Pending& pending : m_pending) {
        if (pending.document.get() != workbook.get())
            continue;
        const std::optional<rtl::OUString> name = SheetCopies::copyAside(m_connection, m_staging, workbook,
            pending.sheetName, QStringLiteral("Staged"), m_counter, keptValues);
        if (!name) {
            pinned = true;
            continue;
        }
        pending.document = m_staging.document;
        pending.sheetName = *name;
    }
    if (pinned) {
        oldest->pinned = true;
        return;
    }
    releaseHeld(workbook);
}

PlacedSheets SheetStaging::materialize()
{
    // Whether it succeeds or not, the document is done with: nothing stays held open for it that it does
    // not depend on.
    const auto done = qScopeGuard([this] {
        m_pending.clear();
        endHolds();
        closeStagingDocument();
    });
    const QString action = QStringLiteral("Cannot put the imported sheets in place");
    // Placeholders nothing was pasted into arrive empty, as they would have been.
    m_connection.call(m_life, action, [&] { placeUnplaced(); });
    const QList<SheetNote> notes = std::exchange(m_notes, {});
    if (m_pending.isEmpty())
        return PlacedSheets { {}, notes };
    const css::uno::Reference<css::sheet::XSpreadsheets2> sheets
        = m_connection.call(m_life, action, [&] { return targetSheets(); });
    const css::uno::Sequence<rtl::OUString> order
        = m_connection.call(m_life, action, [&] { return sheets->getElementNames(); });
    const rtl::OUString holder = removePlaceholders(sheets, order, action);
    const css::uno::Reference<css::container::XIndexAccess> byIndex = m_connection.call(m_life, action,
        [&] { return css::uno::Reference<css::container::XIndexAccess>(sheets, css::uno::UNO_QUERY_THROW); });
    PlacedSheets placed = placeInOrder(sheets, byIndex, order, holder, action);
    placed.notes = notes + placed.notes;
    return placed;
}

rtl::OUString SheetStaging::removePlaceholders(const css::uno::Reference<css::sheet::XSpreadsheets2>& sheets,
    const css::uno::Sequence<rtl::OUString>& order, const QString& action)
{
    int kept = 0;
    for (const rtl::OUString& name : order)
        kept += m_pending.contains(toQt(name)) ? 0 : 1;
    // Removing a sheet is cheap while the document holds only empty placeholders and the kept sheets; once
    // imported sheets are in, every sheet inserted in front of them, moved or removed makes Calc rework
    // all their formulas. So the placeholders go first and every worksheet is appended in the original
    // order, the kept sheets moved to the end. Calc keeps at least one sheet: with none kept, the first
    // placeholder stays until its worksheet is in behind it, when the document has one imported sheet.
    const rtl::OUString holder = kept == 0 ? order[0] : rtl::OUString();
    m_connection.call(m_life, action, [&] {
        for (const rtl::OUString& name : order) {
            if (name != holder && m_pending.contains(toQt(name)))
                sheets->removeByName(name);
        }
    });
    return holder;
}

PlacedSheets SheetStaging::placeInOrder(const css::uno::Reference<css::sheet::XSpreadsheets2>& sheets,
    const css::uno::Reference<css::container::XIndexAccess>& byIndex,
    const css::uno::Sequence<rtl::OUString>& order, const rtl::OUString& holder, const QString& action)
{
    sal_Int32 count = m_connection.call(m_life, action, [&] { return byIndex->getCount(); });
    QHash<const void*, int> waiting = pendingPerDocument();
    KeptLinkValues keptValues;
    PlacedSheets placed;
    // One call per sheet: each stays well inside the time a single call may take.
    for (const rtl::OUString& name : order) {
        const auto pending = m_pending.constFind(toQt(name));
        const QString placing = pending == m_pending.cend()
            ? QStringLiteral("Cannot put the sheet \"%1\" in place").arg(toQt(name))
            : QStringLiteral("Cannot put the imported sheet \"%1\" in place").arg(toQt(name));
        ThresholdValues::Kept kept;
        try {
            m_connection.call(m_life, placing, [&] {
                m_connection.inMainLoop(m_life, [&] {
                    if (pending == m_pending.cend()) {
                        sheets->moveByName(name, static_cast<sal_Int16>(count));
                        return;
                    }
                    const sal_Int32 index = importPending(*pending, count, keptValues);
                    // Before the holder goes, which turns such thresholds into #REF!.
                    if (pending->dependent)
                        kept = ThresholdValues(m_connection, m_life, m_target)
                                   .keep(pending->document, pending->sheetName, sheets, index);
                    nameAfterPlaceholder(*pending, name, name == holder, byIndex->getByIndex(index));
                    if (name != holder)
                        ++count;
                });
            });
            if (kept.report)
                placed.notes.append(*kept.report);
        } catch (const OfficeLost&) {
            throw;
        } catch (const Failure& failure) {
            Failure::About about;
            if (pending != m_pending.cend()) {
                about.workbook = pending->workbookPath;
                about.worksheet = pending->worksheet;
            }
            if (!failure.isUnexplained())
                about.reason = failure.description();
            placed.misplaced.append(Failure(placing, std::move(about), failure.number()));
            // It may have failed before or after its sheet went in. An empty sheet under its name stays in
            // its place, as a paste that fails leaves it; the later ones go behind what is there.
            count = leaveEmptyInPlace(name, byIndex, action);
        }
        if (pending != m_pending.cend())
            releaseWhenPlaced(*pending, kept, waiting);
    }
    return placed;
}

sal_Int32 SheetStaging::leaveEmptyInPlace(const rtl::OUString& name,
    const css::uno::Reference<css::container::XIndexAccess>& byIndex, const QString& action)
{
    return m_connection.call(m_life, action, [&] {
        if (!targetSheets()->hasByName(name))
            targetSheets()->insertNewByName(name, static_cast<sal_Int16>(byIndex->getCount()));
        return byIndex->getCount();
    });
}

QHash<const void*, int> SheetStaging::pendingPerDocument() const
{
    QHash<const void*, int> pending;
    for (const Pending& entry : m_pending)
        ++pending[entry.document.get()];
    return pending;
}

sal_Int32 SheetStaging::importPending(const Pending& pending, sal_Int32 position, KeptLinkValues& keptValues)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    const css::uno::Reference<css::sheet::XSpreadsheets2>& sheets = targetSheets();
    // The office crashes when asked to import from a closed document: make sure it is still there.
    if (!m_connection.keptUntilClosed(pending.document, present(pending.document->getSheets()))
             ->hasByName(pending.sheetName))
        throw css::uno::Exception(rtl::OUString("The worksheet is no longer there."), nullptr);
    const sal_Int32 index = sheets->importSheet(pending.document, pending.sheetName, position);
    keptValues.restore(pending.document, pending.sheetName, sheets, index);
    return index;
}

void SheetStaging::nameAfterPlaceholder(
    const Pending& pending, const rtl::OUString& name, bool holder, const css::uno::Any& sheet)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    const css::uno::Reference<css::container::XNamed> copy(
        m_connection.keptUntilClosed(m_target, sheet), css::uno::UNO_QUERY_THROW);
    // No other sheet of the target has this name, so a worksheet named alike arrives under it; only the
    // holder's worksheet finds the name taken by the holder itself.
    bool rename = pending.sheetName != name;
    if (holder) {
        // The holder was the only sheet: one in, one out.
        targetSheets()->removeByName(name);
        rename = true;
    }
    if (rename)
        copy->setName(name);
}

void SheetStaging::releaseWhenPlaced(
    const Pending& pending, const ThresholdValues::Kept& kept, QHash<const void*, int>& waiting)
{
    const auto held = heldEntry(pending.document);
    // Also when it failed half way: the copy may be in.
    if (held != m_held.end() && pending.dependent && !kept.independent)
        held->dependentCopy = true;
    // A held workbook is closed as soon as its last worksheet is in: the document grows into the memory it
    // leaves instead of on top of it.
    if (--waiting[pending.document.get()] > 0)
        return;
    if (held != m_held.end() && held->dependentCopy)
        m_connection.call(m_life, QStringLiteral("Cannot keep the workbook open"),
            [&] { m_transfer.keepWhileOpen(m_target, pending.document); });
    releaseHeld(pending.document);
}
