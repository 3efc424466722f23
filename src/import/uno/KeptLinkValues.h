#pragma once

#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets2.hpp>

/**
 * @brief Gives imported cells that link to other files the values their links had kept.
 *
 * Importing a worksheet turns a formula that links to another file ('file:///dir/Other.xlsx'#$Prices.A1)
 * into "=" showing #NAME?: the value the link had kept in its workbook is lost. Such a cell gets that
 * value back as a constant, a number or a text (an error as the text it shows). The link formula itself
 * stays behind: the office opens the linked file to find its type as soon as such a formula is entered
 * or first calculated in the new document, and a linked file is never to be touched.
 */
namespace KeptLinkValues {

/**
 * Puts the kept values into the sheet at @p index of @p target, imported from the worksheet
 * @p sheetName of @p source. A workbook that links to no other file costs two calls and nothing else.
 * Calls into the office directly: run it inside a connection call.
 */
void restore(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source,
    const rtl::OUString& sheetName, const css::uno::Reference<css::sheet::XSpreadsheets2>& target,
    sal_Int32 index);

} // namespace KeptLinkValues
