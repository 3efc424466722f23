#include "import/uno/CarrierRows.h"

#include "import/uno/TrailingSpace.h"

#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <cstdlib>
#include <QHash>
#include <vector>

namespace {

/// Rows of one height, or one hidden row, as the sheet holds them before anything is worked out.
struct Run
{
    sal_Int32 first = 0;
    sal_Int32 last = 0;
    sal_Int32 height = 0;
    bool hidden = false;
    bool filtered = false;
};

css::uno::Reference<css::beans::XPropertySet> rowsOf(
    const css::uno::Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 first, sal_Int32 last)
{
    return { css::uno::Reference<css::table::XColumnRowRange>(
                 sheet->getCellRangeByPosition(0, first, 0, last), css::uno::UNO_QUERY_THROW)
                 ->getRows(),
        css::uno::UNO_QUERY_THROW };
}

/// Where the sheet's rows start, in 1/100 mm, each asked once: hidden rows take no room.
class Tops
{
public:
    explicit Tops(css::uno::Reference<css::sheet::XSpreadsheet> sheet)
        : m_sheet(std::move(sheet))
    { }
    sal_Int32 at(sal_Int32 row)
    {
        if (const auto known = m_tops.constFind(row); known != m_tops.constEnd())
            return *known;
        css::awt::Point position;
        css::uno::Reference<css::beans::XPropertySet>(
            m_sheet->getCellByPosition(0, row), css::uno::UNO_QUERY_THROW)
            ->getPropertyValue(rtl::OUString("Position"))
            >>= position;
        m_tops.insert(row, position.Y);
        return position.Y;
    }
    /// The room rows @p first to @p last take.
    sal_Int32 span(sal_Int32 first, sal_Int32 last) { return at(last + 1) - at(first); }

private:
    css::uno::Reference<css::sheet::XSpreadsheet> m_sheet;
    QHash<sal_Int32, sal_Int32> m_tops;
};

/// The room @p count rows of @p height take: the office keeps heights in twips and adds those up.
sal_Int32 roomOf(sal_Int32 count, sal_Int32 height)
{
    const sal_Int64 twips = (static_cast<sal_Int64>(height) * 72 + 63) / 127;
    return static_cast<sal_Int32>((count * twips * 127 + 36) / 72);
}

Run readRow(const css::uno::Reference<css::table::XTableRows>& rows, sal_Int32 index)
{
    const rtl::OUString asked[] = { "Height", "IsFiltered", "IsVisible" };
    const css::uno::Sequence<css::uno::Any> values
        = css::uno::Reference<css::beans::XMultiPropertySet>(
            rows->getByIndex(index), css::uno::UNO_QUERY_THROW)
              ->getPropertyValues(css::uno::Sequence<rtl::OUString>(asked, 3));
    Run row { index, index, 0, false, false };
    bool visible = true;
    values[0] >>= row.height;
    values[1] >>= row.filtered;
    values[2] >>= visible;
    row.hidden = !visible;
    return row;
}

/**
 * The rows from @p first to before @p end cut into runs of one height, halving a stretch until the room it
 * takes is what its first row's height gives all of them: a few calls for the thousands of rows of one
 * height a script writes.
 */
void cutIntoRuns(const css::uno::Reference<css::table::XTableRows>& rows, Tops& tops, sal_Int32 first,
    sal_Int32 end, std::vector<Run>& runs)
{
    while (first < end) {
        const Run head = readRow(rows, first);
        if (end - first == 1 || head.hidden) {
            runs.push_back(head);
            ++first;
            continue;
        }
        if (std::abs(tops.span(first, end - 1) - roomOf(end - first, head.height)) <= 1) {
            runs.push_back(Run { first, end - 1, head.height, false, false });
            return;
        }
        // The first half in a call of its own, the second one here: as deep as the halvings, however many
        // hidden rows.
        const sal_Int32 middle = first + (end - first) / 2;
        cutIntoRuns(rows, tops, first, middle, runs);
        first = middle;
    }
}

int keepSheetHeights(const css::uno::Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 end)
{
    const css::uno::Reference<css::table::XColumnRowRange> all(sheet, css::uno::UNO_QUERY_THROW);
    const css::uno::Reference<css::table::XTableRows> rows = all->getRows();
    // The rows past the content have the sheet's own height: when that is the office's, so is the height
    // the office gives the rows within it (a workbook an office wrote), and nothing is worked out.
    css::awt::Size corner;
    css::uno::Reference<css::beans::XPropertySet>(
        sheet->getCellByPosition(0, rows->getCount() - 1), css::uno::UNO_QUERY_THROW)
        ->getPropertyValue(rtl::OUString("Size"))
        >>= corner;
    if (std::abs(corner.Height - TrailingSpace::StandardHeight) <= 1)
        return 0;
    Tops tops(sheet);
    std::vector<Run> runs;
    cutIntoRuns(rows, tops, 0, end, runs);

    // Every run keeps its height as a set one: the office would work out anew the height of any row marked
    // optimal on opening the carrier, and finding which ones first costs more than setting them all.
    int kept = 0;
    for (const Run& run : runs) {
        // An autofilter's rows are left to it.
        if (run.filtered)
            continue;
        rowsOf(sheet, run.first, run.last)->setPropertyValue("Height", css::uno::Any(run.height));
        kept += run.last - run.first + 1;
    }
    return kept;
}

} // namespace

int CarrierRows::keepHeights(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document)
{
    const css::uno::Reference<css::container::XIndexAccess> sheets(
        document->getSheets(), css::uno::UNO_QUERY_THROW);
    std::vector<css::uno::Reference<css::sheet::XSpreadsheet>> carried;
    for (sal_Int32 index = 0, count = sheets->getCount(); index < count; ++index)
        carried.emplace_back(sheets->getByIndex(index), css::uno::UNO_QUERY_THROW);
    int kept = 0;
    for (sal_Int32 index = 0; index < static_cast<sal_Int32>(carried.size()); ++index) {
        const sal_Int32 end = TrailingSpace::firstRowBelowContent(document, index);
        if (end > 0)
            kept += keepSheetHeights(carried[index], end);
    }
    return kept;
}
