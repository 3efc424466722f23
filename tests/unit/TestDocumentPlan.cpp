/*
 * Checks how a run's documents are planned before it starts: which worksheets each workbook holds,
 * where each document begins, and how offices are shared out between the documents. The worksheets
 * come either from a short text, turned into lists by workbooks(), or from packages written to a
 * temporary folder and read back. Positions count workbooks from 1; the first document begins at
 * worksheet 0 of the first workbook, and later ones at the worksheet, counted from 1, that did not
 * fit. Unknown worksheets are an empty optional, which is different from a workbook known to have
 * none.
 */
#include "import/DocumentPlan.h"
#include "mock/TempTree.h"
#include "mock/ZipWriter.h"

#include <QTest>

Q_DECLARE_METATYPE(ImportRun::Order)

// Where the documents of a run begin, told from the worksheets the files list: the run's own walk, and
// the worksheets read from the packages.
class TestDocumentPlan : public QObject
{
    Q_OBJECT

private:
    /// Documents beginning at these workbooks' first worksheets.
    static QList<ImportRun::Position> startingAt(const QList<int>& starts)
    {
        QList<ImportRun::Position> positions;
        for (const int start : starts)
            positions << ImportRun::Position { start, 0 };
        return positions;
    }

    /// "A -H, ?, " : workbooks split by commas, worksheets by spaces, "-" before a hidden one, "?" for a
    /// workbook whose worksheets are not known.
    static QList<DocumentPlan::Worksheets> workbooks(const QString& text)
    {
        QList<DocumentPlan::Worksheets> result;
        // Empty parts are kept, so ", ," gives a workbook without worksheets that still takes up a
        // number. An empty text is one such workbook, not an empty list.
        for (const QString& workbook : text.split(QLatin1Char(','))) {
            const QString trimmed = workbook.trimmed();
            if (trimmed == QLatin1String("?")) {
                result << std::nullopt;
                continue;
            }
            QList<DocumentPlan::Worksheet> sheets;
            // Here empty parts are skipped, so doubled spaces make no nameless worksheets. A name
            // with a space cannot be written in this form.
            for (const QString& sheet : trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const bool hidden = sheet.startsWith(QLatin1Char('-'));
                sheets << DocumentPlan::Worksheet { hidden ? sheet.mid(1) : sheet, hidden };
            }
            result << sheets;
        }
        return result;
    }

    // Positions as "workbook:worksheet" split by spaces, so that a whole plan can be compared as
    // one text: "1:0 4:1" is two documents, the second beginning at workbook 4's first worksheet.
    static QString shown(const QList<ImportRun::Position>& starts)
    {
        QStringList parts;
        for (const ImportRun::Position& start : starts)
            parts << QStringLiteral("%1:%2").arg(start.fileIndex).arg(start.sheetIndex);
        return parts.join(QLatin1Char(' '));
    }

    static QByteArray workbookPart(const char* sheets)
    {
        return QByteArray(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><workbook "
                   "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>")
            + QByteArray(sheets) + "</sheets></workbook>";
    }

    // One relation for each type, with ids from rId1 in the order given. The sheets of
    // workbookPart() point to these ids, and the end of the relation's type tells a worksheet from
    // a chart or macro sheet. The targets are all alike.
    static QByteArray relationsPart(const QList<QByteArray>& types)
    {
        QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
        for (int i = 0; i < types.size(); ++i) {
            xml += "<Relationship Id=\"rId" + QByteArray::number(i + 1)
                + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + types[i]
                + "\" Target=\"x.xml\"/>";
        }
        return xml + "</Relationships>";
    }

    static QByteArray excelPackage(const char* sheets, const QList<QByteArray>& types)
    {
        return ZipWriter::archive({ { QStringLiteral("[Content_Types].xml"), "<Types/>", true },
            { QStringLiteral("xl/workbook.xml"), workbookPart(sheets), true },
            { QStringLiteral("xl/_rels/workbook.xml.rels"), relationsPart(types), true } });
    }

