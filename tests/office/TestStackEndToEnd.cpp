/*
 * Runs the batch program as a separate process on small hand-made workbooks and checks what
 * stacking makes of them. text(), number() and row() give sheet XML, xlsx() packs it and write()
 * stores it. Each test passes file names to batch(), which returns the exit code and keeps
 * standard error, then reads the result through the office, or through readCsv() for text, and the
 * report as JSON. The tests share one office and one folder, so files written earlier stay there,
 * and stackedByNameContinues() depends on one of them.
 */
#include "import/uno/DocumentContent.h"
#include "mock/ZipWriter.h"
#include "office/BatchProcess.h"
#include "office/OfficeFixture.h"

#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

/// A worksheet of a hand-made .xlsx: its name, its <sheetData> rows and what follows them (merged cells).
struct XlsxSheet
{
    // Plain text, which xlsx() escapes for XML. The two fields below go into the sheet's XML as
    // they stand, so they must already be well-formed.
    QString name;
    QString rows;
    QString after = QString();
};

// The text is stored in the cell itself (inlineStr), which spares the workbook a shared strings
// part. The value is not escaped, so it must hold no "<" or "&"; quotes, tabs and line breaks are
// fine. Both arguments are put in by one arg() call, so a "%1" inside the value would not be taken
// for a placeholder.
QString text(const char* cell, const char* value)
{
    return QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t>%2</t></is></c>")
        .arg(QLatin1String(cell), QString::fromUtf8(value));
}

// The style is an index into the cellXfs list that xlsx() writes, 0 being the general format.
// Seventeen significant digits are enough to give back the same double, so a time such as
// 45322.5729166667 loses nothing on the way.
QString number(const char* cell, double value, int style = 0)
{
    return QStringLiteral("<c r=\"%1\" s=\"%2\"><v>%3</v></c>")
        .arg(QLatin1String(cell))
        .arg(style)
        .arg(value, 0, 'g', 17);
}

// The number counts from 1 and must match the row in the cells' own references, as in row(2, {
// text("A2", ...) }). The cells are put in last, so a percent sign in them is not read as a
// placeholder.
QString row(int number, const QStringList& cells)
{
    return QStringLiteral("<row r=\"%1\">%2</row>").arg(number).arg(cells.join(QString()));
}

/// An .xlsx whose style 1 shows numbers as "0.00%", 2 as a date, 3 as a date and time, 4 as "#,##0" and 5 as
/// "#,##0.00".
QByteArray xlsx(const QList<XlsxSheet>& sheets)
{
    const QString main = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    const QString relationships
        = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    // These three lists grow together in the loop, since each sheet must be named in the workbook,
    // in its relationships and in the content types before a reader can find it.
    QString sheetList;
    QString sheetRels;
    QString overrides;
    QList<ZipWriter::Member> members;
    // The index counts from 1 because it becomes the sheet id, the relationship id and the number
    // in the part's name. The second sheet is thus sheetId 2, rId2 and xl/worksheets/sheet2.xml,
    // and these must agree.
    for (qsizetype i = 1; i <= sheets.size(); ++i) {
        sheetList += QStringLiteral("<sheet name=\"%1\" sheetId=\"%2\" r:id=\"rId%2\"/>")
                         .arg(sheets[i - 1].name.toHtmlEscaped())
                         .arg(i);
        sheetRels += QStringLiteral(
            "<Relationship Id=\"rId%1\" Type=\"%2/worksheet\" Target=\"worksheets/sheet%1.xml\"/>")
                         .arg(i)
                         .arg(relationships);
        overrides
            += QStringLiteral("<Override PartName=\"/xl/worksheets/sheet%1.xml\" ContentType=\"application/"
                              "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>")
                   .arg(i);
        // The three strings go in with a single arg() call, so that a percent sign in the rows or
        // in what follows them is left alone.
        members << ZipWriter::Member { QStringLiteral("xl/worksheets/sheet%1.xml").arg(i),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"%1\"><sheetData>%2"
                           "</sheetData>%3</worksheet>")
                .arg(main, sheets[i - 1].rows, sheets[i - 1].after)
                .toUtf8() };
    }
    // The style sheet takes the first relationship id after those of the sheets: with two sheets,
    // rId1 and rId2 are worksheets and rId3 is the styles part.
    const qsizetype styles = sheets.size() + 1;
    sheetRels += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"%2/styles\" Target=\"styles.xml\"/>")
                     .arg(styles)
                     .arg(relationships);
    // A cell's style number is a position in cellXfs, so the order of the six entries there must
    // not change and the count must follow when one is added. Only the percentage format is
    // defined here, under 164, where custom ids start; 14, 22, 3 and 4 are built-in formats.
    members.prepend({ QStringLiteral("xl/styles.xml"),
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"%1\">"
            "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.00%\"/></numFmts>"
            "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
            "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
            "<borders count=\"1\"><border/></borders>"
            "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
            "borderId=\"0\"/></cellStyleXfs>"
            "<cellXfs count=\"6\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
            "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
            "applyNumberFormat=\"1\"/>"
            "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
            "applyNumberFormat=\"1\"/>"
            "<xf numFmtId=\"22\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
            "applyNumberFormat=\"1\"/>"
            "<xf numFmtId=\"3\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
            "<xf numFmtId=\"4\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
            "</cellXfs></styleSheet>")
            .arg(main)
            .toUtf8() });
    // The targets in this part are relative to the folder xl/, where the workbook lies, hence
    // "worksheets/sheet1.xml" and not "xl/worksheets/sheet1.xml".
    members.prepend({ QStringLiteral("xl/_rels/workbook.xml.rels"),
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">%1</Relationships>")
            .arg(sheetRels)
            .toUtf8() });
    members.prepend({ QStringLiteral("xl/workbook.xml"),
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"%1\" xmlns:r=\"%2\"><sheets>%3"
            "</sheets></workbook>")
            .arg(main, relationships, sheetList)
            .toUtf8() });
    // The entry point of the package: a reader starts from this part to find the workbook, and
    // from the workbook's own relationships the sheets and styles.
    members.prepend({ QStringLiteral("_rels/.rels"),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                       "Id=\"rId1\" Type=\"%1/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>")
            .arg(relationships)
            .toUtf8() });
    // Prepended last, so it ends up first in the archive, followed by the package relationships,
    // the workbook, its relationships, the styles and the sheets. The overrides give each sheet
    // its type, as the default for .xml is only plain XML.
    members.prepend({ QStringLiteral("[Content_Types].xml"),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"rels\" "
                       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                       "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                       "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>%1</Types>")
            .arg(overrides)
            .toUtf8() });
    return ZipWriter::archive(members);
}

