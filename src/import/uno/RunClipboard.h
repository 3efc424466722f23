#pragma once

#include "OfficeConnection.h"

#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <QString>

class UnoCalcFrame;

/**
 * @brief The import's own clipboard: which worksheet of which open workbook was copied last.
 *
 * Copying never touches the user's system clipboard. Pasting replaces the active sheet of a Calc window
 * with a copy of that worksheet, everything Calc keeps with a sheet included (formats, merged cells,
 * comments, column widths, row heights, hidden rows and columns, tab colour).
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
    /// Empties the clipboard when it holds a worksheet of this document (which is being closed).
    void forget(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document);

private:
    OfficeConnection& m_connection;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_source;
    QString m_sheetName;
};
