#include "import/uno/OfficeSheetStacker.h"

#include "import/uno/OfficeBackend.h"
#include "import/uno/OfficeConnection.h"
#include "import/uno/UnoCalcDocument.h"
#include "import/uno/UnoConvert.h"

#include <algorithm>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeMovement.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/text/XSimpleText.hpp>
#include <limits>
#include <QMap>

using UnoConvert::toQt;
using UnoConvert::toUno;

namespace {

constexpr sal_Int16 ContentFlags = css::sheet::CellFlags::VALUE | css::sheet::CellFlags::DATETIME
    | css::sheet::CellFlags::STRING | css::sheet::CellFlags::FORMULA;

UnoCalcDocument& unoDocument(CalcDocument& document)
{
    auto* uno = dynamic_cast<UnoCalcDocument*>(&document);
    if (!uno)
        throw Failure(QStringLiteral("The document does not belong to the office."));
    return *uno;
}

css::uno::Reference<css::sheet::XSpreadsheet> sheetNamed(UnoCalcDocument& document, const QString& name)
{
    return css::uno::Reference<css::sheet::XSpreadsheet>(
        UnoConvert::present(document.document()->getSheets())->getByName(toUno(name)),
        css::uno::UNO_QUERY_THROW);
}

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
    for (const css::table::CellRangeAddress& range : ranges) {
        if (range.EndRow >= from)
            runs.append({ std::max<int>(range.StartRow, from), range.EndRow });
    }
    std::sort(runs.begin(), runs.end());
    QList<std::pair<int, int>> merged;
    for (const auto& run : runs) {
        if (!merged.isEmpty() && run.first <= merged.last().second + 1)
            merged.last().second = std::max(merged.last().second, run.second);
        else
            merged << run;
    }
    return merged;
}

} // namespace

StackSheetContent OfficeSheetStacker::prepare(CalcDocument& document, const QString& sheetName)
{
    UnoCalcDocument& uno = unoDocument(document);
    return m_backend.connection().call(
        uno.life(), QStringLiteral("Cannot read the sheet \"%1\" for stacking").arg(sheetName), [&] {
            const auto sheet = sheetNamed(uno, sheetName);
            const css::uno::Reference<css::sheet::XCellRangesQuery> query(sheet, css::uno::UNO_QUERY_THROW);
            // Errors first: once the results are in place there is no formula left to ask.
            QList<std::pair<css::uno::Reference<css::table::XCell>, rtl::OUString>> errors;
            for (const auto& range : addresses(query->queryFormulaCells(css::sheet::FormulaResult::ERROR))) {
                for (sal_Int32 row = range.StartRow; row <= range.EndRow; ++row) {
                    for (sal_Int32 column = range.StartColumn; column <= range.EndColumn; ++column) {
                        auto cell = sheet->getCellByPosition(column, row);
                        const css::uno::Reference<css::text::XSimpleText> text(
                            cell, css::uno::UNO_QUERY_THROW);
                        errors.append({ cell, text->getString() });
                    }
                }
            }
            for (const auto& range : addresses(query->queryContentCells(css::sheet::CellFlags::FORMULA))) {
                const css::uno::Reference<css::sheet::XCellRangeData> data(
                    sheet->getCellRangeByPosition(
                        range.StartColumn, range.StartRow, range.EndColumn, range.EndRow),
                    css::uno::UNO_QUERY_THROW);
                data->setDataArray(data->getDataArray());
            }
            for (const auto& [cell, shown] : errors)
                css::uno::Reference<css::text::XSimpleText>(cell, css::uno::UNO_QUERY_THROW)
                    ->setString(shown);

            StackSheetContent content;
            const auto filled = addresses(query->queryContentCells(ContentFlags));
            if (!filled.hasElements())
                return content;
            int headerRow = std::numeric_limits<int>::max();
            int lastColumn = 0;
            int lastRow = 0;
            for (const auto& range : filled) {
                headerRow = std::min<int>(headerRow, range.StartRow);
                lastColumn = std::max<int>(lastColumn, range.EndColumn);
                lastRow = std::max<int>(lastRow, range.EndRow);
            }
            content.headerRow = headerRow;
            content.dataRows = lastRow - headerRow;
            content.dataColumns = QList<bool>(lastColumn + 1, false);
            QList<int> headerColumns;
            for (const auto& range : filled) {
                if (range.StartRow <= headerRow) {
                    for (sal_Int32 column = range.StartColumn; column <= range.EndColumn; ++column)
                        headerColumns << column;
                }
                if (range.EndRow > headerRow) {
                    for (sal_Int32 column = range.StartColumn; column <= range.EndColumn; ++column)
                        content.dataColumns[column] = true;
                }
            }
            std::sort(headerColumns.begin(), headerColumns.end());
            const int headerWidth = headerColumns.isEmpty() ? 0 : headerColumns.last() + 1;
            for (int column = 0; column < headerWidth; ++column)
                content.headers << QString();
            for (const int column : std::as_const(headerColumns)) {
                const css::uno::Reference<css::text::XSimpleText> text(
                    sheet->getCellByPosition(column, headerRow), css::uno::UNO_QUERY_THROW);
                content.headers[column] = toQt(text->getString());
            }
            for (const auto& run : coveredRows(filled, headerRow + 1))
                content.filledRows += run.second - run.first + 1;
            return content;
        });
}

