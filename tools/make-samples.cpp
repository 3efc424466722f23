// Writes the sample workbooks that "Load Sample/Example Files" lists, through a headless office.
//
//   make-samples <folder>
//
// The figures are invented. The office runs on a scratch profile and is ended afterwards, so the
// user's own office and its settings are never touched.

#include "base/Failure.h"
#include "import/DocumentFormats.h"
#include "import/uno/DocumentContent.h"
#include "import/uno/OfficeBackend.h"
#include "import/uno/process/OfficeConnection.h"
#include "import/uno/SpreadsheetKit.h"
#include "import/uno/UnoConvert.h"
#include "import/uno/UnoWorkbookReader.h"

#include <cmath>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/CellHoriJustify.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <optional>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

using UnoConvert::toUno;

namespace {

/// What the office toolkit does not write itself: number formats, fills, alignment and title size.
struct RangeFormat
{
    // Must match a sheet name in the same Sample, since finish() looks the sheet up by this name
    // and the lookup throws if it is missing.
    QString sheet;
    // A1 notation without the sheet, either one cell such as "A1" or a block such as "A3:E3".
    QString range;
    // A format code in English (US) notation. Empty leaves the number format of the cells as it
    // is.
    QString numberFormat;
    // 0xRRGGBB. Optional rather than 0 for "no fill", because 0 is itself a colour, black.
    std::optional<int> backColor;
    // False leaves the alignment untouched; it does not set the cells to left-aligned.
    bool centred = false;
    // In points; 0 keeps the size the cells already have.
    double charHeight = 0;
};

/// A cell whose shown text proves that its format arrived in the stored file.
struct Probe
{
    // The sheet is named as in the workbook; row and column count from 0, so "G2" is row 1, column
    // 6.
    QString sheet;
    int row;
    int column;
    // Compared as the exact displayed string, not as a number: "6.40" and "6.4" count as
    // different.
    QString shown;
};

// One workbook to be made, with all that main() needs to write, format and verify it. The builders
// below only fill in this data and do not talk to the office.
struct Sample
{
    // Names both the draft and the final file. Its extension decides the format, as finish() picks
    // the store filter from the path.
    QString fileName;
    // The order of the sheets matters: check() expects the stored file to list them in exactly
    // this order.
    WorkbookSpec workbook;
    // Applied from first to last, so where two entries set the same property on the same cell, the
    // later one wins.
    QList<RangeFormat> formats;
    QList<Probe> probes;
};

// Fills are 0xRRGGBB, the layout CellBackColor expects: here red DD, green E8, blue F0.
constexpr int HeaderFill = 0xDDE8F0;
constexpr int TotalFill = 0xF2F2F2;
// These codes are registered under the en-US locale in finish(), so the comma groups thousands and
// the point marks decimals: 28800 is shown as 28,800.00.
const QString Money = QStringLiteral("#,##0.00");
const QString Count = QStringLiteral("#,##0");
// The percent sign scales the shown value by 100, so cells hold fractions: 0.024 appears as 2.4%.
const QString Percent = QStringLiteral("0.0%");
// Meant for cells holding a day number; the format alone turns it into a readable date.
const QString Date = QStringLiteral("YYYY-MM-DD");

// The office takes document locations as URLs, not paths. The path is made absolute first, and
// special characters are percent-encoded, so "Sales 2025.xlsx" ends in "Sales%202025.xlsx".
QString fileUrl(const QString& path)
{
    return QString::fromUtf8(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded());
}

/// Column letter(s) of a column counted from 0.
QString columnName(int column)
{
    QString name;
    // Letters have no zero digit, so each step works on c - 1. Column 27 starts with c = 28: 27 %
    // 26 = 1 gives "B", then c = 27 / 26 = 1 gives "A", hence "AB". Column 25 gives "Z" and stops,
    // as 25 / 26 is 0.
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

/// "B4" for row 3, column 1 (both from 0).
QString cellName(int row, int column)
{
    return columnName(column) + QString::number(row + 1);
}

// Collects one sheet as plain data, with rows and columns counted from 0. Cells are appended
// without looking for an earlier entry at the same place, so each cell should be written once.
class SheetWriter
{
public:
    explicit SheetWriter(const QString& name) { m_spec.name = name; }

    // A value that begins with "=" would be taken for a formula by finish() and check(), which
    // look at the first character alone.
    void text(int row, int column, const QString& value, bool bold = false)
    {
        m_spec.cells.append(CellSpec { row, column, value, bold, QString() });
    }
    // Kept as a double, so its text form cannot begin with "=" and the formula passes in finish()
    // and check() skip it.
    void number(int row, int column, double value)
    {
        m_spec.cells.append(CellSpec { row, column, value, false, {} });
    }
    /// A formula in the office's own notation (";" between arguments, "$Sheet.A1" for other sheets).
    void formula(int row, int column, const QString& formula, bool bold = false)
    {
        // Stored just like text; the leading "=" is what marks the entry as a formula later on, so
        // callers must include it.
        m_spec.cells.append(CellSpec { row, column, formula, bold, QString() });
    }
    void note(int row, int column, const QString& value, const QString& comment)
    {
        m_spec.cells.append(CellSpec { row, column, value, false, comment });
    }
    // Writes bold captions side by side from firstColumn. Fill and centring are not set here; each
    // builder adds a RangeFormat for its header row.
    void header(int row, const QStringList& captions, int firstColumn = 0)
    {
        for (qsizetype i = 0; i < captions.size(); ++i)
            text(row, firstColumn + static_cast<int>(i), captions.at(i), true);
    }
    /// Widths in 1/100 mm.
    void widths(const QList<int>& widths)
    {
        // The position in the list is the column, so widths start at column A and no column can be
        // left out in the middle.
        for (qsizetype i = 0; i < widths.size(); ++i)
            m_spec.columnWidths.insert(static_cast<int>(i), widths.at(i));
    }
    void merge(int row, int column, int rows, int columns)
    {
        // QRect takes x, y, width, height, so column comes before row here. merge(1, 3, 1, 2)
        // becomes QRect(3, 1, 2, 1), which is D2:E2.
        m_spec.merged.append(QRect(column, row, columns, rows));
    }
    void rowHeight(int row, int height) { m_spec.rowHeights.insert(row, height); }

    // A reference to the writer's own data. The builders append it to the workbook as a copy, so
    // everything must be written to the sheet before that append.
    const SheetSpec& layout() const { return m_spec; }

private:
    SheetSpec m_spec;
};

const QString Company = QStringLiteral("Kestrel Garden Supply (an invented company)");

// ---------------------------------------------------------------------------------------------------
// Sales 2025.xlsx: a summary over four regional sheets.

Sample salesWorkbook()
{
    // These serve as sheet names and are put into formulas without quotes, as in "$North.B16", so
    // a name with a space would break the references.
    const QStringList regions { QStringLiteral("North"), QStringLiteral("South"), QStringLiteral("East"),
        QStringLiteral("West") };
    const QStringList months { QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
        QStringLiteral("April"), QStringLiteral("May"), QStringLiteral("June"), QStringLiteral("July"),
        QStringLiteral("August"), QStringLiteral("September"), QStringLiteral("October"),
        QStringLiteral("November"), QStringLiteral("December") };
    // One factor per month, January first, multiplied by the region's base units.
    const double season[12] = { 0.62, 0.70, 0.92, 1.18, 1.34, 1.27, 1.12, 1.05, 0.96, 0.81, 0.74, 1.09 };
    // base and price are indexed by region, in the order of the regions list; adding a region
    // needs an entry in both.
    const int base[4] = { 410, 520, 365, 455 };
    const double price[4] = { 24.50, 23.90, 25.20, 24.80 };

    Sample sample;
    sample.fileName = QStringLiteral("Sales 2025.xlsx");
    constexpr int headerRow = 2;
    constexpr int firstMonthRow = 3;
    // Row 15 from 0, which is sheet row 16. Because A1 notation counts from 1, the plain number 15
    // also names the last month's row, so sums end at totalRow while references to the total use
    // totalRow + 1.
    constexpr int totalRow = firstMonthRow + 12;

    SheetWriter summary(QStringLiteral("Summary"));
    summary.text(0, 0, Company + QStringLiteral(": sales 2025 by region"), true);
    summary.header(headerRow,
        { QStringLiteral("Region"), QStringLiteral("Units"), QStringLiteral("Revenue"),
            QStringLiteral("Share of revenue"), QStringLiteral("Best month") });
    // Absolute, so every region divides by the same cell. With four regions: 2 + 1 + 4 + 1 = 8,
    // thus $C$8, the total row written further down.
    const QString totalRevenue = QStringLiteral("$C$%1").arg(headerRow + 1 + regions.size() + 1);
    for (qsizetype r = 0; r < regions.size(); ++r) {
        const int row = headerRow + 1 + static_cast<int>(r);
        const QString& region = regions.at(r);
        summary.text(row, 0, region);
        // Takes the total row of the regional sheet, for example "=$North.B16". That sheet is made
        // after this one, so the formula only resolves when finish() enters it again.
        summary.formula(row, 1, QStringLiteral("=$%1.B%2").arg(region).arg(totalRow + 1));
        summary.formula(row, 2, QStringLiteral("=$%1.D%2").arg(region).arg(totalRow + 1));
        summary.formula(row, 3, QStringLiteral("=C%1/%2").arg(row + 1).arg(totalRevenue));
        // Finds the highest revenue and returns the month beside it, for example from
        // $North.A4:A15. The final 0 asks for an exact match; if two months tie, the earlier one
        // is shown.
        summary.formula(row, 4,
            QStringLiteral("=INDEX($%1.A%2:A%3;MATCH(MAX($%1.D%2:D%3);$%1.D%2:D%3;0))")
                .arg(region)
                .arg(firstMonthRow + 1)
                .arg(totalRow));
    }
    // Row 7 from 0, sheet row 8. As a plain number it names the last region's row, which is why
    // the sums below run from row 4 to row 7.
    const int summaryTotal = headerRow + 1 + static_cast<int>(regions.size());
    summary.text(summaryTotal, 0, QStringLiteral("Total"), true);
    // Units, revenue and share are summed; the shares add up to 100 %. "Best month" has no total
    // and stays empty.
    for (int column = 1; column <= 3; ++column) {
        const QString letter = columnName(column);
        summary.formula(summaryTotal, column,
            QStringLiteral("=SUM(%1%2:%1%3)").arg(letter).arg(headerRow + 2).arg(summaryTotal), true);
    }
    summary.note(summaryTotal + 2, 0, QStringLiteral("All figures are invented for demonstration."),
        QStringLiteral("Made by scripts/make-samples."));
    summary.widths({ 3200, 2600, 3200, 3600, 3200 });
    // These addresses are written out for four regions: header in row 3, regions in rows 4 to 7,
    // total in row 8. Unlike the formulas they do not follow a change to the regions list.
    sample.formats = {
        { QStringLiteral("Summary"), QStringLiteral("A1"), {}, {}, false, 13 },
        { QStringLiteral("Summary"), QStringLiteral("A3:E3"), {}, HeaderFill, true, 0 },
        { QStringLiteral("Summary"), QStringLiteral("B4:B8"), Count, {}, false, 0 },
        { QStringLiteral("Summary"), QStringLiteral("C4:C8"), Money, {}, false, 0 },
        { QStringLiteral("Summary"), QStringLiteral("D4:D8"), Percent, {}, false, 0 },
        { QStringLiteral("Summary"), QStringLiteral("A8:E8"), {}, TotalFill, false, 0 },
    };
    // Appended ahead of the regional sheets so that the summary is the first sheet of the
    // workbook.
    sample.workbook.sheets.append(summary.layout());
    // North's January price is 24.5; the trailing zero in "24.50" appears only if the Money format
    // reached the file.
    sample.probes = { { QStringLiteral("North"), firstMonthRow, 2, QStringLiteral("24.50") } };

    for (qsizetype r = 0; r < regions.size(); ++r) {
        const QString& region = regions.at(r);
        SheetWriter sheet(region);
        sheet.text(0, 0, region + QStringLiteral(" region: monthly sales 2025"), true);
        sheet.header(headerRow,
            { QStringLiteral("Month"), QStringLiteral("Units"), QStringLiteral("Unit price"),
                QStringLiteral("Revenue"), QStringLiteral("Returns") });
        for (int m = 0; m < 12; ++m) {
            const int row = firstMonthRow + m;
            // Seasonal demand with a little invented noise; prices go up by one from July.
            const int units
                = static_cast<int>(std::lround(base[r] * season[m])) + (m * 37 + int(r) * 11) % 23 - 11;
            sheet.text(row, 0, months.at(m));
            // The noise lies between -11 and 11. North in January: 410 * 0.62 rounds to 254, the
            // noise is 0 - 11, so 243 units. No random source is used, so every run gives the same
            // figures.
            sheet.number(row, 1, units);
            sheet.number(row, 2, price[r] + (m >= 6 ? 1.0 : 0.0));
            sheet.formula(row, 3, QStringLiteral("=B%1*C%1").arg(row + 1));
            // Yields 2 to 18 returns. North in January: (243 * 3 + 0 + 0) % 17 = 15, plus 2 is 17.
            // The units are well above zero, so the remainder cannot be negative.
            sheet.number(row, 4, (units * 3 + m * 7 + int(r) * 5) % 17 + 2);
        }
        sheet.text(totalRow, 0, QStringLiteral("Total"), true);
        sheet.formula(
            totalRow, 1, QStringLiteral("=SUM(B%1:B%2)").arg(firstMonthRow + 1).arg(totalRow), true);
        // The average price weighted by units, revenue over units ("=D16/B16"). Adding up the unit
        // prices would mean nothing.
        sheet.formula(totalRow, 2, QStringLiteral("=D%1/B%1").arg(totalRow + 1), true);
        sheet.formula(
            totalRow, 3, QStringLiteral("=SUM(D%1:D%2)").arg(firstMonthRow + 1).arg(totalRow), true);
        sheet.formula(
            totalRow, 4, QStringLiteral("=SUM(E%1:E%2)").arg(firstMonthRow + 1).arg(totalRow), true);
        sheet.widths({ 3000, 2200, 2600, 3000, 2200 });
        // Added to the summary's formats, not assigned, since the list already holds them. The
        // ranges run to totalRow + 1 so that the total row shares the number formats.
        sample.formats += {
            { region, QStringLiteral("A3:E3"), {}, HeaderFill, true, 0 },
            { region, QStringLiteral("B%1:B%2").arg(firstMonthRow + 1).arg(totalRow + 1), Count, {}, false,
                0 },
            { region, QStringLiteral("C%1:D%2").arg(firstMonthRow + 1).arg(totalRow + 1), Money, {}, false,
                0 },
            { region, QStringLiteral("A%1:E%1").arg(totalRow + 1), {}, TotalFill, false, 0 },
        };
        sample.workbook.sheets.append(sheet.layout());
    }
    return sample;
}

// ---------------------------------------------------------------------------------------------------
// Inventory.xls: stock and suppliers, in the old binary format.

Sample inventoryWorkbook()
{
    struct Item
    {
        const char* sku;
        const char* name;
        const char* supplier;
        const char* warehouse;
        int onHand;
        int reorderLevel;
        double unitCost;
    };
    // The order of the first two rows matters: the probes below expect 6.40 as the first unit cost
    // and "Yes" for the second item, whose stock of 38 is under its level of 40.
    const Item items[] = {
        { "KG-1001", "Hand trowel, stainless", "Brackenfield Tools", "Riverside", 140, 60, 6.40 },
        { "KG-1002", "Garden hose, 25 m", "Tallis Outdoor", "Riverside", 38, 40, 18.90 },
        { "KG-1003", "Leaf rake, steel", "Brackenfield Tools", "Hillcrest", 52, 30, 11.75 },
        { "KG-1004", "Seed tray, pack of 10", "Orrin & Vale", "Riverside", 410, 150, 3.20 },
        { "KG-1005", "Peat-free compost, 40 l", "Orrin & Vale", "Hillcrest", 96, 120, 5.85 },
        { "KG-1006", "Pruning shears", "Brackenfield Tools", "Riverside", 74, 40, 14.30 },
        { "KG-1007", "Watering can, 10 l", "Tallis Outdoor", "Hillcrest", 63, 25, 9.60 },
        { "KG-1008", "Garden gloves, size M", "Tallis Outdoor", "Riverside", 22, 50, 4.15 },
        { "KG-1009", "Plant labels, pack of 50", "Orrin & Vale", "Riverside", 305, 100, 1.90 },
        { "KG-1010", "Raised bed kit, 120 cm", "Mossgate Timber", "Hillcrest", 11, 8, 64.00 },
        { "KG-1011", "Drip irrigation set", "Tallis Outdoor", "Hillcrest", 17, 20, 29.50 },
        { "KG-1012", "Terracotta pot, 30 cm", "Mossgate Ceramics", "Riverside", 88, 40, 7.80 },
        { "KG-1013", "Wheelbarrow, 85 l", "Brackenfield Tools", "Hillcrest", 9, 6, 72.40 },
        { "KG-1014", "Solar path light", "Tallis Outdoor", "Riverside", 120, 60, 8.25 },
        { "KG-1015", "Bird feeder, cedar", "Mossgate Timber", "Hillcrest", 44, 20, 12.60 },
    };
    // Taken from the table, so a new item moves the total row, the formulas and the formats along
    // with it.
    constexpr int count = int(sizeof items / sizeof items[0]);

    Sample sample;
    sample.fileName = QStringLiteral("Inventory.xls");

    SheetWriter stock(QStringLiteral("Stock"));
    stock.header(0,
        { QStringLiteral("SKU"), QStringLiteral("Item"), QStringLiteral("Supplier"),
            QStringLiteral("Warehouse"), QStringLiteral("On hand"), QStringLiteral("Reorder level"),
            QStringLiteral("Unit cost"), QStringLiteral("Stock value"), QStringLiteral("Reorder?") });
    for (int i = 0; i < count; ++i) {
        // Row 0 holds the header, so item 0 is in row 1, which formulas address as sheet row 2.
        const int row = i + 1;
        const Item& item = items[i];
        stock.text(row, 0, QString::fromUtf8(item.sku));
        stock.text(row, 1, QString::fromUtf8(item.name));
        stock.text(row, 2, QString::fromUtf8(item.supplier));
        stock.text(row, 3, QString::fromUtf8(item.warehouse));
        stock.number(row, 4, item.onHand);
        stock.number(row, 5, item.reorderLevel);
        stock.number(row, 6, item.unitCost);
        stock.formula(row, 7, QStringLiteral("=E%1*G%1").arg(row + 1));
        // Strictly less: an item exactly at its reorder level shows "No".
        stock.formula(row, 8, QStringLiteral("=IF(E%1<F%1;\"Yes\";\"No\")").arg(row + 1));
    }
    // Row 16 from 0, sheet row 17. The plain number 16 is the last item's sheet row, where the
    // sums end; ending them at total + 1 would make the total include itself.
    const int total = count + 1;
    stock.text(total, 0, QStringLiteral("Total"), true);
    stock.formula(total, 4, QStringLiteral("=SUM(E2:E%1)").arg(total), true);
    stock.formula(total, 7, QStringLiteral("=SUM(H2:H%1)").arg(total), true);
    // Joins the count to a text. Four items are below their level, so the cell reads "4 to
    // reorder".
    stock.formula(total, 8, QStringLiteral("=COUNTIF(I2:I%1;\"Yes\")&\" to reorder\"").arg(total), true);
    stock.widths({ 2200, 5200, 4200, 2600, 2200, 2800, 2400, 2800, 3000 });
    sample.formats = {
        { QStringLiteral("Stock"), QStringLiteral("A1:I1"), {}, HeaderFill, true, 0 },
        { QStringLiteral("Stock"), QStringLiteral("E2:F%1").arg(total + 1), Count, {}, false, 0 },
        { QStringLiteral("Stock"), QStringLiteral("G2:H%1").arg(total + 1), Money, {}, false, 0 },
        { QStringLiteral("Stock"), QStringLiteral("I2:I%1").arg(total), {}, {}, true, 0 },
        { QStringLiteral("Stock"), QStringLiteral("A%1:I%1").arg(total + 1), {}, TotalFill, false, 0 },
    };
    sample.workbook.sheets.append(stock.layout());
    // The first probe shows that the two-decimal format survived the .xls format, the second that
    // a formula gives its computed text.
    sample.probes = { { QStringLiteral("Stock"), 1, 6, QStringLiteral("6.40") },
        { QStringLiteral("Stock"), 2, 8, QStringLiteral("Yes") } };

    SheetWriter suppliers(QStringLiteral("Suppliers"));
    suppliers.header(0,
        { QStringLiteral("Supplier"), QStringLiteral("Contact"), QStringLiteral("Town"),
            QStringLiteral("Lead time (days)"), QStringLiteral("Items") });
    // Names, contacts, towns and lead times are parallel lists read with one index. The names must
    // be spelled as in the items table, because the count in column E compares the two texts.
    const QStringList names { QStringLiteral("Brackenfield Tools"), QStringLiteral("Mossgate Ceramics"),
        QStringLiteral("Mossgate Timber"), QStringLiteral("Orrin & Vale"), QStringLiteral("Tallis Outdoor") };
    const QStringList contacts { QStringLiteral("orders@brackenfield.example"),
        QStringLiteral("sales@mossgate.example"), QStringLiteral("timber@mossgate.example"),
        QStringLiteral("trade@orrinvale.example"), QStringLiteral("hello@tallis.example") };
    const QStringList towns { QStringLiteral("Ashford Vale"), QStringLiteral("Low Marrow"),
        QStringLiteral("Low Marrow"), QStringLiteral("Pellingham"), QStringLiteral("Quarry Cross") };
    // A plain array without bounds checking; the loop runs to names.size(), so it needs one value
    // for each name.
    const int leadTimes[] = { 5, 12, 9, 4, 7 };
    for (qsizetype i = 0; i < names.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        suppliers.text(row, 0, names.at(i));
        suppliers.text(row, 1, contacts.at(i));
        suppliers.text(row, 2, towns.at(i));
        suppliers.number(row, 3, leadTimes[i]);
        // Counts the stock rows of this supplier, for example "=COUNTIF($Stock.C2:C16;A2)", which
        // gives 4 for the first one. The range leaves out the total row.
        suppliers.formula(row, 4, QStringLiteral("=COUNTIF($Stock.C2:C%1;A%2)").arg(total).arg(row + 1));
    }
    suppliers.widths({ 4200, 5600, 3200, 3400, 1800 });
    sample.formats.append({ QStringLiteral("Suppliers"), QStringLiteral("A1:E1"), {}, HeaderFill, true, 0 });
    sample.workbook.sheets.append(suppliers.layout());
    return sample;
}

// ---------------------------------------------------------------------------------------------------
// Budget.xlsx: merged headers, formulas, number formats, a wide notes column.

Sample budgetWorkbook()
{
    // An empty note means that no notes cell is written. It must not be a null pointer, as its
    // first character is read.
    struct Line
    {
        const char* category;
        double planned;
        double actual;
        const char* note;
    };
    const Line lines[] = {
        { "Rent", 28800.00, 28800.00, "Fixed by the lease until 2027." },
        { "Salaries", 214500.00, 219830.50, "One seasonal helper hired in May instead of June." },
        { "Stock purchases", 162000.00, 171245.80, "Compost and hoses sold better than planned." },
        { "Marketing", 9500.00, 7820.40, "Spring flyer printed in a smaller run." },
        { "Utilities", 6200.00, 6934.15, "Greenhouse heating in February." },
        { "Insurance", 3450.00, 3450.00, "" },
        { "Vehicle costs", 7800.00, 8612.90, "Van repair in August." },
        { "IT and software", 2400.00, 2215.00, "Till software renewed at the old price." },
        { "Training", 1800.00, 950.00, "First-aid course moved to next year." },
        { "Miscellaneous", 1500.00, 1187.35, "" },
    };
    constexpr int count = int(sizeof lines / sizeof lines[0]);
    // The name contains a space. No formula refers to this sheet, so it never has to be quoted in
    // a reference; the formats and probes use it as a plain name.
    const QString sheetName = QStringLiteral("Budget 2025");

    Sample sample;
    sample.fileName = QStringLiteral("Budget.xlsx");

    SheetWriter budget(sheetName);
    budget.text(0, 0, Company + QStringLiteral(": operating budget 2025"), true);
    // Spans A1:F1, the full width of the table. The text belongs in the top-left cell, the one a
    // merged area shows.
    budget.merge(0, 0, 1, 6);
    budget.rowHeight(0, 800);
    budget.text(1, 1, QStringLiteral("Amounts in euro"), true);
    // Covers B2:C2, above "Planned" and "Actual"; the merge after it covers D2:E2, above the two
    // variance columns.
    budget.merge(1, 1, 1, 2);
    budget.text(1, 3, QStringLiteral("Variance"), true);
    budget.merge(1, 3, 1, 2);
    budget.header(2,
        { QStringLiteral("Category"), QStringLiteral("Planned"), QStringLiteral("Actual"),
            QStringLiteral("Difference"), QStringLiteral("% of plan"), QStringLiteral("Notes") });
    constexpr int first = 3;
    for (int i = 0; i < count; ++i) {
        const int row = first + i;
        // The sheet row as formulas count it: the first line is row 3 from 0 and n = 4.
        const int n = row + 1;
        budget.text(row, 0, QString::fromUtf8(lines[i].category));
        budget.number(row, 1, lines[i].planned);
        budget.number(row, 2, lines[i].actual);
        // Actual minus planned, so a positive figure means over plan.
        budget.formula(row, 3, QStringLiteral("=C%1-B%1").arg(n));
        // Without the test, a line with nothing planned would show a division error, and check()
        // refuses the file for that. The value is actual over planned, so a line exactly on plan
        // gives 1, shown as 100.0%.
        budget.formula(row, 4, QStringLiteral("=IF(B%1=0;0;C%1/B%1)").arg(n));
        if (lines[i].note[0] != '\0')
            budget.text(row, 5, QString::fromUtf8(lines[i].note));
    }
    // Row 13 from 0, sheet row 14; the sums below cover rows 4 to 13.
    const int total = first + count;
    budget.text(total, 0, QStringLiteral("Total"), true);
    for (int column = 1; column <= 3; ++column) {
        const QString letter = columnName(column);
        budget.formula(
            total, column, QStringLiteral("=SUM(%1%2:%1%3)").arg(letter).arg(first + 1).arg(total), true);
    }
    // The ratio of the two totals, not a sum of the percentages above. It needs no test for zero
    // because the planned total is 437,950.
    budget.formula(total, 4, QStringLiteral("=C%1/B%1").arg(total + 1), true);
    // The totals differ by 13,096.10, so the cell reads "Over plan by 13,096". A difference of
    // exactly zero counts as within plan.
    budget.formula(total, 5,
        QStringLiteral("=IF(D%1>0;\"Over plan by \"&TEXT(D%1;\"#,##0\");\"Within plan\")").arg(total + 1),
        true);
    budget.text(total + 2, 0, QStringLiteral("Inflation assumed"));
    // Refers to a sheet that is appended after this one, so it depends on the second entry of
    // formulas in finish().
    budget.formula(total + 2, 1, QStringLiteral("=$Assumptions.B2"));
    budget.text(total + 3, 0, QStringLiteral("Plan for 2026"));
    // Becomes "=C14*(1+B16)": the actual total raised by the inflation cell one row above this
    // one. 451,046.10 * 1.024 is shown as 461,871.21.
    budget.formula(total + 3, 1, QStringLiteral("=C%1*(1+B%2)").arg(total + 1).arg(total + 3));
    budget.widths({ 4200, 3000, 3000, 3000, 2400, 11000 });
    const QString amounts = QStringLiteral("B%1:D%2").arg(first + 1).arg(total + 1);
    // The entry for column D must come after the one for amounts, which also covers D: the later
    // code replaces Money there and shows negative differences in red.
    sample.formats = {
        { sheetName, QStringLiteral("A1:F1"), {}, {}, true, 14 },
        { sheetName, QStringLiteral("B2:E2"), {}, HeaderFill, true, 0 },
        { sheetName, QStringLiteral("A3:F3"), {}, HeaderFill, true, 0 },
        { sheetName, amounts, Money, {}, false, 0 },
        { sheetName, QStringLiteral("D%1:D%2").arg(first + 1).arg(total + 1),
            QStringLiteral("#,##0.00;[RED]-#,##0.00"), {}, false, 0 },
        { sheetName, QStringLiteral("E%1:E%2").arg(first + 1).arg(total + 1), Percent, {}, false, 0 },
        { sheetName, QStringLiteral("A%1:F%1").arg(total + 1), {}, TotalFill, false, 0 },
        { sheetName, cellName(total + 2, 1), Percent, {}, false, 0 },
        { sheetName, cellName(total + 3, 1), Money, {}, false, 0 },
    };
    sample.workbook.sheets.append(budget.layout());

    SheetWriter assumptions(QStringLiteral("Assumptions"));
    assumptions.header(0, { QStringLiteral("Assumption"), QStringLiteral("Value") });
    assumptions.text(1, 0, QStringLiteral("Inflation"));
    // A fraction, because the plan for 2026 multiplies by 1 + this value; 2.4 here would more than
    // triple the plan.
    assumptions.number(1, 1, 0.024);
    assumptions.text(2, 0, QStringLiteral("Staff (full-time equivalent)"));
    assumptions.number(2, 1, 8.5);
    assumptions.text(3, 0, QStringLiteral("Price rise from July"));
    // The same rise that salesWorkbook() adds to its prices from July. Nothing links the two, so a
    // change in one has to be made in the other by hand.
    assumptions.number(3, 1, 1.0);
    assumptions.text(4, 0, QStringLiteral("Budget approved on"));
    // Days are counted from 1899-12-30: 45658 is 2025-01-01, and 14 more give 45672.
    assumptions.number(4, 1, 45672); // 2025-01-15
    assumptions.widths({ 5600, 3000 });
    sample.formats += {
        { QStringLiteral("Assumptions"), QStringLiteral("A1:B1"), {}, HeaderFill, true, 0 },
        { QStringLiteral("Assumptions"), QStringLiteral("B2"), Percent, {}, false, 0 },
        { QStringLiteral("Assumptions"), QStringLiteral("B3"), QStringLiteral("0.0"), {}, false, 0 },
        { QStringLiteral("Assumptions"), QStringLiteral("B4"), Money, {}, false, 0 },
        { QStringLiteral("Assumptions"), QStringLiteral("B5"), Date, {}, false, 0 },
    };
    sample.workbook.sheets.append(assumptions.layout());
    // Covers a plain number, a formula result, a percentage and a date, each of which would look
    // different without its format.
    sample.probes = { { sheetName, first, 1, QStringLiteral("28,800.00") },
        { sheetName, first, 4, QStringLiteral("100.0%") },
        { QStringLiteral("Assumptions"), 1, 1, QStringLiteral("2.4%") },
        { QStringLiteral("Assumptions"), 4, 1, QStringLiteral("2025-01-15") } };
    return sample;
}

// ---------------------------------------------------------------------------------------------------
// Team A.xlsx and Team B.xlsx: both have "Hours", so the two naming options differ visibly.

Sample teamWorkbook(
    const QString& team, const QStringList& members, const QStringList& projects, const QString& secondSheet)
{
    // The lists of members and projects must not be empty: the probe reads the first member's row,
    // and projects are picked with a remainder by the list's size.
    Sample sample;
    sample.fileName = QStringLiteral("Team %1.xlsx").arg(team);

    SheetWriter hours(QStringLiteral("Hours"));
    hours.text(0, 0, QStringLiteral("Team %1: hours booked, week of 2025-03-03").arg(team), true);
    hours.header(2,
        { QStringLiteral("Member"), QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
            QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Total"),
            QStringLiteral("Project") });
    // The team's first letter shifts the pattern of hours, 65 for "A" and 66 for "B". The name
    // therefore needs at least one character.
    const int seed = team.at(0).unicode();
    for (qsizetype m = 0; m < members.size(); ++m) {
        const int row = 3 + static_cast<int>(m);
        hours.text(row, 0, members.at(m));
        for (int day = 0; day < 5; ++day) {
            // Between 6 and 8.5 hours a day, in half hours.
            const double booked = 6.0 + 0.5 * ((seed + int(m) * 7 + day * 3) % 6);
            // Days fill columns B to F. The first member of team A has 65 % 6 = 5 on Monday, so
            // 6.0 + 2.5 = 8.5 hours; in team B 66 % 6 = 0 gives 6.0.
            hours.number(row, 1 + day, booked);
        }
        hours.formula(row, 6, QStringLiteral("=SUM(B%1:F%1)").arg(row + 1), true);
        // Starts again at the first project when there are more members than projects: in team A
        // the third member gets the first project.
        hours.text(row, 7, projects.at(m % projects.size()));
    }
    // Repeats the calculation above for the first member on Monday and must change with it. Team B
    // expects "6.0", which a cell without the "0.0" format would show as "6".
    sample.probes = { { QStringLiteral("Hours"), 3, 1, QString::number(6.0 + 0.5 * (seed % 6), 'f', 1) } };
    // Four members put the total in row 7 from 0, sheet row 8, and the plain number 7 names the
    // last member's sheet row.
    const int total = 3 + static_cast<int>(members.size());
    hours.text(total, 0, QStringLiteral("Team total"), true);
    // Column 6 is the members' own totals, so the last sum is the hours of the whole team.
    for (int column = 1; column <= 6; ++column) {
        const QString letter = columnName(column);
        hours.formula(total, column, QStringLiteral("=SUM(%1%2:%1%3)").arg(letter).arg(4).arg(total), true);
    }
    hours.widths({ 4200, 1500, 1500, 1500, 1500, 1500, 1900, 4200 });
    sample.formats = {
        { QStringLiteral("Hours"), QStringLiteral("A3:H3"), {}, HeaderFill, true, 0 },
        { QStringLiteral("Hours"), QStringLiteral("B4:G%1").arg(total + 1), QStringLiteral("0.0"), {}, false,
            0 },
        { QStringLiteral("Hours"), QStringLiteral("A%1:H%1").arg(total + 1), {}, TotalFill, false, 0 },
    };
    sample.workbook.sheets.append(hours.layout());

    SheetWriter second(secondSheet);
    // The name alone chooses the layout: "Members" gives a list of people, and any other name
    // gives the project table.
    if (secondSheet == QLatin1String("Members")) {
        second.header(
            0, { QStringLiteral("Member"), QStringLiteral("Role"), QStringLiteral("Hours this week") });
        const QStringList roles { QStringLiteral("Team lead"), QStringLiteral("Buyer"),
            QStringLiteral("Sales"), QStringLiteral("Sales"), QStringLiteral("Warehouse") };
        for (qsizetype m = 0; m < members.size(); ++m) {
            const int row = 1 + static_cast<int>(m);
            second.text(row, 0, members.at(m));
            second.text(row, 1, roles.at(m % roles.size()));
            // Members start in sheet row 2 here but in row 4 on "Hours". With row counted from 0,
            // row + 3 hits the same person: row 1 reads G4.
            second.formula(row, 2, QStringLiteral("=$Hours.G%1").arg(row + 3));
        }
        second.widths({ 4200, 3000, 3400 });
        sample.formats.append({ secondSheet, QStringLiteral("A1:C1"), {}, HeaderFill, true, 0 });
    } else {
        second.header(0,
            { QStringLiteral("Project"), QStringLiteral("Hours"), QStringLiteral("Budget (hours)"),
                QStringLiteral("Used") });
        for (qsizetype p = 0; p < projects.size(); ++p) {
            const int row = 1 + static_cast<int>(p);
            second.text(row, 0, projects.at(p));
            // Adds the hours of the members booked on this project, for example
            // "=SUMIF($Hours.H4:H6;A2;$Hours.G4:G6)" in team B. Both ranges stop at the last
            // member, before the team total.
            second.formula(
                row, 1, QStringLiteral("=SUMIF($Hours.H4:H%1;A%2;$Hours.G4:G%1)").arg(total).arg(row + 1));
            // 60, 80, 100 and so on; at least 60, so the division in the next column cannot meet a
            // zero.
            second.number(row, 2, 60 + 20 * static_cast<int>(p));
            second.formula(row, 3, QStringLiteral("=B%1/C%1").arg(row + 1));
        }
        second.widths({ 4200, 2000, 3200, 2000 });
        sample.formats += {
            { secondSheet, QStringLiteral("A1:D1"), {}, HeaderFill, true, 0 },
            { secondSheet, QStringLiteral("B2:B%1").arg(projects.size() + 1), QStringLiteral("0.0"), {},
                false, 0 },
            { secondSheet, QStringLiteral("D2:D%1").arg(projects.size() + 1), Percent, {}, false, 0 },
        };
    }
    sample.workbook.sheets.append(second.layout());
    return sample;
}

// Builds every workbook as data before the first one is written. The two teams get different
// second sheets, while "Hours" and the project "Shop refit" occur in both.
QList<Sample> samples()
{
    return {
        salesWorkbook(),
        inventoryWorkbook(),
        budgetWorkbook(),
        teamWorkbook(QStringLiteral("A"),
            { QStringLiteral("Mira Holloway"), QStringLiteral("Jonas Pettigrew"),
                QStringLiteral("Ines Carrow"), QStringLiteral("Tobias Wren") },
            { QStringLiteral("Spring catalogue"), QStringLiteral("Shop refit") }, QStringLiteral("Members")),
        teamWorkbook(QStringLiteral("B"),
            { QStringLiteral("Amara Quill"), QStringLiteral("Felix Brandt-Moor"),
                QStringLiteral("Lena Oduya") },
            { QStringLiteral("Web shop"), QStringLiteral("Stocktake"), QStringLiteral("Shop refit") },
            QStringLiteral("Projects")),
    };
}

/**
 * Opens the draft, applies what the toolkit cannot write, and stores the result at path in its format.
 * The formulas are entered once more: in the draft, those naming a sheet made after theirs show #NAME?.
 */
void finish(OfficeBackend& backend, const QString& draft, const Sample& sample, const QString& path)
{
    OfficeConnection& connection = backend.connection();
    const OfficeConnection::Session session = connection.session();
    // Names the final file instead of the draft, as that is the path the user knows.
    const QString action = QStringLiteral("Cannot format %1").arg(QDir::toNativeSeparators(path));
    // Not read-only, unlike the reader's documents: Calc ignores format changes to a read-only document.
    const auto document = connection.call(session.life, action, [&] {
        // UNO_QUERY_THROW turns a missing or non-spreadsheet document into an exception at this
        // point, so the code below can use the reference without testing it. "Hidden" keeps the
        // load from opening a window.
        return css::uno::Reference<css::sheet::XSpreadsheetDocument>(
            css::frame::Desktop::create(session.context)
                ->loadComponentFromURL(toUno(fileUrl(draft)), rtl::OUString("_blank"), 0,
                    UnoConvert::properties({ { "Hidden", css::uno::Any(true) } })),
            css::uno::UNO_QUERY_THROW);
    });
    // The document is open from here on, so both the failure path and the normal path have to
    // close it.
    try {
        connection.call(session.life, action, [&] {
            // The format table belongs to this document, and the keys taken from it mean nothing
            // in another one; they are looked up anew for each workbook.
            const css::uno::Reference<css::util::XNumberFormats> numberFormats
                = css::uno::Reference<css::util::XNumberFormatsSupplier>(document, css::uno::UNO_QUERY_THROW)
                      ->getNumberFormats();
            // Fixes how the format codes are read. Under a locale with other separators or date
            // letters, "#,##0.00" or "YYYY-MM-DD" could mean something else.
            const css::lang::Locale locale(rtl::OUString("en"), rtl::OUString("US"), rtl::OUString());
            const css::uno::Reference<css::sheet::XSpreadsheets> sheets = document->getSheets();
            // By now all sheets exist in the draft, so a reference to a later sheet such as
            // "$Assumptions.B2" can be resolved.
            for (const SheetSpec& layout : sample.workbook.sheets) {
                const css::uno::Reference<css::sheet::XSpreadsheet> sheet(
                    sheets->getByName(toUno(layout.name)), css::uno::UNO_QUERY_THROW);
                for (const CellSpec& cell : layout.cells) {
                    const QString text = cell.value.toString();
                    // Text and numbers are left as the draft has them. setFormula() takes English
                    // function names and ";" between arguments, the notation the builders use.
                    if (text.startsWith(QLatin1Char('=')))
                        sheet->getCellByPosition(cell.column, cell.row)->setFormula(toUno(text));
                }
            }
            for (const RangeFormat& format : sample.formats) {
                const css::uno::Reference<css::sheet::XSpreadsheet> sheet(
                    sheets->getByName(toUno(format.sheet)), css::uno::UNO_QUERY_THROW);
                // Setting a property acts on every cell of the range and leaves other properties
                // alone, so a fill and a number format from separate entries add up.
                const css::uno::Reference<css::beans::XPropertySet> range(
                    sheet->getCellRangeByName(toUno(format.range)), css::uno::UNO_QUERY_THROW);
                if (!format.numberFormat.isEmpty()) {
                    // Returns -1 when the document does not have the code yet. Asking first
                    // matters because codes such as Money occur in several entries, and a code
                    // already present needs no second addition.
                    sal_Int32 key = numberFormats->queryKey(toUno(format.numberFormat), locale, false);
                    if (key < 0)
                        key = numberFormats->addNew(toUno(format.numberFormat), locale);
                    range->setPropertyValue(rtl::OUString("NumberFormat"), css::uno::Any(key));
                }
                // Tests whether a colour is set, not whether it is non-zero, so black would be
                // applied too.
                if (format.backColor)
                    range->setPropertyValue(
                        rtl::OUString("CellBackColor"), css::uno::Any(sal_Int32(*format.backColor)));
                if (format.centred) {
                    range->setPropertyValue(
                        rtl::OUString("HoriJustify"), css::uno::Any(css::table::CellHoriJustify_CENTER));
                }
                // CharHeight is a float property, hence the conversion from double.
                if (format.charHeight > 0)
                    range->setPropertyValue(
                        rtl::OUString("CharHeight"), css::uno::Any(float(format.charHeight)));
            }
            // storeToURL() writes a copy and leaves the document tied to its draft. The filter
            // follows the extension of path, and "Overwrite" lets a second run replace the files
            // of the first.
            css::uno::Reference<css::frame::XStorable>(document, css::uno::UNO_QUERY_THROW)
                ->storeToURL(toUno(fileUrl(path)),
                    UnoConvert::properties({
                        { "FilterName", css::uno::Any(toUno(DocumentFormats::officeFilterFor(path))) },
                        { "Overwrite", css::uno::Any(true) },
                    }));
        });
    } catch (const Failure&) {
        // Closes the hidden document before the failure travels on, so it does not stay open in
        // the office; the bare throw passes on the same failure.
        connection.closeDocument(session.life, document);
        throw;
    }
    connection.closeDocument(session.life, document);
}

/// Reads the stored file back: every sheet is there and no formula shows an error.
void check(SpreadsheetKit& kit, const Sample& sample, const QString& path, QTextStream& out)
{
    const auto content = kit.open(path);
    // Expected names and names read are compared as whole lists, so a missing sheet, an extra one
    // or a different order all fail.
    QStringList expected;
    for (const SheetSpec& sheet : sample.workbook.sheets)
        expected << sheet.name;
    const QStringList names = content->sheetNames();
    if (names != expected)
        throw Failure(QStringLiteral("%1 holds the sheets %2").arg(path, names.join(QStringLiteral(", "))));
    int formulas = 0;
    for (const SheetSpec& sheet : sample.workbook.sheets) {
        for (const CellSpec& cell : sheet.cells) {
            // Plain text and numbers are not compared here; the probes cover a few of them.
            if (!cell.value.toString().startsWith(QLatin1Char('=')))
                continue;
            ++formulas;
            const CellContent read = content->cell(sheet.name, cell.row, cell.column);
            // Fails if the cell came back without a formula, or if its shown text is an error such
            // as "#NAME?", "#DIV/0!" or "Err:502".
            if (!read.formula.startsWith(QLatin1Char('=')) || read.string.startsWith(QLatin1Char('#'))
                || read.string.startsWith(QLatin1String("Err:")))
                throw Failure(
                    QStringLiteral("%1, %2!%3: %4 shows \"%5\"")
                        .arg(path, sheet.name, cellName(cell.row, cell.column), read.formula, read.string));
        }
    }
    // A right value in a wrong format passes the loop above; comparing the displayed text catches
    // it.
    for (const Probe& probe : sample.probes) {
        const QString shown = content->cell(probe.sheet, probe.row, probe.column).string;
        if (shown != probe.shown)
            throw Failure(QStringLiteral("%1, %2!%3 shows \"%4\" instead of \"%5\"")
                              .arg(path, probe.sheet, cellName(probe.row, probe.column), shown, probe.shown));
    }
    out << QStringLiteral("%1: %2 (%3 formulas)\n")
               .arg(sample.fileName, names.join(QStringLiteral(", ")))
               .arg(formulas);
    // Makes the line visible as soon as this workbook is done, before work on the next one starts.
    out.flush();
}

} // namespace

// Returns 0 when every workbook was written and checked, 1 when a folder or a workbook failed, and
// 2 for a wrong number of arguments.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes Mergeloft's sample workbooks through a headless office."));
    parser.addHelpOption();
    parser.addPositionalArgument(
        QStringLiteral("folder"), QStringLiteral("Where the workbooks are written."));
    // Ends the program by itself for the help option or an unknown option, so the code below sees
    // only a command line that could be parsed.
    parser.process(app);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (parser.positionalArguments().size() != 1) {
        err << parser.helpText();
        return 2;
    }
    const QString folder = QFileInfo(parser.positionalArguments().first()).absoluteFilePath();
    // Creates missing parent folders as well and also succeeds if the folder already exists.
    if (!QDir().mkpath(folder)) {
        err << "Cannot create " << folder << "\n";
        return 1;
    }

