/*
 * Builds two workbooks, sends each through the batch run to an .ods and an .xlsx file, and checks
 * what arrives. The first is assembled here part by part and serves the check on column widths;
 * the second comes from the openpyxl helper and serves the check on row heights. Each test opens
 * its source in the office first, measures the sizes found there and proves that they differ from
 * the expected ones, then closes it, runs the batch and opens the result. The office and both
 * paths are shared by the tests and exist only once initTestCase has run.
 */
#include "import/uno/DocumentContent.h"
#include "mock/ZipWriter.h"
#include "office/BatchProcess.h"
#include "office/OfficeFixture.h"
#include "office/OpenpyxlRows.h"

#include <cstdlib>
#include <optional>
#include <QDir>
#include <QFile>
#include <QTest>

// Workbooks as scripts write them: formulas without results, no styles, every column at the writer's
// default width and every row at its default height. Such sheets once made the office's store several
// times slower, unless the columns right of the content take the office's standard width and the rows below
// it the office's standard height; what the sheet holds must arrive all the same.
class TestScriptWrittenWorkbooks : public QObject
{
    Q_OBJECT

private:
    // Optional, so that the office comes into being in initTestCase and ends in cleanupTestCase
    // instead of living as long as the test object.
    std::optional<OfficeFixture> m_office;
    QString m_workbook;
    /// Written by openpyxl (openpyxl-rows.py): every row 15 points high unless it says otherwise.
    QString m_openpyxlWorkbook;

    // Counts the header too: data stands in sheet rows 2 to 20, which are the zero-based rows 1 to
    // 19 in the checks.
    static constexpr int Rows = 20;
    /// The office's standard column width, 1/100 mm.
    static constexpr int StandardWidth = 2258;

