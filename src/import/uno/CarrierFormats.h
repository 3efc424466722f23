#pragma once

#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <QList>
#include <QSet>

/**
 * @brief Leaves the number formats nothing uses out of a carrier.
 *
 * Copying a worksheet into another document brings every number format of its workbook along, and an
 * .xlsx brings all of Excel's built-in ones. A document stores the formats of its own making even when no
 * cell uses them, and some of them come back from a stored .ods written another way (a currency format
 * without a symbol, the accounting ones), so the merging office took them for new ones and the merged
 * document held them twice. The formats a carried cell or a cell style uses stay.
 */
namespace CarrierFormats {

/// The number formats a new document has of the office's locale and of its own default one, which stay.
struct Baseline
{
    struct Formats
    {
        css::lang::Locale locale;
        QSet<sal_Int32> keys;
    };
    QList<Formats> locales;
};

/// What @p document has before worksheets are copied in. Calls into the office directly.
Baseline baseline(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document);

/**
 * Removes from @p document the number formats of the baseline's locales it did not have then and that none
 * of its cells and cell styles uses. Returns how many went. Calls into the office directly: run it inside
 * a connection call.
 */
int removeUnused(
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document, const Baseline& before);

} // namespace CarrierFormats