    // Holds the office profile and the drafts, and is deleted with its contents when this object
    // goes out of scope. It is declared outside the block below so that it outlives the backend
    // that uses it.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        err << "No scratch folder for the office profile.\n";
        return 1;
    }
    // Settings from the environment come first, so headless mode and the scratch profile set next
    // always override them.
    OfficeOptions options = OfficeOptions::fromEnvironment();
    options.headless = true;
    options.profileDir = scratch.filePath(QStringLiteral("profile"));
    // A failure is recorded here instead of returning at once, so that the office is still shut
    // down.
    int status = 0;
    {
        OfficeBackend backend(options);
        // Declared after the backend it is built on, and therefore destroyed before it.
        SpreadsheetKit kit(backend);
        try {
            // The first failure ends the loop: workbooks finished earlier stay in the folder, and
            // later ones are not made.
            for (const Sample& sample : samples()) {
                // The office cannot store a document over the file it was loaded from.
                const QString draft = scratch.filePath(sample.fileName);
                const QString path = folder + QLatin1Char('/') + sample.fileName;
                // The order is fixed: the draft must exist before finish() can load it, and
                // check() reads the file that finish() stores.
                kit.createWorkbook(sample.workbook, draft);
                finish(backend, draft, sample, path);
                check(kit, sample, path, out);
            }
        } catch (const Failure& failure) {
            err << "make-samples: " << failure.description() << "\n";
            status = 1;
        }
        // Reached after success and after a caught Failure alike, while the scratch folder with
        // the profile still exists.
        backend.shutDownOffice();
    }
    return status;
}
