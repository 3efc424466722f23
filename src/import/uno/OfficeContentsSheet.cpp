/*
 * Measures worksheets of an open office document and writes a table of contents as its first
 * sheet. Both methods unwrap the document and do their work in one connection call bound to its
 * session. write() finds or creates the sheet, fills a rectangle of one header row and one row for
 * each line in a single bulk write, then puts a link field into column A of each line and fits the
 * columns last. The order matters: the bulk write would overwrite the links, and the widths depend
 * on their text.
 */
#include "import/uno/OfficeContentsSheet.h"

#include "import/uno/OfficeBackend.h"
#include "import/uno/process/OfficeConnection.h"
#include "import/uno/UnoCalcDocument.h"
#include "import/uno/UnoConvert.h"

#include <algorithm>
#include <com/sun/star/awt/FontWeight.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableColumns.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextCursor.hpp>

using UnoConvert::toUno;

namespace {

// A name that the document does not have ends in an exception from getByName(), not in an empty
// reference.
css::uno::Reference<css::sheet::XSpreadsheet> sheetNamed(
    const css::uno::Reference<css::sheet::XSpreadsheets>& sheets, const QString& name)
{
    return css::uno::Reference<css::sheet::XSpreadsheet>(
        sheets->getByName(toUno(name)), css::uno::UNO_QUERY_THROW);
}

// Cell data in the office is a double or a string, so the integer 42 goes over as 42.0. A value of
// another type goes over as its text, and an invalid one as an empty text.
css::uno::Any cellValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::Int)
        return css::uno::Any(static_cast<double>(value.toInt()));
    // An empty text leaves its cell empty.
    return css::uno::Any(toUno(value.toString()));
}

} // namespace

// The result has one extent for each name, in the order of the names given.
QList<Contents::SheetExtent> OfficeContentsSheet::extents(CalcDocument& document, const QStringList& sheets)
{
    UnoCalcDocument& uno = UnoCalcDocument::of(document);
    return m_backend.connection().call(uno.life(), QStringLiteral("Cannot measure the sheets"), [&] {
        const auto all = UnoConvert::present(uno.document()->getSheets());
        QList<Contents::SheetExtent> result;
        for (const QString& name : sheets) {
            const css::uno::Reference<css::sheet::XCellRangesQuery> query(
                sheetNamed(all, name), css::uno::UNO_QUERY_THROW);
            // The flags pick cells with content, so cells that are just formatted do not enlarge
            // the extent.
            const auto filled
                = query->queryContentCells(css::sheet::CellFlags::VALUE | css::sheet::CellFlags::DATETIME
                    | css::sheet::CellFlags::STRING | css::sheet::CellFlags::FORMULA);
            Contents::SheetExtent extent;
            if (filled.is()) {
                for (const auto& range : filled->getRangeAddresses()) {
                    // End positions are zero-based and inclusive, hence the + 1, and the extent is
                    // counted from A1. Filled ranges A1:B3 and D2:D9 give max(3, 9) = 9 rows and
                    // max(2, 4) = 4 columns.
                    extent.rows = std::max<int>(extent.rows, range.EndRow + 1);
                    extent.columns = std::max<int>(extent.columns, range.EndColumn + 1);
                }
            }
            // A sheet with nothing filled still adds its extent, as constructed, so the results
            // keep matching the names by position.
            result << extent;
        }
        return result;
    });
}

