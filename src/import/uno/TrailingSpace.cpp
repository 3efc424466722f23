#include "import/uno/TrailingSpace.h"

#include "import/uno/process/InsideCall.h"

#include <algorithm>
#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableColumns.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <cstdlib>
#include <vector>

namespace {

// Every call below is a round trip to the office, and the pass visits every sheet of a merged document:
// interfaces a result already has are taken by upcast, and what is the same for all sheets is asked once.

/// The far edges of the drawing objects (charts, pictures, shapes) on a sheet's page, 0 when none.
css::awt::Point drawingsEnd(const css::uno::Reference<css::drawing::XDrawPage>& page)
{
    css::awt::Point end;
    const sal_Int32 count = page.is() ? page->getCount() : 0;
    for (sal_Int32 i = 0; i < count; ++i) {
        css::uno::Reference<css::drawing::XShape> shape(page->getByIndex(i), css::uno::UNO_QUERY);
        if (!shape.is())
            continue;
        const css::awt::Point position = shape->getPosition();
        const css::awt::Size size = shape->getSize();
        end.X = std::max(end.X, position.X + size.Width);
        end.Y = std::max(end.Y, position.Y + size.Height);
    }
    return end;
}

/// The first index from @p first to @p last at which @p startOf, which grows with the index, reaches
/// @p edge; last + 1 when none does. Doubling the step first keeps the calls few when the edge is far.
template <typename StartOf>
sal_Int32 firstReaching(sal_Int32 first, sal_Int32 last, sal_Int32 edge, const StartOf& startOf)
{
    sal_Int32 below = first - 1; // known to start before the edge (or before the range)
    sal_Int32 step = 1;
    sal_Int32 reaching = last + 1; // known to reach it (or past the range)
    while (below + step <= last) {
        if (startOf(below + step) >= edge) {
            reaching = below + step;
            break;
        }
        below += step;
        step *= 2;
    }
    while (reaching - below > 1) {
        const sal_Int32 middle = below + (reaching - below) / 2;
        if (startOf(middle) >= edge)
            reaching = middle;
        else
            below = middle;
    }
    return reaching;
}

css::awt::Point cellPosition(
    const css::uno::Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 column, sal_Int32 row)
{
    css::awt::Point position;
    css::uno::Reference<css::beans::XPropertySet>(
        sheet->getCellByPosition(column, row), css::uno::UNO_QUERY_THROW)
        ->getPropertyValue(rtl::OUString("Position"))
        >>= position;
    return position;
}

css::uno::Reference<css::table::XColumnRowRange> range(
    const css::uno::Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 left, sal_Int32 top,
    sal_Int32 right, sal_Int32 bottom)
{
    return { sheet->getCellRangeByPosition(left, top, right, bottom), css::uno::UNO_QUERY_THROW };
}

/// The used area with the merged cells reaching out of it.
css::table::CellRangeAddress usedArea(const css::uno::Reference<css::sheet::XSpreadsheet>& sheet)
{
    // The cursor covers the whole sheet: from its start to the used area's end, then out to the ends of the
    // merged cells there, whose covered cells are empty.
    const css::uno::Reference<css::sheet::XSheetCellCursor> cursor = sheet->createCursor();
    css::uno::Reference<css::sheet::XUsedAreaCursor>(cursor, css::uno::UNO_QUERY_THROW)
        ->gotoEndOfUsedArea(true);
    cursor->collapseToMergedArea();
    return css::uno::Reference<css::sheet::XCellRangeAddressable>(cursor, css::uno::UNO_QUERY_THROW)
        ->getRangeAddress();
}

/// A document's sheets with what the pass needs of them all.
struct DocumentSheets
{
    css::uno::Reference<css::container::XIndexAccess> sheets;
    /// The document's drawing pages, one per sheet in sheet order.
    css::uno::Reference<css::container::XIndexAccess> pages;
    /// The indexes of a sheet's last column and last row, the same on every sheet of a document; -1 until
    /// known.
    sal_Int32 lastColumn = -1;
    sal_Int32 lastRow = -1;
};

bool makeSheetStandard(DocumentSheets& document, sal_Int32 index)
{
    const css::uno::Reference<css::sheet::XSpreadsheet> sheet(
        document.sheets->getByIndex(index), css::uno::UNO_QUERY_THROW);
    if (document.lastColumn < 0) {
        const css::uno::Reference<css::table::XColumnRowRange> all(sheet, css::uno::UNO_QUERY_THROW);
        document.lastColumn = all->getColumns()->getCount() - 1;
        document.lastRow = all->getRows()->getCount() - 1;
    }
    const sal_Int32 lastColumn = document.lastColumn;
    const sal_Int32 lastRow = document.lastRow;
    if (lastColumn < 1 || lastRow < 1)
        return false;
    // The last cell's size is the last column's width and the last row's height, in one call.
    css::awt::Size corner;
    css::uno::Reference<css::beans::XPropertySet>(
        sheet->getCellByPosition(lastColumn, lastRow), css::uno::UNO_QUERY_THROW)
        ->getPropertyValue(rtl::OUString("Size"))
        >>= corner;
    // Rounded to the office's own unit (twips), the standard sizes read back a little off.
    const bool columnsStandard = std::abs(corner.Width - TrailingSpace::StandardWidth) <= 1;
    const bool rowsStandard = std::abs(corner.Height - TrailingSpace::StandardHeight) <= 1;
    if (columnsStandard && rowsStandard)
        return false;

    const css::table::CellRangeAddress used = usedArea(sheet);
    sal_Int32 firstColumn = used.EndColumn + 1;
    sal_Int32 firstRow = used.EndRow + 1;
    // A chart or picture anchored to cells would stretch with the columns and rows under it: those keep
    // their size.
    css::uno::Reference<css::drawing::XDrawPage> page;
    if (document.pages.is())
        document.pages->getByIndex(index) >>= page;
    if (const css::awt::Point end = drawingsEnd(page); end.X > 0 || end.Y > 0) {
        if (!columnsStandard && end.X > 0)
            firstColumn = firstReaching(firstColumn, lastColumn, end.X,
                [&](sal_Int32 column) { return cellPosition(sheet, column, 0).X; });
        if (!rowsStandard && end.Y > 0)
            firstRow = firstReaching(
                firstRow, lastRow, end.Y, [&](sal_Int32 row) { return cellPosition(sheet, 0, row).Y; });
    }
    bool changed = false;
    if (!columnsStandard && firstColumn <= lastColumn) {
        css::uno::Reference<css::beans::XPropertySet>(
            range(sheet, firstColumn, 0, lastColumn, 0)->getColumns(), css::uno::UNO_QUERY_THROW)
            ->setPropertyValue(rtl::OUString("Width"), css::uno::Any(TrailingSpace::StandardWidth));
        changed = true;
    }
    if (!rowsStandard && firstRow <= lastRow) {
        // The office works the optimal height out from the document's default cell style, as for the rows
        // of a sheet it makes. Doing so shows a hidden row, so a hidden row takes the standard height as a
        // set one and stays hidden.
        const css::uno::Reference<css::sheet::XCellRangesQuery> rows(
            range(sheet, 0, firstRow, 0, lastRow), css::uno::UNO_QUERY_THROW);
        const css::uno::Sequence<css::table::CellRangeAddress> runs
            = rows->queryVisibleCells()->getRangeAddresses();
        std::vector<css::table::CellRangeAddress> shown(runs.begin(), runs.end());
        std::sort(
            shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.StartRow < b.StartRow; });
        const auto setRows
            = [&](sal_Int32 first, sal_Int32 last, const char* property, const css::uno::Any& value) {
                  if (first > last)
                      return;
                  css::uno::Reference<css::beans::XPropertySet>(
                      range(sheet, 0, first, 0, last)->getRows(), css::uno::UNO_QUERY_THROW)
                      ->setPropertyValue(rtl::OUString::createFromAscii(property), value);
                  changed = true;
              };
        sal_Int32 next = firstRow;
        for (const css::table::CellRangeAddress& run : shown) {
            setRows(next, run.StartRow - 1, "Height", css::uno::Any(TrailingSpace::StandardHeight));
            setRows(run.StartRow, run.EndRow, "OptimalHeight", css::uno::Any(true));
            next = run.EndRow + 1;
        }
        setRows(next, lastRow, "Height", css::uno::Any(TrailingSpace::StandardHeight));
    }
    return changed;
}

} // namespace

