/*
 * Checks the tables that list where the sheets of a merged or stacked document came from, and the
 * small functions such a table is built with. Paths are shortened against the folders given, row
 * runs are moved up for the empty rows taken out, and sheet names are turned into links. The two
 * table tests put these together: they flatten each line into one text with describe(), so a whole
 * table can be compared at once. Row runs hold a first row counted from 0 and a number of rows,
 * while the tables show rows counted from 1.
 */
#include "import/ContentsSheet.h"

#include <QDir>
#include <QtTest>

using Contents::RowRun;

// RowRun and its list are the values of data columns in afterRemoval_data, which QTest handles by
// metatype.
Q_DECLARE_METATYPE(RowRun)
Q_DECLARE_METATYPE(QList<RowRun>)

namespace {

QString t(const char* text)
{
    return QString::fromUtf8(text);
}

SheetOrigin origin(const QString& path, const QString& worksheet, const QString& sheet)
{
    return SheetOrigin { path, worksheet, sheet, 1, 1 };
}

/// A line as "sheet | cell | cell...", an empty cell as "-".
QString describe(const Contents::Line& line)
{
    // The sheet's name is held apart from the line's cells, so it is put in front here. Cell index
    // 0 is therefore the workbook, the second part of the text.
    QStringList cells { line.sheet };
    for (const QVariant& cell : line.cells) {
        const QString text = cell.toString();
        cells << (text.isEmpty() ? QStringLiteral("-") : text);
    }
    return cells.join(QStringLiteral(" | "));
}

QStringList describe(const Contents::Table& table)
{
    QStringList lines;
    for (const Contents::Line& line : table.lines)
        lines << describe(line);
    return lines;
}

} // namespace

// What a contents sheet lists: the workbooks as given, the sheets in order with their sizes, and where a
// stacked worksheet's rows are once the empty rows are gone.
class TestContentsSheet : public QObject
{
    Q_OBJECT

private slots:
    void workbookShown_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("shown");

