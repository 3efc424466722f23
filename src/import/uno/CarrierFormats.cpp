/*
 * Removes the number formats a document has gained since a snapshot and does not use. baseline()
 * records the format keys of two locales; removeUnused() queries the same locales again and
 * subtracts first the recorded keys, then those found on cells and cell styles. Keys belong to one
 * document, so both calls need the same one, with the copying in between. UNO exceptions pass
 * through to the caller.
 */
#include "import/uno/CarrierFormats.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/sheet/XCellFormatRangesSupplier.hpp>
#include <com/sun/star/sheet/XUniqueCellFormatRangesSupplier.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>

namespace {

css::uno::Reference<css::util::XNumberFormats> formatsOf(
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document)
{
    return css::uno::Reference<css::util::XNumberFormatsSupplier>(document, css::uno::UNO_QUERY_THROW)
        ->getNumberFormats();
}

// An object without properties, or a value that is no integer, adds nothing.
void addFormatOf(const css::uno::Any& object, QSet<sal_Int32>& used)
{
    const css::uno::Reference<css::beans::XPropertySet> properties(object, css::uno::UNO_QUERY);
    sal_Int32 key = 0;
    if (properties.is() && (properties->getPropertyValue(rtl::OUString("NumberFormat")) >>= key))
        used.insert(key);
}

/// The formats the cells and the cell styles of @p document use.
QSet<sal_Int32> usedFormats(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document)
{
    QSet<sal_Int32> used;
    const css::uno::Reference<css::container::XIndexAccess> sheets(
        document->getSheets(), css::uno::UNO_QUERY_THROW);
    for (sal_Int32 index = 0, count = sheets->getCount(); index < count; ++index) {
        // The cells of one formatting each, however far apart: far fewer than the cells.
        const css::uno::Reference<css::container::XIndexAccess> ranges
            = css::uno::Reference<css::sheet::XUniqueCellFormatRangesSupplier>(
                sheets->getByIndex(index), css::uno::UNO_QUERY_THROW)
                  ->getUniqueCellFormatRanges();
        // The cells of one group share their formatting, so a single key speaks for the whole
        // group.
        for (sal_Int32 range = 0, rangeCount = ranges->getCount(); range < rangeCount; ++range)
            addFormatOf(ranges->getByIndex(range), used);
    }
    const css::uno::Reference<css::container::XNameAccess> styles(
        css::uno::Reference<css::style::XStyleFamiliesSupplier>(document, css::uno::UNO_QUERY_THROW)
            ->getStyleFamilies()
            ->getByName(rtl::OUString("CellStyles")),
        css::uno::UNO_QUERY_THROW);
    // A style counts even when no cell has it, since it would otherwise be left referring to a
    // removed key.
    for (const rtl::OUString& name : styles->getElementNames())
        addFormatOf(styles->getByName(name), used);
    return used;
}

} // namespace

CarrierFormats::Baseline CarrierFormats::baseline(
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document)
{
    const css::uno::Reference<css::util::XNumberFormats> formats = formatsOf(document);
    // An empty locale is the office's own, which the formats copied from a workbook's cells mostly have.
    Baseline before { { Baseline::Formats {}, Baseline::Formats {} } };
    // Only the second entry gets a locale; the first stays empty on purpose.
    css::uno::Reference<css::beans::XPropertySet>(document, css::uno::UNO_QUERY_THROW)
        ->getPropertyValue(rtl::OUString("CharLocale"))
        >>= before.locales[1].locale;
    for (Baseline::Formats& locale : before.locales) {
        // With false the query only lists what exists; creating a locale's formats here would
        // change the document being recorded.
        for (const sal_Int32 key : formats->queryKeys(css::util::NumberFormat::ALL, locale.locale, false))
            locale.keys.insert(key);
    }
    return before;
}

int CarrierFormats::removeUnused(
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document, const Baseline& before)
{
    const css::uno::Reference<css::util::XNumberFormats> formats = formatsOf(document);
    // A set, because both locales may yield the same key, which must be removed only once. Formats
    // of other locales are not looked at and stay.
    QSet<sal_Int32> added;
    for (const Baseline::Formats& locale : before.locales) {
        for (const sal_Int32 key : formats->queryKeys(css::util::NumberFormat::ALL, locale.locale, false)) {
            if (!locale.keys.contains(key))
                added.insert(key);
        }
    }
    // Worksheets an office wrote bring none: then nothing else is asked.
    if (added.isEmpty())
        return 0;
    const QSet<sal_Int32> used = usedFormats(document);
    int removed = 0;
    // With keys 0 and 1 recorded, 0, 1, 90 and 91 present now and 90 used by a cell, only 91 goes
    // and the result is 1.
    for (const sal_Int32 key : std::as_const(added)) {
        if (used.contains(key))
            continue;
        formats->removeByKey(key);
        ++removed;
    }
    return removed;
}