    // Gives both sheets the same cells. Text is stored inline, so the package needs no shared
    // strings part. Only column A has a width of its own; B onwards fall back to the default that
    // a reader applies when the sheet names none.
    static QString sheetXml(bool withDrawing)
    {
        QString rows = QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Item</t></is></c>"
                                      "<c r=\"B1\" t=\"inlineStr\"><is><t>Quantity</t></is></c>"
                                      "<c r=\"C1\" t=\"inlineStr\"><is><t>Price</t></is></c>"
                                      "<c r=\"D1\" t=\"inlineStr\"><is><t>Total</t></is></c></row>");
        // The first arg fills every %1 with the row number, the second fills %2 with the price.
        // Row 4 thus gets quantity 4, price 6 and the formula B4*C4, whose result must be 24. The
        // value element beside the formula stays empty, so a correct total can only come from a
        // calculation.
        for (int r = 2; r <= Rows; ++r)
            rows += QStringLiteral("<row r=\"%1\"><c r=\"A%1\" t=\"inlineStr\"><is><t>Item %1</t></is></c>"
                                   "<c r=\"B%1\"><v>%1</v></c><c r=\"C%1\"><v>%2</v></c>"
                                   "<c r=\"D%1\"><f>B%1*C%1</f><v></v></c></row>")
                        .arg(r)
                        .arg(r * 1.5);
        // The id rId1 of the drawing is resolved through the relationships part of sheet2.xml; a
        // sheet built with a drawing but without such a part would point nowhere.
        return QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<cols><col min=\"1\" max=\"1\" width=\"30\" customWidth=\"1\"/></cols>"
            "<sheetData>%1</sheetData>%2</worksheet>")
            .arg(rows, withDrawing ? QStringLiteral("<drawing r:id=\"rId1\"/>") : QString());
    }

    /// "Plain": the rows only; "Boxed": the same, with a box over columns F to H.
    static QByteArray workbook()
    {
        // Serves both as the namespace of the r: prefix and as the stem of the relationship types;
        // the package namespace below is the one the .rels parts themselves are written in.
        const QString relationships
            = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
        const QString packageRelationships
            = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
        const QString header
            = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
        // Anchor columns and rows count from zero. The box starts at column 5 (F) and ends at
        // offset 0 of column 8 (I), so it covers F, G and H and only touches the edge of I. Being
        // anchored to cells at both ends, it would change its size with the widths of these
        // columns.
        const QString drawing = header
            + QStringLiteral(
                "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><xdr:twoCellAnchor>"
                "<xdr:from><xdr:col>5</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>"
                "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>8</xdr:col><xdr:colOff>0</xdr:colOff>"
                "<xdr:row>6</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:sp macro=\"\" textlink=\"\">"
                "<xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"Box\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr>"
                "<a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></a:xfrm><a:prstGeom "
                "prst=\"rect\">"
                "<a:avLst/></a:prstGeom></xdr:spPr></xdr:sp><xdr:clientData/></xdr:twoCellAnchor>"
                "</xdr:wsDr>");
        const QString worksheetType
            = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
        // The parts find each other by path and id: the root relationships lead to the workbook,
        // its ids to the two sheets, and the second sheet's id to the drawing. A renamed part has
        // to be changed in the content types and in the relationships as well.
        return ZipWriter::archive({
            { QStringLiteral("[Content_Types].xml"),
                (header
                    + QStringLiteral(
                        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" "
                        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                        "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                        "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"%1\"/>"
                        "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"%1\"/>"
                        "<Override PartName=\"/xl/drawings/drawing1.xml\" "
                        "ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/></Types>")
                          .arg(worksheetType))
                    .toUtf8() },
            { QStringLiteral("_rels/.rels"),
                (header
                    + QStringLiteral(
                        "<Relationships xmlns=\"%1\"><Relationship Id=\"rId1\" "
                        "Type=\"%2/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>")
                          .arg(packageRelationships, relationships))
                    .toUtf8() },
            { QStringLiteral("xl/workbook.xml"),
                (header
                    + QStringLiteral("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                                     "main\" xmlns:r=\"%1\"><sheets><sheet name=\"Plain\" sheetId=\"1\" "
                                     "r:id=\"rId1\"/><sheet name=\"Boxed\" sheetId=\"2\" r:id=\"rId2\"/>"
                                     "</sheets></workbook>")
                          .arg(relationships))
                    .toUtf8() },
            { QStringLiteral("xl/_rels/workbook.xml.rels"),
                (header
                    + QStringLiteral("<Relationships xmlns=\"%1\"><Relationship Id=\"rId1\" "
                                     "Type=\"%2/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                                     "<Relationship Id=\"rId2\" Type=\"%2/worksheet\" "
                                     "Target=\"worksheets/sheet2.xml\"/></Relationships>")
                          .arg(packageRelationships, relationships))
                    .toUtf8() },
            { QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml(false).toUtf8() },
            { QStringLiteral("xl/worksheets/sheet2.xml"), sheetXml(true).toUtf8() },
            { QStringLiteral("xl/worksheets/_rels/sheet2.xml.rels"),
                (header
                    + QStringLiteral("<Relationships xmlns=\"%1\"><Relationship Id=\"rId1\" "
                                     "Type=\"%2/drawing\" Target=\"../drawings/drawing1.xml\"/>"
                                     "</Relationships>")
                          .arg(packageRelationships, relationships))
                    .toUtf8() },
            { QStringLiteral("xl/drawings/drawing1.xml"), drawing.toUtf8() },
        });
    }

    // Allows 0.3 mm either way, since widths are converted between the units of the office and
    // those of the file formats. For the standard width of 2258 anything from 2228 to 2288 passes.
    static bool near(int width, int expected) { return std::abs(width - expected) <= 30; }

