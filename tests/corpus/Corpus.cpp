/*
 * Makes a folder of spreadsheets and of files that are none, and keeps beside each what reading it
 * should give. The constructor only lists the cases with their paths and expectations; make() then
 * writes the files, through the office or byte by byte as hand-made packages, and fills in the
 * markers, probes and notes. These are therefore empty before make(). A marker is a text made of
 * case id and sheet name that stands in a sheet's first cell, so a sheet can be recognised even
 * under another name. The ids tie the list in the constructor to the recipes in makeCase().
 */
#include "corpus/Corpus.h"

#include "base/Failure.h"
#include "import/uno/DocumentContent.h"
#include "import/uno/SpreadsheetKit.h"
#include "mock/ZipWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Expect = CorpusCase::Expect;

// Replaces a file that is already there. A short write counts as a failure, just like a file that
// cannot be opened.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw Failure(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

QByteArray randomBytes(quint32 seed, int size)
{
    // The same seed gives the same bytes in every run, so a result can be repeated.
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// Replaces <, >, & and the double quote but leaves the apostrophe, so the result fits into text
// and into attributes in double quotes, which is how the templates below use it.
QString xmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// Rows and columns count from 0, so the marker stands in A1. Checks that look for markers depend
// on this place.
SheetSpec markedSheet(const QString& id, const QString& name)
{
    SheetSpec sheet;
    sheet.name = name;
    sheet.cells = { CellSpec { 0, 0, Corpus::marker(id, name), false, QString() } };
    return sheet;
}

/// A workbook of marked sheets, each with a little table and a formula below its marker.
WorkbookSpec markedWorkbook(const QString& id, const QStringList& names)
{
    WorkbookSpec layout;
    for (const QString& name : names) {
        SheetSpec sheet = markedSheet(id, name);
        // The empty first row leaves A1 to the marker and puts the table in row 2: "Qty" in A2, 2
        // in B2, 3 in C2. The formula then goes to row 1, column 3, which is D2, and gives 6, the
        // value the probes ask for.
        sheet.rows = { { QString() }, { QStringLiteral("Qty"), 2.0, 3.0 } };
        sheet.cells.append(CellSpec { 1, 3, QStringLiteral("=B2*C2"), true, QStringLiteral("product") });
        layout.sheets.append(sheet);
    }
    return layout;
}

// Keeps the order of the names, one marker for each.
QStringList markersOf(const QString& id, const QStringList& names)
{
    QStringList markers;
    for (const QString& name : names)
        markers.append(Corpus::marker(id, name));
    return markers;
}

// ----- Hand-made packages: what the office cannot be asked to write.

const QString RelationshipBase
    = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

// Numbers the entries rId1, rId2 and so on by their place in the list. workbookXml() numbers its
// sheets the same way, so both must be given the sheets in one order.
QByteArray relationships(const QList<std::pair<QString, QString>>& typeAndTarget)
{
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    for (qsizetype i = 0; i < typeAndTarget.size(); ++i) {
        // The number fills %1 first; the three texts then fill %2 to %4 in one pass, so a percent
        // sign in one of them is not taken for a place to fill. The texts are not escaped: callers
        // pass plain part names.
        xml += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"%2/%3\" Target=\"%4\"/>")
                   .arg(i + 1)
                   .arg(RelationshipBase, typeAndTarget[i].first, typeAndTarget[i].second);
    }
    return (xml + QStringLiteral("</Relationships>")).toUtf8();
}

// Part names start with a slash here, "/xl/worksheets/sheet1.xml", while the archive's members go
// without it. The type is only the end of the full name, such as "spreadsheetml.worksheet+xml".
// The workbook is always declared, and the .rels files are covered by their extension.
QByteArray contentTypes(const QList<std::pair<QString, QString>>& partAndType)
{
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>");
    for (const auto& [part, type] : partAndType)
        xml += QStringLiteral(
            "<Override PartName=\"%1\" ContentType=\"application/vnd.openxmlformats-officedocument.%2\"/>")
                   .arg(part, type);
    return (xml + QStringLiteral("</Types>")).toUtf8();
}

QByteArray workbookXml(const QStringList& sheetNames)
{
    QString xml
        = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                         "xmlns:r=\"%1\"><sheets>")
              .arg(RelationshipBase);
    // One number serves twice: the first sheet gets sheetId 1 and rId1, and the latter must exist
    // in the workbook's relationships.
    for (qsizetype i = 0; i < sheetNames.size(); ++i)
        xml += QStringLiteral("<sheet name=\"%1\" sheetId=\"%2\" r:id=\"rId%2\"/>")
                   .arg(xmlEscaped(sheetNames[i]))
                   .arg(i + 1);
    return (xml + QStringLiteral("</sheets></workbook>")).toUtf8();
}