        QTest::newRow("in the folder given")
            << t("reports/north.xlsx") << QStringList { t("reports") } << t("north.xlsx");
        QTest::newRow("in a sub-folder")
            << t("reports/2025/q1/north.xlsx") << QStringList { t("reports/") } << t("2025/q1/north.xlsx");
        QTest::newRow("given as a file")
            << t("extra.xlsx") << QStringList { t("reports") } << t("extra.xlsx");
        QTest::newRow("a file given with its folder, outside the folders")
            << t("../old/extra.xlsx") << QStringList { t("reports") } << t("../old/extra.xlsx");
        // The folder has to match up to a separator. Comparing the texts alone would take
        // "reports" off "reports-old/north.xlsx" and leave a path that does not exist.
        QTest::newRow("a name that only begins like the folder")
            << t("reports-old/north.xlsx") << QStringList { t("reports") } << t("reports-old/north.xlsx");
        QTest::newRow("nested folders: the innermost")
            << t("reports/2025/north.xlsx") << QStringList { t("reports"), t("reports/2025") }
            << t("north.xlsx");
        // The same folders as above in the other order: the result may not depend on which folder
        // is met first, so the longest match has to win over the first one.
        QTest::newRow("nested folders given the other way round")
            << t("reports/2025/north.xlsx") << QStringList { t("reports/2025"), t("reports") }
            << t("north.xlsx");
        QTest::newRow("a folder given with ./ and a doubled /")
            << t("./reports//sub/north.xlsx") << QStringList { t("./reports") } << t("sub/north.xlsx");
        // One side is absolute and the other relative, so both must be brought to the same form,
        // against the current folder, before they can be compared.
        QTest::newRow("an absolute folder, a relative workbook")
            << t("reports/north.xlsx") << QStringList { QDir::current().absoluteFilePath(t("reports")) }
            << t("north.xlsx");
        // The root ends in its separator already. Adding another one before comparing would make
        // "//", which no path begins with.
        QTest::newRow("the root") << t("/data/north.xlsx") << QStringList { t("/") } << t("data/north.xlsx");
    }
    void workbookShown()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, folders);
        QFETCH(QString, shown);
        QCOMPARE(Contents::workbookShown(path, folders), shown);
    }

    void forMergeListsTheSheetsInTheirOrder()
    {
        // The document's order is not the origins' (--order=window puts the last workbook first); a sheet
        // left over from a new document has no origin.
        const QList<SheetOrigin> origins { origin(t("reports/a.xlsx"), t("Sales"), t("Sales")),
            origin(t("reports/b/c.xlsx"), t("Sales"), t("Sales2")),
            origin(t("x.xlsx"), t("Contents"), t("Contents2")) };
        // The sizes go with the sheet names by position, the origins by the sheet's name in the
        // document. Sales2 is thus found as the second origin, although its worksheet is called
        // Sales in two workbooks.
        const Contents::Table table
            = Contents::forMerge({ t("Sales2"), t("Contents2"), t("Sheet1"), t("Sales") },
                { { 3, 2 }, { 1, 1 }, { 0, 0 }, { 1048576, 16384 } }, origins, { t("reports") });
        QCOMPARE(table.headers,
            (QStringList { t("Sheet"), t("Workbook"), t("Worksheet"), t("Rows"), t("Columns") }));
        QCOMPARE(describe(table),
            (QStringList { t("Sales2 | b/c.xlsx | Sales | 3 | 2"), t("Contents2 | x.xlsx | Contents | 1 | 1"),
                t("Sheet1 | - | - | 0 | 0"), t("Sales | a.xlsx | Sales | 1048576 | 16384") }));
        // Sizes are numbers, so the office can sort and sum them.
        QCOMPARE(table.lines[0].cells[2].typeId(), QMetaType::Int);
    }

    void afterRemoval_data()
    {
        QTest::addColumn<RowRun>("rows");
        QTest::addColumn<QList<RowRun>>("removed");
        QTest::addColumn<RowRun>("kept");

        QTest::newRow("nothing removed") << RowRun { 1, 3 } << QList<RowRun> {} << RowRun { 1, 3 };
        QTest::newRow("removed below") << RowRun { 1, 3 } << QList<RowRun> { { 4, 2 } } << RowRun { 1, 3 };
        QTest::newRow("removed above") << RowRun { 5, 2 } << QList<RowRun> { { 2, 2 } } << RowRun { 3, 2 };
        QTest::newRow("removed inside") << RowRun { 1, 4 } << QList<RowRun> { { 3, 1 } } << RowRun { 1, 3 };
        QTest::newRow("its first row removed")
            << RowRun { 4, 3 } << QList<RowRun> { { 4, 1 } } << RowRun { 4, 2 };
        // Rows 4 to 6 lose rows 2 to 4. Two of those lie above and one inside, so the run starts
        // at 4 - 2 = 2 and keeps 3 - 1 = 2 rows.
        QTest::newRow("a run across its start")
            << RowRun { 4, 3 } << QList<RowRun> { { 2, 3 } } << RowRun { 2, 2 };
        // Rows 5 to 9: one row above moves the start to 4, two rows inside leave 3 rows, and the
        // run at 12 changes nothing.
        QTest::newRow("above, inside and below")
            << RowRun { 5, 5 } << QList<RowRun> { { 1, 1 }, { 6, 2 }, { 12, 4 } } << RowRun { 4, 3 };
        // With all its rows gone the run is empty but still has a start: the two removed rows
        // above it, 1 and 2, move it from 3 to 1.
        QTest::newRow("every row removed")
            << RowRun { 3, 2 } << QList<RowRun> { { 1, 5 } } << RowRun { 1, 0 };
    }
    void afterRemoval()
    {
        QFETCH(RowRun, rows);
        QFETCH(QList<RowRun>, removed);
        QFETCH(RowRun, kept);
        QCOMPARE(Contents::afterRemoval(rows, removed), kept);
    }

    void forStackGivesEachWorksheetItsRows()
    {
        // t("a - Sales") fills rows 1-3 of t("Sales") with an empty row at 2; t("b - Sales") follows and
        // continues in t("Sales2"); t("b - Only") gave no rows. Rows are shown as the office numbers them.
        const SheetOrigin a = origin(t("in/a.xlsx"), t("Sales"), t("Sales"));
        const SheetOrigin b = origin(t("b.xlsx"), t("Sales"), t("Sales2"));
        const SheetOrigin only = origin(t("b.xlsx"), t("Only"), t("Only"));
        // Each block has an origin, the index of its sheet in the list of names below, and its
        // rows before the removal. The index decides the sheet shown: b's first block is listed
        // under Sales though its origin says Sales2.
        const QList<Contents::StackedBlock> blocks { { a, 0, { 1, 3 } }, { b, 0, { 4, 6 } },
            { b, 1, { 1, 2 } }, { only, 2, { 1, 0 } } };
        // The removed runs are given per sheet, in the order of the names. Taking row 2 out of
        // Sales leaves a with rows 1 to 2, shown as 2 to 3, and moves b from 4 to 3, shown as 4 to
        // 9.
        const Contents::Table table = Contents::forStack(
            blocks, { t("Sales"), t("Sales2"), t("Only") }, { { { 2, 1 } }, {}, {} }, { t("in") });
        QCOMPARE(table.headers,
            (QStringList {
                t("Sheet"), t("Workbook"), t("Worksheet"), t("Rows"), t("First row"), t("Last row") }));
        QCOMPARE(describe(table),
            (QStringList { t("Sales | a.xlsx | Sales | 2 | 2 | 3"), t("Sales | b.xlsx | Sales | 6 | 4 | 9"),
                t("Sales2 | b.xlsx | Sales | 2 | 2 | 3"), t("Only | b.xlsx | Only | 0 | - | -") }));
    }

    void linkTo_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("link");
        QTest::newRow("plain") << t("Sales") << t("#'Sales'.A1");
        QTest::newRow("spaces and a dot") << t("Q1. North sales") << t("#'Q1. North sales'.A1");
        // The name is quoted, so an apostrophe within it is doubled; a single one would end the
        // name early. The quotes also keep the dot in the row above from being read as the one
        // before the cell.
        QTest::newRow("an apostrophe") << t("Bob's data") << t("#'Bob''s data'.A1");
    }
    void linkTo()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, link);
        QCOMPARE(Contents::linkTo(sheet), link);
    }
};

QTEST_APPLESS_MAIN(TestContentsSheet)
#include "TestContentsSheet.moc"
