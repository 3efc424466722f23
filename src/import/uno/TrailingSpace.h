#pragma once

#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>

/**
 * @brief Gives the empty columns right of a sheet's content the office's standard width, and the empty rows
 * below it the office's standard height.
 *
 * A workbook written by Excel or by a script gives every one of its 16,384 columns its own default width,
 * and every one of its 1,048,576 rows its own default height, both unlike the office's. Storing such a
 * sheet as OpenDocument then costs the office memory and time for every column of every row (about 16 kB
 * per row), and writes every row: a merge of such workbooks took five times as long to store and eight
 * times the memory for the columns, and three times as long again for the rows. Only columns and rows past
 * the used area, the merged cells reaching out of it and every drawing object change; those that hold
 * anything keep their size. A comment's cell is part of the used area.
 */
namespace TrailingSpace {

/// The office's standard column width, in 1/100 mm.
constexpr sal_Int32 StandardWidth = 2258;
/// The height the office gives an empty row of its default cell style, in 1/100 mm: the optimal height
/// the rows below the content take.
constexpr sal_Int32 StandardHeight = 452;

/**
 * Sets the standard width on the columns right of the used area and of the drawing objects of each sheet
 * of @p document whose last column has another width, and the optimal height on the rows below them of
 * each sheet whose last row has another height. Call it once the document is complete: asking for the
 * drawing layer while the import still goes on upset the office now and then. Returns how many sheets
 * changed. Calls into the office directly: run it inside a connection call (InsideCall.h).
 */
int makeStandard(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document);

/**
 * The index of the first row of the sheet at @p index of @p document below everything the sheet holds: its
 * used area, the merged cells reaching out of it and its drawing objects; 0 when it holds nothing. Calls
 * into the office directly: run it inside a connection call.
 */
sal_Int32 firstRowBelowContent(
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document, sal_Int32 index);

} // namespace TrailingSpace