/// Records as a CSV reader reads them (RFC 4180): fields split at the separator outside quotes, a doubled
/// quote inside quotes one quote, line breaks inside quotes part of the field; a record ends at LF or CRLF.
QList<QStringList> readCsv(const QString& text, QChar separator)
{
    // One pass over the text with two flags. A record gathers in "record", its current field in
    // "field", and both are emptied when the record ends.
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    // Tells whether anything was read since the last record ended. Without it, a text ending in a
    // line break would give one more record with a single empty field.
    bool started = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote has to be tested before a single one, or its first half would close
            // the field. For "x""y" the opening quote sets the flag, x is added, the pair adds one
            // quote and skips the second, y is added and the last quote closes: x"y.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
            // Inside quotes nothing below applies, so separators and line breaks there have
            // already been added to the field as ordinary characters.
            continue;
        }
        started = true;
        if (c == u'"') {
            quoted = true;
        } else if (c == separator) {
            record << field;
            // An empty field between two separators is kept as an empty string, so that columns do
            // not shift.
            field.clear();
        } else if (c == u'\n' || (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) {
            // For CRLF the index moves on to the LF, which the loop then steps over; otherwise the
            // LF would end a second, empty record. A CR without an LF after it stays in the field.
            if (c == u'\r')
                ++i;
            record << field;
            records << record;
            record.clear();
            field.clear();
            started = false;
        } else {
            field += c;
        }
    }
    // The last record may lack a line break: "a,b" gives the same single record as "a,b" followed
    // by CRLF.
    if (started)
        records << (record << field);
    return records;
}

