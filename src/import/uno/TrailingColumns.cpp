#include "import/uno/TrailingColumns.h"

#include <algorithm>
#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableColumns.hpp>
#include <cstdlib>

namespace {

// Every call below is a round trip to the office, and the pass visits every sheet of a merged document:
// interfaces a result already has are taken by upcast, and what is the same for all sheets is asked once.

/// The rightmost edge of the drawing objects (charts, pictures, shapes) on a sheet's page, 0 when none.
sal_Int32 rightmostDrawing(const css::uno::Reference<css::drawing::XDrawPage>& page)
{
    sal_Int32 right = 0;
    const sal_Int32 count = page.is() ? page->getCount() : 0;
    for (sal_Int32 i = 0; i < count; ++i) {
        css::uno::Reference<css::drawing::XShape> shape(page->getByIndex(i), css::uno::UNO_QUERY);
        if (shape.is())
            right = std::max(right, shape->getPosition().X + shape->getSize().Width);
    }
    return right;
}

/// A document's sheets with what the pass needs of them all.
struct DocumentSheets
{
    css::uno::Reference<css::container::XIndexAccess> sheets;
    /// The document's drawing pages, one per sheet in sheet order.
    css::uno::Reference<css::container::XIndexAccess> pages;
    /// The index of a sheet's last column, the same on every sheet of a document; -1 until known.
    sal_Int32 lastColumn = -1;
};

bool makeSheetStandard(DocumentSheets& document, sal_Int32 index)
{
    const css::uno::Reference<css::sheet::XSpreadsheet> sheet(
        document.sheets->getByIndex(index), css::uno::UNO_QUERY_THROW);
    const css::uno::Reference<css::table::XTableColumns> columns
        = css::uno::Reference<css::table::XColumnRowRange>(sheet, css::uno::UNO_QUERY_THROW)->getColumns();
    if (document.lastColumn < 0)
        document.lastColumn = columns->getCount() - 1;
    const sal_Int32 last = document.lastColumn;
    if (last < 1)
        return false;
    sal_Int32 lastWidth = 0;
    css::uno::Reference<css::beans::XPropertySet>(columns->getByIndex(last), css::uno::UNO_QUERY_THROW)
        ->getPropertyValue(rtl::OUString("Width"))
        >>= lastWidth;
    // Rounded to the office's own unit (twips), the standard width reads back a little off.
    if (std::abs(lastWidth - TrailingColumns::StandardWidth) <= 1)
        return false;

    const css::uno::Reference<css::sheet::XSheetCellCursor> cursor = sheet->createCursor();
    css::uno::Reference<css::sheet::XUsedAreaCursor>(cursor, css::uno::UNO_QUERY_THROW)
        ->gotoEndOfUsedArea(false);
    sal_Int32 first
        = css::uno::Reference<css::sheet::XCellRangeAddressable>(cursor, css::uno::UNO_QUERY_THROW)
              ->getRangeAddress()
              .EndColumn
        + 1;
    // A chart or picture anchored to cells would stretch with the columns under it: those keep their width.
    css::uno::Reference<css::drawing::XDrawPage> page;
    if (document.pages.is())
        document.pages->getByIndex(index) >>= page;
    if (const sal_Int32 right = rightmostDrawing(page); right > 0) {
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
    if (first > last)
        return false;
    css::uno::Reference<css::beans::XPropertySet>(
        css::uno::Reference<css::table::XColumnRowRange>(
            sheet->getCellRangeByPosition(first, 0, last, 0), css::uno::UNO_QUERY_THROW)
            ->getColumns(),
        css::uno::UNO_QUERY_THROW)
        ->setPropertyValue(rtl::OUString("Width"), css::uno::Any(TrailingColumns::StandardWidth));
    return true;
}

} // namespace

int TrailingColumns::makeStandard(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document)
{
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
