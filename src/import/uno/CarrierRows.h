#pragma once

#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>

/**
 * @brief Keeps the row heights of a carrier through its store and reload.
 *
 * Opening an OpenDocument file, the office works out anew the height of every row marked optimal, and
 * nothing can mark a row optimal without its height being worked out. A worksheet read from an .xlsx keeps
 * the height its file gives such rows instead (openpyxl, XlsxWriter and Excel write 15 points for every
 * row), so a carried sheet would come back with the office's own height on its content rows, and a chart
 * anchored over them would shrink. Each row of a sheet's content whose height the office would change is
 * given that height as a set one: the sheet merged from the carrier then holds the heights of the sheet
 * read from the file, only such a row's optimal mark is lost. Rows the office would leave as they are keep
 * their mark, and rows set by hand, and rows an autofilter hides, are not touched.
 */
namespace CarrierRows {

/**
 * Gives the rows of each sheet of @p document from its first row to the end of its content
 * (TrailingSpace::firstRowBelowContent()) that are marked optimal but would be worked out to another height
 * their present height as a set one; hidden rows stay hidden. Returns how many rows that changed. Calls into
 * the office directly: run it inside a connection call.
 */
int keepHeights(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document);

} // namespace CarrierRows
