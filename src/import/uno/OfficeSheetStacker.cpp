/*
 * Turns worksheets of one open Calc document into stacked sheets, then writes chosen sheets as a
 * single text file. Work on an input sheet begins in prepare(), which freezes its formulas and
 * measures its header and data. A StackPlan then drives stack(): it adds the output sheets behind
 * the inputs, copies blocks and source texts into them, drops the rows left empty and removes the
 * inputs. StackOutputs carries the growing sheets between those steps, and sheet positions noted
 * at the start stay valid until the inputs go. writeText() exports sheet by sheet into temporary
 * folders and joins the parts. All three change the document they are given.
 */
#include "import/uno/OfficeSheetStacker.h"

#include "import/DocumentFormats.h"
#include "import/HeaderRow.h"
#include "import/uno/OfficeBackend.h"
#include "import/uno/process/OfficeConnection.h"
#include "import/uno/UnoCalcDocument.h"
#include "import/uno/UnoConvert.h"

#include <algorithm>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeMovement.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/sheet/XUniqueCellFormatRangesSupplier.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/task/ErrorCodeIOException.hpp>
#include <com/sun/star/text/XSimpleText.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <limits>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QTemporaryDir>

using UnoConvert::toQt;
using UnoConvert::toUno;

namespace {

// What counts as a filled cell throughout: numbers, dates, text and formulas. A cell with only
// formatting or a note is empty, so formatting below the data does not lengthen a sheet.
constexpr sal_Int16 ContentFlags = css::sheet::CellFlags::VALUE | css::sheet::CellFlags::DATETIME
    | css::sheet::CellFlags::STRING | css::sheet::CellFlags::FORMULA;

// Throws rather than returning null, both for a name the document lacks and for an object that is
// no spreadsheet, so callers use the result unchecked.
css::uno::Reference<css::sheet::XSpreadsheet> sheetNamed(UnoCalcDocument& document, const QString& name)
{
    return css::uno::Reference<css::sheet::XSpreadsheet>(
        UnoConvert::present(document.document()->getSheets())->getByName(toUno(name)),
        css::uno::UNO_QUERY_THROW);
}

// A query that gives no ranges object reads as one that found nothing, so callers can loop over
// the result without a null check.
css::uno::Sequence<css::table::CellRangeAddress> addresses(
    const css::uno::Reference<css::sheet::XSheetCellRanges>& ranges)
{
    return ranges.is() ? ranges->getRangeAddresses() : css::uno::Sequence<css::table::CellRangeAddress>();
}

/// The rows from..to (inclusive) that some range covers, as sorted, disjoint [first, last] runs.
QList<std::pair<int, int>> coveredRows(
    const css::uno::Sequence<css::table::CellRangeAddress>& ranges, int from)
{
    QList<std::pair<int, int>> runs;
    // Ranges ending above the wanted row are dropped and one that straddles it is cut. With from =
    // 1, the row ranges 0-2, 2-5 and 7-7 become 1-2, 2-5 and 7-7, and are merged below into 1-5
    // and 7-7.
    for (const css::table::CellRangeAddress& range : ranges) {
        if (range.EndRow >= from)
            runs.append({ std::max<int>(range.StartRow, from), range.EndRow });
    }
    // The merge compares each run with the last merged one only, which is enough just because the
    // runs come in order of their first row.
    std::sort(runs.begin(), runs.end());
    QList<std::pair<int, int>> merged;
    for (const auto& run : runs) {
        // The + 1 joins runs that touch as well as those that overlap, so two merged runs have at
        // least one uncovered row between them. Callers add up run lengths and read the gaps, and
        // both need this.
        if (!merged.isEmpty() && run.first <= merged.last().second + 1)
            merged.last().second = std::max(merged.last().second, run.second);
        else
            merged << run;
    }
    return merged;
}

// Reads a property as T. When the value does not convert to T the extraction leaves the variable
// alone, so the result is then 0, false or an empty struct and no exception tells of it.
template <typename T>
T property(const css::uno::Reference<css::beans::XPropertySet>& object, const char* name)
{
    T value {};
    object->getPropertyValue(rtl::OUString::createFromAscii(name)) >>= value;
    return value;
}

/// The number format a cell of the given format takes for text: dates in ISO 8601, numbers without thousands
/// separators, anything else as it is.
sal_Int32 textFormat(const css::uno::Reference<css::util::XNumberFormats>& formats, sal_Int32 key)
{
    const auto format = formats->getByKey(key);
    const auto type = property<sal_Int16>(format, "Type");
    auto locale = property<css::lang::Locale>(format, "Locale");
    rtl::OUString code;
    // Type is a set of bits, so DATE is tested by mask: a date with a time has both bits and gets
    // the longer code. A format with TIME alone does not enter here.
    if (type & css::util::NumberFormat::DATE) {
        // These codes read the same in every locale that has Y, M, D, H and S as keywords; en-US has.
        locale = css::lang::Locale(rtl::OUString("en"), rtl::OUString("US"), rtl::OUString());
        code = (type & css::util::NumberFormat::TIME) ? rtl::OUString("YYYY-MM-DD HH:MM:SS")
                                                      : rtl::OUString("YYYY-MM-DD");
    } else if (property<bool>(format, "ThousandsSeparator")) {
        // Rebuilds the format with its own decimals, leading zeros and red negatives, changing
        // only the separator: 1234.5 shown with two decimals as 1,234.50 becomes 1234.50.
        code = formats->generateFormat(key, locale, false, property<bool>(format, "NegativeRed"),
            property<sal_Int16>(format, "Decimals"), property<sal_Int16>(format, "LeadingZeros"));
    } else {
        return key;
    }
    // queryKey() answers -1 for a code the document does not have in that locale. Only then is the
    // code added, so repeated requests end at the same key.
    const sal_Int32 found = formats->queryKey(code, locale, false);
    return found >= 0 ? found : formats->addNew(code, locale);
}

/// The field separator and sheet (from 1) as the office's text filter takes them: UTF-8, '"' around a
/// field where needed, cells as shown, results rather than formulas.
rtl::OUString textFilterOptions(QChar separator, sal_Int32 sheet)
{
    return toUno(
        QStringLiteral("%1,34,76,1,,0,false,true,true,false,false,%2").arg(separator.unicode()).arg(sheet));
}

/// Replaces every formula of the sheet by its result, an error by the text it shows.
void freezeResults(const css::uno::Reference<css::sheet::XSpreadsheet>& sheet)
{
    const css::uno::Reference<css::sheet::XCellRangesQuery> query(sheet, css::uno::UNO_QUERY_THROW);
    // Errors first: once the results are in place there is no formula left to ask.
    QList<std::pair<css::uno::Reference<css::table::XCell>, rtl::OUString>> errors;
    // Collects the cell together with its shown text, such as #DIV/0!, because the data array
    // written back below does not carry that text.
    for (const auto& range : addresses(query->queryFormulaCells(css::sheet::FormulaResult::ERROR))) {
        for (sal_Int32 row = range.StartRow; row <= range.EndRow; ++row) {
            for (sal_Int32 column = range.StartColumn; column <= range.EndColumn; ++column) {
                auto cell = sheet->getCellByPosition(column, row);
                const css::uno::Reference<css::text::XSimpleText> text(cell, css::uno::UNO_QUERY_THROW);
                errors.append({ cell, text->getString() });
            }
        }
    }
    for (const auto& range : addresses(query->queryContentCells(css::sheet::CellFlags::FORMULA))) {
        const css::uno::Reference<css::sheet::XCellRangeData> data(
            sheet->getCellRangeByPosition(range.StartColumn, range.StartRow, range.EndColumn, range.EndRow),
            css::uno::UNO_QUERY_THROW);
        // Reading the data array gives results, not formulas, so writing it back to the same range
        // puts constants where the formulas were. Number formats are not part of the array: a date
        // stays a number shown as a date.
        data->setDataArray(data->getDataArray());
    }
    // Comes last, so the text replaces whatever the data array left in the error cells.
    for (const auto& [cell, shown] : errors)
        css::uno::Reference<css::text::XSimpleText>(cell, css::uno::UNO_QUERY_THROW)->setString(shown);
}

/// The rows HeaderRow::find looks at, from row 0: how many cells of each hold anything, and text.
QList<HeaderRow::Row> scannedRows(const css::uno::Sequence<css::table::CellRangeAddress>& filled,
    const css::uno::Sequence<css::table::CellRangeAddress>& texts, int lastRow)
{
    // One entry per row down to the last filled one, but no more than HeaderRow::ScanRows. A sheet
    // whose last filled row is 4 gives at most five entries.
    QList<HeaderRow::Row> rows(std::min(lastRow + 1, HeaderRow::ScanRows));
    const auto count
        = [&](const css::uno::Sequence<css::table::CellRangeAddress>& ranges, int HeaderRow::Row::*cells) {
              for (const auto& range : ranges) {
                  // A range may reach far below the scanned rows, so its end is cut to the last
                  // entry. One that starts below them then has its start past its end and adds
                  // nothing.
                  const int end = std::min<int>(range.EndRow, static_cast<int>(rows.size()) - 1);
                  // Each row takes the range's whole width: a range over A to C in rows 1 and 2
                  // adds 3 to both. The counts are right as long as the ranges do not overlap.
                  for (int row = range.StartRow; row <= end; ++row)
                      rows[row].*cells += range.EndColumn - range.StartColumn + 1;
              }
          };
    count(filled, &HeaderRow::Row::filled);
    count(texts, &HeaderRow::Row::text);
    return rows;
}

/// The texts of a row's cells from column A as far as its last filled one, given the ranges that fill it.
QStringList shownCells(const css::uno::Reference<css::sheet::XSpreadsheet>& sheet,
    const css::uno::Sequence<css::table::CellRangeAddress>& filled, int row)
{
    // Keyed by column because the ranges need not come from left to right; the largest key then
    // gives the length of the list.
    QMap<int, QString> cells;
    for (const auto& range : filled) {
        if (range.StartRow > row || range.EndRow < row)
            continue;
        for (sal_Int32 column = range.StartColumn; column <= range.EndColumn; ++column) {
            const css::uno::Reference<css::text::XSimpleText> text(
                sheet->getCellByPosition(column, row), css::uno::UNO_QUERY_THROW);
            cells.insert(column, toQt(text->getString()));
        }
    }
    // Positions in the list are column numbers, so gaps stay as empty strings: cells in A and D
    // give four entries with the middle two empty. A row with nothing filled gives an empty list.
    QStringList shown(cells.isEmpty() ? 0 : cells.lastKey() + 1);
    for (auto cell = cells.cbegin(); cell != cells.cend(); ++cell)
        shown[cell.key()] = cell.value();
    return shown;
}

/// Where the sheet's header row is, its texts, the rows above it, which columns hold data below it and
/// how many rows.
StackSheetContent describe(
    const css::uno::Reference<css::sheet::XSpreadsheet>& sheet, std::optional<int> askedRow)
{
    StackSheetContent content;
    const css::uno::Reference<css::sheet::XCellRangesQuery> query(sheet, css::uno::UNO_QUERY_THROW);
    const auto filled = addresses(query->queryContentCells(ContentFlags));
    // An empty sheet leaves with the default content, before firstRow could be used with its
    // starting maximum.
    if (!filled.hasElements())
        return content;
    int firstRow = std::numeric_limits<int>::max();
    int lastColumn = 0;
    int lastRow = 0;
    for (const auto& range : filled) {
        firstRow = std::min<int>(firstRow, range.StartRow);
        lastColumn = std::max<int>(lastColumn, range.EndColumn);
        lastRow = std::max<int>(lastRow, range.EndRow);
    }
    // The first filled row is the fallback. A row asked for wins without any search, and a row
    // HeaderRow::find settles on leaves content.header at its default; the other two cases are
    // marked.
    int headerRow = firstRow;
    if (askedRow) {
        headerRow = *askedRow;
        content.header = StackSheetContent::Header::Given;
    } else if (const std::optional<int> found = HeaderRow::find(scannedRows(
                   filled, addresses(query->queryContentCells(css::sheet::CellFlags::STRING)), lastRow))) {
        headerRow = *found;
    } else {
        content.header = StackSheetContent::Header::FirstRow;
    }
    content.headerRow = headerRow;
    // Counts down to the last filled row with the empty rows in between, while filledRows below
    // leaves those out. Header in row 2, last filled row 10 and row 5 empty give 8 data rows and 7
    // filled ones. The floor of 0 covers an asked row below all the content.
    content.dataRows = std::max(0, lastRow - headerRow);
    content.dataColumns = QList<bool>(lastColumn + 1, false);
    for (const auto& range : filled) {
        // A range that begins at or above the header still marks its columns if it reaches below.
        // The list runs to lastColumn, the largest end column of these same ranges, so the index
        // stays inside it.
        if (range.EndRow > headerRow) {
            for (sal_Int32 column = range.StartColumn; column <= range.EndColumn; ++column)
                content.dataColumns[column] = true;
        }
    }
    content.headers = shownCells(sheet, filled, headerRow);
    for (const auto& run : coveredRows(filled, headerRow + 1))
        content.filledRows += run.second - run.first + 1;
    // coveredRows() limits only where the runs begin, so the end is cut here to the row before the
    // header. Blank rows are skipped: titles in rows 0 and 2 above a header in row 3 give two
    // entries, numbered 0 and 2.
    for (const auto& run : coveredRows(filled, 0)) {
        for (int row = run.first; row <= std::min(run.second, headerRow - 1); ++row)
            content.rowsAbove << StackSheetContent::RowAbove { row, shownCells(sheet, filled, row) };
    }
    return content;
}

/// The stacked sheets as they fill: each sheet, the row below its last one written and its width.
struct StackOutputs
{
    // The three lists run in step: one index stands for the same output sheet in each, and it is
    // the sheet number the plan's copies and texts use.
    QList<css::uno::Reference<css::sheet::XSpreadsheet>> sheets;
    // Exclusive, and counts the header row: 1 means that nothing has been written below it yet.
    QList<int> ends;
    QList<sal_Int32> widths;
};

/// Renames a worksheet named like an output sheet to "name (n)"; copies find it by its index.
void stepAside(const css::uno::Reference<css::sheet::XSpreadsheets>& sheets,
    const QMap<QString, sal_Int16>& indices, const QStringList& outputNames)
{
    // Renaming does not move a sheet, so the positions in indices, keyed by the names from before,
    // still hold after this.
    const css::uno::Reference<css::container::XIndexAccess> byIndex(sheets, css::uno::UNO_QUERY_THROW);
    for (const QString& name : outputNames) {
        if (!indices.contains(name))
            continue;
        const css::uno::Reference<css::container::XNamed> sheet(
            byIndex->getByIndex(indices.value(name)), css::uno::UNO_QUERY_THROW);
        // Tries numbers until one is free: with "Total" to be freed and "Total (1)" already there,
        // the sheet becomes "Total (2)".
        for (int i = 1;; ++i) {
            const rtl::OUString free = toUno(QStringLiteral("%1 (%2)").arg(name).arg(i));
            if (!sheets->hasByName(free)) {
                sheet->setName(free);
                break;
            }
        }
    }
}

/// Appends the output sheets, each with its header row written.
StackOutputs addOutputs(
    UnoCalcDocument& uno, const css::uno::Reference<css::sheet::XSpreadsheets>& sheets, const StackPlan& plan)
{
    const css::uno::Reference<css::container::XIndexAccess> byIndex(sheets, css::uno::UNO_QUERY_THROW);
    StackOutputs outputs;
    for (qsizetype i = 0; i < plan.sheets.size(); ++i) {
        const QString& name = plan.sheets[i];
        // value() gives an empty list when the plan has no header for this sheet; the sheet then
        // gets no header text, but row 0 is still set aside.
        const QStringList header = plan.headers.value(i);
        css::uno::Sequence<css::uno::Any> headerRow(header.size());
        for (qsizetype column = 0; column < header.size(); ++column)
            headerRow.getArray()[column] <<= toUno(header[column]);
        // Each sheet goes to the very end, in the plan's order, so output i stands right after the
        // inputs at position inputs + i. copyBlocks() computes its targets from that.
        sheets->insertNewByName(toUno(name), static_cast<sal_Int16>(byIndex->getCount()));
        outputs.sheets << sheetNamed(uno, name);
        outputs.ends << 1;
        // At least 2, because removeSourceOnlyRows() looks at columns 1 to width - 1, and a width
        // of 1 would end that range before it starts.
        outputs.widths << std::max<sal_Int32>(headerRow.getLength(), 2);
        if (headerRow.hasElements()) {
            const css::uno::Reference<css::sheet::XCellRangeData> data(
                outputs.sheets.last()->getCellRangeByPosition(0, 0, headerRow.getLength() - 1, 0),
                css::uno::UNO_QUERY_THROW);
            // setDataArray() takes only data of exactly the range's size, here one row as wide as
            // the header.
            data->setDataArray(css::uno::Sequence<css::uno::Sequence<css::uno::Any>>(&headerRow, 1));
        }
    }
    return outputs;
}

/// Copies the plan's blocks by the office's range copy, formats and cell styles with them.
void copyBlocks(StackOutputs& outputs, const QMap<QString, sal_Int16>& indices, const StackPlan& plan)
{
    for (const StackCopy& copy : plan.copies) {
        const css::uno::Reference<css::sheet::XCellRangeMovement> movement(
            outputs.sheets[copy.toSheet], css::uno::UNO_QUERY_THROW);
        // With 3 input sheets, output sheet 1 is at position 3 + 1 = 4. This holds only while the
        // inputs are still in the document.
        const css::table::CellAddress target { static_cast<sal_Int16>(indices.size() + copy.toSheet),
            copy.toColumn, copy.toRow };
        // Looked up by the name the sheet had before stepAside(), which is how the plan knows it.
        // End positions are inclusive: 5 rows from row 1 end at row 5.
        const css::table::CellRangeAddress source { indices.value(copy.sheet), copy.column, copy.row,
            copy.column + copy.columns - 1, copy.row + copy.rows - 1 };
        movement->copyRange(target, source);
        // The maximum keeps the end right when blocks arrive in any order or lie side by side: 5
        // rows at row 1 end at 6, and a shorter block next to them does not pull that back.
        outputs.ends[copy.toSheet] = std::max(outputs.ends[copy.toSheet], copy.toRow + copy.rows);
    }
}

/// Writes the plan's texts (the source column), one per run of rows.
void writeTexts(StackOutputs& outputs, const StackPlan& plan)
{
    for (const StackText& text : plan.texts) {
        // The data array must match the range in size, so it has one single-cell row per row of
        // the run, all with the same value.
        css::uno::Sequence<css::uno::Sequence<css::uno::Any>> rows(text.rows);
        const css::uno::Any value(toUno(text.text));
        css::uno::Sequence<css::uno::Any>* out = rows.getArray();
        for (int i = 0; i < text.rows; ++i)
            out[i] = css::uno::Sequence<css::uno::Any>(&value, 1);
        const css::uno::Reference<css::sheet::XCellRangeData> data(
            outputs.sheets[text.sheet]->getCellRangeByPosition(
                text.column, text.row, text.column, text.row + text.rows - 1),
            css::uno::UNO_QUERY_THROW);
        data->setDataArray(rows);
        outputs.ends[text.sheet] = std::max(outputs.ends[text.sheet], text.row + text.rows);
    }
}

/// Removes the rows that hold nothing but their source, from the bottom up so the rows above keep their
/// places; returns each sheet's removed runs, top down.
QList<QList<StackRowRun>> removeSourceOnlyRows(const StackOutputs& outputs)
{
    QList<QList<StackRowRun>> removed(outputs.sheets.size());
    for (qsizetype i = 0; i < outputs.sheets.size(); ++i) {
        const int end = outputs.ends[i];
        if (end <= 1)
            continue;
        // Starts at column 1 and row 1, leaving out the header and column 0, where the source is
        // expected. A row with content in column 0 alone therefore counts as empty.
        const css::uno::Reference<css::sheet::XCellRangesQuery> query(
            outputs.sheets[i]->getCellRangeByPosition(1, 1, outputs.widths[i] - 1, end - 1),
            css::uno::UNO_QUERY_THROW);
        const auto filled = coveredRows(addresses(query->queryContentCells(ContentFlags)), 1);
        QList<std::pair<int, int>> empty;
        // Collects the gaps between the filled runs. With end = 8 and filled rows 1-3 and 6, next
        // goes from 1 to 4, the gap 4-5 is noted, next becomes 7, and the rest, row 7, is added
        // after the loop.
        int next = 1;
        for (const auto& run : filled) {
            if (run.first > next)
                empty.append({ next, run.first - 1 });
            next = run.second + 1;
        }
        if (next < end)
            empty.append({ next, end - 1 });
        const css::uno::Reference<css::table::XColumnRowRange> table(
            outputs.sheets[i], css::uno::UNO_QUERY_THROW);
        const auto rows = UnoConvert::present(table->getRows());
        for (auto run = empty.crbegin(); run != empty.crend(); ++run)
            rows->removeByIndex(run->first, run->second - run->first + 1);
        // Rows are numbered as they stood before any removal: the gaps 4-5 and 7 are reported as 2
        // rows from 4 and 1 row from 7. A caller mapping rows has to count the earlier runs
        // itself.
        for (const auto& run : std::as_const(empty))
            removed[i] << StackRowRun { run.first, run.second - run.first + 1 };
    }
    return removed;
}

} // namespace

