/*
 * Copies the results that externally linked formulas last showed in a source workbook into the
 * same cell positions of an imported sheet. restore() asks linksOut() whether the source has links
 * at all, then walks the source's formula blocks, picks the cells whose formula text holds a link
 * and reads their data. keptValue() turns each datum into something a cell can take, and
 * dissolveArray() frees target cells that sit in an array formula before they are written. The
 * source is just read; the target is written after its protection has been checked.
 */
#include "import/uno/KeptLinkValues.h"

#include "import/SheetLinks.h"
#include "import/uno/process/InsideCall.h"
#include "import/uno/UnoConvert.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XExternalDocLinks.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/text/XSimpleText.hpp>
#include <com/sun/star/util/XProtectable.hpp>
#include <QList>
#include <QSet>

using UnoConvert::present;
using UnoConvert::toQt;

namespace {

using Rows = css::uno::Sequence<css::uno::Sequence<css::uno::Any>>;

/// The value a linked cell shows, as the data of one cell: an error has none, so it comes as its text.
css::uno::Any keptValue(const css::uno::Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 column,
    sal_Int32 row, const css::uno::Any& data)
{
    // A result such as 12.5 or a text passes unchanged, without another call to the office.
    // Another type costs one more request, for which column and row must be positions in the
    // sheet, not in the block.
    if (data.getValueTypeClass() == css::uno::TypeClass_DOUBLE
        || data.getValueTypeClass() == css::uno::TypeClass_STRING)
        return data;
    return css::uno::Any(css::uno::Reference<css::text::XSimpleText>(
        sheet->getCellByPosition(column, row), css::uno::UNO_QUERY_THROW)
                             ->getString());
}

/// Turns an array formula of the imported sheet into plain cells, so each cell takes a value of its own.
void dissolveArray(const css::uno::Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 column,
    sal_Int32 row, QSet<QString>& dissolved)
{
    // Part of an array formula cannot be changed on its own, so a cursor opened on the single cell
    // is sized to the whole array around it.
    const css::uno::Reference<css::sheet::XSheetCellCursor> cursor
        = sheet->createCursorByRange(css::uno::Reference<css::sheet::XSheetCellRange>(
            sheet->getCellRangeByPosition(column, row, column, row), css::uno::UNO_QUERY_THROW));
    cursor->collapseToCurrentArray();
    const css::table::CellRangeAddress array
        = css::uno::Reference<css::sheet::XCellRangeAddressable>(cursor, css::uno::UNO_QUERY_THROW)
              ->getRangeAddress();
    // The bounds name the array whichever of its cells is asked: an array over B2:C3 gives
    // "1:1:2:2" for each of its four cells.
    const QString key = QStringLiteral("%1:%2:%3:%4")
                            .arg(array.StartColumn)
                            .arg(array.StartRow)
                            .arg(array.EndColumn)
                            .arg(array.EndRow);
    if (dissolved.contains(key))
        return;
    dissolved.insert(key);
    // The flag limits the clearing to formulas: constants already written into the range stay, and
    // so does the formatting.
    css::uno::Reference<css::sheet::XSheetOperation>(cursor, css::uno::UNO_QUERY_THROW)
        ->clearContents(css::sheet::CellFlags::FORMULA);
}

} // namespace

// The answer is remembered under the reference's raw pointer, which keeps nothing alive. Further
// sheets taken through the same reference are answered without a call to the office.
bool KeptLinkValues::linksOut(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source)
{
    const auto known = m_linksOut.constFind(source.get());
    if (known != m_linksOut.cend())
        return *known;
    // Taken as the type the property holds: asking the bridge for another interface costs a round trip.
    css::uno::Reference<css::sheet::XExternalDocLinks> links;
    css::uno::Reference<css::beans::XPropertySet>(source, css::uno::UNO_QUERY_THROW)
        ->getPropertyValue(rtl::OUString("ExternalDocLinks"))
        >>= links;
    // A property holding no such object leaves the reference empty, which counts as no links. The
    // cast to the base happens in this process, so just hasElements() goes over the bridge.
    const bool linked = links.is() && static_cast<css::container::XNameAccess*>(links.get())->hasElements();
    m_linksOut.insert(source.get(), linked);
    return linked;
}