void OfficeSheetStacker::stack(CalcDocument& document, const StackPlan& plan)
{
    UnoCalcDocument& uno = unoDocument(document);
    m_backend.connection().call(uno.life(), QStringLiteral("Cannot stack the sheets"), [&] {
        const auto sheets = UnoConvert::present(uno.document()->getSheets());
        const css::uno::Reference<css::container::XIndexAccess> byIndex(sheets, css::uno::UNO_QUERY_THROW);
        QMap<QString, sal_Int16> indices;
        const css::uno::Sequence<rtl::OUString> before = sheets->getElementNames();
        for (sal_Int32 i = 0; i < before.getLength(); ++i)
            indices.insert(toQt(before[i]), static_cast<sal_Int16>(i));

        // A worksheet named like an output sheet steps aside; copies find it by its index.
        for (const QString& name : plan.sheets) {
            if (!indices.contains(name))
                continue;
            const css::uno::Reference<css::container::XNamed> sheet(
                byIndex->getByIndex(indices.value(name)), css::uno::UNO_QUERY_THROW);
            for (int i = 1;; ++i) {
                const rtl::OUString free = toUno(QStringLiteral("%1 (%2)").arg(name).arg(i));
                if (!sheets->hasByName(free)) {
                    sheet->setName(free);
                    break;
                }
            }
        }
        const css::uno::Sequence<rtl::OUString> inputs = sheets->getElementNames();
        QList<css::uno::Reference<css::sheet::XSpreadsheet>> outputs;
        QList<int> ends;
        const css::uno::Sequence<css::uno::Any> headerRow = [&] {
            css::uno::Sequence<css::uno::Any> row(plan.header.size());
            for (qsizetype column = 0; column < plan.header.size(); ++column)
                row.getArray()[column] <<= toUno(plan.header[column]);
            return row;
        }();
        for (const QString& name : plan.sheets) {
            const auto position = static_cast<sal_Int16>(byIndex->getCount());
            sheets->insertNewByName(toUno(name), position);
            outputs << sheetNamed(uno, name);
            ends << 1;
            if (headerRow.hasElements()) {
                const css::uno::Reference<css::sheet::XCellRangeData> data(
                    outputs.last()->getCellRangeByPosition(0, 0, headerRow.getLength() - 1, 0),
                    css::uno::UNO_QUERY_THROW);
                data->setDataArray(css::uno::Sequence<css::uno::Sequence<css::uno::Any>>(&headerRow, 1));
            }
        }
        for (const StackCopy& copy : plan.copies) {
            const css::uno::Reference<css::sheet::XCellRangeMovement> movement(
                outputs[copy.toSheet], css::uno::UNO_QUERY_THROW);
            const css::table::CellAddress target { static_cast<sal_Int16>(indices.size() + copy.toSheet),
                copy.toColumn, copy.toRow };
            const css::table::CellRangeAddress source { indices.value(copy.sheet), copy.column, copy.row,
                copy.column + copy.columns - 1, copy.row + copy.rows - 1 };
            movement->copyRange(target, source);
            ends[copy.toSheet] = std::max(ends[copy.toSheet], copy.toRow + copy.rows);
        }
        for (const StackText& text : plan.texts) {
            css::uno::Sequence<css::uno::Sequence<css::uno::Any>> rows(text.rows);
            const css::uno::Any value(toUno(text.text));
            css::uno::Sequence<css::uno::Any>* out = rows.getArray();
            for (int i = 0; i < text.rows; ++i)
                out[i] = css::uno::Sequence<css::uno::Any>(&value, 1);
            const css::uno::Reference<css::sheet::XCellRangeData> data(
                outputs[text.sheet]->getCellRangeByPosition(
                    text.column, text.row, text.column, text.row + text.rows - 1),
                css::uno::UNO_QUERY_THROW);
            data->setDataArray(rows);
            ends[text.sheet] = std::max(ends[text.sheet], text.row + text.rows);
        }
        // Rows holding nothing but their source go, from the bottom up so the rows above keep their places.
        const sal_Int32 width = std::max<sal_Int32>(headerRow.getLength(), 2);
        for (qsizetype i = 0; i < outputs.size(); ++i) {
            if (ends[i] <= 1)
                continue;
            const css::uno::Reference<css::sheet::XCellRangesQuery> query(
                outputs[i]->getCellRangeByPosition(1, 1, width - 1, ends[i] - 1), css::uno::UNO_QUERY_THROW);
            const auto filled = coveredRows(addresses(query->queryContentCells(ContentFlags)), 1);
            QList<std::pair<int, int>> empty;
            int next = 1;
            for (const auto& run : filled) {
                if (run.first > next)
                    empty.append({ next, run.first - 1 });
                next = run.second + 1;
            }
            if (next < ends[i])
                empty.append({ next, ends[i] - 1 });
            const css::uno::Reference<css::table::XColumnRowRange> table(
                outputs[i], css::uno::UNO_QUERY_THROW);
            const auto rows = UnoConvert::present(table->getRows());
            for (auto run = empty.crbegin(); run != empty.crend(); ++run)
                rows->removeByIndex(run->first, run->second - run->first + 1);
        }
        for (const rtl::OUString& name : inputs)
            sheets->removeByName(name);
    });
}
