/*
 * Resets the width of a sheet's unused right-hand columns in one sweep per sheet. For each sheet
 * in index order it tests the last column first, then finds the first column past the used cells,
 * moves that start further right past any drawing, and sets the width on everything from there to
 * the last column. Drawing edges and cell positions are both measured in 1/100 mm from the sheet's
 * left edge, which is what lets them be compared. Nothing here catches an error from the office;
 * it goes up to the caller.
 */
#include "import/uno/TrailingColumns.h"

#include <algorithm>
#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <cstdlib>

namespace {

// Stays 0 when the property holds no number; the caller then takes the column for one of another
// width.
sal_Int32 widthOf(const css::uno::Reference<css::container::XIndexAccess>& columns, sal_Int32 column)
{
    sal_Int32 width = 0;
    css::uno::Reference<css::beans::XPropertySet>(columns->getByIndex(column), css::uno::UNO_QUERY_THROW)
        ->getPropertyValue(rtl::OUString("Width"))
        >>= width;
    return width;
}

/// The rightmost edge of the drawing objects (charts, pictures, shapes) of the sheet at the index, 0 when
/// it has none.
sal_Int32 rightmostDrawing(
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document, sal_Int32 index)
{
    css::uno::Reference<css::drawing::XDrawPagesSupplier> supplier(document, css::uno::UNO_QUERY);
    if (!supplier.is())
        return 0;
    // Calc keeps one draw page per sheet in the same order, so the sheet's index also finds its
    // page.
    css::uno::Reference<css::container::XIndexAccess> shapes(
        supplier->getDrawPages()->getByIndex(index), css::uno::UNO_QUERY);
    sal_Int32 right = 0;
    const sal_Int32 count = shapes.is() ? shapes->getCount() : 0;
    for (sal_Int32 i = 0; i < count; ++i) {
        css::uno::Reference<css::drawing::XShape> shape(shapes->getByIndex(i), css::uno::UNO_QUERY);
        if (shape.is())
            right = std::max(right, shape->getPosition().X + shape->getSize().Width);
    }
    return right;
}

bool makeSheetStandard(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document, sal_Int32 index,
    const css::uno::Reference<css::sheet::XSpreadsheet>& sheet)
{
    const css::uno::Reference<css::container::XIndexAccess> columns(
        css::uno::Reference<css::table::XColumnRowRange>(sheet, css::uno::UNO_QUERY_THROW)->getColumns(),
        css::uno::UNO_QUERY_THROW);
    // With 16,384 columns the last index is 16383. Looking at this one column spares a sheet that
    // is already standard the search below; widths from 2257 to 2259 pass as standard.
    const sal_Int32 last = columns->getCount() - 1;
    // Rounded to the office's own unit (twips), the standard width reads back a little off.
    if (last < 1 || std::abs(widthOf(columns, last) - TrailingColumns::StandardWidth) <= 1)
        return false;

    const css::uno::Reference<css::sheet::XSheetCellCursor> cursor = sheet->createCursor();
    // False moves the cursor to the last used cell instead of extending its range there, so with
    // C5 as that cell EndColumn is 2 and the first free column is 3.
    css::uno::Reference<css::sheet::XUsedAreaCursor>(cursor, css::uno::UNO_QUERY_THROW)
        ->gotoEndOfUsedArea(false);
    sal_Int32 first
        = css::uno::Reference<css::sheet::XCellRangeAddressable>(cursor, css::uno::UNO_QUERY_THROW)
              ->getRangeAddress()
              .EndColumn
        + 1;
    // A chart or picture anchored to cells would stretch with the columns under it: those keep their width.
    if (const sal_Int32 right = rightmostDrawing(document, index); right > 0) {
        // With the cells ending in column 2, columns 2000 wide and a picture reaching 10000,
        // columns 3 and 4 start at 6000 and 8000 and are passed over. Column 5 starts at 10000,
        // exactly at the edge, and becomes the first to change.
        while (first <= last) {
            css::awt::Point position;
            css::uno::Reference<css::beans::XPropertySet>(
                sheet->getCellByPosition(first, 0), css::uno::UNO_QUERY_THROW)
                ->getPropertyValue(rtl::OUString("Position"))
                >>= position;
            if (position.X >= right)
                break;
            ++first;
        }
    }
    // Cells or drawings reach the last column, so no column is left to change.
    if (first > last)
        return false;
    // Sets the property on the columns of the whole range at once, as one call for each of
    // thousands of columns would be slow.
    css::uno::Reference<css::beans::XPropertySet>(
        css::uno::Reference<css::table::XColumnRowRange>(
            sheet->getCellRangeByPosition(first, 0, last, 0), css::uno::UNO_QUERY_THROW)
            ->getColumns(),
        css::uno::UNO_QUERY_THROW)
        ->setPropertyValue(rtl::OUString("Width"), css::uno::Any(TrailingColumns::StandardWidth));
    return true;
}

} // namespace

// An exception from one sheet ends the loop: the sheets before it keep their new widths, and the
// count is lost to the caller.
int TrailingColumns::makeStandard(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document)
{
    const css::uno::Reference<css::container::XIndexAccess> sheets(
        document->getSheets(), css::uno::UNO_QUERY_THROW);
    int changed = 0;
    for (sal_Int32 index = 0, count = sheets->getCount(); index < count; ++index) {
        if (makeSheetStandard(document, index,
                css::uno::Reference<css::sheet::XSpreadsheet>(
                    sheets->getByIndex(index), css::uno::UNO_QUERY_THROW)))
            ++changed;
    }
    return changed;
}