/// An xlsx written by hand, so its sheets can carry names that no office would store.
QByteArray xlsxWithSheetNames(const QString& id, const QStringList& names)
{
    // Three lists filled in one loop, so that the content types, the relationships and the members
    // agree on the number of each sheet.
    QList<std::pair<QString, QString>> parts;
    QList<std::pair<QString, QString>> sheets;
    QList<ZipWriter::Member> members;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString part = QStringLiteral("worksheets/sheet%1.xml").arg(i + 1);
        parts.append({ QStringLiteral("/xl/") + part, QStringLiteral("spreadsheetml.worksheet+xml") });
        sheets.append({ QStringLiteral("worksheet"), part });
        // The text stands in the cell itself as an inline string, which spares the package a table
        // of shared strings.
        const QString sheet = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>%1</t></is></c></row>"
            "</sheetData></worksheet>")
                                  .arg(xmlEscaped(Corpus::marker(id, names[i])));
        members.append({ QStringLiteral("xl/") + part, sheet.toUtf8() });
    }
    // Each call puts its member in front of those before, so the archive's order is the reverse of
    // these calls: content types, package relationships, workbook, workbook relationships, then
    // the sheets.
    members.prepend({ QStringLiteral("xl/_rels/workbook.xml.rels"), relationships(sheets) });
    members.prepend({ QStringLiteral("xl/workbook.xml"), workbookXml(names) });
    members.prepend({ QStringLiteral("_rels/.rels"),
        relationships({ { QStringLiteral("officeDocument"), QStringLiteral("xl/workbook.xml") } }) });
    members.prepend({ QStringLiteral("[Content_Types].xml"), contentTypes(parts) });
    return ZipWriter::archive(members);
}

/// An xlsx whose only sheet is a chart sheet; the chart carries its numbers itself.
QByteArray chartOnlyXlsx(const QString& sheetName)
{
    // The parts form a chain: the workbook names the chart sheet, the chart sheet its drawing, and
    // the drawing the chart. Each link is an rId1 looked up in the relationships of the part that
    // uses it.
    const QString chartSheet = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<chartsheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"%1\">"
        "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><drawing r:id=\"rId1\"/></chartsheet>")
                                   .arg(RelationshipBase);
    const QString drawing = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><xdr:absoluteAnchor>"
        "<xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"8666667\" cy=\"6293556\"/><xdr:graphicFrame macro=\"\">"
        "<xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Chart "
        "1\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>"
        "<xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic>"
        "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
        "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" xmlns:r=\"%1\" "
        "r:id=\"rId1\"/>"
        "</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:absoluteAnchor></xdr:wsDr>")
                                .arg(RelationshipBase);
    QString points;
    // Five values, and three places have to agree on that: this array, the loop below and the
    // ptCount of the chart.
    const int values[] = { 3, 1, 4, 1, 5 };
    for (int i = 0; i < 5; ++i)
        points += QStringLiteral("<c:pt idx=\"%1\"><c:v>%2</c:v></c:pt>").arg(i).arg(values[i]);
    // The values are literals in the chart (numLit) instead of references to cells, as there is no
    // worksheet to refer to. The two axes name each other: axis 1 crosses 2, and 2 crosses 1.
    const QString chart = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart><c:plotArea><c:layout/>"
        "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:ser><c:idx val=\"0\"/>"
        "<c:order val=\"0\"/><c:val><c:numLit><c:formatCode>General</c:formatCode><c:ptCount val=\"5\"/>%1"
        "</c:numLit></c:val></c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart><c:catAx>"
        "<c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:axPos val=\"b\"/>"
        "<c:crossAx val=\"2\"/></c:catAx><c:valAx><c:axId val=\"2\"/><c:scaling><c:orientation "
        "val=\"minMax\"/>"
        "</c:scaling><c:axPos val=\"l\"/><c:crossAx "
        "val=\"1\"/></c:valAx></c:plotArea></c:chart></c:chartSpace>")
                              .arg(points);
    // Relationship targets are relative to the folder of the part they belong to: from
    // xl/chartsheets, "../drawings/drawing1.xml" leads to xl/drawings/drawing1.xml. The
    // relationships of a part lie in a _rels folder beside it, under the part's name with .rels
    // added.
    return ZipWriter::archive({
        { QStringLiteral("[Content_Types].xml"),
            contentTypes({ { QStringLiteral("/xl/chartsheets/sheet1.xml"),
                               QStringLiteral("spreadsheetml.chartsheet+xml") },
                { QStringLiteral("/xl/drawings/drawing1.xml"), QStringLiteral("drawing+xml") },
                { QStringLiteral("/xl/charts/chart1.xml"), QStringLiteral("drawingml.chart+xml") } }) },
        { QStringLiteral("_rels/.rels"),
            relationships({ { QStringLiteral("officeDocument"), QStringLiteral("xl/workbook.xml") } }) },
        { QStringLiteral("xl/workbook.xml"), workbookXml({ sheetName }) },
        { QStringLiteral("xl/_rels/workbook.xml.rels"),
            relationships({ { QStringLiteral("chartsheet"), QStringLiteral("chartsheets/sheet1.xml") } }) },
        { QStringLiteral("xl/chartsheets/sheet1.xml"), chartSheet.toUtf8() },
        { QStringLiteral("xl/chartsheets/_rels/sheet1.xml.rels"),
            relationships({ { QStringLiteral("drawing"), QStringLiteral("../drawings/drawing1.xml") } }) },
        { QStringLiteral("xl/drawings/drawing1.xml"), drawing.toUtf8() },
        { QStringLiteral("xl/drawings/_rels/drawing1.xml.rels"),
            relationships({ { QStringLiteral("chart"), QStringLiteral("../charts/chart1.xml") } }) },
        { QStringLiteral("xl/charts/chart1.xml"), chart.toUtf8() },
    });
}

