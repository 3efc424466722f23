/*
 * Drives a real office process through imports of small workbooks built in memory, and checks both
 * the open documents and the files stored from them. The rule text of a test goes into a package
 * through workbook() or openDocument(), writeWorkbook() puts it on disk, and import() repeats the
 * run's copy, paste, close and complete steps on it. Two tests leave import() out and go through
 * ImportRun and through the batch program. The tests share one office, so document counts are
 * compared with a count taken at the start of the test, and an unchanged process id shows that the
 * office survived. The last slot relies on the ones before it having run.
 */
#include "base/ErrorReport.h"
#include "base/Locations.h"
#include "filelist/MemoryFileList.h"
#include "import/CalcApi.h"
#include "import/ExcelApi.h"
#include "import/ImportRun.h"
#include "import/ImportSession.h"
#include "import/uno/DocumentContent.h"
#include "mock/FakeWindowState.h"
#include "mock/ScriptedDialogs.h"
#include "mock/ZipWriter.h"
#include "office/BatchProcess.h"
#include "office/OfficeFixture.h"

#include <optional>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <tuple>

// Sheets with icon sets and data bars whose thresholds refer to cells. Calc keeps such thresholds in the
// workbook they were read from, where the sheet moves of the import turned them into #REF!, and the office
// died storing the document once the run had closed the workbook. They arrive as the values the cells
// hold, which the run reports; a threshold that gets no value keeps its workbook open while the document
// is.
class TestImportedFormats : public QObject
{
    Q_OBJECT

private:
    // Filled in initTestCase() and emptied in cleanupTestCase(), so each test function finds it
    // set. One office serves them all: a setting changed on its backend or a document left open by
    // one test is met by the next.
    std::optional<OfficeFixture> m_office;

