// UnoCalcDocument::complete: links between imported sheets of one workbook, pointed at each other.

#include "import/SheetLinks.h"
#include "import/uno/SheetStaging.h"
#include "import/uno/UnoCalcDocument.h"
#include "import/uno/UnoConvert.h"

#include <algorithm>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XArrayFormulaRange.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XExternalDocLinks.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <QSet>

using UnoConvert::toQt;
using UnoConvert::toUno;

namespace {

// Reads the sheet's formulas block by block and writes back only those the rewriter changes. Plain
// formulas are set cell by cell, array formulas once per array. It talks to the office directly,
// so it has to run inside a connection call, as complete() does.
void relinkSheet(
    const css::uno::Reference<css::sheet::XSpreadsheet>& sheet, const SheetLinks::Rewriter& rewriter)
{
    const css::uno::Reference<css::sheet::XSheetCellRanges> formulas
        = css::uno::Reference<css::sheet::XCellRangesQuery>(sheet, css::uno::UNO_QUERY_THROW)
              ->queryContentCells(css::sheet::CellFlags::FORMULA);
    if (!formulas.is())
        return;
    // Ranges of the arrays already handled, since an array turns up once for each of its cells.
    QSet<QString> arraysDone;
    for (const css::table::CellRangeAddress& block : formulas->getRangeAddresses()) {
        // One call fetches the formulas of the whole block, where asking cell by cell would cost a
        // round trip each.
        const css::uno::Sequence<css::uno::Sequence<rtl::OUString>> rows
            = css::uno::Reference<css::sheet::XCellRangeFormula>(
                sheet->getCellRangeByPosition(
                    block.StartColumn, block.StartRow, block.EndColumn, block.EndRow),
                css::uno::UNO_QUERY_THROW)
                  ->getFormulaArray();
        for (sal_Int32 r = 0; r < rows.getLength(); ++r) {
            for (sal_Int32 c = 0; c < rows[r].getLength(); ++c) {
                const QString formula = toQt(rows[r][c]);
                // Tested first, so that a cell the rewriter has no use for costs no further call
                // to the office.
                if (!rewriter.mayApply(formula))
                    continue;
                // The indices count from the block's corner: in a block starting at column 2, row
                // 5, the entry r = 1, c = 3 is the cell at column 5, row 6.
                const sal_Int32 column = block.StartColumn + c;
                const sal_Int32 row = block.StartRow + r;
                if (!formula.startsWith(QLatin1Char('{'))) {
                    const QString rewritten = rewriter.rewrite(formula);
                    // An unchanged formula is not written back, which saves a round trip.
                    if (rewritten != formula)
                        sheet->getCellByPosition(column, row)->setFormula(toUno(rewritten));
                    continue;
                }
                // Part of an array formula: the whole array is rewritten at once.
                const css::uno::Reference<css::sheet::XSheetCellCursor> cursor
                    = sheet->createCursorByRange(css::uno::Reference<css::sheet::XSheetCellRange>(
                        sheet->getCellRangeByPosition(column, row, column, row), css::uno::UNO_QUERY_THROW));
                // Makes the cursor cover the whole array the cell belongs to, whichever of its
                // cells was met first.
                cursor->collapseToCurrentArray();
                const css::table::CellRangeAddress array
                    = css::uno::Reference<css::sheet::XCellRangeAddressable>(
                        cursor, css::uno::UNO_QUERY_THROW)
                          ->getRangeAddress();
                // An array over columns 2 to 3 and rows 0 to 2 gets the key "2:0:3:2". Its first
                // cell rewrites it; the other five find the key and are skipped.
                const QString key = QStringLiteral("%1:%2:%3:%4")
                                        .arg(array.StartColumn)
                                        .arg(array.StartRow)
                                        .arg(array.EndColumn)
                                        .arg(array.EndRow);
                if (arraysDone.contains(key))
                    continue;
                arraysDone.insert(key);
                const css::uno::Reference<css::sheet::XArrayFormulaRange> range(
                    sheet->getCellRangeByPosition(
                        array.StartColumn, array.StartRow, array.EndColumn, array.EndRow),
                    css::uno::UNO_QUERY_THROW);
                const QString arrayFormula = toQt(range->getArrayFormula());
                const QString rewritten = rewriter.rewrite(arrayFormula);
                if (rewritten != arrayFormula)
                    range->setArrayFormula(toUno(rewritten));
            }
        }
    }
}

} // namespace

// Works in a fixed order: staged sheets are placed, then links are rewritten, then the import is
// finished. Relinking finds sheets by name, so they must be in the document by then.
// finishImport() starts an empty undo history, so the rewriting has to be over before it, or the
// user could undo it.
PlacedSheets UnoCalcDocument::complete(const QList<QList<SheetOrigin>>& workbooks)
{
    PlacedSheets placed;
    // Taking the notes empties the view's list, so they are not reported twice. Without a view
    // there are none to take.
    if (m_view)
        placed.notes = m_view->takeNotes();
    if (m_staging) {
        const PlacedSheets staged = m_staging->materialize();
        placed.misplaced = staged.misplaced;
        placed.notes += staged.notes;
        // The jumps into the staged document left its window alone.
        showSheet(m_staging->activeSheet());
    }
    m_connection.call(
        m_life, QStringLiteral("Cannot point the links between imported sheets at each other"), [&] {
            const css::uno::Reference<css::sheet::XExternalDocLinks> links(
                css::uno::Reference<css::beans::XPropertySet>(m_document, css::uno::UNO_QUERY_THROW)
                    ->getPropertyValue(rtl::OUString("ExternalDocLinks")),
                css::uno::UNO_QUERY);
            if (!links.is())
                return;
            const css::uno::Sequence<rtl::OUString> urls = links->getElementNames();
            // The names are the URLs of the external documents the formulas refer to. With none
            // there is nothing to rewrite, and no sheet is read.
            if (!urls.hasElements())
                return;
            const css::uno::Reference<css::sheet::XSpreadsheets> all = sheets();
            for (const QList<SheetOrigin>& workbook : workbooks) {
                // A single sheet has no sibling in the document to point at.
                if (workbook.size() < 2)
                    continue;
                // The path of the first sheet stands for the whole workbook. A workbook that no
                // external link names is passed over without reading its formulas, which is the
                // costly part.
                const bool linked = std::any_of(urls.begin(), urls.end(), [&](const rtl::OUString& url) {
                    return SheetLinks::urlNamesFile(toQt(url), workbook.first().path);
                });
                if (!linked)
                    continue;
                // Built from all sheets of the workbook, so a formula on one can be pointed at any
                // other. Only the workbook's own sheets are then walked: a link from another
                // workbook's sheet to this file stays external.
                const SheetLinks::Rewriter rewriter(workbook);
                for (const SheetOrigin& origin : workbook) {
                    // A sheet no longer in the document under this name is skipped; getByName()
                    // would throw and end the relinking of all the sheets after it.
                    if (all->hasByName(toUno(origin.sheetName)))
                        relinkSheet(css::uno::Reference<css::sheet::XSpreadsheet>(
                                        all->getByName(toUno(origin.sheetName)), css::uno::UNO_QUERY_THROW),
                            rewriter);
                }
            }
        });
    finishImport();
    return placed;
}
