/*
 * Remembers the worksheet copied last, swaps a copy of it in for the active sheet of a Calc view,
 * and keeps workbooks open while something still depends on them. copy() only stores references.
 * pasteInto() checks them and runs pasteNow() inside a connection call and the office's main loop.
 * Holds are counted per workbook, and closeWorkbook() turns into a postponed close while a hold
 * exists. A paste whose copy still depends on its workbook adds a hold through keepWhileOpen(),
 * which ends when the office disposes the target: listener, mailbox, event loop, targetClosed(),
 * release().
 */
#include "import/uno/SheetTransfer.h"

#include "base/EventLoop.h"
#include "import/uno/KeptLinkValues.h"
#include "import/uno/process/InsideCall.h"
#include "import/uno/ThresholdValues.h"
#include "import/uno/UnoConvert.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XEventListener.hpp>
#include <com/sun/star/sheet/ConditionEntryType.hpp>
#include <com/sun/star/sheet/XConditionalFormat.hpp>
#include <com/sun/star/sheet/XConditionalFormats.hpp>
#include <com/sun/star/sheet/XConditionEntry.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheets2.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <cppuhelper/implbase1.hxx>
#include <mutex>

using UnoConvert::present;
using UnoConvert::toQt;
using UnoConvert::toUno;

// Owned jointly by the transfer and its listeners, so a listener the office releases late still
// finds a valid mailbox after the transfer is gone. The mutex guards both pointers.
struct SheetTransfer::Mailbox
{
    std::mutex mutex;
    /// Cleared when the transfer goes: a later notice is dropped.
    SheetTransfer* transfer = nullptr;
    QObject* receiver = nullptr;

    /// From any thread.
    void post(const void* target)
    {
        // Held until the event is posted, so the destructor cannot clear the pointers and go on to
        // destroy the receiver between the check and its use.
        const std::lock_guard<std::mutex> lock(mutex);
        if (!receiver)
            return;
        // The lambda runs later and without the mutex, so it takes its own copies instead of
        // reading the mailbox. The target is only an address to compare and is not dereferenced.
        SheetTransfer* const to = transfer;
        EventLoop::post(receiver, [to, target] { to->targetClosed(target); });
    }
};

namespace {

/// Registered with a document in the office, which tells it when the document is disposed.
class DisposalListener : public cppu::WeakImplHelper1<css::lang::XEventListener>
{
public:
    DisposalListener(std::shared_ptr<SheetTransfer::Mailbox> mailbox, const void* target)
        : m_mailbox(std::move(mailbox))
        , m_target(target)
    { }

    // Called on a thread of the bridge, or on the thread whose call made the office dispose the document.
    // Nothing is closed here: the document is only beginning to go, and the workbooks it depends on must
    // outlive it.
    void SAL_CALL disposing(const css::lang::EventObject&) override { m_mailbox->post(m_target); }

private:
    std::shared_ptr<SheetTransfer::Mailbox> m_mailbox;
    // A plain pointer, because the listener needs only the document's identity; a reference here
    // would tie the document to its own listener.
    const void* m_target;
};

} // namespace

// The receiver belongs to the thread that constructs the transfer, which decides where
// targetClosed() runs.
SheetTransfer::SheetTransfer(OfficeConnection& connection)
    : m_connection(connection)
    , m_receiver(std::make_unique<QObject>())
    , m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->transfer = this;
    m_mailbox->receiver = m_receiver.get();
}

SheetTransfer::~SheetTransfer()
{
    // Waits for a post() in progress on another thread. One that starts afterwards finds no
    // receiver and returns.
    const std::lock_guard<std::mutex> lock(m_mailbox->mutex);
    m_mailbox->transfer = nullptr;
    m_mailbox->receiver = nullptr;
}

// Each call adds one hold and, once the target is being watched, one list entry, even for a
// workbook already listed. Two dependent pastes from one workbook into one target give a count of
// 2 and two entries, so targetClosed() releases twice and the counts match. A target gets one
// listener, registered with its first entry.
void SheetTransfer::keepWhileOpen(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& target,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    hold(workbook);
    auto kept = std::find_if(
        m_kept.begin(), m_kept.end(), [&](const Kept& entry) { return entry.target.get() == target.get(); });
    if (kept == m_kept.end()) {
        try {
            css::uno::Reference<css::lang::XComponent>(target, css::uno::UNO_QUERY_THROW)
                ->addEventListener(new DisposalListener(m_mailbox, target.get()));
        } catch (const css::uno::Exception&) {
            // Without word of the target's end the hold never ends: open until the office ends is safe.
            return;
        }
        m_kept.append(Kept { target, {} });
        kept = m_kept.end() - 1;
    }
    kept->workbooks.append(workbook);
}

