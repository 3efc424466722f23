#pragma once

#include "import/uno/SpreadsheetKit.h"

// Workbooks the office tests make for themselves.
namespace SampleWorkbooks {

inline constexpr int WideColumnWidth = 4000;
inline constexpr int TallRowHeight = 1500;

/// "Data" (numbers, texts, formulas, a bold commented header, a wide column, a tall row, a merged range,
/// a hidden column), "Grüße" (texts) and "Last" (one number).
inline WorkbookSpec mixed()
{
    SheetSpec data;
    data.name = QStringLiteral("Data");
    data.rows = {
        { QStringLiteral("Item"), QStringLiteral("Qty"), QStringLiteral("Price") },
        { QStringLiteral("Apple"), 3.0, 0.5 },
        { QStringLiteral("Pear"), 4.0, 0.75 },
        { QStringLiteral("Plum"), 10.0, 0.2 },
        { QStringLiteral("Fig"), 1.0, 2.5 },
    };
    data.cells = {
        CellSpec { 0, 0, QStringLiteral("Item"), true, QStringLiteral("Fruit sold") },
        CellSpec { 1, 3, QStringLiteral("=B2*C2"), true, QString() },
        CellSpec { 0, 4, QStringLiteral("=SUM(B2:B5)"), false, QString() },
        CellSpec { 0, 5, QStringLiteral("Merged"), false, QString() },
        CellSpec { 0, 7, QStringLiteral("secret"), false, QString() },
    };
    data.columnWidths = { { 0, WideColumnWidth } };
    data.rowHeights = { { 0, TallRowHeight } };
    data.merged = { QRect(5, 0, 2, 2) };
    data.hiddenColumns = { 7 };

    SheetSpec texts;
    texts.name = QStringLiteral("Grüße");
    texts.cells = { CellSpec { 0, 0, QStringLiteral("Grüße ✓"), false, QString() },
        CellSpec { 2, 1, QStringLiteral("line"), false, QString() } };

    SheetSpec last;
    last.name = QStringLiteral("Last");
    last.cells = { CellSpec { 0, 0, 42.0, false, QString() } };

    return WorkbookSpec { { data, texts, last }, QString() };
}

/// Sheets "Big 1".."Big n" of rows x columns numbers, a label in column A; B1 of sheet k is k.
inline WorkbookSpec large(int sheets, int rows, int columns)
{
    WorkbookSpec layout;
    for (int s = 1; s <= sheets; ++s) {
        SheetSpec sheet;
        sheet.name = QStringLiteral("Big %1").arg(s);
        for (int r = 0; r < rows; ++r) {
            QVariantList row { QStringLiteral("row %1").arg(r + 1) };
            for (int c = 1; c < columns; ++c)
                row << double(r == 0 && c == 1 ? s : r * columns + c);
            sheet.rows << row;
        }
        layout.sheets << sheet;
    }
    return layout;
}

/// One sheet named as given, with its name in A1.
inline WorkbookSpec single(const QString& sheetName)
{
    SheetSpec sheet;
    sheet.name = sheetName;
    sheet.cells = { CellSpec { 0, 0, sheetName, false, QString() } };
    return WorkbookSpec { { sheet }, QString() };
}

} // namespace SampleWorkbooks
