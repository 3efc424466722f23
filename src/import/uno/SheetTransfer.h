#pragma once

#include "import/uno/process/OfficeConnection.h"
#include "import/uno/ThresholdValues.h"

#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <memory>
#include <optional>
#include <QList>
#include <QObject>
#include <QString>

/**
 * @brief Moves worksheets from open workbooks into the run's documents: which worksheet of which workbook
 * was copied last, and which workbooks must stay open for the documents that import from them.
 *
 * Copying only remembers the worksheet; the user's system clipboard is never touched. Pasting replaces the
 * active sheet of a Calc window with a copy of that worksheet, everything Calc keeps with a sheet included
 * (formats, merged cells, comments, column widths, row heights, hidden rows and columns, tab colour).
 *
 * A staged document may paste later than the run thinks (see SheetStaging): it holds the workbooks it
 * still has to import from, and the run's closing of such a workbook waits until the last hold ends.
 * A workbook that a document depends on once its sheets are in is held for as long as that document is
 * open (keepWhileOpen()).
 */
class SheetTransfer
{
public:
    explicit SheetTransfer(OfficeConnection& connection);
    /// Workbooks kept for documents still open stay open until the office ends.
    ~SheetTransfer();
    SheetTransfer(const SheetTransfer&) = delete;
    SheetTransfer& operator=(const SheetTransfer&) = delete;

    void copy(std::shared_ptr<BridgeLife> life, css::uno::Reference<css::sheet::XSpreadsheetDocument> source,
        const QString& sheetName);
    /// Replaces the active sheet of the frame's view by the copy. Throws Failure when nothing was copied or
    /// the copied workbook is closed. Gives what the copy keeps in another form (ThresholdValues), to be
    /// noted with the frame.
    std::optional<SheetNote> pasteInto(const std::shared_ptr<BridgeLife>& life,
        const css::uno::Reference<css::frame::XFrame>& frame,
        const css::uno::Reference<css::sheet::XSpreadsheetView>& view);
    /// Throws Failure when nothing was copied, OfficeLost when the copy came from an office since lost.
    void checkPastable(const std::shared_ptr<BridgeLife>& life) const;
    /// The workbook and worksheet copied last; empty when nothing was.
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& copiedWorkbook() const { return m_source; }
    const QString& copiedSheet() const { return m_sheetName; }
    void clear();
    /// Keeps a workbook open until as many release() calls, even when the run closes it meanwhile.
    void hold(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook);
    /// Ends a hold; a workbook the run closed meanwhile is closed when no hold is left. Never throws.
    void release(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook) noexcept;
    /// The run is done with a workbook: closes it now, or at the end of its last hold.
    void closeWorkbook(const std::shared_ptr<BridgeLife>& life,
        const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook);
    /**
     * Holds a workbook until the office reports the document `target` closed: sheets imported from the
     * workbook depend on it (needsItsWorkbook()). The hold ends through the event loop of
     * the transfer's thread, after the target is gone. When the office cannot watch the target, the
     * workbook stays open until the office ends. Calls into the office directly: run it inside a
     * connection call (InsideCall.h).
     */
    void keepWhileOpen(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& target,
        const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook);

    /**
     * Whether an imported copy of the sheet may depend on the sheet's own document: Calc keeps a threshold
     * of an icon set or a data bar that is a formula (a cell reference) in the document it was read from,
     * so storing or closing the copy once that document is closed crashes the office. Such a threshold's
     * formula can be neither read nor set over the API, and the first threshold of an icon set shows as
     * its lowest whatever it is: every icon set and data bar counts. ThresholdValues tells, with the
     * workbook's file, whether the copy still depends on it. What it takes of the workbook is kept until
     * the workbook is closed. Call inside a connection call (InsideCall.h).
     */
    static bool needsItsWorkbook(OfficeConnection& connection,
        const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook,
        const rtl::OUString& sheetName);

    /// Where the office's notices arrive from its threads; shared with the listeners it holds.
    struct Mailbox;

private:
    /// pasteInto()'s work, inside its connection call.
    void pasteNow(const std::shared_ptr<BridgeLife>& life,
        const css::uno::Reference<css::frame::XFrame>& frame,
        const css::uno::Reference<css::sheet::XSpreadsheetView>& view, ThresholdValues::Kept& kept);

    /// Empties the transfer when it holds a worksheet of this document (which is being closed).
    void forget(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document);

    struct Hold
    {
        css::uno::Reference<css::sheet::XSpreadsheetDocument> workbook;
        std::shared_ptr<BridgeLife> life;
        int count = 0;
        bool closeWhenReleased = false;
    };
    Hold* findHold(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook);
    /// The office disposed a document that workbooks were kept for: their holds end.
    void targetClosed(const void* target) noexcept;

    /// Workbooks kept open for a document (compared by its proxy, which the entry keeps alive).
    struct Kept
    {
        css::uno::Reference<css::sheet::XSpreadsheetDocument> target;
        QList<css::uno::Reference<css::sheet::XSpreadsheetDocument>> workbooks;
    };

    OfficeConnection& m_connection;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_source;
    QString m_sheetName;
    QList<Hold> m_holds;
    QList<Kept> m_kept;
    /// Lives in the transfer's thread: notices are delivered there.
    std::unique_ptr<QObject> m_receiver;
    std::shared_ptr<Mailbox> m_mailbox;
};