private slots:
    // The paths come from the fixture, so it has to exist before either workbook is written. The
    // file object closes its file when this method returns, before a test opens the workbook.
    void initTestCase()
    {
        m_office.emplace();
        m_office->start();
        m_workbook = m_office->path(QStringLiteral("Script.xlsx"));
        QFile out(m_workbook);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(out.write(workbook()) > 0);

        m_openpyxlWorkbook = m_office->path(QStringLiteral("Openpyxl.xlsx"));
        // The helper returns an error text, empty on success, which becomes the failure message.
        const QString written = OpenpyxlRows::write(m_openpyxlWorkbook);
        QVERIFY2(written.isEmpty(), qPrintable(written));
    }

    void cleanupTestCase() { m_office.reset(); }

    // Each format has its own output name, distinct from those of the row test too, so no run
    // finds the result of another in its place.
    void theMergedFileHoldsTheResultsAndTheWidthsThatMatter_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("ods") << QStringLiteral("merged.ods");
        QTest::newRow("xlsx") << QStringLiteral("merged.xlsx");
    }

    void theMergedFileHoldsTheResultsAndTheWidthsThatMatter()
    {
        QFETCH(QString, output);
        // The expected widths are measured as the office loads them, not written down as numbers.
        // Column 0 has the width set in the sheet, column 3 the writer's default.
        const auto source = m_office->kit().open(m_workbook);
        const int custom = source->columnWidth(QStringLiteral("Plain"), 0);
        const int writers = source->columnWidth(QStringLiteral("Plain"), 3);
        // The workbook's own widths differ from the office's standard one: otherwise nothing is shown here.
        QVERIFY2(!near(writers, StandardWidth), qPrintable(QString::number(writers)));
        // If these two were alike, the later checks could not tell a kept width from one replaced
        // by the default.
        QVERIFY(!near(custom, writers));
        source->close();

        const QString merged = m_office->path(output);
        const BatchProcess::Result run
            = BatchProcess::run({ QStringLiteral("--output=") + merged, m_workbook },
                m_office->path(QStringLiteral("batch-profile")), m_office->path(QString()));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));

        const auto back = m_office->kit().open(merged);
        QCOMPARE(back->sheetNames(), (QStringList { QStringLiteral("Plain"), QStringLiteral("Boxed") }));
        // Rows 1 and 19 are the first and last with a formula. The last is =B20*C20, so 20 times
        // 30 must give 600.
        for (const QString& sheet : back->sheetNames()) {
            for (const int row : { 1, Rows - 1 }) {
                const CellContent total = back->cell(sheet, row, 3);
                QCOMPARE(total.formula, QStringLiteral("=B%1*C%1").arg(row + 1));
                QCOMPARE(total.value, (row + 1) * ((row + 1) * 1.5));
            }
            // The columns holding the data keep the widths they had.
            QVERIFY(near(back->columnWidth(sheet, 0), custom));
            // Column D has no width of its own in the source, yet it holds data and so must not
            // fall to the standard width.
            QVERIFY(near(back->columnWidth(sheet, 3), writers));
        }
        // Right of the data the office's standard width, except under the box: it must not stretch.
        QVERIFY2(near(back->columnWidth(QStringLiteral("Plain"), 4), StandardWidth),
            qPrintable(QString::number(back->columnWidth(QStringLiteral("Plain"), 4))));
        // A column far out shows that the standard width goes on and is not limited to the first
        // column after the data.
        QVERIFY(near(back->columnWidth(QStringLiteral("Plain"), 100), StandardWidth));
        // E lies between the data and the box, F and H are the box's first and last columns. E
        // keeps the writer's width here although it takes the standard one in the sheet without a
        // box.
        for (const int column : { 4, 5, 7 })
            QVERIFY2(near(back->columnWidth(QStringLiteral("Boxed"), column), writers),
                qPrintable(QString::number(column)));
        // Column M is past the box, which ends with H.
        QVERIFY(near(back->columnWidth(QStringLiteral("Boxed"), 12), StandardWidth));
    }

    void theRowsBelowTheContentTakeTheStandardHeight_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("ods") << QStringLiteral("rows.ods");
        QTest::newRow("xlsx") << QStringLiteral("rows.xlsx");
    }

    void theRowsBelowTheContentTakeTheStandardHeight()
    {
        QFETCH(QString, output);
        const QString data = QStringLiteral("Data");
        const auto source = m_office->kit().open(m_openpyxlWorkbook);
        // Row 2 has a height of its own; the measured value later goes into the list of expected
        // rows.
        const int custom = source->rowHeight(data, 2);
        // The writer's rows, far below the content too, are not the office's: otherwise nothing is shown
        // here.
        for (const int row : { 1, 30, OpenpyxlRows::LastRow })
            QVERIFY2(OpenpyxlRows::near(source->rowHeight(data, row), OpenpyxlRows::WritersHeight),
                qPrintable(QString::number(row)));
        // A custom height close to the writer's would not show whether it was kept.
        QVERIFY(!OpenpyxlRows::near(custom, OpenpyxlRows::WritersHeight));
        QVERIFY(source->isRowHidden(data, 5));
        source->close();

        const QString merged = m_office->path(output);
        const BatchProcess::Result run
            = BatchProcess::run({ QStringLiteral("--output=") + merged, m_openpyxlWorkbook },
                m_office->path(QStringLiteral("batch-profile")), m_office->path(QString()));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));

        const auto back = m_office->kit().open(merged);
        QCOMPARE(
            back->sheetNames(), (QStringList { data, QStringLiteral("Charted"), QStringLiteral("Noted") }));
        // Besides ordinary rows this takes the one with its own height (2) and the hidden one (5),
        // whose contents must arrive too. Row 5 holds =B6*C6, so 6 times 9 gives 54.
        for (const int row : { 1, 2, 5, 19 }) {
            QCOMPARE(back->cell(data, row, 0).string, QStringLiteral("Item %1").arg(row + 1));
            const CellContent total = back->cell(data, row, 3);
            QCOMPARE(total.formula, QStringLiteral("=B%1*C%1").arg(row + 1));
            QCOMPARE(total.value, (row + 1) * ((row + 1) * 1.5));
        }
        QCOMPARE(back->cell(data, 21, 0).string, QStringLiteral("Total"));
        // The rectangle is column, row, width, height: A to B across the three sheet rows 22 to
        // 24.
        QCOMPARE(back->mergedRange(data, 21, 0), QRect(0, 21, 2, 3));
        QCOMPARE(back->cell(QStringLiteral("Charted"), 4, 1).value, 50.0);
        QCOMPARE(back->cell(QStringLiteral("Noted"), 11, 2).comment, QStringLiteral("Checked"));

        // The sheets are stored in their order.
        const QStringList sheets = back->sheetNames();
        // The heights are read from the stored XML, not asked of the office. An .ods keeps its
        // sheets together in content.xml, so that is unpacked once; an .xlsx has one part per
        // sheet, unpacked in the loop, where the third sheet is sheet3.xml.
        const bool ods = output.endsWith(QLatin1String(".ods"));
        const QByteArray content = ods ? zipMember(merged, QStringLiteral("content.xml")) : QByteArray();
        for (const OpenpyxlRows::Row& expected : OpenpyxlRows::expected(custom)) {
            const OpenpyxlRows::StoredRows stored = ods
                ? OpenpyxlRows::StoredRows::fromOds(content, expected.sheet)
                : OpenpyxlRows::StoredRows::fromXlsx(zipMember(merged,
                    QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheets.indexOf(expected.sheet) + 1)));
            // Stops here if the sheet's rows were not found, before heights are compared that mean
            // nothing.
            QVERIFY(stored.found());
            const QString where = QStringLiteral("%1 row %2: %3")
                                      .arg(expected.sheet)
                                      .arg(expected.row)
                                      .arg(stored.height(expected.row));
            QVERIFY2(stored.hidden(expected.row) == expected.hidden, qPrintable(where));
            // An expected height of 0 stands for no expectation; for such a row only the hidden
            // state is compared.
            if (expected.height != 0)
                QVERIFY2(OpenpyxlRows::near(stored.height(expected.row), expected.height), qPrintable(where));
        }
    }
};

// Runs with a core application, without a GUI. The moc include after it is needed because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestScriptWrittenWorkbooks)
#include "TestScriptWrittenWorkbooks.moc"