QString readText(const QString& path)
{
    QFile file(path);
    // A file that is missing or can't be opened reads as an empty text, from which readCsv() gets
    // no records, so a comparison with the expected table fails.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Lets the tests write expected rows as plain literals, read as UTF-8, in the same type that
// readCsv() returns and shownRow() gives for one row.
QList<QStringList> table(const QList<QList<const char*>>& rows)
{
    QList<QStringList> result;
    for (const auto& cells : rows) {
        QStringList texts;
        for (const char* cell : cells)
            texts << QString::fromUtf8(cell);
        result << texts;
    }
    return result;
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Opening for writing only empties an existing file, so fixtures can be written again under
    // the same name. A short write counts as a failure, too.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// mergeloft-batch --stack against a real headless office: every worksheet's rows under one header, read
// back from the saved file.
class TestStackEndToEnd : public QObject
{
    Q_OBJECT

private:
    // path() goes through this object, so no file can be named or written before initTestCase()
    // has filled it.
    std::optional<OfficeFixture> m_office;
    // Standard error of the latest batch() run. Each run overwrites it, so a test must look at it
    // before it starts the next.
    QString m_err;

    QString path(const QString& name) const { return m_office->path(name); }

    int batch(const QStringList& arguments)
    {
        // The arguments name files without a folder. They are found, and the results land, in the
        // fixture's folder, which path() gives for an empty name.
        const BatchProcess::Result run
            = BatchProcess::run(arguments, path(QStringLiteral("batch-profile")), path(QString()));
        m_err = run.err;
        return run.exitCode;
    }

    /// A row of a sheet as shown, from column A, as far as the width.
    QStringList shownRow(DocumentContent& content, const QString& sheet, int row, int width)
    {
        // Rows and columns count from 0. The cells are taken as displayed, so 0.25 in a percentage
        // format is "25.00%". A width one past the last expected column also shows that nothing
        // stands to the right of the table.
        QStringList cells;
        for (int column = 0; column < width; ++column)
            cells << content.cell(sheet, row, column).string;
        return cells;
    }

    /// Jan.xlsx (Sales: Item, Amount; Costs: Kind, Amount) and Feb.xlsx (Costs with a note; sales: Amount,
    /// Item).
    void writeMonths()
    {
        QVERIFY(write(path(QStringLiteral("Jan.xlsx")),
            xlsx({ XlsxSheet { QStringLiteral("Sales"),
                       row(1, { text("A1", "Item"), text("B1", "Amount") })
                           + row(2, { text("A2", "Pen"), number("B2", 2) })
                           + row(3, { text("A3", "Ink"), number("B3", 3) }) },
                XlsxSheet { QStringLiteral("Costs"),
                    row(1, { text("A1", "Kind"), text("B1", "Amount") })
                        + row(2, { text("A2", "Rent"), number("B2", 100) }) } })));
        // February has its sheets in the other order, writes "sales" and "amount" in small
        // letters, swaps the columns of one sheet and adds a column to the other. Matching by
        // position or by exact spelling would therefore give wrong rows.
        QVERIFY(write(path(QStringLiteral("Feb.xlsx")),
            xlsx({ XlsxSheet { QStringLiteral("Costs"),
                       row(1, { text("A1", "Kind"), text("B1", "amount"), text("C1", "Note") })
                           + row(2, { text("A2", "Rent"), number("B2", 110), text("C2", "late") }) },
                XlsxSheet { QStringLiteral("sales"),
                    row(1, { text("A1", "Amount"), text("B1", "Item") })
                        + row(2, { number("A2", 5), text("B2", "Box") }) } })));
    }

    /// "<worksheet> <sheet> <rows>" for every worksheet of a report, in order.
    QStringList reportRows(const QString& report)
    {
        QFile reportFile(path(report));
        // Without a report the list is empty, which no expected list matches.
        if (!reportFile.open(QIODevice::ReadOnly))
            return {};
        QStringList rows;
        // toArray() returns the array by value and the loop keeps it alive, so it does not matter
        // that the document and object before it are gone by then.
        for (const QJsonValue& input : QJsonDocument::fromJson(reportFile.readAll())
                                           .object()
                                           .value(QStringLiteral("inputs"))
                                           .toArray()) {
            for (const QJsonValue& entry : input.toObject().value(QStringLiteral("sheets")).toArray()) {
                const QJsonObject worksheet = entry.toObject();
                // A missing or non-numeric row count appears as -1, so it can't pass for a
                // worksheet that gave 0 rows.
                rows << QStringLiteral("%1 %2 %3")
                            .arg(worksheet.value(QStringLiteral("worksheet")).toString(),
                                worksheet.value(QStringLiteral("sheet")).toString())
                            .arg(worksheet.value(QStringLiteral("rows")).toInt(-1));
            }
        }
        return rows;
    }

    /// Every worksheet entry of a report, in order.
    QList<QJsonObject> reportEntries(const QString& report)
    {
        QFile reportFile(path(report));
        // An unreadable report gives no entries; the tests compare the number of entries, so this
        // does not pass unnoticed.
        if (!reportFile.open(QIODevice::ReadOnly))
            return {};
        QList<QJsonObject> entries;
        // The entries of all inputs go into one list, inputs in the order of the report and
        // worksheets in their order within each.
        for (const QJsonValue& input : QJsonDocument::fromJson(reportFile.readAll())
                                           .object()
                                           .value(QStringLiteral("inputs"))
                                           .toArray()) {
            for (const QJsonValue& entry : input.toObject().value(QStringLiteral("sheets")).toArray())
                entries << entry.toObject();
        }
        return entries;
    }

    /// A stacked worksheet's entry in short: "<worksheet>: row <header row> <how>; above <rows>;
    /// <column>><stacked column> <stacked header>...; lacks <stacked headers>".
    static QString stacking(const QJsonObject& entry)
    {
        // Only the numbers of the rows above the header are taken here; branchReports() compares
        // the text of their cells separately.
        QStringList above;
        for (const QJsonValue& row : entry.value(QStringLiteral("rowsAbove")).toArray())
            above << QString::number(row.toObject().value(QStringLiteral("row")).toInt());
        QStringList columns;
        for (const QJsonValue& value : entry.value(QStringLiteral("columns")).toArray()) {
            const QJsonObject column = value.toObject();
            // "A>B Region" says that the worksheet's column A went to column B of the stacked
            // sheet under the header Region. The shift by one comes from the Source column, which
            // takes column A.
            columns << QStringLiteral("%1>%2 %3")
                           .arg(column.value(QStringLiteral("column")).toString(),
                               column.value(QStringLiteral("stackedColumn")).toString(),
                               column.value(QStringLiteral("stackedHeader")).toString());
        }
        QStringList lacks;
        for (const QJsonValue& value : entry.value(QStringLiteral("missingColumns")).toArray())
            lacks << value.toObject().value(QStringLiteral("stackedHeader")).toString();
        // Parts without content stay in the text as nothing, so a complete worksheet ends in
        // "lacks " with its trailing space, and the expected strings must keep it. An absent
        // header row number reads as 0.
        return QStringLiteral("%1: row %2 %3; above %4; %5; lacks %6")
            .arg(entry.value(QStringLiteral("worksheet")).toString())
            .arg(entry.value(QStringLiteral("headerRow")).toInt())
            .arg(entry.value(QStringLiteral("header")).toString(), above.join(QLatin1Char(',')),
                columns.join(QStringLiteral(", ")), lacks.join(QLatin1Char(',')));
    }

    /// The two branch reports: a title (merged over the table's width in January), a note, an empty row,
    /// then the header and the month's figures.
    void writeBranchReports()
    {
        // Row 3 is left out of the XML, which makes it the empty one, and the header is in row 4.
        // Above it only column A is filled, while the header and the figures fill two columns.
        QVERIFY(write(path(QStringLiteral("branch-jan.xlsx")),
            xlsx({ XlsxSheet { QStringLiteral("Report"),
                row(1, { text("A1", "Branch sales report - Jan 2026") })
                    + row(2, { text("A2", "Prepared by finance") })
                    + row(4, { text("A4", "Region"), text("B4", "Amount") })
                    + row(5, { text("A5", "North"), number("B5", 100) })
                    + row(6, { text("A6", "South"), number("B6", 80) }),
                QStringLiteral("<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>") } })));
        // The same layout without the merged title and with one region more, so the two worksheets
        // give 2 and 3 rows.
        QVERIFY(write(path(QStringLiteral("branch-feb.xlsx")),
            xlsx({ XlsxSheet { QStringLiteral("Report"),
                row(1, { text("A1", "Branch sales report - Feb 2026") })
                    + row(2, { text("A2", "Prepared by finance") })
                    + row(4, { text("A4", "Region"), text("B4", "Amount") })
                    + row(5, { text("A5", "North"), number("B5", 110) })
                    + row(6, { text("A6", "South"), number("B6", 95) })
                    + row(7, { text("A7", "East"), number("B7", 20) }) } })));
    }

private slots:
    // Runs once before all tests. The office object has to exist before the first path() call. The
    // two workbooks written here are only read by stacked(), so both of its data rows can share
    // them. Formula cells carry a stored result beside the formula, such as 0.5 for B2*2 with B2
    // at 0.25.
    void initTestCase()
    {
        m_office.emplace();
        m_office->start();
        // North: the header in row 1, a percentage format, a formula, an error and an empty row.
        QVERIFY(write(path(QStringLiteral("north.xlsx")),
            xlsx({ XlsxSheet { QStringLiteral("Jan"),
                       row(1, { text("A1", "Item"), text("B1", "Amount"), text("C1", "Note") })
                           + row(2, { text("A2", "Pen"), number("B2", 0.25, 1), text("C2", "blue") })
                           + row(3,
                               { text("A3", "Ink"),
                                   QStringLiteral("<c r=\"B3\" s=\"1\"><f>B2*2</f><v>0.5</v></c>") })
                           + row(5,
                               { text("A5", "Cap"),
                                   QStringLiteral("<c r=\"B5\" t=\"e\"><f>NA()</f><v>#N/A</v></c>"),
                                   text("C5", "x") }) },
                // Reordered, other case and spaces around.
                XlsxSheet { QStringLiteral("Feb"),
                    row(1, { text("A1", " amount "), text("B1", "ITEM") })
                        + row(2, { number("A2", 3), text("B2", "Box") }) } })));
        // South: the header below an empty row, a column of its own, a "Source" column, a sheet of headers
        // only.
        QVERIFY(write(path(QStringLiteral("south.xlsx")),
            xlsx({ XlsxSheet { QStringLiteral("Data"),
                       row(2, { text("A2", "Item"), text("B2", "Extra"), text("C2", "Source") })
                           + row(3, { text("A3", "Pad"), text("B3", "e1"), text("C3", "S-in") }) },
                XlsxSheet {
                    QStringLiteral("Only"), row(1, { text("A1", "Item"), text("B1", "Weight") }) } })));
    }

    void stacked_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("withMissing");
        // The missing workbook is passed between the two real ones, so this case also shows that
        // the input after it is still processed.
        QTest::newRow("xlsx, with a workbook that is not there") << QStringLiteral("stacked.xlsx") << true;
        QTest::newRow("ods") << QStringLiteral("stacked.ods") << false;
    }

    void stacked()
    {
        QFETCH(QString, output);
        QFETCH(bool, withMissing);
        QStringList arguments { QStringLiteral("--stack"), QStringLiteral("--quiet"),
            QStringLiteral("--report=report.json"), QStringLiteral("--output=") + output,
            QStringLiteral("north.xlsx") };
        if (withMissing)
            arguments << QStringLiteral("missing.xlsx");
        arguments << QStringLiteral("south.xlsx");
        // One missing input turns the exit code to 1 but does not stop the run: the checks below
        // expect the same table in both cases. Its name reaches standard error in spite of
        // --quiet.
        QCOMPARE(batch(arguments), withMissing ? 1 : 0);
        QCOMPARE(m_err.contains(QStringLiteral("missing.xlsx")), withMissing);

        const auto content = m_office->kit().open(path(output));
        const QString sheet = QStringLiteral("Stacked");
        QCOMPARE(content->sheetNames(), QStringList { sheet });
        // Seven columns are expected; the eighth must be empty in every row.
        const int width = 8;
        // Columns stand in the order in which the worksheets first bring them: Item, Amount and
        // Note from Jan, Extra and Source from Data, Weight from Only. Feb adds none, since "
        // amount " and "ITEM" match existing headers despite case and spaces. Source already names
        // the first column, so the worksheet's own becomes "Source 2". The empty row of Jan is
        // dropped, Only brings a column but no row, and the blank last line shows that the table
        // ends there.
        const QList<QList<const char*>> expected {
            { "Source", "Item", "Amount", "Note", "Extra", "Source 2", "Weight", "" },
            { "north - Jan", "Pen", "25.00%", "blue", "", "", "", "" },
            { "north - Jan", "Ink", "50.00%", "", "", "", "", "" },
            { "north - Jan", "Cap", "#N/A", "x", "", "", "", "" },
            { "north - Feb", "Box", "3", "", "", "", "", "" },
            { "south - Data", "Pad", "", "", "e1", "S-in", "", "" },
            { "", "", "", "", "", "", "", "" },
        };
        for (int i = 0; i < expected.size(); ++i) {
            QStringList cells;
            for (const char* cell : expected[i])
                cells << QString::fromUtf8(cell);
            QCOMPARE(shownRow(*content, sheet, i, width), cells);
        }
        // The formula arrived as its result, the error as its text.
        QCOMPARE(content->cell(sheet, 2, 2).formula, QStringLiteral("0.5"));
        // Row 2, column 2 is the amount of Ink. The value is the number 0.5, although the cell
        // displays 50.00%.
        QCOMPARE(content->cell(sheet, 2, 2).value, 0.5);
        QCOMPARE(content->cell(sheet, 3, 2).formula, QStringLiteral("#N/A"));

        // A worksheet with headers only is listed with 0 rows. The list is the same in both cases,
        // so the workbook that is not there adds no worksheet entry.
        QCOMPARE(reportRows(QStringLiteral("report.json")),
            (QStringList { QStringLiteral("Jan Stacked 3"), QStringLiteral("Feb Stacked 1"),
                QStringLiteral("Data Stacked 1"), QStringLiteral("Only Stacked 0") }));
    }

    void longStackContinuesInTheNextSheet()
    {
        // 70,000 rows into .xls, whose sheets hold 65,536; the worksheet is named like the output sheet.
        const int count = 70000;
        QString rows = row(1, { text("A1", "N") });
        // Row i + 1 holds the number i, so a value tells which row it came from, and a lost or
        // doubled row at the break would show.
        for (int i = 1; i <= count; ++i)
            rows += QStringLiteral("<row r=\"%1\"><c r=\"A%1\"><v>%2</v></c></row>").arg(i + 1).arg(i);
        // The file stays in the folder and is used again by stackedByNameContinues().
        QVERIFY(
            write(path(QStringLiteral("big.xlsx")), xlsx({ XlsxSheet { QStringLiteral("Stacked"), rows } })));
        QCOMPARE(batch({ QStringLiteral("--stack"), QStringLiteral("--quiet"),
                     QStringLiteral("--output=big.xls"), QStringLiteral("big.xlsx") }),
            0);

        const auto content = m_office->kit().open(path(QStringLiteral("big.xls")));
        const QString first = QStringLiteral("Stacked");
        const QString second = QStringLiteral("Stacked2");
        // The rows that do not fit go to a second sheet, named after the first with a 2 added.
        QCOMPARE(content->sheetNames(), (QStringList { first, second }));
        const QStringList header { QStringLiteral("Source"), QStringLiteral("N") };
        QCOMPARE(shownRow(*content, first, 0, 2), header);
        QCOMPARE(shownRow(*content, first, 1, 2),
            (QStringList { QStringLiteral("big - Stacked"), QStringLiteral("1") }));
        // Of the 65,536 rows one is the header, which leaves 65,535 for data. With rows counted
        // from 0, the last row of the first sheet is 65535 and holds the number 65535.
        QCOMPARE(content->cell(first, 65535, 1).value, 65535.0);
        // The header is repeated, and the numbers go on with 65536 right below it, with nothing
        // lost or doubled at the break.
        QCOMPARE(shownRow(*content, second, 0, 2), header);
        QCOMPARE(shownRow(*content, second, 1, 2),
            (QStringList { QStringLiteral("big - Stacked"), QStringLiteral("65536") }));
        // Row r of the second sheet holds 65535 + r, so 70000 is in row 70000 - 65535 = 4465, and
        // row 4466 must be empty.
        QCOMPARE(content->cell(second, count - 65535, 1).value, double(count));
        QCOMPARE(shownRow(*content, second, count - 65535 + 1, 2), (QStringList { QString(), QString() }));
    }

    // Worksheets of one name stacked into a sheet of that name; another name's worksheet in between.
    void stackedByName_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("ods") << QStringLiteral("months.ods");
        QTest::newRow("xlsx") << QStringLiteral("months.xlsx");
    }
    void stackedByName()
    {
        QFETCH(QString, output);
        // Written anew for each data row, which leaves the same content under the same names.
        writeMonths();
        QCOMPARE(batch({ QStringLiteral("--stack=by-name"), QStringLiteral("--quiet"),
                     QStringLiteral("--report=months.json"), QStringLiteral("--output=") + output,
                     QStringLiteral("Jan.xlsx"), QStringLiteral("Feb.xlsx") }),
            0);
        QCOMPARE(m_err, QString());
        const auto content = m_office->kit().open(path(output));
        // Sheets stand in the order in which their names first appear and keep that first
        // spelling: February begins with Costs and writes "sales", yet January's order and "Sales"
        // hold.
        QCOMPARE(content->sheetNames(), (QStringList { QStringLiteral("Sales"), QStringLiteral("Costs") }));
        // The Source column keeps the worksheet's own spelling, "Feb - sales", though the rows
        // land in the sheet Sales. Box comes from a sheet with Amount before Item and still has
        // both values under the right headers.
        const QList<QStringList> sales = table({
            { "Source", "Item", "Amount" },
            { "Jan - Sales", "Pen", "2" },
            { "Jan - Sales", "Ink", "3" },
            { "Feb - sales", "Box", "5" },
            { "", "", "" },
        });
        for (int i = 0; i < sales.size(); ++i)
            QCOMPARE(shownRow(*content, QStringLiteral("Sales"), i, 3), sales[i]);
        // January's "Amount" stays the header for February's "amount". Note exists only in
        // February, so January's row is blank there.
        const QList<QStringList> costs = table({
            { "Source", "Kind", "Amount", "Note" },
            { "Jan - Costs", "Rent", "100", "" },
            { "Feb - Costs", "Rent", "110", "late" },
            { "", "", "", "" },
        });
        for (int i = 0; i < costs.size(); ++i)
            QCOMPARE(shownRow(*content, QStringLiteral("Costs"), i, 4), costs[i]);
        // The report goes by input and not by output sheet, so the two Costs entries are
        // neighbours. The first word is the worksheet's own name and the second the sheet it went
        // to, as in "sales Sales 1".
        QCOMPARE(reportRows(QStringLiteral("months.json")),
            (QStringList { QStringLiteral("Sales Sales 2"), QStringLiteral("Costs Costs 1"),
                QStringLiteral("Costs Costs 1"), QStringLiteral("sales Sales 1") }));
    }

    // A name whose rows go beyond the sheet continues in a sheet numbered after it, named like the
    // worksheet it stacks, which steps aside; the other names keep their sheets.
    void stackedByNameContinues()
    {
        writeMonths();
        // The file comes from longStackContinuesInTheNextSheet(). Qt Test runs the slots in the
        // order of their declaration, so that test has to stay above this one, and this one stops
        // here when run alone.
        QVERIFY(QFileInfo::exists(path(QStringLiteral("big.xlsx"))));
        // The long workbook stands between the two months, so February's rows have to go back to
        // sheets that were begun before it.
        QCOMPARE(batch({ QStringLiteral("--stack=by-name"), QStringLiteral("--quiet"),
                     QStringLiteral("--output=bigmonths.xls"), QStringLiteral("Jan.xlsx"),
                     QStringLiteral("big.xlsx"), QStringLiteral("Feb.xlsx") }),
            0);
        const auto content = m_office->kit().open(path(QStringLiteral("bigmonths.xls")));
        // Only the name that overflows gets a second sheet, directly after its first one.
        QCOMPARE(content->sheetNames(),
            (QStringList { QStringLiteral("Sales"), QStringLiteral("Costs"), QStringLiteral("Stacked"),
                QStringLiteral("Stacked2") }));
        QCOMPARE(shownRow(*content, QStringLiteral("Stacked"), 1, 2),
            (QStringList { QStringLiteral("big - Stacked"), QStringLiteral("1") }));
        QCOMPARE(shownRow(*content, QStringLiteral("Stacked2"), 0, 2),
            (QStringList { QStringLiteral("Source"), QStringLiteral("N") }));
        QCOMPARE(shownRow(*content, QStringLiteral("Stacked2"), 1, 2),
            (QStringList { QStringLiteral("big - Stacked"), QStringLiteral("65536") }));
        // The break is where it is for a plain stack: 65,535 numbers in the first sheet, so 70000
        // is in row 4465 of the second.
        QCOMPARE(content->cell(QStringLiteral("Stacked2"), 70000 - 65535, 1).value, 70000.0);
        // Row 3 follows the header, Pen and Ink, so February's sales continue January's without a
        // gap.
        QCOMPARE(shownRow(*content, QStringLiteral("Sales"), 3, 3),
            (QStringList { QStringLiteral("Feb - sales"), QStringLiteral("Box"), QStringLiteral("5") }));
        // Row 2 follows the header and January's rent.
        QCOMPARE(shownRow(*content, QStringLiteral("Costs"), 2, 4),
            (QStringList { QStringLiteral("Feb - Costs"), QStringLiteral("Rent"), QStringLiteral("110"),
                QStringLiteral("late") }));
    }

    // The stacked sheet as text a CSV reader takes back: quotes, separators and line breaks in fields,
    // dates in ISO 8601, numbers without thousands separators, formulas as results, any script.
    void stackedAsText_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("separator");
        // The file extension alone chooses the format; no option names the separator. The second
        // column only tells the test how to read the file back.
        QTest::newRow("csv") << QStringLiteral("notes.csv") << QStringLiteral(",");
        QTest::newRow("tsv") << QStringLiteral("notes.tsv") << QStringLiteral("\t");
    }
    void stackedAsText()
    {
        QFETCH(QString, output);
        QFETCH(QString, separator);
        // Nearly every cell stands for one rule: a comma, quotes with a tab, a date, a date with
        // time, grouped thousands, a formula, other scripts, a line break and a negative number.
        // The comma matters for CSV and the tab for TSV, so both formats have to quote something
        // for their separator.
        QVERIFY(write(path(QStringLiteral("notes.xlsx")),
            xlsx({ XlsxSheet { QStringLiteral("Notes"),
                row(1,
                    { text("A1", "Item"), text("B1", "Note"), text("C1", "Day"), text("D1", "At"),
                        text("E1", "Amount"), text("F1", "Twice") })
                    + row(2,
                        { text("A2", "Pen, blue"), text("B2", "say \"hi\"\tnow"), number("C2", 45322, 2),
                            number("D2", 45322.5729166667, 3), number("E2", 1234567.5, 5),
                            QStringLiteral("<c r=\"F2\" s=\"4\"><f>E2*2</f><v>2469135</v></c>") })
                    + row(3,
                        { text("A3", "Ещё 売上 Ω"), text("B3", "line one\nline two"),
                            number("E3", -3000, 4) }) } })));
        // An older file stays until the new one is complete; it is replaced, not appended to.
        QVERIFY(write(path(output), "old,content\n"));
        QCOMPARE(batch({ QStringLiteral("--stack"), QStringLiteral("--quiet"),
                     QStringLiteral("--output=") + output, QStringLiteral("notes.xlsx") }),
            0);
        QCOMPARE(m_err, QString());
        const QString written = readText(path(output));
        // On failure the whole text is printed, which helps more than a bare false. The start also
        // shows that the old content is gone.
        QVERIFY2(written.startsWith(QStringLiteral("Source") + separator + QStringLiteral("Item")),
            qPrintable(written));
        // Day 45322 is 2024-01-31, and its fraction .5729166667 times 24 is 13.75 hours, that is
        // 13:45:00. The amount keeps the two decimals of its format but loses the grouping:
        // 1234567.50. The formula gives 1234567.5 * 2 = 2469135, and the empty cells of the last
        // row still count as fields.
        QCOMPARE(readCsv(written, separator.at(0)),
            table({
                { "Source", "Item", "Note", "Day", "At", "Amount", "Twice" },
                { "notes - Notes", "Pen, blue", "say \"hi\"\tnow", "2024-01-31", "2024-01-31 13:45:00",
                    "1234567.50", "2469135" },
                { "notes - Notes", "Ещё 売上 Ω", "line one\nline two", "", "", "-3000", "" },
            }));
        // readCsv() takes the quotes away, so the raw text is checked as well: the field is
        // enclosed in quotes and those inside it are doubled.
        QVERIFY2(written.contains(QStringLiteral("\"say \"\"hi\"\"\tnow\"")), qPrintable(written));
        // No partial file may remain next to the result. Such names begin with a dot, which makes
        // them hidden on Unix, so the listing has to ask for hidden files.
        QCOMPARE(QDir(path(QString())).entryList({ QStringLiteral(".*.part*") }, QDir::Files | QDir::Hidden),
            QStringList());
    }

    // With --stack=by-name each name's sheet goes to a file named after it.
    void stackedByNameAsText()
    {
        writeMonths();
        QCOMPARE(batch({ QStringLiteral("--stack=by-name"), QStringLiteral("--quiet"),
                     QStringLiteral("--report=text.json"), QStringLiteral("--output=months.csv"),
                     QStringLiteral("Jan.xlsx"), QStringLiteral("Feb.xlsx") }),
            0);
        // The given name serves only as a pattern: the sheet's name goes between its stem and its
        // extension, and no file is made under the plain name.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("months.csv"))));
        // Comparing all records of the file, and not just the first few, also shows that nothing
        // follows the last row.
        QCOMPARE(readCsv(readText(path(QStringLiteral("months-Sales.csv"))), u','),
            table({
                { "Source", "Item", "Amount" },
                { "Jan - Sales", "Pen", "2" },
                { "Jan - Sales", "Ink", "3" },
                { "Feb - sales", "Box", "5" },
            }));
        QCOMPARE(readCsv(readText(path(QStringLiteral("months-Costs.csv"))), u','),
            table({
                { "Source", "Kind", "Amount", "Note" },
                { "Jan - Costs", "Rent", "100", "" },
                { "Feb - Costs", "Rent", "110", "late" },
            }));
        // The report is read here directly, because reportRows() leaves out the output field that
        // names each worksheet's file.
        QFile reportFile(path(QStringLiteral("text.json")));
        QVERIFY(reportFile.open(QIODevice::ReadOnly));
        const QJsonObject report = QJsonDocument::fromJson(reportFile.readAll()).object();
        QStringList files;
        for (const QJsonValue& input : report.value(QStringLiteral("inputs")).toArray()) {
            // Only the file name is compared, so the folder may differ from run to run.
            for (const QJsonValue& entry : input.toObject().value(QStringLiteral("sheets")).toArray())
                files << QFileInfo(entry.toObject().value(QStringLiteral("output")).toString()).fileName();
        }
        // The entries follow the inputs, and February has Costs first. Its "sales" goes to
        // months-Sales.csv, the spelling that came first.
        QCOMPARE(files,
            (QStringList { QStringLiteral("months-Sales.csv"), QStringLiteral("months-Costs.csv"),
                QStringLiteral("months-Costs.csv"), QStringLiteral("months-Sales.csv") }));
    }

    // Real reports: a title and a note above the header, found in each worksheet, or given.
    void branchReports_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("headerRow");
        // An empty second value leaves the search for the header to the program; "--header-row=4"
        // names the row where it really is, so all three cases must give the same table.
        QTest::newRow("csv, found") << QStringLiteral("branches.csv") << QString();
        QTest::newRow("ods, found") << QStringLiteral("branches.ods") << QString();
        QTest::newRow("csv, given") << QStringLiteral("given.csv") << QStringLiteral("--header-row=4");
    }
    void branchReports()
    {
        QFETCH(QString, output);
        QFETCH(QString, headerRow);
        writeBranchReports();
        // --quiet is left out on purpose here, since the test counts the lines on standard error:
        // exactly one line break is allowed.
        QStringList arguments { QStringLiteral("--stack"), QStringLiteral("--report=branches.json"),
            QStringLiteral("--output=") + output, QStringLiteral("branch-jan.xlsx"),
            QStringLiteral("branch-feb.xlsx") };
        if (!headerRow.isEmpty())
            arguments.prepend(headerRow);
        QCOMPARE(batch(arguments), 0);
        // Nothing to say but the summary.
        QCOMPARE(m_err.count(QLatin1Char('\n')), 1);
        // Neither the title, the note nor the header of the second workbook may turn up among the
        // rows.
        const QList<QStringList> expected = table({
            { "Source", "Region", "Amount" },
            { "branch-jan - Report", "North", "100" },
            { "branch-jan - Report", "South", "80" },
            { "branch-feb - Report", "North", "110" },
            { "branch-feb - Report", "South", "95" },
            { "branch-feb - Report", "East", "20" },
        });
        // A text file is compared as a whole, so extra rows would show by themselves. A sheet is
        // read row by row and needs the check that the row after the last one is blank.
        if (output.endsWith(QLatin1String(".csv"))) {
            QCOMPARE(readCsv(readText(path(output)), u','), expected);
        } else {
            const auto content = m_office->kit().open(path(output));
            QCOMPARE(content->sheetNames(), QStringList { QStringLiteral("Stacked") });
            for (int i = 0; i < expected.size(); ++i)
                QCOMPARE(shownRow(*content, QStringLiteral("Stacked"), i, 3), expected[i]);
            QCOMPARE(shownRow(*content, QStringLiteral("Stacked"), expected.size(), 3),
                (QStringList { QString(), QString(), QString() }));
            // Row 3 is North in February. Its value has to be the number 110, which the comparison
            // of displayed text would not tell from the text "110".
            QCOMPARE(content->cell(QStringLiteral("Stacked"), 3, 2).value, 110.0);
        }
        const QList<QJsonObject> entries = reportEntries(QStringLiteral("branches.json"));
        QCOMPARE(entries.size(), 2);
        // The report says how the header row was settled, and this is the only difference between
        // the cases in the loop below.
        const QString how = headerRow.isEmpty() ? QStringLiteral("found") : QStringLiteral("given");
        // Both workbooks have the same layout and so the same description. Only rows 1 and 2 are
        // listed above the header; the empty row 3 is not.
        for (const QJsonObject& entry : entries) {
            QCOMPARE(stacking(entry),
                QStringLiteral("Report: row 4 %1; above 1,2; A>B Region, B>C Amount; lacks ").arg(how));
        }
        // Each row above the header is kept with its text, so nothing is dropped unseen. The title
        // merged over A1:B1 is listed as a single cell.
        QCOMPARE(entries[0].value(QStringLiteral("rowsAbove")).toArray(),
            (QJsonArray { QJsonObject { { QStringLiteral("row"), 1 },
                              { QStringLiteral("cells"),
                                  QJsonArray { QStringLiteral("Branch sales report - Jan 2026") } } },
                QJsonObject { { QStringLiteral("row"), 2 },
                    { QStringLiteral("cells"), QJsonArray { QStringLiteral("Prepared by finance") } } } }));
        // February's North, South and East; the rows above the header are not counted.
        QCOMPARE(entries[1].value(QStringLiteral("rows")).toInt(), 3);
    }

    // Header cases in the office, each worksheet stacked by its name: headers holding years or a blank
    // cell, a sheet of numbers only, one row, none, a header below row 20, and headers that differ in white
    // space; what the report and standard error say of each.
    void headerCases()
    {
        // Twelve rows of notes, a gap, and the header in row 25 with one row of data below it.
        // Every %1 in the template is replaced by the same row number.
        QString deep;
        for (int i = 1; i <= 12; ++i)
            deep += QStringLiteral(
                "<row r=\"%1\"><c r=\"A%1\" t=\"inlineStr\"><is><t>Note %1</t></is></c></row>")
                        .arg(i);
        deep += row(25, { text("A25", "Name"), text("B25", "City") })
            + row(26, { text("A26", "Ann"), text("B26", "Oslo") });
        // Each sheet has a name of its own, so each case lands in its own output sheet. Only
        // Spaces and Other come back in the second workbook, once with headers that should match
        // and once with headers that should not.
        QVERIFY(write(path(QStringLiteral("cases.xlsx")),
            xlsx({ XlsxSheet { QStringLiteral("Years"),
                       row(1, { text("A1", "Sales by year") })
                           + row(3, { text("A3", "Region"), number("B3", 2024), number("C3", 2025) })
                           + row(4, { text("A4", "North"), number("B4", 7), number("C4", 9) }) },
                XlsxSheet { QStringLiteral("Blank"),
                    row(1, { text("A1", "Stock") }) + row(2, { text("A2", "Item"), text("C2", "Count") })
                        + row(3, { text("A3", "Pen"), text("B3", "blue"), number("C3", 4) }) },
                XlsxSheet { QStringLiteral("Numbers"),
                    row(1, { number("A1", 1), number("B1", 2) })
                        + row(2, { number("A2", 3), number("B2", 4) }) },
                XlsxSheet { QStringLiteral("One"), row(1, { text("A1", "Item"), text("B1", "Weight") }) },
                XlsxSheet { QStringLiteral("Empty"), QString() }, XlsxSheet { QStringLiteral("Deep"), deep },
                XlsxSheet { QStringLiteral("Spaces"),
                    row(1, { text("A1", "Unit  price"), text("B1", "Sold\u00a0on") })
                        + row(2, { number("A2", 2), number("B2", 45322, 2) }) },
                XlsxSheet { QStringLiteral("Other"),
                    row(1, { text("A1", "A"), text("B1", "B") })
                        + row(2, { text("A2", "a"), text("B2", "b") }) } })));
        // " unit price " has to match "Unit  price", and "SOLD", a no-break space and "ON" the
        // header "Sold on" with its no-break space: case, outer spaces and runs of white space do
        // not count.
        QVERIFY(write(path(QStringLiteral("cases2.xlsx")),
            xlsx(
                { XlsxSheet { QStringLiteral("Spaces"),
                      row(1, { text("A1", " unit price "), text("B1", "SOLD \u00a0 ON"), text("C1", "Note") })
                          + row(2, { number("A2", 3), number("B2", 45323, 2), text("C2", "late") }) },
                    XlsxSheet { QStringLiteral("Other"),
                        row(1, { text("A1", "X"), text("B1", "Y"), text("C1", "Z") })
                            + row(2, { text("A2", "x"), text("B2", "y"), text("C2", "z") }) } })));
        // Run without --quiet, because the remarks on standard error are compared further down.
        QCOMPARE(batch({ QStringLiteral("--stack=by-name"), QStringLiteral("--report=cases.json"),
                     QStringLiteral("--output=cases.ods"), QStringLiteral("cases.xlsx"),
                     QStringLiteral("cases2.xlsx") }),
            0);

        // Eight worksheets in the first workbook and two in the second. The empty one has an entry
        // as well.
        QCOMPARE(reportEntries(QStringLiteral("cases.json")).size(), 10);
        QStringList described;
        for (const QJsonObject& entry : reportEntries(QStringLiteral("cases.json")))
            described << stacking(entry);
        // In Blank, column B has data but no header and is called "Column B". Numbers has no text
        // to go by, so its first row is used and marked "first-row". Empty has no header row,
        // hence 0 and no word for how. In Other, A and B take the columns B and C and X, Y and Z
        // the next three, so each side lacks the other's headers. For Spaces the first workbook's
        // spelling stays, double space included.
        QCOMPARE(described,
            (QStringList {
                QStringLiteral("Years: row 3 found; above 1; A>B Region, B>C 2024, C>D 2025; lacks "),
                QStringLiteral("Blank: row 2 found; above 1; A>B Item, B>C Column B, C>D Count; lacks "),
                QStringLiteral("Numbers: row 1 first-row; above ; A>B 1, B>C 2; lacks "),
                QStringLiteral("One: row 1 found; above ; A>B Item, B>C Weight; lacks "),
                QStringLiteral("Empty: row 0 ; above ; ; lacks "),
                QStringLiteral(
                    "Deep: row 25 found; above 1,2,3,4,5,6,7,8,9,10,11,12; A>B Name, B>C City; lacks "),
                QStringLiteral("Spaces: row 1 found; above ; A>B Unit  price, B>C Sold\u00a0on; lacks Note"),
                QStringLiteral("Other: row 1 found; above ; A>B A, B>C B; lacks X,Y,Z"),
                QStringLiteral(
                    "Spaces: row 1 found; above ; A>B Unit  price, B>C Sold\u00a0on, C>D Note; lacks "),
                QStringLiteral("Other: row 1 found; above ; A>D X, B>E Y, C>F Z; lacks A,B"),
            }));

        const auto content = m_office->kit().open(path(QStringLiteral("cases.ods")));
        // The years were numbers in the worksheet and are displayed as plain headers, without
        // grouping or decimals.
        QCOMPARE(shownRow(*content, QStringLiteral("Years"), 0, 4),
            (QStringList { QStringLiteral("Source"), QStringLiteral("Region"), QStringLiteral("2024"),
                QStringLiteral("2025") }));
        QCOMPARE(shownRow(*content, QStringLiteral("Years"), 1, 4),
            (QStringList { QStringLiteral("cases - Years"), QStringLiteral("North"), QStringLiteral("7"),
                QStringLiteral("9") }));
        // The numbers 1 and 2 went into the header, so the first row of data is 3 and 4.
        QCOMPARE(shownRow(*content, QStringLiteral("Numbers"), 1, 3),
            (QStringList { QStringLiteral("cases - Numbers"), QStringLiteral("3"), QStringLiteral("4") }));
        QCOMPARE(shownRow(*content, QStringLiteral("Deep"), 1, 3),
            (QStringList { QStringLiteral("cases - Deep"), QStringLiteral("Ann"), QStringLiteral("Oslo") }));
        // Row 2 comes from the second workbook. Its price is in the same column as that of the
        // first, and its note in the column that it added.
        QCOMPARE(content->cell(QStringLiteral("Spaces"), 2, 1).value, 3.0);
        QCOMPARE(content->cell(QStringLiteral("Spaces"), 2, 3).string, QStringLiteral("late"));

        // One line for the sheet without a header, one for each table unlike the others of its name.
        const QStringList lines = m_err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Only the sheet of numbers gets this remark. One, which has a header but no data, and
        // Empty do not.
        QCOMPARE(lines.filter(QStringLiteral("told apart")),
            QStringList { QStringLiteral("mergeloft-batch: cases.xlsx: Numbers: no header row could be told "
                                         "apart; row 1 is taken as its header") });
        // Both sides of the mismatch are named, each with its own number of columns, 2 and 3.
        // Spaces shares its columns and is not mentioned.
        QCOMPARE(lines.filter(QStringLiteral("shares")),
            (QStringList { QStringLiteral("mergeloft-batch: cases.xlsx: Other: it shares 0 of its 2 columns "
                                          "with the worksheets stacked with it: it may hold another table"),
                QStringLiteral("mergeloft-batch: cases2.xlsx: Other: it shares 0 of its 3 columns with the "
                               "worksheets stacked with it: it may hold another table") }));
        // One remark on the header, two on the tables that differ, and the closing summary.
        QCOMPARE(lines.size(), 4);

        // --quiet says none of it.
        QCOMPARE(batch({ QStringLiteral("--stack=by-name"), QStringLiteral("--quiet"),
                     QStringLiteral("--output=cases-quiet.ods"), QStringLiteral("cases.xlsx"),
                     QStringLiteral("cases2.xlsx") }),
            0);
        // The same inputs gave four lines before, so the option also silences the summary.
        QCOMPARE(m_err, QString());
    }

    void cleanupTestCase() { m_office.reset(); }
};

// The tests open no window of their own, so a QCoreApplication is enough and no display is needed
// for this process.
QTEST_GUILESS_MAIN(TestStackEndToEnd)
#include "TestStackEndToEnd.moc"
