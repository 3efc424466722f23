#pragma once

#include "import/uno/process/OfficeConnection.h"
#include "import/uno/SheetCopies.h"
#include "import/uno/ThresholdValues.h"

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets2.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <optional>
#include <QHash>
#include <QList>
#include <QString>

class KeptLinkValues;
class SheetTransfer;

/**
 * @brief Pastes into a Calc document held back until the import into it ends.
 *
 * Inserting a sheet in front of others, moving or removing one makes Calc rework every formula of the
 * document, so a document filled sheet by sheet at the front costs time with the square of its size.
 * While a document is staged it holds only its empty placeholder sheets: a paste only notes which
 * worksheet goes where and keeps its workbook open (through the run transfer's holds), and
 * materialize() appends every worksheet once, in the order of the placeholders. When too many workbooks
 * are held for the worksheets they carry (each open one slows the loading of the next), the oldest one's
 * worksheets are copied to a hidden staging document and the workbook closed.
 *
 * A placeholder appended at the end of the target while nothing is staged stays in this process until
 * its paste, which imports the worksheet behind the target's sheets at once: nothing has to be removed
 * in front of it later, and its workbook closes when the run closes it. The sheet functions below show
 * the run the target with such placeholders.
 *
 * A worksheet with an icon set or a data bar keeps its workbook open as long as the target is open (see
 * SheetTransfer::needsItsWorkbook()) unless its thresholds that refer to cells were all kept as values
 * (ThresholdValues); such a workbook is never copied aside.
 */
class SheetStaging
{
public:
    /// At most `heldWorkbooks` stay open for the document: each open one costs the office memory.
    SheetStaging(OfficeConnection& connection, SheetTransfer& transfer, std::shared_ptr<BridgeLife> life,
        css::uno::Reference<css::sheet::XSpreadsheetDocument> target, int heldWorkbooks);
    /// Ends the holds and closes the staging document; what was still staged is dropped.
    ~SheetStaging();
    SheetStaging(const SheetStaging&) = delete;
    SheetStaging& operator=(const SheetStaging&) = delete;

    /**
     * Notes the source's worksheet for the target's sheet named `placeholder`, replacing what was noted
     * for it before; into the first placeholder the office does not hold yet, while nothing is noted, it
     * imports the worksheet at once. Calls into the office directly: run it inside a connection call
     * (InsideCall.h).
     */
    void paste(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source,
        const rtl::OUString& sheetName, const rtl::OUString& placeholder);

    /// The transfer's worksheet for the frame's active sheet (or the one jumped to): paste() inside a
    /// connection call (InsideCall.h). Throws as SheetTransfer::pasteInto() does.
    void pasteCopied(const SheetTransfer& transfer, const std::shared_ptr<BridgeLife>& life,
        const css::uno::Reference<css::sheet::XSpreadsheetView>& view);

    /**
     * The target's sheets as the run sees them: the office's, then the placeholders it does not hold
     * yet. Each calls into the office directly: run it inside a connection call (InsideCall.h). sheetName()
     * throws css::lang::IndexOutOfBoundsException for an index no sheet has.
     */
    sal_Int32 sheetCount();
    rtl::OUString sheetName(sal_Int32 index);
    css::uno::Sequence<rtl::OUString> sheetNames();
    /// A new empty sheet, kept in this process when it is appended with a name the office takes while
    /// nothing is staged; throws as the office's insert does.
    void insertNewByName(const rtl::OUString& name, sal_Int16 position);
    /// Throws css::container::NoSuchElementException when no sheet has the name.
    void removeByName(const rtl::OUString& name);
    /// Appends the placeholders the office does not hold yet, empty, before the run works on the office's
    /// sheets in a way they do not follow.
    void placeUnplaced();

    /**
     * Makes the target's sheet `number` (from 1) the one the next paste goes to, as the office's jump to a
     * sheet does for its view; a number no sheet has changes nothing. The view itself is left alone: its
     * sheets are empty until materialize(). Calls into the office directly: run it inside a connection call
     * (InsideCall.h).
     */
    void jumpTo(int number);
    /// The sheet jumped to or pasted into last, which the window would show; empty before the first.
    const rtl::OUString& activeSheet() const { return m_activeSheet; }

    /**
     * Replaces every placeholder by its worksheet, keeping the order of the target's sheets, then ends
     * the holds and closes the staging document, also when it fails half way. Makes its own connection
     * calls, one per sheet. A worksheet that cannot be put in place does not stop the others: it comes
     * back as one failure naming the worksheet and its workbook; beside them, the notes of what the
     * pastes kept of their worksheets in another form, those made at once first. Throws only OfficeLost,
     * or Failure when the target itself cannot be read.
     */
    PlacedSheets materialize();

