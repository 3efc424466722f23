/*
 * Runs the batch program on small workbooks made by a real office and checks the contents sheet it
 * puts first in its output. The fixture started in initTestCase supplies the office, the directory
 * and the shared input workbooks, so the tests depend on it having run. A test calls batch() with
 * command-line arguments, opens the saved file through the fixture's kit, then compares sheet
 * names, the text of the contents lines and where the links lead. The merging and stacking tests
 * also have the office store the file again and repeat the checks on that copy. batch() leaves the
 * program's error output in m_err, where the tests look for the summary or the refusal.
 */
#include "import/uno/DocumentContent.h"
#include "office/BatchProcess.h"
#include "office/OfficeFixture.h"

#include <optional>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Builds a sheet from whole rows; a sheet with cells at scattered positions is filled through its
// cells instead, as initTestCase does for "Bob's data".
SheetSpec sheetOf(const QString& name, const QList<QVariantList>& rows)
{
    SheetSpec sheet;
    sheet.name = name;
    sheet.rows = rows;
    return sheet;
}

/**
 * The sheet an internal link leads to, as the office resolves "#Sheet.A1", "#'Sheet name'.A1" or, from an
 * Excel file, "#'Sheet name'!A1": the name before the cell, unquoted; empty for a link to no sheet.
 */
QString linkedSheet(const QString& url)
{
    if (!url.startsWith(QLatin1Char('#')))
        return {};
    const QString target = url.mid(1);
    // A quoted name is read character by character, since it may itself hold dots, exclamation
    // marks and doubled apostrophes that a search for the separator would misread.
    if (target.startsWith(QLatin1Char('\''))) {
        QString name;
        for (qsizetype i = 1; i < target.size(); ++i) {
            if (target[i] != QLatin1Char('\'')) {
                name += target[i];
            } else if (i + 1 < target.size() && target[i + 1] == QLatin1Char('\'')) {
                // A doubled apostrophe stands for one: the first is appended and the index moves
                // past the second, so "'Bob''s data'.A1" gives "Bob's data".
                name += target[i++];
            } else {
                // This apostrophe closes the name. Only a cell separator or the end may follow;
                // for "'Sales'x" the result is empty, which matches no sheet shown.
                const QString rest = target.mid(i + 1);
                return rest.isEmpty() || rest.startsWith(QLatin1Char('.'))
                        || rest.startsWith(QLatin1Char('!'))
                    ? name
                    : QString();
            }
        }
        // The closing apostrophe never came, so the link names no sheet.
        return {};
    }
    // The last separator is the one before the cell, so an unquoted "a.b.A1" gives "a.b". Without
    // a separator the whole target counts as the sheet's name.
    const qsizetype cell
        = std::max(target.lastIndexOf(QLatin1Char('.')), target.lastIndexOf(QLatin1Char('!')));
    return cell < 0 ? target : target.left(cell);
}

// A file that cannot be opened or does not parse gives an empty object, so a missing report shows
// up as a failed comparison in the test.
QJsonObject readJson(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

} // namespace

// mergeloft-batch --contents against a real headless office: the contents sheet read back from each
// format, its links followed to their sheets, in the file the program saved and after the office saved
// that file again.
class TestContentsEndToEnd : public QObject
{
    Q_OBJECT

private:
    // Empty until initTestCase fills it; path() and the tests dereference it without asking, so
    // nothing may use them earlier.
    std::optional<OfficeFixture> m_office;
    QString m_err;

    QString path(const QString& name) const { return m_office->path(name); }

    // Runs the program to its end and returns its exit code, replacing what m_err held from the
    // run before. Arguments may name files relative to the fixture's directory, where the tests
    // then look for the output through path().
    int batch(const QStringList& arguments)
    {
        const BatchProcess::Result run
            = BatchProcess::run(arguments, path(QStringLiteral("batch-profile")), path(QString()));
        m_err = run.err;
        // What went wrong, for a status the test does not expect.
        if (run.exitCode != 0)
            qInfo().noquote() << run.err;
        return run.exitCode;
    }

