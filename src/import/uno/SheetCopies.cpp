/*
 * Copies single worksheets into a hidden document that gathers many of them, and takes a copy out
 * again when its formulas reach into another file. Each copy is appended, checked, renamed and
 * only then given its kept values, so a refused one costs no number and no restoring. The counter
 * belongs to the caller, who must pass the same one for all copies with one prefix in a document,
 * or names could collide.
 */
#include "import/uno/SheetCopies.h"

#include "import/uno/KeptLinkValues.h"
#include "import/uno/OfficeDocuments.h"
#include "import/uno/UnoConvert.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>

using UnoConvert::present;
using UnoConvert::toUno;

namespace SheetCopies {

namespace {

Scratch setUp(
    OfficeConnection& connection, const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document)
{
    const auto kept = [&](const auto& object) { return connection.keptUntilClosed(document, object); };
    Scratch scratch;
    scratch.document = document;
    const css::uno::Reference<css::beans::XPropertySet> properties(document, css::uno::UNO_QUERY_THROW);
    // With undo off, the office records no undo steps for the copying, renaming and removing that
    // follow.
    properties->setPropertyValue(rtl::OUString("IsUndoEnabled"), css::uno::Any(false));
    scratch.sheets.set(kept(present(document->getSheets())), css::uno::UNO_QUERY_THROW);
    // Queried without throwing, unlike the sheets: a document that offers no link list leaves this
    // null, which hasLinks() takes as having no links.
    scratch.links.set(
        kept(properties->getPropertyValue(rtl::OUString("ExternalDocLinks"))), css::uno::UNO_QUERY);
    return scratch;
}

/**
 * Whether a formula, as the office writes it, refers to a cell of another file
 * ('file:///dir/Book.xlsx'#$Sheet.A1). The office lists links to files (ExternalDocLinks) for a document as a
 * whole, and the documents copies go into hold the copies of many worksheets: only a copy's formulas tell
 * whether it has one.
 */
bool refersToOtherFile(const rtl::OUString& formula)
{
    // The quote closes the file's address and the # leads to the sheet. A reference within the
    // document, such as $'My Sheet'.A1, has a dot after the quote and does not match.
    return formula.indexOf("'#") >= 0;
}

} // namespace

Scratch openScratch(
    OfficeConnection& connection, const css::uno::Reference<css::uno::XComponentContext>& context)
{
    return setUp(connection, OfficeDocuments::openHiddenCalc(context));
}

Scratch openScratch(OfficeConnection& connection, const std::shared_ptr<BridgeLife>& life)
{
    return setUp(connection, OfficeDocuments::openHiddenCalc(connection, life));
}

std::optional<rtl::OUString> copyAside(OfficeConnection& connection, const Scratch& scratch,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source, const rtl::OUString& sheetName,
    const QString& prefix, int& counter, KeptLinkValues& keptValues)
{
    const css::uno::Reference<css::container::XIndexAccess> byIndex(
        scratch.sheets, css::uno::UNO_QUERY_THROW);
    // Appending leaves the positions of earlier copies as they are. In a document of three sheets
    // the copy is asked for at position 3, and the returned index is used from here on.
    const sal_Int32 index = scratch.sheets->importSheet(source, sheetName, byIndex->getCount());
    const css::uno::Reference<css::container::XNamed> copy(
        connection.keptUntilClosed(scratch.document, byIndex->getByIndex(index)), css::uno::UNO_QUERY_THROW);
    // The copy still has the name the office gave it on import, so it is removed by asking for
    // that name. The counter has not moved yet.
    if (hasLinks(scratch.links, copy)) {
        scratch.sheets->removeByName(copy->getName());
        return std::nullopt;
    }
    // With the prefix "Carried" and a counter at 2, the copy becomes "Carried 3" and the caller's
    // counter stands at 3.
    const rtl::OUString name = toUno(QStringLiteral("%1 %2").arg(prefix).arg(++counter));
    copy->setName(name);
    keptValues.restore(source, sheetName, scratch.sheets, index);
    return name;
}

bool hasLinks(const css::uno::Reference<css::container::XNameAccess>& documentLinks,
    const css::uno::Reference<css::container::XNamed>& copy)
{
    // No link in the whole document: none in this sheet either.
    if (!documentLinks.is() || !documentLinks->hasElements())
        return false;
    const css::uno::Reference<css::sheet::XSpreadsheet> sheet(copy, css::uno::UNO_QUERY_THROW);
    // Only cells with formulas are queried, so the cost follows their number and not the size of
    // the sheet.
    const css::uno::Reference<css::sheet::XSheetCellRanges> formulas
        = css::uno::Reference<css::sheet::XCellRangesQuery>(sheet, css::uno::UNO_QUERY_THROW)
              ->queryContentCells(css::sheet::CellFlags::FORMULA);
    if (!formulas.is())
        return false;
    // One call fetches the formulas of a whole block, row by row: A1:B3 comes as three rows of two
    // texts. Asking cell by cell would mean a call into the office for each. The first match ends
    // the search.
    for (const css::table::CellRangeAddress& block : formulas->getRangeAddresses()) {
        const auto rows = css::uno::Reference<css::sheet::XCellRangeFormula>(
            sheet->getCellRangeByPosition(block.StartColumn, block.StartRow, block.EndColumn, block.EndRow),
            css::uno::UNO_QUERY_THROW)
                              ->getFormulaArray();
        for (const auto& row : rows) {
            for (const rtl::OUString& formula : row) {
                if (refersToOtherFile(formula))
                    return true;
            }
        }
    }
    return false;
}

} // namespace SheetCopies