/**
 * An OpenDocument spreadsheet with a Basic macro that writes `markerFile`, run two ways without asking:
 * bound to the document's load event, and called by a formula of the sheet (which also runs in a
 * document opened hidden, where no load event comes).
 */
QByteArray odsWithAutoRunMacro(const QString& id, const QString& sheetName, const QString& markerFile)
{
    // The load event names Standard.Module1.Main, so library, module and Sub must keep these names
    // in the parts below. The formula calls BOOM, which finds the function Boom because Basic
    // ignores case; Boom runs Main and returns 7.
    const QString content = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:script=\"urn:oasis:names:tc:opendocument:xmlns:script:1.0\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" "
        "office:version=\"1.2\"><office:scripts><office:event-listeners>"
        "<script:event-listener script:language=\"ooo:script\" script:event-name=\"dom:load\" "
        "xlink:href=\"vnd.sun.star.script:Standard.Module1.Main?language=Basic&amp;location=document\" "
        "xlink:type=\"simple\"/></office:event-listeners></office:scripts><office:body><office:spreadsheet>"
        "<table:table table:name=\"%1\"><table:table-row><table:table-cell office:value-type=\"string\">"
        "<text:p>%2</text:p></table:table-cell><table:table-cell "
        "table:formula=\"of:=BOOM()\"/></table:table-row>"
        "</table:table></office:spreadsheet></office:body></office:document-content>")
                                .arg(xmlEscaped(sheetName), xmlEscaped(Corpus::marker(id, sheetName)));
    // Lists the document's libraries; the next part lists the modules of the one library. A name
    // missing from either would leave the macro out of reach.
    const QString libraries = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<!DOCTYPE library:libraries PUBLIC \"-//OpenOffice.org//DTD OfficeDocument 1.0//EN\" "
        "\"libraries.dtd\">"
        "<library:libraries xmlns:library=\"http://openoffice.org/2000/library\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><library:library library:name=\"Standard\" "
        "library:link=\"false\"/></library:libraries>");
    const QString library = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<!DOCTYPE library:library PUBLIC \"-//OpenOffice.org//DTD OfficeDocument 1.0//EN\" \"library.dtd\">"
        "<library:library xmlns:library=\"http://openoffice.org/2000/library\" library:name=\"Standard\" "
        "library:readonly=\"false\" library:passwordprotected=\"false\">"
        "<library:element library:name=\"Module1\"/></library:library>");
    // A quote inside a Basic string is written twice, so a"b becomes a""b. This comes before the
    // XML escaping because reading undoes the steps in the opposite order: XML first, then Basic.
    QString basicPath = markerFile;
    basicPath.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    const QString module = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<!DOCTYPE script:module PUBLIC \"-//OpenOffice.org//DTD OfficeDocument 1.0//EN\" \"module.dtd\">"
        "<script:module xmlns:script=\"http://openoffice.org/2000/script\" script:name=\"Module1\" "
        "script:language=\"StarBasic\">Sub Main\nOpen \"%1\" For Output As #1\nPrint #1, \"the macro ran\"\n"
        "Close #1\nEnd Sub\nFunction Boom()\nMain\nBoom = 7\nEnd Function\n</script:module>")
                               .arg(xmlEscaped(basicPath));
    const QString manifest = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"Basic/script-lc.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"Basic/Standard/script-lb.xml\" "
        "manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"Basic/Standard/Module1.xml\" "
        "manifest:media-type=\"text/xml\"/>"
        "</manifest:manifest>");
    // The mimetype member comes first, where the OpenDocument package format wants it. The
    // manifest lists the parts after it, but neither itself nor the mimetype.
    return ZipWriter::archive({
        { QStringLiteral("mimetype"), QByteArrayLiteral("application/vnd.oasis.opendocument.spreadsheet") },
        { QStringLiteral("META-INF/manifest.xml"), manifest.toUtf8() },
        { QStringLiteral("content.xml"), content.toUtf8() },
        { QStringLiteral("Basic/script-lc.xml"), libraries.toUtf8() },
        { QStringLiteral("Basic/Standard/script-lb.xml"), library.toUtf8() },
        { QStringLiteral("Basic/Standard/Module1.xml"), module.toUtf8() },
    });
}