void SheetTransfer::targetClosed(const void* target) noexcept
{
    const auto kept = std::find_if(
        m_kept.begin(), m_kept.end(), [&](const Kept& entry) { return entry.target.get() == target; });
    if (kept == m_kept.end())
        return;
    // Copied out and erased before the releases, which may close workbooks: by then the list no
    // longer names the ended target. The copy also keeps the workbook references alive during the
    // loop.
    const Kept ended = *kept;
    m_kept.erase(kept);
    for (const auto& workbook : ended.workbooks)
        release(workbook);
}

// Replaces an earlier copy and takes no hold. The sheet is looked up by name only when pasting, so
// one renamed or removed in between makes the paste fail.
void SheetTransfer::copy(std::shared_ptr<BridgeLife> life,
    css::uno::Reference<css::sheet::XSpreadsheetDocument> source, const QString& sheetName)
{
    m_life = std::move(life);
    m_source = std::move(source);
    m_sheetName = sheetName;
}

void SheetTransfer::clear()
{
    m_life.reset();
    m_source.clear();
    m_sheetName.clear();
}

void SheetTransfer::forget(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document)
{
    // Our reference would keep the closed document's model alive in the office.
    if (m_source == document)
        clear();
}

// The result points into m_holds and is valid only until that list changes.
SheetTransfer::Hold* SheetTransfer::findHold(
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook)
{
    // Compared by the proxy itself: the bridge hands out one proxy per office object.
    for (Hold& hold : m_holds) {
        if (hold.workbook.get() == workbook.get())
            return &hold;
    }
    return nullptr;
}

void SheetTransfer::hold(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook)
{
    if (Hold* existing = findHold(workbook)) {
        ++existing->count;
        return;
    }
    // Starts without a life and without a wish to close: unless closeWorkbook() comes meanwhile,
    // the last release() just drops the entry and leaves the workbook open.
    m_holds.append(Hold { workbook, nullptr, 1, false });
}

// With a count of 2 the first call leaves 1 and returns; the second reaches 0, removes the entry
// and closes the workbook if that was asked for. A workbook without a hold is ignored.
void SheetTransfer::release(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook) noexcept
{
    Hold* hold = findHold(workbook);
    if (!hold || --hold->count > 0)
        return;
    // Copied because removing the entry invalidates the pointer.
    const Hold ended = *hold;
    m_holds.removeIf([&](const Hold& h) { return h.workbook.get() == workbook.get(); });
    if (!ended.closeWhenReleased || !ended.life || ended.life->lost)
        return;
    try {
        m_connection.closeDocument(ended.life, ended.workbook);
    } catch (const std::exception&) {
        // The office is going or gone; it drops the workbook with itself.
    }
}

void SheetTransfer::closeWorkbook(const std::shared_ptr<BridgeLife>& life,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook)
{
    // Comes first, so the worksheet can no longer be pasted even when a hold keeps its workbook
    // open.
    forget(workbook);
    if (Hold* hold = findHold(workbook)) {
        // Stored for the postponed close, since release() is given no life of its own.
        hold->life = life;
        hold->closeWhenReleased = true;
        return;
    }
    m_connection.closeDocument(life, workbook);
}

bool SheetTransfer::needsItsWorkbook(OfficeConnection& connection,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook, const rtl::OUString& sheetName)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    const auto kept = [&](const auto& object) { return connection.keptUntilClosed(workbook, object); };
    const css::uno::Reference<css::sheet::XSpreadsheet> sheet(
        kept(kept(present(workbook->getSheets()))->getByName(sheetName)), css::uno::UNO_QUERY_THROW);
    return !ThresholdValues::scales(connection, workbook, sheet).isEmpty();
}

void SheetTransfer::checkPastable(const std::shared_ptr<BridgeLife>& life) const
{
    if (!m_source.is())
        throw Failure(QStringLiteral("Nothing has been copied to paste."));
    // Compared by identity: references obtained during another life of the bridge cannot be used
    // with this one.
    if (m_life != life)
        throw OfficeLost(OfficeConnection::lostMessage());
}

