/*
 * Builds the bytes of an xlsx package from sheet names, each flagged as a chart sheet or a
 * worksheet. One loop writes the sheet parts and, where a chart is wanted, the chain of parts from
 * sheet to drawing to chart. The same loop collects the sheet list, the workbook's relationships
 * and the content types, so the package-level parts that need them are made after it and put in
 * front. ZipWriter then packs everything.
 */
#include "office/ChartWorkbooks.h"

#include "mock/ZipWriter.h"

#include <array>

namespace ChartWorkbooks {

namespace {

// Serves both as the namespace of the r: prefix and as the start of each relationship type's URI.
const QString Relationships
    = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

// The declaration promises UTF-8, so the conversion has to stay toUtf8().
QByteArray xmlPart(const QString& body)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>") + body).toUtf8();
}

/// A relationships part; each entry is id, type (the last piece of its URI) and target.
QByteArray relationshipsPart(const QList<std::array<QString, 3>>& links)
{
    QString xml = QStringLiteral(
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    // Values go in unescaped, so they must not hold XML special characters. The type "drawing"
    // becomes the URI ending in "/relationships/drawing".
    for (const auto& [id, type, target] : links)
        xml += QStringLiteral("<Relationship Id=\"%1\" Type=\"%2/%3\" Target=\"%4\"/>")
                   .arg(id, Relationships, type, target);
    return xmlPart(xml + QStringLiteral("</Relationships>"));
}

/// A drawing holding one chart, anchored as both a chart sheet's and a worksheet's drawings may be.
QByteArray drawingPart()
{
    // The chart's rId1 is looked up in the drawing's own relationships part, so each drawing needs
    // one that links rId1 to its chart.
    return xmlPart(QStringLiteral(
        "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><xdr:absoluteAnchor>"
        "<xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"4000000\" cy=\"3000000\"/><xdr:graphicFrame macro=\"\">"
        "<xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Chart "
        "1\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>"
        "<xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic>"
        "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
        "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" xmlns:r=\"%1\" "
        "r:id=\"rId1\"/>"
        "</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:absoluteAnchor></xdr:wsDr>")
                       .arg(Relationships));
}

/// A bar chart of three numbers it carries itself.
QByteArray chartPart()
{
    // The values are literals (c:numLit) rather than a cell range, so the chart depends on no
    // worksheet. The axis ids 1 and 2 must agree between the bar chart and the two axes, which
    // name each other in c:crossAx.
    return xmlPart(QStringLiteral(
        "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart><c:plotArea><c:layout/>"
        "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:ser><c:idx val=\"0\"/>"
        "<c:order val=\"0\"/><c:val><c:numLit><c:formatCode>General</c:formatCode><c:ptCount val=\"3\"/>"
        "<c:pt idx=\"0\"><c:v>3</c:v></c:pt><c:pt idx=\"1\"><c:v>1</c:v></c:pt><c:pt "
        "idx=\"2\"><c:v>4</c:v></c:pt>"
        "</c:numLit></c:val></c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart><c:catAx>"
        "<c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:axPos val=\"b\"/>"
        "<c:crossAx val=\"2\"/></c:catAx><c:valAx><c:axId val=\"2\"/><c:scaling><c:orientation "
        "val=\"minMax\"/>"
        "</c:scaling><c:axPos val=\"l\"/><c:crossAx "
        "val=\"1\"/></c:valAx></c:plotArea></c:chart></c:chartSpace>"));
}

} // namespace

// Sheets appear in the order given; the flag is true for a chart sheet. A worksheet whose name
// ends in " chart" gets a chart and no cells, while other worksheets carry their own name in A1.
QByteArray workbookWithChartSheets(const QList<std::pair<QString, bool>>& sheets)
{
    const QString main = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    QList<ZipWriter::Member> members;
    QList<std::array<QString, 3>> workbookLinks;
    QString sheetList;
    QString overrides;
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        const auto& [name, isChartSheet] = sheets[i];
        const QString n = QString::number(i + 1);
        // Ids run against the sheet order: three sheets get rId3, rId2 and rId1. A reader finds
        // the right part only by following r:id through the relationships, not by counting ids.
        const QString id = QStringLiteral("rId%1").arg(sheets.size() - i);
        // The name lands in an attribute, so it is escaped: "A&B" is written as "A&amp;B".
        sheetList += QStringLiteral("<sheet name=\"%1\" sheetId=\"%2\" r:id=\"%3\"/>")
                         .arg(name.toHtmlEscaped(), n, id);
        const bool drawn = isChartSheet || name.endsWith(QLatin1String(" chart"));
        const QString kind = isChartSheet ? QStringLiteral("chartsheet") : QStringLiteral("worksheet");
        // Numbers follow the position in the whole list, not per kind: a worksheet followed by a
        // chart sheet gives worksheets/sheet1.xml and chartsheets/sheet2.xml. This also keeps
        // drawing and chart numbers unique across both kinds.
        const QString part = QStringLiteral("%1s/sheet%2.xml").arg(kind, n);
        workbookLinks.append({ id, kind, part });
        // Without an override the part would fall under the default for "xml", plain
        // application/xml, and not be known as a sheet.
        overrides += QStringLiteral(
            "<Override PartName=\"/xl/%1\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.%2+xml\"/>")
                         .arg(part, kind);
        // Both drawn forms point to rId1, which the sheet's relationships part below resolves. The
        // plain worksheet holds its text inline, so the package needs no shared strings part.
        QString body;
        if (isChartSheet)
            body = QStringLiteral(
                "<chartsheet xmlns=\"%1\" xmlns:r=\"%2\"><sheetViews><sheetView workbookViewId=\"0\"/>"
                "</sheetViews><drawing r:id=\"rId1\"/></chartsheet>")
                       .arg(main, Relationships);
        else if (drawn)
            body = QStringLiteral(
                "<worksheet xmlns=\"%1\" xmlns:r=\"%2\"><sheetData/><drawing r:id=\"rId1\"/></worksheet>")
                       .arg(main, Relationships);
        else
            body = QStringLiteral(
                "<worksheet xmlns=\"%1\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>%2</t>"
                "</is></c></row></sheetData></worksheet>")
                       .arg(main, name.toHtmlEscaped());
        members.append({ QStringLiteral("xl/") + part, xmlPart(body) });
        if (drawn) {
            // A part's relationships live in a _rels folder beside it, under its own name plus
            // ".rels". Targets are relative to the part's folder: from xl/worksheets,
            // "../drawings/drawing1.xml" is xl/drawings/drawing1.xml.
            members.append({ QStringLiteral("xl/%1s/_rels/sheet%2.xml.rels").arg(kind, n),
                relationshipsPart({ { QStringLiteral("rId1"), QStringLiteral("drawing"),
                    QStringLiteral("../drawings/drawing%1.xml").arg(n) } }) });
            members.append({ QStringLiteral("xl/drawings/drawing%1.xml").arg(n), drawingPart() });
            members.append({ QStringLiteral("xl/drawings/_rels/drawing%1.xml.rels").arg(n),
                relationshipsPart({ { QStringLiteral("rId1"), QStringLiteral("chart"),
                    QStringLiteral("../charts/chart%1.xml").arg(n) } }) });
            members.append({ QStringLiteral("xl/charts/chart%1.xml").arg(n), chartPart() });
            // Both placeholders are %1, so one argument fills in the drawing's and the chart's
            // number.
            overrides += QStringLiteral(
                "<Override PartName=\"/xl/drawings/drawing%1.xml\" ContentType=\"application/"
                "vnd.openxmlformats-officedocument.drawing+xml\"/><Override PartName=\"/xl/charts/"
                "chart%1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                "drawingml.chart+xml\"/>")
                             .arg(n);
        }
    }
    // Each prepend goes in front of the one before, so the package ends up starting with
    // [Content_Types].xml, then _rels/.rels, the workbook, its relationships and the sheets.
    members.prepend({ QStringLiteral("xl/_rels/workbook.xml.rels"), relationshipsPart(workbookLinks) });
    members.prepend({ QStringLiteral("xl/workbook.xml"),
        xmlPart(QStringLiteral("<workbook xmlns=\"%1\" xmlns:r=\"%2\"><sheets>%3</sheets></workbook>")
                    .arg(main, Relationships, sheetList)) });
    // The package's entry point: readers start from this relationship to find the workbook.
    members.prepend({ QStringLiteral("_rels/.rels"),
        relationshipsPart({ { QStringLiteral("rId1"), QStringLiteral("officeDocument"),
            QStringLiteral("xl/workbook.xml") } }) });
    members.prepend({ QStringLiteral("[Content_Types].xml"),
        xmlPart(QStringLiteral(
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
            "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-"
            "officedocument.spreadsheetml.sheet.main+xml\"/>%1</Types>")
                    .arg(overrides)) });
    // Deflated, as spreadsheet programs write their packages.
    for (ZipWriter::Member& member : members)
        member.deflated = true;
    return ZipWriter::archive(members);
}

} // namespace ChartWorkbooks
