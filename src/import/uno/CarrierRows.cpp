#include "import/uno/CarrierRows.h"

#include "import/uno/TrailingSpace.h"

#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <functional>
#include <vector>

namespace {

struct Row
{
    sal_Int32 height = 0;
    bool filtered = false;
    bool visible = true;
    bool optimal = false;
    /// Whether the office's own height is another: the row is given its height as a set one.
    bool keep = false;
};

css::uno::Reference<css::beans::XPropertySet> rowsOf(
    const css::uno::Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 first, sal_Int32 last)
{
    return { css::uno::Reference<css::table::XColumnRowRange>(
                 sheet->getCellRangeByPosition(0, first, 0, last), css::uno::UNO_QUERY_THROW)
                 ->getRows(),
        css::uno::UNO_QUERY_THROW };
}

/// Calls @p each with every run of consecutive rows for which @p in holds, and, with @p same, whose rows
/// @p same finds alike.
void forRuns(const std::vector<Row>& rows, const std::function<bool(const Row&)>& in,
    const std::function<bool(const Row&, const Row&)>& same,
    const std::function<void(sal_Int32, sal_Int32)>& each)
{
    const auto count = static_cast<sal_Int32>(rows.size());
    for (sal_Int32 first = 0; first < count;) {
        if (!in(rows[first])) {
            ++first;
            continue;
        }
        sal_Int32 last = first;
        while (last + 1 < count && in(rows[last + 1]) && (!same || same(rows[first], rows[last + 1])))
            ++last;
        each(first, last);
        first = last + 1;
    }
}

int keepSheetHeights(const css::uno::Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 end)
{
    const css::uno::Reference<css::table::XTableRows> all
        = css::uno::Reference<css::table::XColumnRowRange>(sheet, css::uno::UNO_QUERY_THROW)->getRows();
    // In the order of their names, as the office wants them asked for together.
    const rtl::OUString asked[] = { "Height", "IsFiltered", "IsVisible", "OptimalHeight" };
    const css::uno::Sequence<rtl::OUString> names(asked, 4);
    std::vector<Row> rows(static_cast<std::size_t>(end));
    std::vector<css::uno::Reference<css::beans::XPropertySet>> objects(rows.size());
    bool anyOptimal = false;
    for (sal_Int32 index = 0; index < end; ++index) {
        objects[index].set(all->getByIndex(index), css::uno::UNO_QUERY_THROW);
        const css::uno::Sequence<css::uno::Any> values
            = css::uno::Reference<css::beans::XMultiPropertySet>(objects[index], css::uno::UNO_QUERY_THROW)
                  ->getPropertyValues(names);
        Row& row = rows[index];
        values[0] >>= row.height;
        values[1] >>= row.filtered;
        values[2] >>= row.visible;
        values[3] >>= row.optimal;
        anyOptimal = anyOptimal || (row.optimal && !row.filtered);
    }
    if (!anyOptimal)
        return 0;
    const auto probed = [](const Row& row) { return row.optimal && !row.filtered; };
    // Worked out in place, as the office will work them out once the carrier is opened; that shows a hidden
    // row too.
    forRuns(rows, probed, {}, [&](sal_Int32 first, sal_Int32 last) {
        rowsOf(sheet, first, last)->setPropertyValue("OptimalHeight", css::uno::Any(true));
    });
    int kept = 0;
    for (sal_Int32 index = 0; index < end; ++index) {
        Row& row = rows[index];
        if (!probed(row))
            continue;
        sal_Int32 worked = 0;
        objects[index]->getPropertyValue("Height") >>= worked;
        row.keep = worked != row.height;
        kept += row.keep ? 1 : 0;
    }
    forRuns(
        rows, [](const Row& row) { return row.keep; },
        [](const Row& a, const Row& b) { return a.height == b.height; },
        [&](sal_Int32 first, sal_Int32 last) {
            rowsOf(sheet, first, last)->setPropertyValue("Height", css::uno::Any(rows[first].height));
        });
    forRuns(
        rows, [&](const Row& row) { return probed(row) && !row.visible; }, {},
        [&](sal_Int32 first, sal_Int32 last) {
            rowsOf(sheet, first, last)->setPropertyValue("IsVisible", css::uno::Any(false));
        });
    return kept;
}

} // namespace

int CarrierRows::keepHeights(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document)
{
    const css::uno::Reference<css::container::XIndexAccess> sheets(
        document->getSheets(), css::uno::UNO_QUERY_THROW);
    int kept = 0;
    for (sal_Int32 index = 0, count = sheets->getCount(); index < count; ++index) {
        const sal_Int32 end = TrailingSpace::firstRowBelowContent(document, index);
        if (end > 0)
            kept += keepSheetHeights(css::uno::Reference<css::sheet::XSpreadsheet>(
                                         sheets->getByIndex(index), css::uno::UNO_QUERY_THROW),
                end);
    }
    return kept;
}
