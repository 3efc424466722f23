#pragma once

#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>

/**
 * @brief Keeps the row heights of a carrier through its store and reload.
 *
 * Opening an OpenDocument file, the office works out anew the height of every row marked optimal, and
 * nothing can mark a row optimal without its height being worked out. A worksheet read from an .xlsx keeps
 * the height its file gives such rows instead (openpyxl, XlsxWriter and Excel write 15 points for every
 * row), so a carried sheet would come back with the office's own height on its content rows, and a chart
 * anchored over them would shrink. The rows of a sheet's content are given the height they have as a set
 * one, in runs of one height (a script gives thousands of rows the same): the sheet merged from the carrier
 * then holds the heights of the sheet read from the file; the rows' optimal marks are lost. Finding first
 * which runs the office would change (on a copy of the sheet) cost more than setting them all. Rows an
 * autofilter hides are not touched,
 * other hidden rows stay hidden.
 */
namespace CarrierRows {

/**
 * Gives the rows of each sheet of @p document, from its first row to the end of its content
 * (TrailingSpace::firstRowBelowContent()), their present height as a set one, unless the rows past the
 * content have the office's standard height (a workbook an office wrote). Returns how many rows that changed.
 * Calls into the office directly: run it inside a connection call, before the rows past the content are made
 * standard.
 */
int keepHeights(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document);

} // namespace CarrierRows