    /// The contents sheet's header and lines and the row below them, each "cell | cell | ...", as far as
    /// the width.
    QStringList contentsLines(DocumentContent& content, int lines, int width)
    {
        QStringList result;
        // Row 0 is the header and row lines + 1 lies below the last line. Reading it too proves
        // that the list ends there: for 4 lines, 6 rows are returned and the last must be blank.
        for (int row = 0; row <= lines + 1; ++row) {
            QStringList cells;
            for (int column = 0; column < width; ++column)
                cells << content.cell(QStringLiteral("Contents"), row, column).string;
            result << cells.join(QStringLiteral(" | "));
        }
        return result;
    }

    /// Each line's link followed: the sheet it leads to, which the document must hold, and the one its
    /// cell shows; the office's own form of the link is kept in the message.
    void checkLinks(DocumentContent& content, int lines)
    {
        // A failed check in here returns from this helper only; the calling test is marked as
        // failed but carries on with its next statement.
        const QStringList sheets = content.sheetNames();
        for (int row = 1; row <= lines; ++row) {
            const QString shown = content.cell(QStringLiteral("Contents"), row, 0).string;
            const QStringList links = content.links(QStringLiteral("Contents"), row, 0);
            // Exactly one link is required before first() is used below, which needs a list that
            // is not empty.
            QVERIFY2(links.size() == 1,
                qPrintable(QStringLiteral("row %1: %2").arg(row).arg(links.join(QStringLiteral(", ")))));
            const QString target = linkedSheet(links.first());
            QVERIFY2(target == shown && sheets.contains(target),
                qPrintable(
                    QStringLiteral("row %1 shows \"%2\" and links %3").arg(row).arg(shown, links.first())));
        }
    }

private slots:
    // Makes the workbooks the tests share. The fixture must be started before its kit creates
    // files, and the folders must exist before workbooks are saved into them.
    void initTestCase()
    {
        m_office.emplace();
        m_office->start();
        SpreadsheetKit& kit = m_office->kit();
        QVERIFY(QDir().mkpath(path(QStringLiteral("reports/sub"))));
        // This workbook brings a worksheet of its own called "Contents", so the merged copy has to
        // give way to the generated sheet and becomes "Contents2".
        kit.createWorkbook(
            WorkbookSpec { { sheetOf(QStringLiteral("Sales"),
                                 { { QStringLiteral("Item"), QStringLiteral("Amount") },
                                     { QStringLiteral("Pen"), 2.0 }, { QStringLiteral("Ink"), 3.0 } }),
                               sheetOf(QStringLiteral("Contents"), { { QStringLiteral("mine") } }) },
                {} },
            path(QStringLiteral("reports/north.xlsx")));
        // A second "Sales", in a subfolder, tests both the clash of names and the relative path
        // shown in the Workbook column.
        kit.createWorkbook(
            WorkbookSpec { { sheetOf(QStringLiteral("Sales"),
                               { { QStringLiteral("Item"), QStringLiteral("Amount"), QStringLiteral("Note") },
                                   { QStringLiteral("Box"), 5.0, QStringLiteral("late") } }) },
                {} },
            path(QStringLiteral("reports/sub/south.xlsx")));
        // A single cell at row 4, column 2, counted from 0, makes a used area of 5 rows and 3
        // columns counted from A1. The apostrophe in the name forces quoting and doubling in the
        // link.
        SheetSpec far;
        far.name = QStringLiteral("Bob's data");
        far.cells = { CellSpec { 4, 2, 7.0, false, QString() } };
        kit.createWorkbook(WorkbookSpec { { far }, {} }, path(QStringLiteral("extra.xlsx")));
    }

