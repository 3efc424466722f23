#pragma once

#include "import/uno/process/OfficeConnection.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets2.hpp>
#include <memory>
#include <optional>
#include <QList>

/**
 * @brief Gives the icon set and data bar thresholds of an imported sheet that refer to cells the values
 * those cells hold.
 *
 * Calc copies such a threshold as a formula that stays behind in the workbook it was read from: the
 * removals and moves of sheets around the copy turn it into #REF!, and its type is gone already (a
 * percent that refers to a cell arrives as a formula). Neither can be read over the API, so both come from
 * the workbook's file: the worksheet part's `<cfvo>` of an .xlsx or .xlsm, the `calcext` entries of an
 * .ods. Each such threshold of the copy becomes a constant of its type (a percent stays a percent, a
 * formula's value becomes a number) holding the formula's value in the workbook: the cell's value for a
 * plain reference, else the formula worked out in a hidden scratch document that imports the workbook's
 * sheets. A threshold whose value cannot be had, and every threshold of a file that does not tell (.xls,
 * .xlsb), stays as Calc copied it, and so does the copy's dependence on the source.
 */
class ThresholdValues
{
public:
    /// @p life is the session's the source documents belong to; @p target is the document the copies are
    /// in, for which the objects taken from it are kept until it is closed.
    ThresholdValues(OfficeConnection& connection, std::shared_ptr<BridgeLife> life,
        css::uno::Reference<css::sheet::XSpreadsheetDocument> target);

    struct Kept
    {
        /// What to tell when thresholds were turned into values, naming the worksheet and its workbook.
        std::optional<SheetNote> report;
        /// No threshold of the copy's icon sets and data bars refers to cells any more (or none did): the
        /// copy no longer depends on the source (SheetTransfer::needsItsWorkbook()). False whenever the file
        /// does not tell.
        bool independent = false;
    };

    /**
     * Keeps the values in the sheet at @p index of @p target, imported from the worksheet @p sheetName of
     * @p source. Calls into the office directly: run it inside a connection call (InsideCall.h). Throws only
     * when the office is lost.
     */
    Kept keep(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source,
        const rtl::OUString& sheetName, const css::uno::Reference<css::sheet::XSpreadsheets2>& target,
        sal_Int32 index);

    /// An icon set or a data bar among a sheet's conditional formats.
    struct Scale
    {
        css::uno::Reference<css::beans::XPropertySet> format;
        /// Empty when the entry offers no properties.
        css::uno::Reference<css::beans::XPropertySet> entry;
        bool dataBar = false;
    };
    /// The icon sets and data bars of the sheet of @p document, in the order of its formats and their
    /// entries; what it takes is kept until the document is closed. Calls into the office directly: run it
    /// inside a connection call (InsideCall.h).
    static QList<Scale> scales(OfficeConnection& connection,
        const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document,
        const css::uno::Reference<css::sheet::XSpreadsheet>& sheet);

private:
    Kept keepValues(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source,
        const rtl::OUString& sheetName, const css::uno::Reference<css::sheet::XSpreadsheets2>& target,
        sal_Int32 index);

    OfficeConnection& m_connection;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_target;
};
