#include "SheetStaging.h"

#include "UnoCalcDocument.h"
#include "UnoConvert.h"
#include "UnoWorkbookReader.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheets2.hpp>

using UnoConvert::present;
using UnoConvert::toQt;
using UnoConvert::toUno;

namespace {

css::uno::Reference<css::container::XNamed> sheetAt(
    const css::uno::Reference<css::sheet::XSpreadsheets2>& sheets, sal_Int32 index)
{
    return css::uno::Reference<css::container::XNamed>(
        css::uno::Reference<css::container::XIndexAccess>(sheets, css::uno::UNO_QUERY_THROW)
            ->getByIndex(index),
        css::uno::UNO_QUERY_THROW);
}

sal_Int32 countOf(const css::uno::Reference<css::sheet::XSpreadsheets2>& sheets)
{
    return css::uno::Reference<css::container::XIndexAccess>(sheets, css::uno::UNO_QUERY_THROW)->getCount();
}

} // namespace

SheetStaging::SheetStaging(OfficeConnection& connection, std::shared_ptr<BridgeLife> life,
    css::uno::Reference<css::sheet::XSpreadsheetDocument> target)
    : m_connection(connection)
    , m_life(std::move(life))
    , m_target(std::move(target))
{ }

SheetStaging::~SheetStaging()
{
    close();
}

void SheetStaging::close() noexcept
{
    const css::uno::Reference<css::sheet::XSpreadsheetDocument> staging = std::move(m_staging);
    m_staging.clear();
    m_sheets.clear();
    m_links.clear();
    m_staged.clear();
    if (!staging.is() || m_life->lost)
        return;
    try {
        UnoWorkbookReader::close(m_connection, m_life, staging);
    } catch (const std::exception&) {
        // The office is going or gone; it drops the document with itself.
    }
}

bool SheetStaging::paste(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source,
    const rtl::OUString& sheetName, const rtl::OUString& placeholder)
{
    if (!m_staging.is()) {
        const OfficeConnection::Session session = m_connection.session();
        if (session.life != m_life)
            throw OfficeLost(OfficeConnection::lostMessage());
        m_staging.set(
            css::frame::Desktop::create(session.context)
                ->loadComponentFromURL(rtl::OUString("private:factory/scalc"), rtl::OUString("_blank"), 0,
                    UnoConvert::properties({ { "Hidden", css::uno::Any(true) } })),
            css::uno::UNO_QUERY_THROW);
        // Nothing done to either document is ever undone, and undo records cost time on every sheet.
        for (const auto& document : { m_staging, m_target }) {
            css::uno::Reference<css::beans::XPropertySet>(document, css::uno::UNO_QUERY_THROW)
                ->setPropertyValue(rtl::OUString("IsUndoEnabled"), css::uno::Any(false));
        }
        m_sheets.set(present(m_staging->getSheets()), css::uno::UNO_QUERY_THROW);
        m_links.set(css::uno::Reference<css::beans::XPropertySet>(m_staging, css::uno::UNO_QUERY_THROW)
                        ->getPropertyValue(rtl::OUString("ExternalDocLinks")),
            css::uno::UNO_QUERY);
    }
    const css::uno::Reference<css::sheet::XSpreadsheets2>& sheets = m_sheets;
    const QString key = toQt(placeholder);
    // Pasting again over the same sheet replaces its content.
    const auto earlier = m_staged.constFind(key);
    if (earlier != m_staged.cend()) {
        if (sheets->hasByName(toUno(*earlier)))
            sheets->removeByName(toUno(*earlier));
        m_staged.remove(key);
    }
    const sal_Int32 index = sheets->importSheet(source, sheetName, countOf(sheets));
    const css::uno::Reference<css::container::XNamed> copy = sheetAt(sheets, index);
    // A second copy would lose the links to other files or sheets: such a sheet goes straight in.
    if (hasLinks(copy)) {
        sheets->removeByName(copy->getName());
        return false;
    }
    const QString name = QStringLiteral("Staged %1").arg(++m_counter);
    copy->setName(toUno(name));
    m_staged.insert(key, name);
    return true;
}

bool SheetStaging::hasLinks(const css::uno::Reference<css::container::XNamed>& copy) const
{
    // No link in the whole staging document: none in this sheet either.
    if (!m_links.is() || !m_links->hasElements())
        return false;
    const css::uno::Reference<css::sheet::XSpreadsheet> sheet(copy, css::uno::UNO_QUERY_THROW);
    const css::uno::Reference<css::sheet::XSheetCellRanges> formulas
        = css::uno::Reference<css::sheet::XCellRangesQuery>(sheet, css::uno::UNO_QUERY_THROW)
              ->queryContentCells(css::sheet::CellFlags::FORMULA);
    if (!formulas.is())
        return false;
    for (const css::table::CellRangeAddress& block : formulas->getRangeAddresses()) {
        const auto rows = css::uno::Reference<css::sheet::XCellRangeFormula>(
            sheet->getCellRangeByPosition(block.StartColumn, block.StartRow, block.EndColumn, block.EndRow),
            css::uno::UNO_QUERY_THROW)
                              ->getFormulaArray();
        for (const auto& row : rows) {
            for (const rtl::OUString& formula : row) {
                if (formula.indexOf("'#") >= 0)
                    return true;
            }
        }
    }
    return false;
}

void SheetStaging::materialize()
{
    if (m_staged.isEmpty()) {
        close();
        return;
    }
    const css::uno::Reference<css::sheet::XSpreadsheets2> sheets(
        present(m_target->getSheets()), css::uno::UNO_QUERY_THROW);
    const css::uno::Sequence<rtl::OUString> order = sheets->getElementNames();
    int kept = 0;
    for (const rtl::OUString& name : order)
        kept += m_staged.contains(toQt(name)) ? 0 : 1;
    // Calc keeps at least one sheet: a spare one holds the place while the placeholders go.
    rtl::OUString spare;
    if (kept == 0) {
        for (int i = 1; spare.isEmpty() || sheets->hasByName(spare); ++i)
            spare = toUno(QStringLiteral("Staging %1").arg(i));
        sheets->insertNewByName(spare, static_cast<sal_Int16>(countOf(sheets)));
    }
    // With only empty placeholders and the kept sheets in it, removing is cheap; then every sheet is
    // appended in the original order: the staged copies imported, the kept sheets moved to the end.
    for (const rtl::OUString& name : order) {
        if (m_staged.contains(toQt(name)))
            sheets->removeByName(name);
    }
    for (const rtl::OUString& name : order) {
        const auto staged = m_staged.constFind(toQt(name));
        if (staged == m_staged.cend()) {
            sheets->moveByName(name, static_cast<sal_Int16>(countOf(sheets)));
            continue;
        }
        const sal_Int32 index = sheets->importSheet(m_staging, toUno(*staged), countOf(sheets));
        sheetAt(sheets, index)->setName(name);
    }
    if (!spare.isEmpty())
        sheets->removeByName(spare);
    close();
}

void UnoCalcDocument::enableStaging()
{
    if (!m_staging)
        m_staging = std::make_shared<SheetStaging>(m_connection, m_life, m_document);
}