// Freezes the sheet in the document itself, not in a copy. That has to come before stack(): a
// copied formula that refers to an input sheet would lose its result once that sheet is removed.
StackSheetContent OfficeSheetStacker::prepare(
    CalcDocument& document, const QString& sheetName, std::optional<int> headerRow)
{
    UnoCalcDocument& uno = UnoCalcDocument::of(document);
    return m_backend.connection().call(
        uno.life(), QStringLiteral("Cannot read the sheet \"%1\" for stacking").arg(sheetName), [&] {
            const auto sheet = sheetNamed(uno, sheetName);
            // Freezing first also matters to describe(): its query for text finds text constants,
            // so a header made by formulas counts as text only after they have become constants.
            freezeResults(sheet);
            return describe(sheet, headerRow);
        });
}

// Runs as one connection call, whose steps depend on their order. The returned runs tell, per
// output sheet, which planned rows are no longer there.
QList<QList<StackRowRun>> OfficeSheetStacker::stack(CalcDocument& document, const StackPlan& plan)
{
    UnoCalcDocument& uno = UnoCalcDocument::of(document);
    return m_backend.connection().call(uno.life(), QStringLiteral("Cannot stack the sheets"), [&] {
        const auto sheets = UnoConvert::present(uno.document()->getSheets());
        // Relies on the names coming in sheet order, so that the place in the sequence is the
        // sheet's position.
        QMap<QString, sal_Int16> indices;
        const css::uno::Sequence<rtl::OUString> before = sheets->getElementNames();
        for (sal_Int32 i = 0; i < before.getLength(); ++i)
            indices.insert(toQt(before[i]), static_cast<sal_Int16>(i));

        // Must come before the outputs are added, since a sheet cannot be inserted under a name
        // already in use.
        stepAside(sheets, indices, plan.sheets);
        // Taken between the renaming and the adding: the names are the current ones, and the
        // outputs are not among those removed at the end.
        const css::uno::Sequence<rtl::OUString> inputs = sheets->getElementNames();
        StackOutputs outputs = addOutputs(uno, sheets, plan);
        copyBlocks(outputs, indices, plan);
        writeTexts(outputs, plan);
        // Only after all copies and texts are in, because the plan's target rows count the rows
        // that are taken out here.
        const QList<QList<StackRowRun>> removed = removeSourceOnlyRows(outputs);
        // Last, since the copies read from these sheets and a Calc document cannot lose its only
        // sheet; by now the outputs are there.
        for (const rtl::OUString& name : inputs)
            sheets->removeByName(name);
        return removed;
    });
}

