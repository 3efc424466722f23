#pragma once

#include "OfficeConnection.h"

#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <QList>
#include <QString>

class UnoCalcFrame;

/**
 * @brief The import's own clipboard: which worksheet of which open workbook was copied last.
 *
 * Copying never touches the user's system clipboard. Pasting replaces the active sheet of a Calc window
 * with a copy of that worksheet, everything Calc keeps with a sheet included (formats, merged cells,
 * comments, column widths, row heights, hidden rows and columns, tab colour).
 *
 * A staged document pastes later than the run thinks (see SheetStaging): it holds the workbooks it
 * still has to import from, and the run's closing of such a workbook waits until the last hold ends.
 */
class RunClipboard
{
public:
    explicit RunClipboard(OfficeConnection& connection);

    void copy(std::shared_ptr<BridgeLife> life, css::uno::Reference<css::sheet::XSpreadsheetDocument> source,
        const QString& sheetName);
    /// Throws Failure when nothing was copied or the copied workbook is closed.
    void pasteInto(const UnoCalcFrame& frame);
    void clear();
    /// Keeps a workbook open until as many release() calls, even when the run closes it meanwhile.
    void hold(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook);
    /// Ends a hold; a workbook the run closed meanwhile is closed when no hold is left. Never throws.
    void release(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook) noexcept;
    /// The run is done with a workbook: closes it now, or at the end of its last hold.
    void closeWorkbook(const std::shared_ptr<BridgeLife>& life,
        const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook);

private:
    /// Empties the clipboard when it holds a worksheet of this document (which is being closed).
    void forget(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document);

    struct Hold
    {
        css::uno::Reference<css::sheet::XSpreadsheetDocument> workbook;
        std::shared_ptr<BridgeLife> life;
        int count = 0;
        bool closeWhenReleased = false;
    };
    Hold* findHold(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& workbook);

    OfficeConnection& m_connection;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_source;
    QString m_sheetName;
    QList<Hold> m_holds;
};