std::optional<SheetNote> SheetTransfer::pasteInto(const std::shared_ptr<BridgeLife>& life,
    const css::uno::Reference<css::frame::XFrame>& frame,
    const css::uno::Reference<css::sheet::XSpreadsheetView>& view)
{
    checkPastable(life);

    ThresholdValues::Kept kept;
    m_connection.call(life, QStringLiteral("Cannot paste the worksheet \"%1\"").arg(m_sheetName), [&] {
        // The paste imports into the document its window shows.
        m_connection.inMainLoop(life, [&] { pasteNow(life, frame, view, kept); });
    });
    return kept.report;
}

// Imports the copy at the end, repairs what the import changed, then swaps it in. With sheets A,
// B, C and B active, the copy arrives at index 3. Removing B leaves A, C, copy; moving the copy to
// index 1 gives A, copy, C; last it takes the name B.
void SheetTransfer::pasteNow(const std::shared_ptr<BridgeLife>& life,
    const css::uno::Reference<css::frame::XFrame>& frame,
    const css::uno::Reference<css::sheet::XSpreadsheetView>& view, ThresholdValues::Kept& kept)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    {
        const auto activeSheet = [&] {
            return css::uno::Reference<css::container::XNamed>(
                view->getActiveSheet(), css::uno::UNO_QUERY_THROW)
                ->getName();
        };
        // Read before anything changes, as the view shows another sheet later on.
        const rtl::OUString placeholder = activeSheet();
        // The office crashes when asked to import from a closed document: make sure it is still there.
        if (!m_connection.keptUntilClosed(m_source, present(m_source->getSheets()))
                 ->hasByName(toUno(m_sheetName)))
            throw css::uno::RuntimeException(
                toUno(QStringLiteral("The copied worksheet \"%1\" is no longer there.").arg(m_sheetName)));
        css::uno::Reference<css::sheet::XSpreadsheetDocument> target(
            present(frame->getController())->getModel(), css::uno::UNO_QUERY_THROW);
        css::uno::Reference<css::sheet::XSpreadsheets2> sheets(
            m_connection.keptUntilClosed(target, target->getSheets()), css::uno::UNO_QUERY_THROW);
        css::uno::Reference<css::container::XIndexAccess> byIndex(sheets, css::uno::UNO_QUERY_THROW);
        const css::uno::Sequence<rtl::OUString> names = sheets->getElementNames();
        sal_Int16 placeholderIndex = 0;
        while (placeholderIndex < names.getLength() && names[placeholderIndex] != placeholder)
            ++placeholderIndex;
        // Importing in front of the view's active sheet crashes the office; at the end it never did.
        const sal_Int32 imported
            = sheets->importSheet(m_source, toUno(m_sheetName), static_cast<sal_Int32>(names.getLength()));
        // The index is good only until the swap shifts the sheets, so all work that addresses the
        // copy by index comes before it. The swap itself uses the sheet object and its name.
        KeptLinkValues().restore(m_source, toUno(m_sheetName), sheets, imported);
        const bool dependent = needsItsWorkbook(m_connection, m_source, toUno(m_sheetName));
        // Before the sheets around the copy move, which turns such thresholds into #REF!.
        if (dependent)
            kept = ThresholdValues(m_connection, life, target)
                       .keep(m_source, toUno(m_sheetName), sheets, imported);
        css::uno::Reference<css::sheet::XSpreadsheet> sheet(
            m_connection.keptUntilClosed(target, byIndex->getByIndex(imported)), css::uno::UNO_QUERY_THROW);
        try {
            // The view moves to the copy first, so the sheet removed next is not the one it shows.
            // Renaming has to wait for that removal, because two sheets cannot share a name. The
            // copy's current name is asked for, since it need not equal the copied one.
            view->setActiveSheet(sheet);
            sheets->removeByName(placeholder);
            css::uno::Reference<css::container::XNamed> named(sheet, css::uno::UNO_QUERY_THROW);
            sheets->moveByName(named->getName(), placeholderIndex);
            named->setName(placeholder);
        } catch (const css::uno::Exception&) {
            // Leave no stray copy behind when the swap fails half way.
            try {
                // The copy is removed only while the placeholder still exists. Once the
                // placeholder is gone, the copy is its only replacement and stays. Errors in here
                // are swallowed so that the first one reaches the caller.
                css::uno::Reference<css::container::XNamed> named(sheet, css::uno::UNO_QUERY);
                if (named.is() && sheets->hasByName(placeholder) && named->getName() != placeholder)
                    sheets->removeByName(named->getName());
            } catch (const css::uno::Exception&) { }
            throw;
        }
        // Only after a complete swap, so a failed paste leaves no hold behind.
        if (dependent && !kept.independent)
            keepWhileOpen(target, m_source);
    }
}