// The imported sheet has the same layout as its source, so block addresses read from one are used
// unchanged in the other. Nothing is written when the source has no links, no formulas or no
// linked cell, or when the target is protected.
void KeptLinkValues::restore(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source,
    const rtl::OUString& sheetName, const css::uno::Reference<css::sheet::XSpreadsheets2>& target,
    sal_Int32 index)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    if (!linksOut(source))
        return;
    const css::uno::Reference<css::sheet::XSpreadsheet> from(
        present(source->getSheets())->getByName(sheetName), css::uno::UNO_QUERY_THROW);
    // The result is a set of rectangles of formula cells, in which linked and ordinary formulas
    // can be mixed.
    const css::uno::Reference<css::sheet::XSheetCellRanges> formulas
        = css::uno::Reference<css::sheet::XCellRangesQuery>(from, css::uno::UNO_QUERY_THROW)
              ->queryContentCells(css::sheet::CellFlags::FORMULA);
    if (!formulas.is())
        return;
    // Stays empty until a block with a linked cell turns up, so a sheet without one never has its
    // target fetched or its protection asked.
    css::uno::Reference<css::sheet::XSpreadsheet> to;
    QSet<QString> dissolved;
    for (const css::table::CellRangeAddress& block : formulas->getRangeAddresses()) {
        const css::uno::Reference<css::table::XCellRange> range
            = from->getCellRangeByPosition(block.StartColumn, block.StartRow, block.EndColumn, block.EndRow);
        const css::uno::Sequence<css::uno::Sequence<rtl::OUString>> texts
            = css::uno::Reference<css::sheet::XCellRangeFormula>(range, css::uno::UNO_QUERY_THROW)
                  ->getFormulaArray();
        // Positions are relative to the block, column first. In the block C5:D6 the cell D6 is {
        // 1, 1 }, which becomes column 2 + 1 = 3 and row 4 + 1 = 5 of the sheet.
        QList<std::pair<sal_Int32, sal_Int32>> linked;
        bool whole = true;
        bool array = false;
        for (sal_Int32 r = 0; r < texts.getLength(); ++r) {
            for (sal_Int32 c = 0; c < texts[r].getLength(); ++c) {
                const QString formula = toQt(texts[r][c]);
                if (!SheetLinks::hasLink(formula)) {
                    // One formula without a link is enough to rule out writing the block as a
                    // whole, which would replace that formula with its result.
                    whole = false;
                    continue;
                }
                linked.append({ c, r });
                // The office gives the text of an array formula in braces, so a leading brace
                // marks a cell that belongs to an array.
                array = array || formula.startsWith(QLatin1Char('{'));
            }
        }
        if (linked.isEmpty())
            continue;
        Rows data = css::uno::Reference<css::sheet::XCellRangeData>(range, css::uno::UNO_QUERY_THROW)
                        ->getDataArray();
        if (!to.is()) {
            to.set(css::uno::Reference<css::container::XIndexAccess>(target, css::uno::UNO_QUERY_THROW)
                       ->getByIndex(index),
                css::uno::UNO_QUERY_THROW);
            // A protected sheet refuses every value, and the sheet matters more than its links' values;
            // lifting its protection for a moment would lose the protection's own settings.
            if (css::uno::Reference<css::util::XProtectable>(to, css::uno::UNO_QUERY_THROW)->isProtected())
                return;
        }
        // From here on the linked positions hold the values to write. The other positions still
        // hold the results of ordinary formulas and must not reach the target.
        for (const auto& [c, r] : linked)
            data.getArray()[r].getArray()[c]
                = keptValue(from, block.StartColumn + c, block.StartRow + r, data[r][c]);
        // A block of linked cells only takes its values in one call; the others go cell by cell, keeping
        // the formulas around them.
        if (whole && !array) {
            // The data must have exactly the shape of the range; it does, having been read from a
            // block with the same bounds.
            css::uno::Reference<css::sheet::XCellRangeData>(
                to->getCellRangeByPosition(block.StartColumn, block.StartRow, block.EndColumn, block.EndRow),
                css::uno::UNO_QUERY_THROW)
                ->setDataArray(data);
            continue;
        }
        for (const auto& [c, r] : linked) {
            const sal_Int32 column = block.StartColumn + c;
            const sal_Int32 row = block.StartRow + r;
            if (toQt(texts[r][c]).startsWith(QLatin1Char('{')))
                dissolveArray(to, column, row, dissolved);
            // A single cell also takes its data as rows of cells, here one row of one value.
            const css::uno::Sequence<css::uno::Any> one(&data[r][c], 1);
            css::uno::Reference<css::sheet::XCellRangeData>(
                to->getCellRangeByPosition(column, row, column, row), css::uno::UNO_QUERY_THROW)
                ->setDataArray(Rows(&one, 1));
        }
    }
}
