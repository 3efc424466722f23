#pragma once

#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>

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

/**
 * Removes from @p document the number formats of its own making that none of its cells and cell styles
 * uses, of the locales of those it keeps and of its default locale. Returns how many went. Calls into the
 * office directly: run it inside a connection call.
 */
int removeUnused(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document);

} // namespace CarrierFormats