void OfficeContentsSheet::write(CalcDocument& document, const QString& name, const Contents::Table& table)
{
    UnoCalcDocument& uno = UnoCalcDocument::of(document);
    m_backend.connection().call(uno.life(), QStringLiteral("Cannot write the sheet \"%1\"").arg(name), [&] {
        const auto sheets = UnoConvert::present(uno.document()->getSheets());
        // A sheet that already has this name is reused and moved to the front; inserting a second
        // one under the same name would fail.
        if (sheets->hasByName(toUno(name)))
            sheets->moveByName(toUno(name), 0);
        else
            sheets->insertNewByName(toUno(name), 0);
        const auto sheet = sheetNamed(sheets, name);

        // The headers set the width, column A included, and the header row adds one to the height:
        // 3 headers and 5 lines fill A1:C6. There must be at least one header, because column A is
        // written in each line and the last column is width - 1.
        const auto width = static_cast<sal_Int32>(table.headers.size());
        const auto height = static_cast<sal_Int32>(table.lines.size() + 1);
        css::uno::Sequence<css::uno::Sequence<css::uno::Any>> rows(height);
        css::uno::Sequence<css::uno::Any>* row = rows.getArray();
        row[0] = css::uno::Sequence<css::uno::Any>(width);
        for (sal_Int32 column = 0; column < width; ++column)
            row[0].getArray()[column] <<= toUno(table.headers[column]);
        for (sal_Int32 line = 1; line < height; ++line) {
            row[line] = css::uno::Sequence<css::uno::Any>(width);
            css::uno::Any* cells = row[line].getArray();
            // Column A takes its link below.
            cells[0] <<= rtl::OUString();
            const QVariantList& values = table.lines[line - 1].cells;
            // The cells of a line start at column B, so column 1 takes value 0. A line shorter
            // than the headers gives invalid values, which leave their cells empty; values beyond
            // the last header are not written.
            for (sal_Int32 column = 1; column < width; ++column)
                cells[column] = cellValue(values.value(column - 1));
        }
        const auto all = sheet->getCellRangeByPosition(0, 0, width - 1, height - 1);
        // The office takes the array only when its rows and columns match the range exactly, so
        // both are built from the same width and height.
        css::uno::Reference<css::sheet::XCellRangeData>(all, css::uno::UNO_QUERY_THROW)->setDataArray(rows);
        css::uno::Reference<css::beans::XPropertySet>(
            sheet->getCellRangeByPosition(0, 0, width - 1, 0), css::uno::UNO_QUERY_THROW)
            ->setPropertyValue(rtl::OUString("CharWeight"), css::uno::Any(css::awt::FontWeight::BOLD));

        // A text field has to come from the document it is inserted into, so the document itself
        // serves as the factory.
        const css::uno::Reference<css::lang::XMultiServiceFactory> factory(
            uno.document(), css::uno::UNO_QUERY_THROW);
        for (sal_Int32 line = 1; line < height; ++line) {
            const QString& target = table.lines[line - 1].sheet;
            // Each line needs a field of its own, since a field sits in one place in the text.
            const css::uno::Reference<css::beans::XPropertySet> field(
                factory->createInstance(rtl::OUString("com.sun.star.text.TextField.URL")),
                css::uno::UNO_QUERY_THROW);
            // The URL is where the link leads, the representation is what the cell shows: here the
            // plain sheet name.
            field->setPropertyValue(rtl::OUString("URL"), css::uno::Any(toUno(Contents::linkTo(target))));
            field->setPropertyValue(rtl::OUString("Representation"), css::uno::Any(toUno(target)));
            const css::uno::Reference<css::text::XText> text(
                sheet->getCellByPosition(0, line), css::uno::UNO_QUERY_THROW);
            // The cell takes a field only at a cursor of its own text.
            const css::uno::Reference<css::text::XTextCursor> cursor = text->createTextCursor();
            // The last argument, false, inserts at the cursor instead of replacing a selection.
            // The cell is empty at this point, so the field becomes its whole content.
            text->insertTextContent(css::uno::Reference<css::text::XTextRange>(cursor.get()),
                css::uno::Reference<css::text::XTextContent>(field, css::uno::UNO_QUERY_THROW), false);
        }

        const auto columns = UnoConvert::present(
            css::uno::Reference<css::table::XColumnRowRange>(sheet, css::uno::UNO_QUERY_THROW)->getColumns());
        // Setting the property makes the office fit the column to its present content, which is
        // why it waits until the headers, values and links are in place.
        for (sal_Int32 column = 0; column < width; ++column)
            css::uno::Reference<css::beans::XPropertySet>(
                columns->getByIndex(column), css::uno::UNO_QUERY_THROW)
                ->setPropertyValue(rtl::OUString("OptimalWidth"), css::uno::Any(true));
    });
}