    /// A rule of a <conditionalFormatting> on B1 of a sheet "Lights" whose A1:A10 hold 10..100 and A12
    /// holds 60, and a sheet "Plain" whose A1 holds 7; "Lights" comes first unless `lightsSecond`. What
    /// the rule has from "<extLst>" on is the worksheet's extension, after the <conditionalFormatting>.
    static QByteArray workbook(const QString& rule, bool lightsSecond = false)
    {
        // Is -1 for a rule without an extension. QString::left(-1) then gives the whole rule,
        // which is wanted, but mid(-1) would give the whole rule as well and write it a second
        // time behind the conditional formatting, so that case is decided separately below.
        const qsizetype extension = rule.indexOf(QLatin1String("<extLst>"));
        QString rows;
        // Row r holds r * 10 in column A, so A1:A6 run from 10 to 60 and MAX over them is 60, the
        // same as A12. Row 1 also gets B1 with 55, the cell the rule formats; 55 lies between the
        // thresholds 50 and 60 of the traffic lights.
        for (int r = 1; r <= 10; ++r)
            rows += QStringLiteral("<row r=\"%1\"><c r=\"A%1\"><v>%2</v></c>%3</row>")
                        .arg(r)
                        .arg(r * 10)
                        .arg(r == 1 ? QStringLiteral("<c r=\"B1\"><v>55</v></c>") : QString());
        // Row 11 is simply left out: rows and cells of a worksheet part carry their own
        // references, so the gap needs no filler, unlike in openDocument().
        rows += QStringLiteral("<row r=\"12\"><c r=\"A12\"><v>60</v></c></row>");
        const QString main = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
        const QString relationships
            = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
        // The four texts go in through one arg() call, which fills all places in a single pass.
        // Text from the rule is therefore not searched again for place markers, as it would be
        // with chained calls.
        const QString sheet
            = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                             "<worksheet xmlns=\"%1\"><sheetData>%2</sheetData>"
                             "<conditionalFormatting sqref=\"B1\">%3</conditionalFormatting>%4"
                             "</worksheet>")
                  .arg(main, rows, rule.left(extension), extension < 0 ? QString() : rule.mid(extension));
        const QString plain = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                             "<worksheet xmlns=\"%1\"><sheetData><row r=\"1\"><c r=\"A1\">"
                                             "<v>7</v></c></row></sheetData></worksheet>")
                                  .arg(main);
        const QString lights = QStringLiteral("<sheet name=\"Lights\" sheetId=\"1\" r:id=\"rId1\"/>");
        const QString second = QStringLiteral("<sheet name=\"Plain\" sheetId=\"2\" r:id=\"rId2\"/>");
        // The order of the sheet elements is what gives the order of the sheets. The relationship
        // ids stay with their sheets, so "Lights" is sheet1.xml even when it is listed second, and
        // the two parts below need no change for `lightsSecond`.
        const QString workbookXml
            = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                             "<workbook xmlns=\"%1\" xmlns:r=\"%2\"><sheets>%3</sheets></workbook>")
                  .arg(main, relationships, lightsSecond ? second + lights : lights + second);
        // Both relationships below use this type; their %1 is the same marker twice, and one arg()
        // replaces both.
        const QString worksheetType = relationships + QStringLiteral("/worksheet");
        const QString workbookRels
            = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                             "relationships\">"
                             "<Relationship Id=\"rId1\" Type=\"%1\" Target=\"worksheets/sheet1.xml\"/>"
                             "<Relationship Id=\"rId2\" Type=\"%1\" Target=\"worksheets/sheet2.xml\"/>"
                             "</Relationships>")
                  .arg(worksheetType);
        // The package's entry point: a reader starts here, finds xl/workbook.xml, and goes from
        // there through workbook.xml.rels to the two worksheets.
        const QString packageRels
            = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                             "relationships\"><Relationship Id=\"rId1\" Type=\"%1/officeDocument\" "
                             "Target=\"xl/workbook.xml\"/></Relationships>")
                  .arg(relationships);
        const QString worksheetContent
            = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
        // Each part needs a content type. The defaults cover the .rels and plain .xml parts by
        // extension, and the overrides name the workbook and worksheets by their full path, so a
        // part renamed in the archive list has to be renamed here too.
        const QString contentTypes
            = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                             "<Default Extension=\"rels\" "
                             "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                             "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                             "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"%1\"/>"
                             "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"%1\"/></Types>")
                  .arg(worksheetContent);
        // The member names have to agree with the targets in the relationship parts, which are
        // relative to the folder of the part that owns them: "worksheets/sheet1.xml" of the
        // workbook is xl/worksheets/sheet1.xml here.
        return ZipWriter::archive({
            { QStringLiteral("[Content_Types].xml"), contentTypes.toUtf8() },
            { QStringLiteral("_rels/.rels"), packageRels.toUtf8() },
            { QStringLiteral("xl/workbook.xml"), workbookXml.toUtf8() },
            { QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels.toUtf8() },
            { QStringLiteral("xl/worksheets/sheet1.xml"), sheet.toUtf8() },
            { QStringLiteral("xl/worksheets/sheet2.xml"), plain.toUtf8() },
        });
    }

    /// The same workbook as an .ods package, the rule being the <calcext:conditional-format> content.
    static QByteArray openDocument(const QString& rule)
    {
        // Writes the value as a typed attribute without any displayed text; the office reads a
        // float cell from the attribute.
        const auto cell = [](int value) {
            return QStringLiteral("<table:table-cell office:value-type=\"float\" office:value=\"%1\"/>")
                .arg(value);
        };
        // The rows carry no numbers in this format: their place in the table is their position.
        // The first row gets two cells, 10 and 55, for A1 and B1, and the others one.
        QString rows;
        for (int r = 1; r <= 10; ++r)
            rows += QStringLiteral("<table:table-row>%1%2</table:table-row>")
                        .arg(cell(r * 10), r == 1 ? cell(55) : QString());
        // The empty row stands for row 11. Without it the 60 would land in A11, and a threshold
        // that refers to A12 would find an empty cell.
        rows += QStringLiteral("<table:table-row><table:table-cell/></table:table-row><table:table-row>%1"
                               "</table:table-row>")
                    .arg(cell(60));
        // The rule goes between the conditional-format tags unchanged, so it has to use the
        // calcext prefix declared at the root. The column element repeated twice covers A and B;
        // "Plain" has the one column its single cell needs.
        const QString content = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
            "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
            "office:version=\"1.3\"><office:body><office:spreadsheet>"
            "<table:table table:name=\"Lights\"><table:table-column table:number-columns-repeated=\"2\"/>"
            "%1<calcext:conditional-formats><calcext:conditional-format "
            "calcext:target-range-address=\"Lights.B1:Lights.B1\">%2</calcext:conditional-format>"
            "</calcext:conditional-formats></table:table><table:table table:name=\"Plain\">"
            "<table:table-column/><table:table-row>%3</table:table-row></table:table>"
            "</office:spreadsheet></office:body></office:document-content>")
                                    .arg(rows, rule, cell(7));
        // Used for both the mimetype member and the manifest's entry for the package root, which
        // have to name the same type.
        const QByteArray type = "application/vnd.oasis.opendocument.spreadsheet";
        const QString manifest
            = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
                             "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                             "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
                             "manifest:version=\"1.3\" manifest:media-type=\"%1\"/><manifest:file-entry "
                             "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
                             "</manifest:manifest>")
                  .arg(QString::fromLatin1(type));
        // The mimetype member is listed first, the place an OpenDocument package has it in, so
        // that the type can be recognised from the start of the file.
        return ZipWriter::archive({
            { QStringLiteral("mimetype"), type },
            { QStringLiteral("content.xml"), content.toUtf8() },
            { QStringLiteral("META-INF/manifest.xml"), manifest.toUtf8() },
        });
    }

    /// Imports the workbook's worksheets into a new document the way the run does, and closes the
    /// workbook as the run does. What the completed document reports of thresholds kept as values goes
    /// to `kept`; any other report fails the import.
    /// The workbook's worksheets, each pasted into a new sheet: in front of the others, last first, or
    /// (`appended`) behind them in the workbook's order.
    std::shared_ptr<CalcDocument> import(const QString& path, bool staged, int heldWorkbooks,
        QStringList* kept = nullptr, bool appended = false)
    {
        OfficeBackend& backend = m_office->backend();
        // The choice of staging is made before connect() and put back to true right after it. The
        // backend is shared by the tests of this class, so a row with staging off must not leave
        // it off for the next one.
        backend.setStagedImport(staged, heldWorkbooks);
        const auto office = backend.office().connect();
        backend.setStagedImport(true);
        const auto document = office->newDocument();
        ImportSession session;
        // Has to come before the first insertion: it marks the sheets the new document started
        // with, so that RemoveInitialSheets() can tell them from the imported ones. They are
        // removed after the pastes because a spreadsheet document cannot be without a sheet.
        session.RememberInitialSheets(*document);
        const auto workbook = backend.reader().open(path);
        const int count = workbook->worksheetCount();
        for (int i = 0; i < count; ++i) {
            // Worksheets count from 1. With two of them and insertion in front, worksheet 2 goes
            // to position 0 and then worksheet 1 goes to position 0 before it; appended, 1 and
            // then 2 go to the end. Both ways finish in the workbook's order, which is why the
            // tests expect the same names for either.
            const auto worksheet = workbook->worksheet(appended ? i + 1 : count - i);
            worksheet->copyCells();
            // Read again on each pass, since the count grows with each insertion. On the first
            // pass it places the sheet behind the document's initial sheets, which are still
            // there.
            const int position = appended ? document->sheetCount() : 0;
            document->insertNewByName(worksheet->name(), position);
            const auto view = document->view();
            // The new sheet is shown before the paste, as the paste goes to the document's view
            // and is given no sheet of its own.
            view->showSheet(position);
            view->placeCopiedWorksheet();
        }
        // Closed before complete() on purpose: this is the moment at which thresholds still tied
        // to the workbook would lose it, and the tests count open documents to see whether it
        // really went.
        workbook->close();
        session.RemoveInitialSheets(*document);
        const PlacedSheets placed = document->complete({});
        // Without `kept` a note is printed here and makes the result null below, so a caller that
        // passes no list also checks that nothing was reported. With a list, the note is given the
        // form that keptReport() builds.
        for (const SheetNote& note : placed.notes) {
            if (!kept)
                qWarning() << note.text;
            else
                kept->append(QStringLiteral("%1 (worksheet \"%2\" of %3)")
                                 .arg(note.text, note.worksheet, note.workbook));
        }
        // A misplaced sheet fails the import whether or not the caller collects notes; the
        // descriptions are printed because the caller sees nothing but a null document.
        for (const Failure& failure : placed.misplaced)
            qWarning() << failure.description();
        return placed.misplaced.isEmpty() && (kept || placed.notes.isEmpty()) ? document : nullptr;
    }

    /// Writes the workbook with the rule (.xlsx, or .ods for `extension` "ods"), named after the test and its
    /// data row.
    QString writeWorkbook(
        const QString& rule, const QString& extension = QStringLiteral("xlsx"), bool lightsSecond = false)
    {
        // The row's tag keeps the files of a test's rows apart. A test without data has no tag,
        // which leaves a blank before the dot. Commas become hyphens in the file name alone,
        // before path() adds the folder: "icon set, number" turns into "icon set- number".
        const QString path = m_office->path(QStringLiteral("%1 %2.%3")
                                                .arg(QString::fromLatin1(QTest::currentTestFunction()),
                                                    QString::fromLatin1(QTest::currentDataTag()), extension)
                                                .replace(u',', u'-'));
        // Closed by its destructor on return, so the bytes are on disk before a caller opens the
        // path.
        QFile out(path);
        // `lightsSecond` counts for .xlsx alone; the .ods package has "Lights" first in any case.
        const QByteArray bytes
            = extension == QLatin1String("ods") ? openDocument(rule) : workbook(rule, lightsSecond);
        // An empty path tells the caller that the file could not be opened or written; the tests
        // check for it before they import.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) < 0)
            return QString();
        return path;
    }

    /// What the run reports for the worksheet "Lights" of the workbook when thresholds of the kinds named
    /// were kept as values.
    static QString keptReport(const QString& kinds, const QString& path)
    {
        // Has to match the text that import() puts together from a note, quotes and brackets
        // included. The path is turned to native separators, as the workbook's path appears that
        // way in the report.
        return QStringLiteral("The %1 thresholds that refer to cells were kept as their values (worksheet "
                              "\"Lights\" of %2)")
            .arg(kinds, QDir::toNativeSeparators(path));
    }