    // A spreadsheet with three tables of its own and a fourth inside a text box in a cell, which
    // is not a worksheet. Whether a table is hidden stands in its style and not on the table: ta2
    // has display="false", and "Put away" uses it.
    static QByteArray odsPackage()
    {
        const QByteArray content
            = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
              "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
              "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
              "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
              "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\"><office:automatic-styles><"
              "style:style style:name=\"ta1\" style:family=\"table\"><style:table-properties "
              "table:display=\"true\"/></style:style><style:style style:name=\"ta2\" "
              "style:family=\"table\"><style:table-properties "
              "table:display=\"false\"/></style:style></"
              "office:automatic-styles><office:body><office:spreadsheet><table:table table:name=\"Shown\" "
              "table:style-name=\"ta1\"><table:table-row><table:table-cell><draw:frame><draw:text-box><table:"
              "table table:name=\"In a "
              "shape\"/></draw:text-box></draw:frame></table:table-cell></table:table-row></"
              "table:table><table:table table:name=\"Put away\" table:style-name=\"ta2\"/><table:table "
              "table:name=\"Last\" "
              "table:style-name=\"ta1\"/></office:spreadsheet></office:body></office:document-content>";
        return ZipWriter::archive(
            { { QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.spreadsheet", false },
                { QStringLiteral("content.xml"), content, true } });
    }

private slots:
    void starts_data()
    {
        QTest::addColumn<QString>("worksheets");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("initial");
        QTest::addColumn<ImportRun::Order>("order");
        QTest::addColumn<bool>("skipHidden");
        QTest::addColumn<QString>("starts");
        const auto listed = ImportRun::Order::Listed;
        const auto window = ImportRun::Order::Window;
        // A document of limit 4 holds 3 worksheets beside the office's own sheet.
        QTest::newRow("one sheet each")
            << "A, B, C, D, E, F, G" << 4 << 1 << listed << false << "1:0 4:1 7:1";
        // The document is full after B, but a new one begins when a worksheet needs it and not as
        // soon as the room is gone.
        QTest::newRow("full at the last worksheet") << "A, B" << 3 << 1 << listed << false << "1:0";
        QTest::newRow("an empty workbook after a full document")
            << "A, B, , C" << 3 << 1 << listed << false << "1:0 4:1";
        // A workbook cut between documents goes on with the worksheet that did not fit, in the run's order.
        QTest::newRow("cut workbook, listed") << "X1 X2 X3, Y" << 3 << 1 << listed << false << "1:0 1:3";
        // In window order a workbook's worksheets go in from the last to the first. X3 and X2 fill
        // the document, so X1 is the one left and the next begins at 1:1.
        QTest::newRow("cut workbook, window") << "X1 X2 X3, Y" << 3 << 1 << window << false << "1:0 1:1";
        // Two worksheets fit in each document: A and B3, then B2 and B1, then C. The third begins
        // at workbook 3.
        QTest::newRow("cut workbook, window, two documents on")
            << "A, B1 B2 B3, C" << 3 << 1 << window << false << "1:0 2:2 3:1";
        // A worksheet left out passes the room test all the same, but takes no room.
        QTest::newRow("hidden left out") << "A, -H, B, C, D" << 3 << 1 << listed << true << "1:0 4:1";
        QTest::newRow("hidden taken") << "A, -H, B, C, D" << 3 << 1 << listed << false << "1:0 3:1 5:1";
        // H finds the document full and begins a new one at 3:1, though it is then left out. C
        // goes into that same document, so it begins no third.
        QTest::newRow("a left-out worksheet at a full document")
            << "A, B, -H, C" << 3 << 1 << listed << true << "1:0 3:1";
        // With two sheets there from the start, a limit of 3 leaves room for one worksheet in each
        // document.
        QTest::newRow("contents sheet takes room") << "A, B, C" << 3 << 2 << listed << false << "1:0 2:1 3:1";
        // What follows a workbook of unknown worksheets is not known.
        QTest::newRow("unknown in the second document")
            << "A, B, C, ?, E, F, G" << 3 << 1 << listed << false << "1:0 3:1";
        // The first document's beginning is known whatever the files hold, so even here the plan
        // has one entry.
        QTest::newRow("unknown first") << "?, A, B, C" << 3 << 1 << listed << false << "1:0";
        // The document is full, but the unknown workbook may have no worksheet at all, so it
        // cannot be said whether the next document begins there or later.
        QTest::newRow("unknown at a document's start")
            << "A, B, ?, C, D" << 3 << 1 << listed << false << "1:0";
        // The run refuses a new document that is full from the start.
        QTest::newRow("no room at all") << "A, B" << 1 << 1 << listed << false << "1:0";
        QTest::newRow("nothing listed") << "" << 3 << 1 << listed << false << "1:0";
    }
    void starts()
    {
        QFETCH(QString, worksheets);
        QFETCH(int, limit);
        QFETCH(int, initial);
        QFETCH(ImportRun::Order, order);
        QFETCH(bool, skipHidden);
        // The last member is the filter. Left empty, it takes every worksheet; it is set just for
        // the rows that leave the hidden ones out.
        DocumentPlan::Rules rules { limit, initial, order, {} };
        if (skipHidden)
            rules.takes = [](const DocumentPlan::Worksheet& sheet) { return !sheet.hidden; };
        QTEST(shown(DocumentPlan::starts(workbooks(worksheets), rules)), "starts");
    }

    // A name filter counts only the worksheets it takes.
    void startsWithNameFilter()
    {
        // Data and Data2 fill the first document, the Notes between them taking no room. Data3
        // then begins the second at 4:1, where Data4 still fits.
        DocumentPlan::Rules rules { 3, 1, ImportRun::Order::Listed,
            [](const DocumentPlan::Worksheet& sheet) { return sheet.name.startsWith(QLatin1Char('D')); } };
        QCOMPARE(shown(DocumentPlan::starts(
                     workbooks(QStringLiteral("Data Notes, Notes, Data2, Data3 Notes Data4")), rules)),
            QStringLiteral("1:0 4:1"));
    }

    // Built at once, documents end with the largest: one holding more than half the list is not worth it.
    void evenEnough_data()
    {
        QTest::addColumn<QList<int>>("starts");
        QTest::addColumn<int>("workbooks");
        QTest::addColumn<bool>("even");
        // Workbooks 1 to 256 go to the first document and 257 to 400 to the second; 256 is more
        // than half of 400, so the split is not even enough.
        QTest::newRow("400 one-sheet workbooks: 256 and 144") << QList<int> { 1, 257 } << 400 << false;
        QTest::newRow("1,600: six of 256 and one of 64")
            << QList<int> { 1, 257, 513, 769, 1025, 1281, 1537 } << 1600 << true;
        // Five and five: exactly half the list is still even enough. In the next row the first
        // document has 6 of 11, which is over.
        QTest::newRow("two halves") << QList<int> { 1, 6 } << 10 << true;
        QTest::newRow("one more than half") << QList<int> { 1, 7 } << 11 << false;
        // A workbook cut between two documents is in both.
        QTest::newRow("cut workbooks") << QList<int> { 1, 3, 5, 7 } << 8 << true;
        // One known beginning means one document with the whole list, so there is nothing to build
        // side by side.
        QTest::newRow("only the first known") << QList<int> { 1 } << 10 << false;
    }
    void evenEnough()
    {
        QFETCH(QList<int>, starts);
        QFETCH(int, workbooks);
        QTEST(DocumentPlan::evenEnough(startingAt(starts), workbooks), "even");
    }

    // Who builds which document, and how many offices read for each.
    void building_data()
    {
        QTest::addColumn<QList<int>>("starts");
        QTest::addColumn<int>("workbooks");
        QTest::addColumn<int>("offices");
        QTest::addColumn<int>("builders");
        QTest::addColumn<QList<int>>("readers");
        const QList<int> fourHundred { 1, 257 };
        // Two of the seven offices build, and the other five read. Shared by 256 to 144 that is
        // about 3.2 and 1.8, so three and two.
        QTest::newRow("400 on seven offices: readers as the documents' sizes")
            << fourHundred << 400 << 7 << 2 << QList<int> { 3, 2 };
        // Six readers shared in the same way give about 3.8 and 2.2, so four and two.
        QTest::newRow("400 on eight") << fourHundred << 400 << 8 << 2 << QList<int> { 4, 2 };
        QTest::newRow("400 on four: one reader each") << fourHundred << 400 << 4 << 2 << QList<int> { 1, 1 };
        // Without a reader each, the larger alone ends after offices reading the whole list for one.
        QTest::newRow("400 on three") << fourHundred << 400 << 3 << 0 << QList<int> {};
        // Both offices would be builders with no reader left. No builders, with an empty list of
        // readers, means that the documents are not built at once.
        QTest::newRow("400 on two") << fourHundred << 400 << 2 << 0 << QList<int> {};
        // These documents are even enough to be built without readers. The eighth office could not
        // serve all seven builders, so it is left over and each builder gets 0.
        QTest::newRow("1,600 on eight: a builder each, one left over")
            << QList<int> { 1, 257, 513, 769, 1025, 1281, 1537 } << 1600 << 8 << 7 << QList<int>(7, 0);
        // Readers are also given to documents that are even already, if there are enough for each:
        // four spare offices make two and two.
        QTest::newRow("two halves on six: two readers each")
            << QList<int> { 1, 6 } << 10 << 6 << 2 << QList<int> { 2, 2 };
        // More uneven documents than offices: some builder builds two, so none can be given its readers.
        QTest::newRow("three uneven on two") << QList<int> { 1, 9, 10 } << 10 << 2 << 0 << QList<int> {};
        QTest::newRow("one document") << QList<int> { 1 } << 10 << 8 << 0 << QList<int> {};
        QTest::newRow("one office") << QList<int> { 1, 6 } << 10 << 1 << 0 << QList<int> {};
    }
    void building()
    {
        QFETCH(QList<int>, starts);
        QFETCH(int, workbooks);
        QFETCH(int, offices);
        const DocumentPlan::Building building
            = DocumentPlan::building(startingAt(starts), workbooks, offices);
        QTEST(building.builders, "builders");
        QTEST(building.readers, "readers");
    }

    void read_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("worksheets");
        // A very hidden worksheet is marked just like a hidden one, and both stay in the list;
        // leaving them out is up to the plan's rules.
        QTest::newRow("xlsx, hidden and very hidden")
            << "a.xlsx"
            << excelPackage("<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Old\" "
                            "sheetId=\"2\" state=\"hidden\" r:id=\"rId2\"/><sheet name=\"Keys\" "
                            "sheetId=\"3\" state=\"veryHidden\" r:id=\"rId3\"/>",
                   { "worksheet", "worksheet", "worksheet" })
            << true << "Data -Old -Keys";
        // The chart sheet comes first in the workbook, but its id rId2 leads to the chart
        // relation, so it is dropped. The expected name has non-breaking spaces, since plain ones
        // split the worksheets in the text that is compared.
        QTest::newRow("xlsm, chart sheet left out")
            << "b.xlsm"
            << excelPackage("<sheet name=\"Chart1\" sheetId=\"1\" r:id=\"rId2\"/><sheet name=\"Rows &amp; "
                            "more\" sheetId=\"2\" r:id=\"rId1\"/>",
                   { "worksheet", "chartsheet" })
            << true << "Rows\u00a0&\u00a0more";
        // A macro sheet makes the whole workbook unknown and is not simply passed over as a chart
        // sheet is.
        QTest::newRow("xlsx, a macro sheet")
            << "c.xlsx"
            << excelPackage("<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Macro1\" "
                            "sheetId=\"2\" r:id=\"rId2\"/>",
                   { "worksheet", "xlMacrosheet" })
            << false << "";
        // The package has one relation, rId1, and the sheet asks for rId7. Its type cannot be
        // told, so the workbook counts as unknown.
        QTest::newRow("xlsx, a sheet without its relation")
            << "d.xlsx" << excelPackage("<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId7\"/>", { "worksheet" })
            << false << "";
        QTest::newRow("xlsx, broken xml")
            << "e.xlsx" << excelPackage("<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\">", { "worksheet" })
            << false << "";
        QTest::newRow("xlsx, not a zip") << "f.xlsx" << QByteArray("PK not really") << false << "";
        QTest::newRow("ods, hidden table, table in a shape")
            << "g.ods" << odsPackage() << true << "Shown -Put\u00a0away Last";
        // A text file is one worksheet, named after the file without its extension; the name is
        // taken from the path, as the content has none.
        QTest::newRow("csv") << "Sales 2026.csv" << QByteArray("a,b\n1,2\n") << true << "Sales\u00a02026";
        QTest::newRow("xls") << "h.xls" << QByteArray("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1") << false << "";
    }
    void read()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, known);
        QFETCH(QString, worksheets);
        TempTree tree;
        QVERIFY(tree.file(name, bytes));
        const DocumentPlan::Worksheets read = DocumentPlan::read(tree.path(name));
        QCOMPARE(read.has_value(), known);
        // An unknown workbook has nothing to go through, and the optional must not be read when it
        // is empty.
        if (!known)
            return;
        QStringList shown;
        // Spaces within a name become non-breaking ones, so "Put away" stays one word in the
        // joined text and cannot pass for two worksheets.
        for (const DocumentPlan::Worksheet& sheet : *read)
            shown << (sheet.hidden ? QStringLiteral("-") : QString())
                    + QString(sheet.name).replace(QLatin1Char(' '), QChar(0x00a0));
        QCOMPARE(shown.join(QLatin1Char(' ')), worksheets);
    }

    void readMissingFile()
    {
        TempTree tree;
        // A file that is not there and, on the next line, a folder both come back as unknown, so
        // planning can go on without an error to handle.
        QVERIFY(!DocumentPlan::read(tree.path(QStringLiteral("gone.xlsx"))).has_value());
        QVERIFY(!DocumentPlan::read(tree.root()).has_value());
    }
};

QTEST_GUILESS_MAIN(TestDocumentPlan)
#include "TestDocumentPlan.moc"
