#pragma once

#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets2.hpp>
#include <QHash>

/**
 * @brief Gives imported cells that link to other files the values their links had kept.
 *
 * Importing a worksheet turns a formula that links to another file ('file:///dir/Other.xlsx'#$Prices.A1)
 * into "=" showing #NAME?: the value the link had kept in its workbook is lost. Such a cell gets that
 * value back as a constant, a number or a text (an error as the text it shows); a protected sheet takes
 * none and keeps its cells as imported. The link formula itself stays behind: the office opens the
 * linked file to find its type as soon as such a formula is entered or first calculated in the new
 * document, and a linked file is never to be touched.
 */
class KeptLinkValues
{
public:
    /**
     * Puts the kept values into the sheet at @p index of @p target, imported from the worksheet
     * @p sheetName of @p source. Whether a workbook links to other files at all is asked once per
     * workbook (about 2 ms): keep the object no longer than the workbooks given to it stay referenced.
     * Calls into the office directly: run it inside a connection call (InsideCall.h).
     */
    void restore(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source,
        const rtl::OUString& sheetName, const css::uno::Reference<css::sheet::XSpreadsheets2>& target,
        sal_Int32 index);

private:
    bool linksOut(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source);

    QHash<const void*, bool> m_linksOut;
};