    /// Undo on again in the target, with an empty history: the import is over and the user edits from
    /// here on. Calls into the office only when staging switched undo off; never throws.
    void resumeUndo() noexcept;

private:
    /// Where a placeholder's worksheet is: a held workbook or the staging document.
    struct Pending
    {
        css::uno::Reference<css::sheet::XSpreadsheetDocument> document;
        rtl::OUString sheetName;
        /// Where the worksheet comes from, for reports: the workbook's path and the worksheet's name.
        QString workbookPath;
        QString worksheet;
        /// Has icon sets or data bars (SheetTransfer::needsItsWorkbook()), whose thresholds may need their
        /// values.
        bool dependent = false;
    };
    /// A workbook this document holds open.
    struct Held
    {
        css::uno::Reference<css::sheet::XSpreadsheetDocument> workbook;
        /// Has worksheets with links, which a second copy would lose: held until the end.
        bool pinned = false;
        /// Has worksheets whose copies may depend on it (SheetTransfer::needsItsWorkbook()): open while the
        /// target is, unless their thresholds were all kept as values.
        bool keptWithTarget = false;
        QString path;
        /// A copy of one of its worksheets still depends on it once in place (ThresholdValues).
        bool dependentCopy = false;
    };

    /// The target's sheets, fetched on first use; call inside a connection call (InsideCall.h).
    const css::uno::Reference<css::sheet::XSpreadsheets2>& targetSheets();
    bool keepsUnplaced(const rtl::OUString& name, sal_Int16 position);
    /// Imports the worksheet behind the target's sheets under the name of the first unplaced placeholder.
    std::optional<SheetNote> placeAtOnce(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source,
        const rtl::OUString& sheetName, const rtl::OUString& placeholder);
    bool tooManyHeld() const;
    void copyOldestAside();
    void dropPending(const QString& placeholder);
    /// The entry of a workbook this document holds open; m_held.end() when it holds none for it.
    QList<Held>::iterator heldEntry(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook);
    void releaseHeld(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook) noexcept;
    void releaseAll() noexcept;
    /// Ends the holds at the end of materialize(): a workbook the target still depends on stays open for
    /// as long as the target is.
    void endHolds() noexcept;
    void closeStagingDocument() noexcept;

    // The steps of materialize(). importPending() and nameAfterPlaceholder() call into the office directly
    // (run them inside a connection call, InsideCall.h); the others make their own connection calls.
    /// Removes the placeholders of pending worksheets but the one the target keeps when it would be left
    /// without a sheet: that one, the holder, comes back; else an empty name.
    rtl::OUString removePlaceholders(const css::uno::Reference<css::sheet::XSpreadsheets2>& sheets,
        const css::uno::Sequence<rtl::OUString>& order, const QString& action);
    /// Appends the sheets of @p order behind the others: the worksheet of each placeholder, each kept sheet
    /// moved. What could not be put in place comes back, with the notes of thresholds kept as values.
    PlacedSheets placeInOrder(const css::uno::Reference<css::sheet::XSpreadsheets2>& sheets,
        const css::uno::Reference<css::container::XIndexAccess>& byIndex,
        const css::uno::Sequence<rtl::OUString>& order, const rtl::OUString& holder, const QString& action);
    /// How many pending worksheets each document has.
    QHash<const void*, int> pendingPerDocument() const;
    /// Imports the pending worksheet at @p position of the target; the index it arrived at.
    sal_Int32 importPending(const Pending& pending, sal_Int32 position, KeptLinkValues& keptValues);
    /// Gives the imported @p sheet the name of its placeholder, removing the placeholder first when it is
    /// the @p holder.
    void nameAfterPlaceholder(
        const Pending& pending, const rtl::OUString& name, bool holder, const css::uno::Any& sheet);
    /// After a failed placing: an empty sheet under the placeholder's name where it was; the sheet count.
    sal_Int32 leaveEmptyInPlace(const rtl::OUString& name,
        const css::uno::Reference<css::container::XIndexAccess>& byIndex, const QString& action);
    /// Notes whether the placed copy depends on its held workbook, and ends the hold once the workbook's
    /// last pending worksheet is in (open for as long as the target is when a copy depends on it).
    void releaseWhenPlaced(
        const Pending& pending, const ThresholdValues::Kept& kept, QHash<const void*, int>& waiting);

    OfficeConnection& m_connection;
    SheetTransfer& m_transfer;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_target;
    css::uno::Reference<css::sheet::XSpreadsheets2> m_targetSheets;
    rtl::OUString m_activeSheet;
    /// Where the worksheets of held workbooks are copied aside; opened on first use.
    SheetCopies::Scratch m_staging;
    /// Placeholder name in the target → where its worksheet is.
    QHash<QString, Pending> m_pending;
    /// Placeholders appended behind the target's sheets that the office does not hold yet, in order.
    QList<rtl::OUString> m_unplaced;
    /// What pastes at once kept of their worksheets in another form, told with materialize()'s notes.
    QList<SheetNote> m_notes;
    /// The workbooks this document holds open, oldest first.
    QList<Held> m_held;
    int m_heldLimit;
    int m_counter = 0;
    bool m_undoDisabled = false;
};
