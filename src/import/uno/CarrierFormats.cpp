#include "import/uno/CarrierFormats.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/sheet/XCellFormatRangesSupplier.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <QList>
#include <QSet>

namespace {

void addFormatOf(const css::uno::Reference<css::beans::XPropertySet>& properties, QSet<sal_Int32>& used)
{
    sal_Int32 key = 0;
    if (properties.is() && (properties->getPropertyValue(rtl::OUString("NumberFormat")) >>= key))
        used.insert(key);
}

bool sameLocale(const css::lang::Locale& a, const css::lang::Locale& b)
{
    return a.Language == b.Language && a.Country == b.Country && a.Variant == b.Variant;
}

} // namespace

int CarrierFormats::removeUnused(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document)
{
    QSet<sal_Int32> used;
    const css::uno::Reference<css::container::XIndexAccess> sheets(
        document->getSheets(), css::uno::UNO_QUERY_THROW);
    for (sal_Int32 index = 0, count = sheets->getCount(); index < count; ++index) {
        // The ranges of one format each: far fewer than the cells.
        const css::uno::Reference<css::container::XIndexAccess> ranges
            = css::uno::Reference<css::sheet::XCellFormatRangesSupplier>(
                sheets->getByIndex(index), css::uno::UNO_QUERY_THROW)
                  ->getCellFormatRanges();
        for (sal_Int32 range = 0, ranges_ = ranges->getCount(); range < ranges_; ++range)
            addFormatOf({ ranges->getByIndex(range), css::uno::UNO_QUERY }, used);
    }
    const css::uno::Reference<css::container::XNameAccess> styles(
        css::uno::Reference<css::style::XStyleFamiliesSupplier>(document, css::uno::UNO_QUERY_THROW)
            ->getStyleFamilies()
            ->getByName(rtl::OUString("CellStyles")),
        css::uno::UNO_QUERY_THROW);
    for (const rtl::OUString& name : styles->getElementNames())
        addFormatOf({ styles->getByName(name), css::uno::UNO_QUERY }, used);

    const css::uno::Reference<css::util::XNumberFormats> formats
        = css::uno::Reference<css::util::XNumberFormatsSupplier>(document, css::uno::UNO_QUERY_THROW)
              ->getNumberFormats();
    QList<css::lang::Locale> locales;
    const auto addLocale = [&](const css::lang::Locale& locale) {
        for (const css::lang::Locale& known : std::as_const(locales)) {
            if (sameLocale(known, locale))
                return;
        }
        locales << locale;
    };
    css::lang::Locale documentLocale;
    if (css::uno::Reference<css::beans::XPropertySet>(document, css::uno::UNO_QUERY_THROW)
            ->getPropertyValue(rtl::OUString("CharLocale"))
        >>= documentLocale)
        addLocale(documentLocale);
    for (const sal_Int32 key : std::as_const(used)) {
        css::lang::Locale locale;
        if (const css::uno::Reference<css::beans::XPropertySet> format = formats->getByKey(key);
            format.is() && (format->getPropertyValue(rtl::OUString("Locale")) >>= locale))
            addLocale(locale);
    }
    int removed = 0;
    for (const css::lang::Locale& locale : std::as_const(locales)) {
        for (const sal_Int32 key : formats->queryKeys(css::util::NumberFormat::ALL, locale, false)) {
            if (used.contains(key))
                continue;
            bool own = false;
            formats->getByKey(key)->getPropertyValue(rtl::OUString("UserDefined")) >>= own;
            if (!own)
                continue;
            formats->removeByKey(key);
            ++removed;
        }
    }
    return removed;
}
