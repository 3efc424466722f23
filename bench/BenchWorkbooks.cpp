/*
 * Builds the layout of one workbook at a time in memory, header and data rows first and formulas
 * as separate cells, and has the kit write it out before the next is begun.
 */
#include "BenchWorkbooks.h"

#include "SpreadsheetKit.h"

#include <QDir>

void makeBenchWorkbooks(SpreadsheetKit& kit, const QString& folder, int workbooks, int sheets, int rows)
{
    for (int w = 1; w <= workbooks; ++w) {
        WorkbookSpec layout;
        for (int s = 1; s <= sheets; ++s) {
            SheetSpec sheet;
            sheet.name = QStringLiteral("Sheet%1").arg(s);
            sheet.rows << QVariantList { QStringLiteral("Item"), QStringLiteral("Quantity"),
                QStringLiteral("Price"), QStringLiteral("Discount"), QStringLiteral("Total") };
            for (int r = 2; r <= rows; ++r) {
                // The seed depends only on the three positions, so reruns repeat the values: book
                // 1, sheet 1, row 2 gives 112650, hence quantity 34, price 95 and discount 0.
                const double seed = w * 7919.0 + s * 104729.0 + r;
                sheet.rows << QVariantList { QStringLiteral("Item %1-%2-%3").arg(w).arg(s).arg(r),
                    double(int(seed) % 97 + 1), double(int(seed * 3) % 1000) / 10,
                    double(int(seed) % 5) / 100 };
                sheet.cells << CellSpec { r - 1, 4, QStringLiteral("=B%1*C%1*(1-D%1)").arg(r), false,
                    QString() };
            }
            layout.sheets << sheet;
        }
        kit.createWorkbook(
            layout, QDir(folder).filePath(QStringLiteral("book%1.xlsx").arg(w, 2, 10, QLatin1Char('0'))));
    }
}