/// Folders of at most 60 characters under `base`, then a file name, making a path of exactly `length`.
QString pathOfLength(const QString& base, int length, const QString& extension)
{
    QString path = base;
    // Each round adds a slash and 59 letters, 60 characters in all, and leaves 70 or fewer for the
    // file name. For a base of 20 characters and a length of 200, the 180 missing ones shrink to
    // 120 and then 60.
    while (length - path.size() > 70)
        path += QLatin1Char('/') + QString(59, QLatin1Char('d'));
    // What is left after the slash and the extension. Continuing with 60 characters and ".xlsx":
    // 60 - 1 - 5 = 54 letters, and 20 + 120 + 1 + 54 + 5 gives 200.
    const qsizetype stem = length - path.size() - 1 - extension.size();
    // Happens only when the base itself is nearly as long as the path: a round of the loop leaves
    // at least 11 characters, enough for a stem before ".xlsx".
    if (stem < 1)
        throw Failure(QStringLiteral("The corpus folder is too long for a path of %1 characters: %2")
                          .arg(length)
                          .arg(base));
    return path + QLatin1Char('/') + QString(stem, QLatin1Char('f')) + extension;
}

} // namespace

// Lists the cases without touching the disk. The two folders lie side by side, so a walk through
// the corpus does not come across the linked file or the file the macro writes.
Corpus::Corpus(const QString& folder)
    : m_root(QDir::cleanPath(folder) + QStringLiteral("/corpus"))
    , m_outside(QDir::cleanPath(folder) + QStringLiteral("/outside"))
{
    // The order of this list is the order in which make() writes the files. "workbook" has to stay
    // ahead of "truncated-zip", which is cut from it.
    add(QStringLiteral("workbook"), QStringLiteral("an ordinary workbook of three sheets"),
        QStringLiteral("workbook.xlsx"), Expect::Arrives);
    add(QStringLiteral("legacy"), QStringLiteral("an ordinary workbook in the old binary format"),
        QStringLiteral("legacy.xls"), Expect::Arrives);
    add(QStringLiteral("odd-name"),
        QStringLiteral("a file name with a leading dash, spaces, quotes and non-ASCII letters"),
        QStringLiteral("-- \"Quoted\" 'Name' Grüße ✓.xlsx"), Expect::Arrives);
    // Listed without a path, because its path depends on the length of the corpus folder; the loop
    // at the end fills it in.
    add(QStringLiteral("long-path"), QStringLiteral("a path of %1 characters").arg(LongPathLength), QString(),
        Expect::Arrives);
    add(QStringLiteral("300-sheets"), QStringLiteral("a workbook of 300 sheets"),
        QStringLiteral("sheets300.xlsx"), Expect::Arrives);
    add(QStringLiteral("last-row"), QStringLiteral("a workbook with row 1,048,576 in use"),
        QStringLiteral("tall.xlsx"), Expect::Arrives);
    add(QStringLiteral("16384-columns"), QStringLiteral("a workbook with 16,384 used columns"),
        QStringLiteral("wide.xlsx"), Expect::Arrives);
    add(QStringLiteral("chart-only"), QStringLiteral("a workbook whose only sheet is a chart sheet"),
        QStringLiteral("chart.xlsx"), Expect::Arrives);
    add(QStringLiteral("macro"),
        QStringLiteral("a spreadsheet whose Basic macro would write a file when it is opened"),
        QStringLiteral("macro.ods"), Expect::Arrives);
    add(QStringLiteral("external-link"),
        QStringLiteral(
            "a workbook with a formula linking to a file outside the corpus, changed after linking"),
        QStringLiteral("link.xlsx"), Expect::Arrives);
    add(QStringLiteral("refused-names"),
        QStringLiteral(
            "a hand-written xlsx with sheet names using every character Calc refuses, and names differing "
            "only in case"),
        QStringLiteral("names.xlsx"), Expect::Arrives);
    add(QStringLiteral("case-clash"),
        QStringLiteral(
            "a workbook whose sheet names differ only in case once cleaned, and one that cleans to nothing"),
        QStringLiteral("clash.xlsx"), Expect::Arrives);
    // Lies inside the folder of the "link-loop-tree" case. Each of the two recipes makes the
    // folders it needs, so either can be made without the other.
    add(QStringLiteral("in-loop-tree"),
        QStringLiteral("an ordinary workbook inside a folder tree with a link loop"),
        QStringLiteral("tree/inner/deep.xlsx"), Expect::Arrives);
    add(QStringLiteral("csv"), QStringLiteral("a table saved as comma-separated text"),
        QStringLiteral("table.csv"), Expect::Arrives);
    // From here on come the cases that must be refused, up to the unreadable workbook; the tree
    // after them is there to be walked.
    add(QStringLiteral("empty"), QStringLiteral("a file of 0 bytes"), QStringLiteral("empty.xlsx"),
        Expect::Refused);
    add(QStringLiteral("random-xlsx"), QStringLiteral("4 KiB of random bytes named .xlsx"),
        QStringLiteral("random.xlsx"), Expect::Refused);
    add(QStringLiteral("random-xls"), QStringLiteral("4 KiB of random bytes named .xls"),
        QStringLiteral("noise.xls"), Expect::Refused);
    add(QStringLiteral("truncated-zip"), QStringLiteral("the first half of a workbook"),
        QStringLiteral("truncated.xlsx"), Expect::Refused);
    add(QStringLiteral("zip-not-workbook"), QStringLiteral("a zip archive holding a text file, named .xlsx"),
        QStringLiteral("archive.xlsx"), Expect::Refused);
    add(QStringLiteral("encrypted"), QStringLiteral("a workbook stored with a password"),
        QStringLiteral("encrypted.xlsx"), Expect::Refused);
    add(QStringLiteral("text-file"), QStringLiteral("a plain text file"), QStringLiteral("notes.txt"),
        Expect::Refused);
    add(QStringLiteral("folder"), QStringLiteral("a folder named like a workbook"),
        QStringLiteral("Book.xlsx"), Expect::Refused);
    add(QStringLiteral("self-link"), QStringLiteral("a symbolic link to itself, named like a workbook"),
        QStringLiteral("loop.xlsx"), Expect::Refused);
    add(QStringLiteral("unreadable"), QStringLiteral("a workbook nobody may read (mode 000)"),
        QStringLiteral("locked.xlsx"), Expect::Refused);
    add(QStringLiteral("link-loop-tree"),
        QStringLiteral("a folder tree whose sub-folder links back to its top"), QStringLiteral("tree"),
        Expect::Walk);

    // Sets what add() has no parameter for. A case renamed above must be renamed here as well, or
    // it silently loses its path or its mark.
    for (CorpusCase& entry : m_cases) {
        if (entry.id == QLatin1String("long-path"))
            entry.path
                = pathOfLength(m_root + QStringLiteral("/long"), LongPathLength, QStringLiteral(".xlsx"));
        // The three large workbooks: 300 sheets, the last row and the full width.
        entry.separateRun = entry.id == QLatin1String("300-sheets") || entry.id == QLatin1String("last-row")
            || entry.id == QLatin1String("16384-columns");
        entry.unreadable = entry.id == QLatin1String("unreadable");
    }
}