private slots:
    // Qt Test calls this once before the first test function, so the cost of starting the office
    // is paid a single time.
    void initTestCase()
    {
        m_office.emplace();
        m_office->start();
    }

    // Ends the fixture while the test program is still running, not with the destruction of the
    // test object.
    void cleanupTestCase() { m_office.reset(); }

    // Crosses nine rules with four ways of importing into 36 rows. The expected results hang on
    // the rule and not on the way of importing: however a sheet gets into the document, the stored
    // thresholds and the report have to be the same.
    void storesAndClosesAfterTheRunClosedTheWorkbook_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("lightsSecond");
        QTest::addColumn<bool>("staged");
        QTest::addColumn<int>("heldWorkbooks");
        QTest::addColumn<bool>("appended");
        // What the stored files must hold of the rule: each threshold that refers to a cell as the value
        // the workbook gives it, in the threshold's own type (a formula's value as a number).
        QTest::addColumn<QStringList>("inOds");
        QTest::addColumn<QStringList>("inXlsx");
        // The kinds of format the report names.
        QTest::addColumn<QString>("kinds");
        const QString iconSet = QStringLiteral("icon set");
        // One kind of rule with its expected traces. `inOds` and `inXlsx` hold pieces of text
        // looked for in the stored sheet, each on its own, so they say nothing about the order of
        // the thresholds.
        struct Rule
        {
            const char* name;
            QString extension;
            bool lightsSecond;
            QString rule;
            QStringList inOds;
            QStringList inXlsx;
            QString kinds;
        };
        const QString xlsx = QStringLiteral("xlsx");
        const QString ods = QStringLiteral("ods");
        // The first three thresholds are constants and the fourth is the one that refers to cells.
        // A set of four icons takes four thresholds, so one dropped on the way would leave the
        // rule incomplete.
        const QString trafficLights
            = QStringLiteral("<cfRule type=\"iconSet\" priority=\"1\"><iconSet iconSet=\"4TrafficLights\">"
                             "<cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"25\"/>"
                             "<cfvo type=\"percent\" val=\"50\"/><cfvo type=\"percent\" val=\"%1\"/>"
                             "</iconSet></cfRule>");
        // The constant thresholds 25 and 50 are looked for along with the 60, so a fix of the
        // fourth that disturbs its neighbours is noticed. The type has to remain percent: 60
        // stored as a number would not match.
        const QStringList trafficLightsInOds { QStringLiteral("icon-set-type=\"4TrafficLights\""),
            QStringLiteral("value=\"25\" calcext:type=\"percent\""),
            QStringLiteral("value=\"50\" calcext:type=\"percent\""),
            QStringLiteral("value=\"60\" calcext:type=\"percent\"") };
        // The pieces end before the closing of the element, so it does not matter whether the
        // office writes more attributes after the value.
        const QStringList trafficLightsInXlsx { QStringLiteral("iconSet=\"4TrafficLights\""),
            QStringLiteral("<cfvo type=\"percent\" val=\"25\""),
            QStringLiteral("<cfvo type=\"percent\" val=\"50\""),
            QStringLiteral("<cfvo type=\"percent\" val=\"60\"") };
        // The same idea with plain numbers: 0 and 40 stay as they are, and the third takes the
        // reference under test.
        const QString arrows
            = QStringLiteral("<cfRule type=\"iconSet\" priority=\"1\"><iconSet iconSet=\"3Arrows\">"
                             "<cfvo type=\"num\" val=\"0\"/><cfvo type=\"num\" val=\"40\"/>"
                             "<cfvo type=\"num\" val=\"%1\"/></iconSet></cfRule>");
        // Takes the value as a parameter because the rules using it differ: a reference to A12
        // gives 60 and one to the other sheet gives 7.
        const auto arrowsInOds = [](const QString& value) {
            return QStringList { QStringLiteral("icon-set-type=\"3Arrows\""),
                QStringLiteral("value=\"40\" calcext:type=\"number\""),
                QStringLiteral("value=\"%1\" calcext:type=\"number\"").arg(value) };
        };
        const auto arrowsInXlsx = [](const QString& value) {
            return QStringList { QStringLiteral("iconSet=\"3Arrows\""),
                QStringLiteral("<cfvo type=\"num\" val=\"40\""),
                QStringLiteral("<cfvo type=\"num\" val=\"%1\"").arg(value) };
        };
        // In this format a threshold that refers to cells has the type "formula", where .xlsx
        // keeps "num" and puts the reference in the value. It is expected back as type "number" in
        // both stored files.
        const QString odsArrows
            = QStringLiteral("<calcext:icon-set calcext:icon-set-type=\"3Arrows\"><calcext:formatting-entry "
                             "calcext:value=\"0\" calcext:type=\"number\"/><calcext:formatting-entry "
                             "calcext:value=\"40\" calcext:type=\"number\"/><calcext:formatting-entry "
                             "calcext:value=\"%1\" calcext:type=\"formula\"/></calcext:icon-set>");
        // The references are worked out by hand from the cells written above: $A$12 holds 60, MAX
        // over A1:A6 is 60, and Plain!$A$1 holds 7. In the extension row, replace() touches the
        // arrows rule alone, which gets priority 2 behind the stars at priority 1; both sets have
        // to be found, with 60 and 7.
        const QList<Rule> rules {
            { "icon set, percent", xlsx, false, trafficLights.arg(QStringLiteral("$A$12")),
                trafficLightsInOds, trafficLightsInXlsx, iconSet },
            { "icon set, percent, second sheet", xlsx, true, trafficLights.arg(QStringLiteral("$A$12")),
                trafficLightsInOds, trafficLightsInXlsx, iconSet },
            // Worked out in the workbook: the largest of 10..60.
            { "icon set, percent, formula", xlsx, false, trafficLights.arg(QStringLiteral("MAX($A$1:$A$6)")),
                trafficLightsInOds, trafficLightsInXlsx, iconSet },
            { "icon set, number", xlsx, false, arrows.arg(QStringLiteral("$A$12")),
                arrowsInOds(QStringLiteral("60")), arrowsInXlsx(QStringLiteral("60")), iconSet },
            { "icon set, number, other sheet", xlsx, false, arrows.arg(QStringLiteral("Plain!$A$1")),
                arrowsInOds(QStringLiteral("7")), arrowsInXlsx(QStringLiteral("7")), iconSet },
            { "data bar", xlsx, false,
                QStringLiteral("<cfRule type=\"dataBar\" priority=\"1\"><dataBar><cfvo type=\"min\"/>"
                               "<cfvo type=\"num\" val=\"$A$12\"/><color rgb=\"FF638EC6\"/></dataBar>"
                               "</cfRule>"),
                { QStringLiteral("<calcext:data-bar "),
                    QStringLiteral("value=\"60\" calcext:type=\"number\"") },
                { QStringLiteral("<dataBar "), QStringLiteral("<cfvo type=\"num\" val=\"60\"") },
                QStringLiteral("data bar") },
            // Excel keeps icon sets of its own, and those whose thresholds refer to other sheets, in the
            // worksheet's extension; Calc puts them with the worksheet's own in the order of priority.
            { "icon sets, extension", xlsx, false,
                arrows.arg(QStringLiteral("$A$12"))
                        .replace(QLatin1String("priority=\"1\""), QLatin1String("priority=\"2\""))
                    + QStringLiteral(
                        "<extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" "
                        "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
                        "<x14:conditionalFormattings><x14:conditionalFormatting "
                        "xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\"><x14:cfRule "
                        "type=\"iconSet\" priority=\"1\" id=\"{5A0C1B2D-3E4F-4A5B-8C6D-7E8F9A0B1C2D}\">"
                        "<x14:iconSet iconSet=\"3Stars\"><x14:cfvo type=\"percent\"><xm:f>0</xm:f></x14:cfvo>"
                        "<x14:cfvo type=\"percent\"><xm:f>33</xm:f></x14:cfvo><x14:cfvo type=\"num\">"
                        "<xm:f>Plain!$A$1</xm:f></x14:cfvo></x14:iconSet></x14:cfRule><xm:sqref>B1</xm:sqref>"
                        "</x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst>"),
                arrowsInOds(QStringLiteral("60")) << QStringLiteral("icon-set-type=\"3Stars\"")
                                                  << QStringLiteral("value=\"7\" calcext:type=\"number\""),
                arrowsInXlsx(QStringLiteral("60"))
                    << QStringLiteral("iconSet=\"3Stars\"") << QStringLiteral("<xm:f>7</xm:f>"),
                iconSet },
            { "ods icon set", ods, false, odsArrows.arg(QStringLiteral("=[.$A$12]")),
                arrowsInOds(QStringLiteral("60")), arrowsInXlsx(QStringLiteral("60")), iconSet },
            { "ods icon set, formula", ods, false, odsArrows.arg(QStringLiteral("=MAX([.$A$1:.$A$6])")),
                arrowsInOds(QStringLiteral("60")), arrowsInXlsx(QStringLiteral("60")), iconSet },
        };
        // One way of importing, in the terms that import() takes. The name starts with a comma
        // because it is added to the rule's name.
        struct Mode
        {
            const char* name;
            bool staged;
            int heldWorkbooks;
            bool appended;
        };
        const QList<Mode> modes {
            { ", held back", true, 64, false },
            // A workbook due to be copied aside stays open all the same: the copy would depend on it.
            { ", held back, none held", true, 0, false },
            // Appended to a staged document: imported at its paste, behind the sheets there.
            { ", appended", true, 64, true },
            { ", at once", false, 64, false },
        };
        // A tag reads like "icon set, number, at once" and ends up in the workbook's file name.
        // The values have to follow in the order of the addColumn() calls, since Qt Test checks
        // each against the type of its column.
        for (const Rule& rule : rules) {
            for (const Mode& mode : modes)
                QTest::newRow(QByteArray(rule.name).append(mode.name).constData())
                    << rule.rule << rule.extension << rule.lightsSecond << mode.staged << mode.heldWorkbooks
                    << mode.appended << rule.inOds << rule.inXlsx << rule.kinds;
        }
    }

    void storesAndClosesAfterTheRunClosedTheWorkbook()
    {
        QFETCH(QString, rule);
        QFETCH(QString, extension);
        QFETCH(bool, lightsSecond);
        QFETCH(bool, staged);
        QFETCH(int, heldWorkbooks);
        QFETCH(bool, appended);
        QFETCH(QStringList, inOds);
        QFETCH(QStringList, inXlsx);
        QFETCH(QString, kinds);
        SpreadsheetKit& kit = m_office->kit();
        // Compared again after storing, after closing and after reading back. An office that died
        // and was started anew would have another id, even if the calls themselves seemed to
        // succeed.
        const qint64 pid = m_office->backend().officePid();
        const int documentsBefore = kit.openDocumentCount();
        const QString path = writeWorkbook(rule, extension, lightsSecond);
        QVERIFY(!path.isEmpty());

        // Passed to import() so that the expected note is collected instead of failing the import.
        QStringList kept;
        const auto document = import(path, staged, heldWorkbooks, &kept, appended);
        QVERIFY(document);
        const QStringList order = lightsSecond
            ? QStringList { QStringLiteral("Plain"), QStringLiteral("Lights") }
            : QStringList { QStringLiteral("Lights"), QStringLiteral("Plain") };
        // Also shows that the initial sheets of the new document are gone.
        QCOMPARE(document->sheetNames(), order);
        // Exactly one note: "Plain" has no rule and adds none, and the two icon sets of the
        // extension row still make one note with the kind named once.
        QCOMPARE(kept, QStringList { keptReport(kinds, path) });
        // What the thresholds' check took of the document stays until the document is closed.
        QVERIFY(m_office->backend().keptObjectCount() > 0);
        // With every threshold a constant the copy no longer depends on the workbook: it closed with the
        // run, and the document is stored and closed without it.
        QCOMPARE(kit.openDocumentCount(), documentsBefore + 1);

        // Takes off the extension and its dot, 5 characters for "xlsx" and 4 for "ods". The
        // "-stored" added next keeps an .ods source from being overwritten by its own result.
        const QString base = QString(path).chopped(extension.size() + 1);
        const QString ods = base + QStringLiteral("-stored.ods");
        const QString xlsx = base + QStringLiteral("-stored.xlsx");
        // Stored in both formats from the same open document, as each has its own way of writing a
        // threshold and can lose it separately.
        kit.store(*document, ods);
        kit.store(*document, xlsx);
        QCOMPARE(m_office->backend().officePid(), pid);

        const QString content = QString::fromUtf8(zipMember(ods, QStringLiteral("content.xml")));
        // The office numbers the parts by position in the stored document. With "Lights" second
        // this is sheet2.xml, although the source workbook had it in sheet1.xml.
        const QString sheet = QString::fromUtf8(zipMember(xlsx,
            QStringLiteral("xl/worksheets/sheet%1.xml").arg(order.indexOf(QStringLiteral("Lights")) + 1)));
        // Checked first because the searches further down ask for text to be absent, which a
        // member that could not be read would satisfy.
        QVERIFY(!content.isEmpty() && !sheet.isEmpty());
        for (const QString& threshold : inOds)
            QVERIFY2(content.contains(threshold), qPrintable(threshold));
        for (const QString& threshold : inXlsx)
            QVERIFY2(sheet.contains(threshold), qPrintable(threshold));
        // No threshold is left a formula, nor lost.
        for (const QString& lost : { QStringLiteral("#REF!"), QStringLiteral("calcext:type=\"formula\"") })
            QVERIFY2(!content.contains(lost), qPrintable(lost));
        // The last piece is for rules in the extension, whose thresholds stand in an element of
        // their own: a reference such as $A$12 left there would begin with the dollar sign.
        for (const QString& lost :
            { QStringLiteral("#REF!"), QStringLiteral("type=\"formula\""), QStringLiteral("<xm:f>$") })
            QVERIFY2(!sheet.contains(lost), qPrintable(lost));

        kit.close(*document);
        // Compared at once, with no waiting: the workbook was already closed before the document
        // was stored, so the document was the last one open.
        QCOMPARE(kit.openDocumentCount(), documentsBefore);
        QCOMPARE(m_office->backend().officePid(), pid);
        // Every document the run opened was closed, and with it went what was kept of it.
        QCOMPARE(m_office->backend().keptObjectCount(), std::size_t { 0 });

        // What was stored reads back.
        for (const QString& stored : { ods, xlsx }) {
            // Rows and columns count from 0 here: row 0, column 1 is B1 with 55, and row 11,
            // column 0 is A12 with 60.
            const auto back = kit.open(stored);
            QCOMPARE(back->cell(QStringLiteral("Lights"), 0, 1).value, 55.0);
            QCOMPARE(back->cell(QStringLiteral("Lights"), 11, 0).value, 60.0);
        }
        QCOMPARE(m_office->backend().officePid(), pid);
    }

    // The three ways of importing differ in when the sheet reaches the document; in each of them
    // the workbook has to be held.
    void aThresholdWithoutValueKeepsItsWorkbookOpen_data()
    {
        QTest::addColumn<bool>("staged");
        QTest::addColumn<bool>("appended");
        QTest::newRow("held back") << true << false;
        QTest::newRow("appended") << true << true;
        QTest::newRow("at once") << false << false;
    }

    void aThresholdWithoutValueKeepsItsWorkbookOpen()
    {
        // A text has no place in a threshold: the threshold stays as Calc copied it, with nothing to report.
        QFETCH(bool, staged);
        QFETCH(bool, appended);
        SpreadsheetKit& kit = m_office->kit();
        const qint64 pid = m_office->backend().officePid();
        const int documentsBefore = kit.openDocumentCount();
        // With the XML entities resolved the third threshold reads "x"&$A$12, which gives the text
        // x60. No number can be taken from it, so it cannot be replaced by a value as in the other
        // tests.
        const QString path = writeWorkbook(QStringLiteral(
            "<cfRule type=\"iconSet\" priority=\"1\"><iconSet iconSet=\"3Arrows\"><cfvo type=\"num\" "
            "val=\"0\"/>"
            "<cfvo type=\"num\" val=\"40\"/><cfvo type=\"num\" val=\"&quot;x&quot;&amp;$A$12\"/></iconSet>"
            "</cfRule>"));
        QVERIFY(!path.isEmpty());
        QStringList kept;
        const auto document = import(path, staged, 64, &kept, appended);
        QVERIFY(document);
        // An empty list, and not merely a document that is not null: since import() was given a
        // list, a note would not have failed it.
        QCOMPARE(kept, QStringList());
        // The document and the workbook its sheet depends on.
        QCOMPARE(kit.openDocumentCount(), documentsBefore + 2);
        const QString ods = QString(path).replace(QStringLiteral(".xlsx"), QStringLiteral("-stored.ods"));
        kit.store(*document, ods);
        // Looks for the icon set alone. What its third threshold holds is left open, as it stays a
        // formula.
        QVERIFY(QString::fromUtf8(zipMember(ods, QStringLiteral("content.xml")))
                    .contains(QStringLiteral("icon-set-type=\"3Arrows\"")));
        // Closing the document ends the workbook's hold: it closes once the document is gone.
        kit.close(*document);
        // Polls until the count is right or the time runs out, because the workbook closes after
        // the document and possibly not within the close() call.
        QTRY_COMPARE(kit.openDocumentCount(), documentsBefore);
        QCOMPARE(m_office->backend().officePid(), pid);
    }

    void theWindowsRunReportsTheKeptValues_data()
    {
        QTest::addColumn<bool>("staged");
        QTest::newRow("held back") << true;
        QTest::newRow("at once") << false;
    }

    // Goes through ImportRun with a scripted window and dialogs in place of import(), so it covers
    // how a note reaches the user.
    void theWindowsRunReportsTheKeptValues()
    {
        // The error report names the worksheet and its workbook once, as the completed document's.
        QFETCH(bool, staged);
        const QString path = writeWorkbook(QStringLiteral(
            "<cfRule type=\"iconSet\" priority=\"1\"><iconSet iconSet=\"3Arrows\"><cfvo type=\"num\" "
            "val=\"0\"/>"
            "<cfvo type=\"num\" val=\"40\"/><cfvo type=\"num\" val=\"$A$12\"/></iconSet></cfRule>"));
        QVERIFY(!path.isEmpty());
        OfficeBackend& backend = m_office->backend();
        const int documentsBefore = m_office->kit().openDocumentCount();
        MemoryFileList list({ path });
        FakeWindowState window;
        ScriptedDialogs dialogs;
        // One answer for each message expected below: the error report and then "Done.".
        dialogs.answerMessage().answerMessage();
        ImportSession session;
        ImportRun run(list, window, dialogs, backend.office(), backend.reader(), session);
        // Set after the run is constructed and before run(), and put back straight after it, so
        // that the setting covers this import and no later test.
        backend.setStagedImport(staged);
        run.run();
        backend.setStagedImport(true);
        // A failing check returns from the function at once; the guard then closes the created
        // documents, which would otherwise stay open in the shared office and upset the later
        // tests. It refers to `run`, which is declared before it and so outlives it.
        auto close = qScopeGuard([&] {
            for (const ImportRun::CreatedDocument& created : run.createdDocuments())
                m_office->kit().close(*created.document);
        });
        // The whole list is compared, so a second report for the same worksheet would fail here.
        // The report's text is the one that import() gives for a note, which ties both ways of
        // reporting together.
        QCOMPARE(dialogs.messages(),
            (QStringList { ErrorReport::compose(
                               keptReport(QStringLiteral("icon set"), path), Locations::importRun(), 202),
                QStringLiteral("Done.") }));
        QVERIFY(dialogs.done());
        QCOMPARE(run.createdDocuments().size(), 1);
        const auto target = m_office->kit().read(*run.createdDocuments().first().document);
        QCOMPARE(target->sheetNames(), (QStringList { QStringLiteral("Lights"), QStringLiteral("Plain") }));
        QCOMPARE(target->cell(QStringLiteral("Lights"), 0, 1).value, 55.0);
        // Dismissed before the document is closed by hand, or the guard would close it a second
        // time at the end of the function.
        close.dismiss();
        m_office->kit().close(*run.createdDocuments().first().document);
        QTRY_COMPARE(m_office->kit().openDocumentCount(), documentsBefore);
    }

    // The opposite case to the icon sets: a reference to a cell that needs neither a value in its
    // place nor an open workbook.
    void colourScalesLeaveTheWorkbookClosed()
    {
        // A colour scale's copy keeps its threshold formulas in the document it is copied to.
        SpreadsheetKit& kit = m_office->kit();
        const qint64 pid = m_office->backend().officePid();
        const int documentsBefore = kit.openDocumentCount();
        const QString path
            = writeWorkbook(QStringLiteral("<cfRule type=\"colorScale\" priority=\"1\"><colorScale>"
                                           "<cfvo type=\"min\"/><cfvo type=\"num\" val=\"$A$12\"/>"
                                           "<color rgb=\"FFF8696B\"/><color rgb=\"FF63BE7B\"/>"
                                           "</colorScale></cfRule>"));
        QVERIFY(!path.isEmpty());
        // Called without a list, so a note about kept values would make the result null and fail
        // the next check.
        const auto document = import(path, true, 64);
        QVERIFY(document);
        // The new document alone: the workbook closed with the import, although the scale's second
        // threshold still refers to $A$12.
        QCOMPARE(kit.openDocumentCount(), documentsBefore + 1);
        const QString ods = QString(path).replace(QStringLiteral(".xlsx"), QStringLiteral("-stored.ods"));
        kit.store(*document, ods);
        QVERIFY(QString::fromUtf8(zipMember(ods, QStringLiteral("content.xml")))
                    .contains(QStringLiteral("<calcext:color-scale-entry ")));
        kit.close(*document);
        QCOMPARE(kit.openDocumentCount(), documentsBefore);
        QCOMPARE(m_office->backend().officePid(), pid);
    }

    // The name of the output file decides the format, so each row names the member in which to
    // look and the form that a leftover formula would have there.
    void theBatchProgramSavesSuchSheets_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("member");
        // The thresholds that referred to a cell, as the office stores their values.
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("formula");
        QTest::newRow("ods") << QStringLiteral("merged.ods") << QStringLiteral("content.xml")
                             << QStringList { QStringLiteral("calcext:value=\"60\" calcext:type=\"percent\""),
                                    QStringLiteral("calcext:value=\"60\" calcext:type=\"number\"") }
                             << QStringLiteral("calcext:type=\"formula\"");
        QTest::newRow("xlsx") << QStringLiteral("merged.xlsx") << QStringLiteral("xl/worksheets/sheet1.xml")
                              << QStringList { QStringLiteral("<cfvo type=\"percent\" val=\"60\""),
                                     QStringLiteral("<cfvo type=\"num\" val=\"60\"") }
                              << QStringLiteral("type=\"formula\"");
    }

    void theBatchProgramSavesSuchSheets()
    {
        // The program stores each document while the workbooks it depends on are open, then closes it.
        QFETCH(QString, output);
        QFETCH(QString, member);
        QFETCH(QStringList, values);
        QFETCH(QString, formula);
        // Two rules on the same cell, one for each kind the report can name, and both refer to
        // A12. Their types differ, so the 60 has to be found once as a percentage and once as a
        // number.
        const QString lights = writeWorkbook(
            QStringLiteral("<cfRule type=\"iconSet\" priority=\"1\"><iconSet iconSet=\"4TrafficLights\">"
                           "<cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"25\"/>"
                           "<cfvo type=\"percent\" val=\"50\"/><cfvo type=\"percent\" val=\"$A$12\"/>"
                           "</iconSet></cfRule><cfRule type=\"dataBar\" priority=\"2\"><dataBar>"
                           "<cfvo type=\"min\"/><cfvo type=\"num\" val=\"$A$12\"/><color rgb=\"FF638EC6\"/>"
                           "</dataBar></cfRule>"));
        QVERIFY(!lights.isEmpty());
        const QString merged = m_office->path(output);
        // Runs the program as a process with a profile folder of its own, apart from the office
        // that the fixture keeps running.
        const BatchProcess::Result run = BatchProcess::run({ QStringLiteral("--output=") + merged, lights },
            m_office->path(QStringLiteral("batch-profile")), m_office->path(QString()));
        const QString& errors = run.err;
        // The thresholds kept as values are reported as the merge's other problems are: exit status 1.
        QVERIFY2(run.exitCode == 1, qPrintable(errors));
        // Both kinds are joined in one line for the worksheet. The wording differs from
        // keptReport(): the path and the sheet's name come first, and the closing line break shows
        // that nothing follows.
        QVERIFY2(
            errors.contains(QStringLiteral("%1: Lights: the icon set and data bar thresholds that refer to "
                                           "cells were kept as their values\n")
                                .arg(QDir::toNativeSeparators(lights))),
            qPrintable(errors));
        QVERIFY2(!errors.contains(QStringLiteral("lost")), qPrintable(errors));
        const QString content = QString::fromUtf8(zipMember(merged, member));
        // Both formats write this name as it stands, so one search serves either row. The output
        // on failure is cut to 2000 characters, as the member is a single long text.
        QVERIFY2(content.contains(QStringLiteral("4TrafficLights")), qPrintable(content.left(2000)));
        // The colour of the data bar tells that the second rule came through as well. Case is
        // ignored so that the way a format writes hexadecimal digits does not matter.
        QVERIFY2(
            content.contains(QStringLiteral("638EC6"), Qt::CaseInsensitive), qPrintable(content.left(2000)));
        for (const QString& value : values)
            QVERIFY2(content.contains(value), qPrintable(value));
        QVERIFY2(
            !content.contains(formula) && !content.contains(QStringLiteral("#REF!")), qPrintable(content));
        // Opened with the fixture's office, which took no part in the merge, so the values come
        // from the file itself.
        const auto back = m_office->kit().open(merged);
        QCOMPARE(back->sheetNames(), (QStringList { QStringLiteral("Lights"), QStringLiteral("Plain") }));
        QCOMPARE(back->cell(QStringLiteral("Lights"), 0, 1).value, 55.0);
    }

    // Qt Test runs the slots in the order of their declaration, so this one has to stay last to
    // catch a document or workbook that an earlier test left open. Comparing the addresses with an
    // empty list, not a count with zero, names the leftover in the failure message.
    void nothingIsLeftOpen() { QCOMPARE(m_office->kit().openDocumentUrls(), QStringList()); }
};

// Creates a core application without a GUI. The test class is defined in this source file, so the
// moc output has to be included below it.
QTEST_GUILESS_MAIN(TestImportedFormats)
#include "TestImportedFormats.moc"