int TrailingSpace::makeStandard(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    DocumentSheets sheets { css::uno::Reference<css::container::XIndexAccess>(
                                document->getSheets(), css::uno::UNO_QUERY_THROW),
        {} };
    if (const css::uno::Reference<css::drawing::XDrawPagesSupplier> supplier(document, css::uno::UNO_QUERY);
        supplier.is())
        sheets.pages.set(supplier->getDrawPages().get());
    int changed = 0;
    for (sal_Int32 index = 0, count = sheets.sheets->getCount(); index < count; ++index) {
        if (makeSheetStandard(sheets, index))
            ++changed;
    }
    return changed;
}

sal_Int32 TrailingSpace::firstRowBelowContent(
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document, sal_Int32 index)
{
    const css::uno::Reference<css::container::XIndexAccess> sheets(
        document->getSheets(), css::uno::UNO_QUERY_THROW);
    const css::uno::Reference<css::sheet::XSpreadsheet> sheet(
        sheets->getByIndex(index), css::uno::UNO_QUERY_THROW);
    const css::table::CellRangeAddress used = usedArea(sheet);
    // An empty sheet's used area is its first cell.
    sal_Int32 firstRow = used.EndRow + 1;
    if (used.EndRow == 0 && used.EndColumn == 0
        && sheet->getCellByPosition(0, 0)->getType() == css::table::CellContentType_EMPTY)
        firstRow = 0;
    css::uno::Reference<css::drawing::XDrawPage> page;
    if (const css::uno::Reference<css::drawing::XDrawPagesSupplier> supplier(document, css::uno::UNO_QUERY);
        supplier.is())
        supplier->getDrawPages()->getByIndex(index) >>= page;
    if (const css::awt::Point end = drawingsEnd(page); end.Y > 0) {
        const sal_Int32 lastRow
            = css::uno::Reference<css::table::XColumnRowRange>(sheet, css::uno::UNO_QUERY_THROW)
                  ->getRows()
                  ->getCount()
            - 1;
        firstRow = firstReaching(
            firstRow, lastRow, end.Y, [&](sal_Int32 row) { return cellPosition(sheet, 0, row).Y; });
    }
    return firstRow;
}