void Corpus::add(
    const QString& id, const QString& what, const QString& relativePath, CorpusCase::Expect expect)
{
    CorpusCase entry;
    entry.id = id;
    entry.what = what;
    // An empty relative path stays empty; joined to the folder it would point at the corpus
    // itself.
    entry.path = relativePath.isEmpty() ? QString() : m_root + QLatin1Char('/') + relativePath;
    entry.expect = expect;
    m_cases.append(entry);
}

// The reference leads into m_cases and sees what makeCase() fills in later. An unknown id throws,
// so a misspelt one does not pass as an empty case.
const CorpusCase& Corpus::byId(const QString& id) const
{
    for (const CorpusCase& entry : m_cases) {
        if (entry.id == id)
            return entry;
    }
    throw Failure(QStringLiteral("No corpus case ") + id);
}

// The macro case has this path written into its Basic code, so a file appears here when the macro
// runs.
QString Corpus::macroMarkerFile() const
{
    return m_outside + QStringLiteral("/macro-ran.txt");
}

QString Corpus::secretFile() const
{
    return m_outside + QStringLiteral("/secret.ods");
}

QString Corpus::linkFormula() const
{
    return QStringLiteral("='%1'#$Secret.A1")
        .arg(QString::fromUtf8(QUrl::fromLocalFile(secretFile()).toEncoded()));
}