    // Supplies the output names; Qt Test runs merged() once for each row, and the extension
    // selects the format saved.
    void merged_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("ods") << QStringLiteral("merged.ods");
        QTest::newRow("xlsx") << QStringLiteral("merged.xlsx");
        QTest::newRow("xls") << QStringLiteral("merged.xls");
    }
    void merged()
    {
        QFETCH(QString, output);
        // The names are kept as they are with --naming=original, which lets the apostrophe of
        // "Bob's data" reach the sheet name and its link.
        QCOMPARE(batch({ QStringLiteral("--contents"), QStringLiteral("--naming=original"),
                     QStringLiteral("--report=merged.json"), QStringLiteral("--output=") + output,
                     QStringLiteral("reports"), QStringLiteral("extra.xlsx") }),
            0);
        // The contents sheet is no worksheet merged.
        QVERIFY2(m_err.contains(QStringLiteral("4 sheets merged from 3 of 3 workbooks")), qPrintable(m_err));

        const QStringList sheets { QStringLiteral("Contents"), QStringLiteral("Sales"),
            QStringLiteral("Contents2"), QStringLiteral("Sales3"), QStringLiteral("Bob's data") };
        // Workbooks found in a folder are named relative to it, hence "sub/south.xlsx" without
        // "reports/". Rows here include the header row: "Sales" of north.xlsx has a header and two
        // items, so 3.
        const QStringList lines {
            QStringLiteral("Sheet | Workbook | Worksheet | Rows | Columns"),
            QStringLiteral("Sales | north.xlsx | Sales | 3 | 2"),
            QStringLiteral("Contents2 | north.xlsx | Contents | 1 | 1"),
            QStringLiteral("Sales3 | sub/south.xlsx | Sales | 2 | 3"),
            QStringLiteral("Bob's data | extra.xlsx | Bob's data | 5 | 3"),
            QStringLiteral(" |  |  |  | "),
        };
        // As saved, then saved again by the office in the same format and read back.
        const QString again = QStringLiteral("again.") + QFileInfo(output).suffix();
        // The first pass ends by storing the copy that the second pass opens, so the order of the
        // two names matters.
        for (const QString& file : { output, again }) {
            const auto content = m_office->kit().open(path(file));
            QCOMPARE(content->sheetNames(), sheets);
            QCOMPARE(contentsLines(*content, 4, 5), lines);
            QVERIFY(content->cell(QStringLiteral("Contents"), 0, 0).bold);
            // The joined lines compare text only; this shows that the row count is stored as a
            // number.
            QCOMPARE(content->cell(QStringLiteral("Contents"), 1, 3).value, 3.0);
            checkLinks(*content, 4);
            if (file == output)
                content->storeTo(path(again));
        }

        // In .xlsx the link is one to a place in the workbook, as Excel writes it.
        if (output.endsWith(QLatin1String(".xlsx"))) {
            // The contents sheet comes first in the workbook and is read from sheet1.xml. An
            // apostrophe in an XML attribute may be written plainly or as an entity, so both forms
            // are made alike before the search.
            const QString contents
                = QString::fromUtf8(zipMember(path(output), QStringLiteral("xl/worksheets/sheet1.xml")))
                      .replace(QStringLiteral("&apos;"), QStringLiteral("'"));
            QVERIFY2(
                contents.contains(QStringLiteral("location=\"'Bob''s data'!A1\"")), qPrintable(contents));
        }
        const QJsonObject report = readJson(path(QStringLiteral("merged.json")));
        // Comparing the whole array also proves there is a single entry; its 4 lines leave out the
        // header.
        QCOMPARE(report.value(QStringLiteral("contents")).toArray(),
            (QJsonArray { QJsonObject { { QStringLiteral("output"), output },
                { QStringLiteral("sheet"), QStringLiteral("Contents") }, { QStringLiteral("lines"), 4 } } }));
        // Gathers the output sheet names input by input; they must match the document's order once
        // the contents sheet at the front is dropped.
        QStringList merged;
        for (const QJsonValue& input : report.value(QStringLiteral("inputs")).toArray()) {
            for (const QJsonValue& sheet : input.toObject().value(QStringLiteral("sheets")).toArray())
                merged << sheet.toObject().value(QStringLiteral("sheet")).toString();
        }
        QCOMPARE(merged, sheets.mid(1));
    }

    void contentsTakesRoomInEveryDocument()
    {
        // Three sheets a document: the one a new document starts with, the contents and one worksheet.
        QCOMPARE(batch({ QStringLiteral("--contents"), QStringLiteral("--sheets-per-document=3"),
                     QStringLiteral("--quiet"), QStringLiteral("--output=split.ods"),
                     QStringLiteral("reports/north.xlsx") }),
            0);
        const auto first = m_office->kit().open(path(QStringLiteral("split.ods")));
        QCOMPARE(first->sheetNames(), (QStringList { QStringLiteral("Contents"), QStringLiteral("Sales") }));
        // A workbook given directly, not found through a folder, is shown with the path it was
        // given.
        QCOMPARE(
            contentsLines(*first, 1, 5).at(1), QStringLiteral("Sales | reports/north.xlsx | Sales | 3 | 2"));
        checkLinks(*first, 1);
        // The second worksheet no longer fits and goes to a numbered document, which has a
        // contents sheet of its own listing just that worksheet.
        const auto second = m_office->kit().open(path(QStringLiteral("split-2.ods")));
        QCOMPARE(
            second->sheetNames(), (QStringList { QStringLiteral("Contents"), QStringLiteral("Contents2") }));
        QCOMPARE(contentsLines(*second, 1, 5).at(1),
            QStringLiteral("Contents2 | reports/north.xlsx | Contents | 1 | 1"));
        checkLinks(*second, 1);
    }

    void windowOrderStillStartsWithContents()
    {
        // Each new sheet goes in front of the contents sheet, which is moved first when it is written.
        QCOMPARE(batch({ QStringLiteral("--contents"), QStringLiteral("--order=window"),
                     QStringLiteral("--quiet"), QStringLiteral("--output=window.ods"),
                     QStringLiteral("reports/north.xlsx"), QStringLiteral("extra.xlsx") }),
            0);
        const auto content = m_office->kit().open(path(QStringLiteral("window.ods")));
        // The workbook named last comes first, while the two sheets of north.xlsx keep their
        // order. Without --naming=original the sheet name loses its apostrophe, but the Worksheet
        // column still shows the original.
        QCOMPARE(content->sheetNames(),
            (QStringList { QStringLiteral("Contents"), QStringLiteral("Bobs data"), QStringLiteral("Sales"),
                QStringLiteral("Contents2") }));
        // Three columns are enough to check the order; mid(1, 3) drops the header and the blank
        // row below.
        QCOMPARE(contentsLines(*content, 3, 3).mid(1, 3),
            (QStringList { QStringLiteral("Bobs data | extra.xlsx | Bob's data"),
                QStringLiteral("Sales | reports/north.xlsx | Sales"),
                QStringLiteral("Contents2 | reports/north.xlsx | Contents") }));
        checkLinks(*content, 3);
    }

    void stacked_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("ods") << QStringLiteral("stacked.ods");
        QTest::newRow("xls") << QStringLiteral("stacked.xls");
    }
    void stacked()
    {
        QFETCH(QString, output);
        SpreadsheetKit& kit = m_office->kit();
        QVERIFY(QDir().mkpath(path(QStringLiteral("branches"))));
        // An empty row inside "Sales", which stacking removes, and a worksheet of headers only.
        kit.createWorkbook(
            WorkbookSpec {
                { sheetOf(QStringLiteral("Sales"),
                      { { QStringLiteral("Item"), QStringLiteral("Amount") }, { QStringLiteral("Pen"), 2.0 },
                          { QVariant(), QVariant() }, { QStringLiteral("Ink"), 3.0 } }),
                    sheetOf(QStringLiteral("Contents"),
                        { { QStringLiteral("Kind") }, { QStringLiteral("rent") } }) },
                {} },
            path(QStringLiteral("branches/a.xlsx")));
        kit.createWorkbook(
            WorkbookSpec { { sheetOf(QStringLiteral("Sales"),
                                 { { QStringLiteral("Item"), QStringLiteral("Amount") },
                                     { QStringLiteral("Box"), 5.0 } }),
                               sheetOf(QStringLiteral("Only"), { { QStringLiteral("Item") } }) },
                {} },
            path(QStringLiteral("branches/b.xlsx")));
        QCOMPARE(batch({ QStringLiteral("--contents"), QStringLiteral("--stack=by-name"),
                     QStringLiteral("--report=stacked.json"), QStringLiteral("--output=") + output,
                     QStringLiteral("branches") }),
            0);
        // Worksheets taken in are counted, not sheets made: four of them end up in three stacked
        // sheets.
        QVERIFY2(m_err.contains(QStringLiteral("4 sheets merged from 2 of 2 workbooks")), qPrintable(m_err));
        const QString again = QStringLiteral("stacked-again.") + QFileInfo(output).suffix();
        for (const QString& file : { output, again }) {
            const auto content = kit.open(path(file));
            // The worksheets named Contents stack into a sheet numbered as a clash.
            QCOMPARE(content->sheetNames(),
                (QStringList { QStringLiteral("Contents"), QStringLiteral("Sales"),
                    QStringLiteral("Contents2"), QStringLiteral("Only") }));
            // Rows here leave out the header. Sales of a.xlsx has Pen and Ink once its empty row
            // is gone, placed in rows 2 to 3 under the shared header, so Box from b.xlsx lands in
            // row 4. "Only" has no rows and therefore no first or last row.
            QCOMPARE(contentsLines(*content, 4, 6),
                (QStringList { QStringLiteral("Sheet | Workbook | Worksheet | Rows | First row | Last row"),
                    QStringLiteral("Sales | a.xlsx | Sales | 2 | 2 | 3"),
                    QStringLiteral("Sales | b.xlsx | Sales | 1 | 4 | 4"),
                    QStringLiteral("Contents2 | a.xlsx | Contents | 1 | 2 | 2"),
                    QStringLiteral("Only | b.xlsx | Only | 0 |  | "), QStringLiteral(" |  |  |  |  | ") }));
            // The rows named are where the worksheet's rows are.
            QCOMPARE(content->cell(QStringLiteral("Sales"), 2, 0).string, QStringLiteral("a - Sales"));
            // Column 0 of a stacked sheet names the source, which moves the items to column 1.
            // Index 2 is row 3, the last row listed for a.xlsx.
            QCOMPARE(content->cell(QStringLiteral("Sales"), 2, 1).string, QStringLiteral("Ink"));
            QCOMPARE(content->cell(QStringLiteral("Sales"), 3, 0).string, QStringLiteral("b - Sales"));
            // A worksheet without rows leaves its cells empty, not 0.
            QCOMPARE(content->cell(QStringLiteral("Contents"), 4, 4).formula, QString());
            // Both "Sales" lines must lead to the same stacked sheet.
            checkLinks(*content, 4);
            if (file == output)
                content->storeTo(path(again));
        }
        QCOMPARE(
            readJson(path(QStringLiteral("stacked.json"))).value(QStringLiteral("contents")).toArray().size(),
            1);
    }

    void textOutputIsRefused()
    {
        // The folder "branches" is made by stacked(), which Qt Test runs earlier because slots run
        // in the order they are declared.
        QCOMPARE(batch({ QStringLiteral("--contents"), QStringLiteral("--stack"),
                     QStringLiteral("--output=t.csv"), QStringLiteral("branches") }),
            2);
        QVERIFY2(m_err.contains(QStringLiteral("--contents cannot be given with a .csv output")),
            qPrintable(m_err));
        // The refusal must come before anything is written.
        QVERIFY(!QFile::exists(path(QStringLiteral("t.csv"))));
    }
};

// Creates a QCoreApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestContentsEndToEnd)
#include "TestContentsEndToEnd.moc"