// Changes number formats and deletes header rows in the open document and does not put them back.
// A second call on the same sheets would take another row from each one after the first.
void OfficeSheetStacker::writeText(
    CalcDocument& document, const QStringList& sheetNames, const QString& path, QChar separator)
{
    UnoCalcDocument& uno = UnoCalcDocument::of(document);
    const QString shown = QDir::toNativeSeparators(path);
    const auto cannotWrite = [&](const QString& why) {
        return Failure(QStringLiteral("Cannot write %1: %2").arg(shown, why))
            .naming(path, QStringLiteral("Cannot write: %1").arg(why));
    };
    const QString unexplained = QStringLiteral("Cannot write %1").arg(shown);
    // The office writes one sheet per call and puts the sheet's name into the file's name, so each sheet
    // goes into a folder of its own beside the path, whose one file is then appended to the path.
    QTemporaryDir work(QFileInfo(path).absolutePath() + QStringLiteral("/.mergeloft-text-XXXXXX"));
    // The folder and all in it are deleted when work goes out of scope, also when one of the
    // throws below leaves the function.
    if (!work.isValid())
        throw cannotWrite(work.errorString());
    const QString extension = QFileInfo(path).suffix();
    QStringList folders;
    for (qsizetype i = 0; i < sheetNames.size(); ++i) {
        folders << work.filePath(QString::number(i));
        if (!QDir().mkpath(folders.last()))
            throw cannotWrite(QStringLiteral("cannot make %1").arg(folders.last()));
    }
    try {
        m_backend.connection().call(uno.life(), unexplained, [&] {
            const auto sheets = UnoConvert::present(uno.document()->getSheets());
            const css::uno::Reference<css::container::XIndexAccess> byIndex(
                sheets, css::uno::UNO_QUERY_THROW);
            const auto formats = css::uno::Reference<css::util::XNumberFormatsSupplier>(
                uno.document(), css::uno::UNO_QUERY_THROW)
                                     ->getNumberFormats();
            // Shared by all the sheets, as format keys belong to the document: each key is worked
            // out once, however many sheets use it.
            QHash<sal_Int32, sal_Int32> textFormats;
            for (qsizetype i = 0; i < sheetNames.size(); ++i) {
                const auto sheet = sheetNamed(uno, sheetNames[i]);
                // Each set of ranges shares one set of cell attributes, so one format per set.
                const auto sets = css::uno::Reference<css::sheet::XUniqueCellFormatRangesSupplier>(
                    sheet, css::uno::UNO_QUERY_THROW)
                                      ->getUniqueCellFormatRanges();
                for (sal_Int32 set = 0; set < sets->getCount(); ++set) {
                    const css::uno::Reference<css::beans::XPropertySet> ranges(
                        sets->getByIndex(set), css::uno::UNO_QUERY_THROW);
                    const auto key = property<sal_Int32>(ranges, "NumberFormat");
                    if (!textFormats.contains(key))
                        textFormats.insert(key, textFormat(formats, key));
                    if (textFormats.value(key) != key)
                        ranges->setPropertyValue(
                            rtl::OUString("NumberFormat"), css::uno::Any(textFormats.value(key)));
                }
                // Row 0 of each later sheet is its header; without this removal it would appear
                // among the data in the joined file.
                if (i > 0) {
                    const css::uno::Reference<css::table::XColumnRowRange> table(
                        sheet, css::uno::UNO_QUERY_THROW);
                    UnoConvert::present(table->getRows())->removeByIndex(0, 1);
                }
                // Finds the sheet's position in the document, which can differ from its place in
                // sheetNames. The filter counts from 1, so a sheet at position 2 is passed as 3.
                sal_Int32 number = 0;
                while (number < byIndex->getCount()
                    && css::uno::Reference<css::container::XNamed>(
                           byIndex->getByIndex(number), css::uno::UNO_QUERY_THROW)
                            ->getName()
                        != toUno(sheetNames[i]))
                    ++number;
                const auto arguments = UnoConvert::properties({
                    { "FilterName", css::uno::Any(toUno(DocumentFormats::stackedTextFilter(separator))) },
                    { "FilterOptions", css::uno::Any(textFilterOptions(separator, number + 1)) },
                    { "Overwrite", css::uno::Any(true) },
                });
                const QString target = folders[i] + QStringLiteral("/text.") + extension;
                try {
                    css::uno::Reference<css::frame::XStorable>(uno.document(), css::uno::UNO_QUERY_THROW)
                        ->storeToURL(UnoConvert::fileUrl(target), arguments);
                } catch (const css::task::ErrorCodeIOException& error) {
                    throw OfficeConnection::ioFailure(error, unexplained);
                }
            }
        });
    } catch (const OfficeLost&) {
        throw;
    } catch (Failure& failure) {
        // A failure that already explains itself keeps its own text; only an unexplained one gets
        // the path added.
        if (failure.isUnexplained())
            failure.naming(path, QStringLiteral("Cannot write"));
        throw;
    }
    // Opened, and so emptied, only after the office has written all the parts: a failure up to
    // here leaves an existing file at the path as it was.
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw cannotWrite(out.errorString());
    // Starts as true so that no line break goes ahead of the first part. An empty part does not
    // change it, so the state of the last part with content carries over.
    bool lineEnded = true;
    for (const QString& folder : std::as_const(folders)) {
        const QStringList written = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        // The office chooses the file's name, so the part is found by being alone in its folder.
        // None or several would leave it open what to append.
        if (written.size() != 1)
            throw cannotWrite(QStringLiteral("the office wrote %1 files for a sheet").arg(written.size()));
        QFile part(QDir(folder).filePath(written.first()));
        if (!part.open(QIODevice::ReadOnly))
            throw cannotWrite(part.errorString());
        // Rows end in a line break; one missing at the end of a part would join two rows.
        if (!lineEnded && out.write("\n") != 1)
            throw cannotWrite(out.errorString());
        // Copies at most 1 MiB (1 << 20 bytes) at a time, so a large sheet is never held in memory
        // whole.
        while (!part.atEnd()) {
            const QByteArray block = part.read(1 << 20);
            // An empty read before the end is a read error; without this check the loop would go
            // round forever.
            if (block.isEmpty())
                throw cannotWrite(part.errorString());
            if (out.write(block) != block.size())
                throw cannotWrite(out.errorString());
            lineEnded = block.endsWith('\n');
        }
    }
    // QFile buffers what it writes, so a full disk may show only here, after each write() has
    // reported success.
    if (!out.flush())
        throw cannotWrite(out.errorString());
}