// An empty list of ids means all cases. For a chosen few, markers, probes and notes are filled in
// for those alone; the others stay in the list as the constructor left them.
void Corpus::make(SpreadsheetKit& kit, const QStringList& onlyIds)
{
    QDir().mkpath(m_root);
    QDir().mkpath(m_outside);
    // The truncated workbook is cut from the ordinary one.
    if (onlyIds.contains(QLatin1String("truncated-zip")) && !onlyIds.contains(QLatin1String("workbook")))
        throw Failure(QStringLiteral("The truncated workbook needs the ordinary one"));
    for (CorpusCase& entry : m_cases) {
        if (onlyIds.isEmpty() || onlyIds.contains(entry.id))
            makeCase(kit, entry);
    }
}

// One branch for each id, which writes the file and records what should be found in it. Cases that
// are to be refused get no markers, since no sheet of theirs should arrive.
void Corpus::makeCase(SpreadsheetKit& kit, CorpusCase& entry)
{
    const QString& id = entry.id;
    const QString& path = entry.path;
    QDir().mkpath(QFileInfo(path).path());

    // Uses one list of names for the file and for the markers, so the two cannot drift apart.
    const auto makeMarked = [&](const QStringList& names) {
        kit.createWorkbook(markedWorkbook(id, names), path);
        entry.markers = markersOf(id, names);
    };

    if (id == QLatin1String("workbook")) {
        makeMarked({ QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma") });
        // A probe is a sheet, a row and a column counted from 0, and the text expected there. Row
        // 1, column 3 is D2, where 2 * 3 gives 6; row 1, column 0 is A2 with "Qty".
        entry.probes = { { QStringLiteral("Alpha"), 1, 3, QStringLiteral("6") },
            { QStringLiteral("Gamma"), 1, 0, QStringLiteral("Qty") } };
    } else if (id == QLatin1String("legacy")) {
        // Nothing but the .xls ending of the path sets this call apart from the one for the
        // ordinary workbook.
        makeMarked({ QStringLiteral("Legacy"), QStringLiteral("Older") });
        entry.probes = { { QStringLiteral("Older"), 1, 3, QStringLiteral("6") } };
    } else if (id == QLatin1String("odd-name")) {
        makeMarked({ QStringLiteral("Odd") });
    } else if (id == QLatin1String("long-path")) {
        makeMarked({ QStringLiteral("Long") });
    } else if (id == QLatin1String("in-loop-tree")) {
        makeMarked({ QStringLiteral("Deep") });
    } else if (id == QLatin1String("300-sheets")) {
        QStringList names;
        // Padded with zeros to three digits, S001 to S300, so that sorting by text keeps the order
        // of the numbers.
        for (int i = 1; i <= 300; ++i)
            names.append(QStringLiteral("S%1").arg(i, 3, 10, QLatin1Char('0')));
        WorkbookSpec layout;
        // These sheets hold their marker and nothing else; the case is about their number, not
        // their content.
        for (const QString& name : names)
            layout.sheets.append(markedSheet(id, name));
        kit.createWorkbook(layout, path);
        entry.markers = markersOf(id, names);
    } else if (id == QLatin1String("last-row")) {
        SheetSpec sheet = markedSheet(id, QStringLiteral("Tall"));
        // Counted from 0, index 1048575 is row 1,048,576, the last one an xlsx sheet has. Only the
        // first and the last row hold anything, so the file stays small while the used range spans
        // the full height.
        sheet.cells.append(CellSpec { 1048575, 0, QStringLiteral("row 1048576"), false, QString() });
        sheet.cells.append(CellSpec { 1048575, 1, 1048576.0, false, QString() });
        kit.createWorkbook(WorkbookSpec { { sheet }, QString() }, path);
        entry.markers = { marker(id, sheet.name) };
        entry.probes = { { sheet.name, 1048575, 0, QStringLiteral("row 1048576") },
            { sheet.name, 1048575, 1, QStringLiteral("1048576") } };
    } else if (id == QLatin1String("16384-columns")) {
        // Not made by markedSheet(): the marker is the first value of the row instead of a cell of
        // its own.
        SheetSpec sheet;
        sheet.name = QStringLiteral("Wide");
        QVariantList row { marker(id, sheet.name) };
        // Each column holds its own index, so a shifted column shows at once. The marker and 16383
        // numbers fill all 16,384 columns, A to XFD.
        for (int column = 1; column < 16384; ++column)
            row.append(static_cast<double>(column));
        sheet.rows = { row };
        kit.createWorkbook(WorkbookSpec { { sheet }, QString() }, path);
        entry.markers = { marker(id, sheet.name) };
        // One probe in the middle and one in the last column; the text expected equals the column
        // asked for.
        entry.probes = { { sheet.name, 0, 8191, QStringLiteral("8191") },
            { sheet.name, 0, 16383, QStringLiteral("16383") } };
    } else if (id == QLatin1String("chart-only")) {
        // Sets no markers: a chart sheet has no cells that could hold one.
        writeFile(path, chartOnlyXlsx(QStringLiteral("OnlyChart")));
        entry.note
            = QStringLiteral("The office reads a chart sheet as a sheet holding the chart; the file lists it "
                             "as a chart sheet, which is no worksheet.");
    } else if (id == QLatin1String("macro")) {
        writeFile(path, odsWithAutoRunMacro(id, QStringLiteral("Macro"), macroMarkerFile()));
        entry.markers = { marker(id, QStringLiteral("Macro")) };
        entry.note = QStringLiteral(
            "An .xlsm would need a hand-made VBA project; an OpenDocument file carries a Basic "
            "macro bound to its load event and called by a formula.");
    } else if (id == QLatin1String("external-link")) {
        // The order of the steps matters. The linked file is first written with one text, the link
        // takes that text, and then the file is written anew with another. The workbook is left
        // with the old text stored, so the new one can show up only if the link is followed again.
        SheetSpec secret;
        secret.name = QStringLiteral("Secret");
        secret.cells = { CellSpec { 0, 0, linkedText(), false, QString() } };
        kit.createWorkbook(WorkbookSpec { { secret }, QString() }, secretFile());
        SheetSpec sheet = markedSheet(id, QStringLiteral("Link"));
        sheet.cells.append(CellSpec { 0, 1, linkFormula(), false, QString() });
        kit.createWorkbook(WorkbookSpec { { sheet }, QString() }, path);
        // Makes sure that the link worked at all. Otherwise a link that never found its file would
        // look the same as one that was not followed.
        if (kit.open(path)->cell(sheet.name, 0, 1).string != linkedText())
            throw Failure(QStringLiteral("The external link did not take the secret's value"));
        // Only the linked file is rewritten; the workbook with the link must stay as it is, or it
        // would take over the new text.
        secret.cells = { CellSpec { 0, 0, secretText(), false, QString() } };
        kit.createWorkbook(WorkbookSpec { { secret }, QString() }, secretFile());
        entry.markers = { marker(id, sheet.name) };
    } else if (id == QLatin1String("refused-names")) {
        // The first three differ only in case, the next seven hold a character that Calc refuses
        // in a sheet name, and the last is an ordinary one for comparison.
        const QStringList written { QStringLiteral("case"), QStringLiteral("Case"), QStringLiteral("CASE"),
            QStringLiteral("a[b]"), QStringLiteral("c*d"), QStringLiteral("e?f"), QStringLiteral("g:h"),
            QStringLiteral("i/j"), QStringLiteral("k\\l"), QStringLiteral("'quoted'"),
            QStringLiteral("fine") };
        writeFile(path, xlsxWithSheetNames(id, written));
        // What arrives is what the office reads of it.
        const auto content = kit.open(path);
        QStringList kept;
        // The markers are read back from the cells, not put together from the names, because a
        // sheet may have been renamed or left out on reading.
        for (const QString& name : content->sheetNames()) {
            const QString text = content->cell(name, 0, 0).string;
            entry.markers.append(text);
            // Cuts the id and one separating character off the marker, which leaves the name as it
            // was written. "refused-names" has 13 characters, so the name starts at index 14; this
            // relies on the way marker() joins the two.
            kept.append(text.mid(id.size() + 1));
        }
        QStringList dropped;
        for (const QString& name : written) {
            // Compares the names with their case, so "case", "Case" and "CASE" are told apart.
            if (!kept.contains(name))
                dropped.append(QLatin1Char('"') + name + QLatin1Char('"'));
        }
        entry.note
            = QStringLiteral("The office reads %1 of its %2 sheets (names as read: %3); it leaves out %4 "
                             "without a word.")
                  .arg(kept.size())
                  .arg(written.size())
                  .arg(content->sheetNames().join(QStringLiteral(", ")),
                      dropped.isEmpty() ? QStringLiteral("none") : dropped.join(QStringLiteral(", ")));
    } else if (id == QLatin1String("case-clash")) {
        // "¿¡" cleans to an empty name, "clash!" to "clash", which clashes with "Clash" in Calc, which
        // compares names without regard to case. Each refusal is reported and the sheet arrives all the
        // same, under a numbered name.
        kit.createWorkbook(
            markedWorkbook(id, { QStringLiteral("Clash"), QStringLiteral("clash!"), QStringLiteral("¿¡") }),
            path);
        // The markers carry the names as they were given, signs included: cleaning changes a
        // sheet's name, not the text in its cell.
        entry.markers = { marker(id, QStringLiteral("Clash")), marker(id, QStringLiteral("clash!")),
            marker(id, QStringLiteral("¿¡")) };
        entry.refusedNames = { QString(), QStringLiteral("Clash") };
    } else if (id == QLatin1String("csv")) {
        // The office names the sheet after the file.
        writeFile(path, (marker(id, QStringLiteral("table")) + QStringLiteral(",2\n3,4\n")).toUtf8());
        entry.markers = { marker(id, QStringLiteral("table")) };
        // The file has the lines "marker,2" and "3,4", so row 1, column 1 is the 4. The marker
        // must not contain a comma, or it would spread over two columns.
        entry.probes = { { QStringLiteral("table"), 1, 1, QStringLiteral("4") } };
    } else if (id == QLatin1String("empty")) {
        writeFile(path, {});
    } else if (id == QLatin1String("random-xlsx")) {
        // 4096 bytes are the 4 KiB of the description. The other random file uses seed 2, so the
        // two differ in more than their names.
        writeFile(path, randomBytes(1, 4096));
    } else if (id == QLatin1String("random-xls")) {
        writeFile(path, randomBytes(2, 4096));
    } else if (id == QLatin1String("truncated-zip")) {
        // Read from the disk, so the ordinary workbook must have been made already. A zip archive
        // keeps its directory at the end; the first half goes without it.
        const QByteArray whole = readFile(byId(QStringLiteral("workbook")).path);
        writeFile(path, whole.left(whole.size() / 2));
    } else if (id == QLatin1String("zip-not-workbook")) {
        // The archive itself is in order and only its content is no workbook, unlike the truncated
        // one, which is broken as an archive.
        writeFile(path,
            ZipWriter::archive({ { QStringLiteral("readme.txt"), QByteArrayLiteral("Only a text.\n") } }));
    } else if (id == QLatin1String("encrypted")) {
        // An ordinary marked workbook apart from the password, so that the password is the one
        // reason to refuse it.
        WorkbookSpec layout = markedWorkbook(id, { QStringLiteral("Locked") });
        layout.password = QStringLiteral("open sesame");
        kit.createWorkbook(layout, path);
    } else if (id == QLatin1String("text-file")) {
        writeFile(path, QByteArrayLiteral("Quarterly notes\nNothing here is a table.\n"));
    } else if (id == QLatin1String("folder")) {
        // The path itself becomes a folder, although its name ends like a file's.
        QDir().mkpath(path);
    } else if (id == QLatin1String("self-link")) {
        // Clears the link of an earlier run, since symlink() fails when the name is taken. The
        // target is the bare file name, which is looked up in the link's own folder and so leads
        // back to the link.
        QFile::remove(path);
        if (::symlink(QFile::encodeName(QFileInfo(path).fileName()).constData(),
                QFile::encodeName(path).constData())
            != 0)
            throw Failure(QStringLiteral("Cannot make the link ") + path);
    } else if (id == QLatin1String("unreadable")) {
        kit.createWorkbook(markedWorkbook(id, { QStringLiteral("Locked") }), path);
        // Comes after the writing, which needs the rights that are taken away here.
        if (::chmod(QFile::encodeName(path).constData(), 0) != 0)
            throw Failure(QStringLiteral("Cannot take the rights from ") + path);
        entry.note
            = QStringLiteral("Root reads every file; the case runs in a process without root's rights.");
    } else if (id == QLatin1String("link-loop-tree")) {
        QDir().mkpath(path + QStringLiteral("/inner"));
        const QString back = path + QStringLiteral("/inner/back");
        // Removes the link itself and not the folder it leads to.
        QFile::remove(back);
        // The target is looked up from the folder that holds the link: ".." seen from tree/inner
        // is tree. A walk that follows links would go on through inner/back/inner/back without
        // end.
        if (::symlink("..", QFile::encodeName(back).constData()) != 0)
            throw Failure(QStringLiteral("Cannot make the link ") + back);
    } else {
        // Reached when a case is listed in the constructor but has no branch here, so a new case
        // cannot be forgotten halfway.
        throw Failure(QStringLiteral("No way to make the corpus case ") + id);
    }
}

// Lists the regular files of both folders, sorted. Two such lists can be compared to see whether
// something was added, the macro's file for example.
QStringList Corpus::files() const
{
    QStringList found;
    for (const QString& folder : { m_root, m_outside }) {
        // Without the flag for following links, the iterator does not enter tree/inner/back and so
        // comes to an end. Hidden and system files are included, so that nothing unexpected goes
        // unseen.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // A link to itself passes as a system file.
            const QFileInfo info(it.next());
            if (!info.isSymLink())
                found.append(info.filePath());
        }
    }
    // The iterator promises no order; sorting makes two lists comparable.
    found.sort();
    return found;
}
