/*
 * Has a Python script write a workbook, lists the heights and hidden states its rows must have
 * after a merge, and reads rows back from the XML of stored files. Both readers turn the XML into
 * runs of consecutive rows, counted from 0, with heights in 1/100 mm. The lookups search these
 * runs; a row outside them gets the default height and counts as visible.
 */
#include "office/OpenpyxlRows.h"

#include <cstdlib>
#include <QHash>
#include <QProcess>
#include <QXmlStreamReader>

namespace OpenpyxlRows {

QString write(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral(OPENPYXL_ROWS_SCRIPT), path });
    // waitForFinished() returns false both when python could not be started and when it runs
    // beyond 60 seconds; errorString() then tells which, while a failing script explains itself on
    // its error output.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit
        || python.exitCode() != 0)
        return QStringLiteral("openpyxl-rows.py: %1 %2")
            .arg(python.errorString(), QString::fromLocal8Bit(python.readAllStandardError()));
    return {};
}

QList<Row> expected(int customHeight)
{
    const QString data = QStringLiteral("Data");
    const QString charted = QStringLiteral("Charted");
    const QString noted = QStringLiteral("Noted");
    return {
        // Within the content, down to the last row of the merged total (A22:B24).
        { data, 0, WritersHeight },
        { data, 1, WritersHeight },
        { data, 2, customHeight },
        { data, 5, 0, true },
        { data, 6, WritersHeight },
        { data, 19, WritersHeight },
        { data, 21, WritersHeight },
        { data, 23, WritersHeight },
        { data, 24, StandardHeight },
        // Rows the workbook hides below its content stay hidden.
        { data, 30, 0, true },
        { data, 39, 0, true },
        { data, 40, StandardHeight },
        { data, 1000, StandardHeight },
        { data, LastRow, StandardHeight },
        // The chart spans rows 8 to 22 (its 7.5 cm end a fifth into row 22): a row under it that changed
        // would stretch it.
        { charted, 4, WritersHeight },
        { charted, 7, WritersHeight },
        { charted, 14, WritersHeight },
        { charted, 21, WritersHeight },
        { charted, 22, StandardHeight },
        { charted, LastRow, StandardHeight },
        // A comment's cell is content.
        { noted, 0, WritersHeight },
        { noted, 11, WritersHeight },
        { noted, 12, StandardHeight },
        { noted, LastRow, StandardHeight },
    };
}

bool near(int height, int expected)
{
    // For 529 this accepts 519 to 539. The writer's and the standard height are 77 apart, so the
    // tolerance cannot confuse them.
    return std::abs(height - expected) <= 10;
}

namespace {

/// A length of the OpenDocument attributes ("0.2083in", "0.452cm"...) in 1/100 mm; 0 when unknown.
int hundredthsOfMillimetre(QStringView length)
{
    // Factors from each unit to 1/100 mm: "0.2083in" gives 0.2083 * 2540 = 529.08, rounded to 529.
    // A point is 1/72 inch.
    static const QList<std::pair<QString, double>> units {
        { QStringLiteral("in"), 2540.0 },
        { QStringLiteral("cm"), 1000.0 },
        { QStringLiteral("mm"), 100.0 },
        { QStringLiteral("pt"), 2540.0 / 72.0 },
    };
    for (const auto& [unit, factor] : units) {
        if (length.endsWith(unit))
            return qRound(length.chopped(unit.size()).toDouble() * factor);
    }
    return 0;
}

} // namespace

StoredRows StoredRows::fromOds(const QByteArray& content, const QString& sheet)
{
    // Works in one pass: the row styles stand before the sheets in content.xml, so their heights
    // are known by the time a row names its style.
    StoredRows rows;
    const QString table = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
    const QString style = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
    QHash<QString, int> heights;
    QString styleName;
    bool inSheet = false;
    int next = 0;
    QXmlStreamReader xml(content);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && inSheet && xml.name() == u"table"
            && xml.namespaceUri() == table)
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.namespaceUri() == style && xml.name() == u"style") {
            // The name stands on the style element but the height on a child of it, so the name is
            // kept until that child comes.
            styleName = attributes.value(style, QStringLiteral("name")).toString();
        } else if (xml.namespaceUri() == style && xml.name() == u"table-row-properties") {
            heights.insert(
                styleName, hundredthsOfMillimetre(attributes.value(style, QStringLiteral("row-height"))));
        } else if (xml.namespaceUri() == table && xml.name() == u"table") {
            inSheet = attributes.value(table, QStringLiteral("name")) == sheet;
            rows.m_found = rows.m_found || inSheet;
        } else if (inSheet && xml.namespaceUri() == table && xml.name() == u"table-row") {
            Run run;
            run.first = next;
            // Without the attribute toInt() gives 0, which becomes one row. A row element repeated
            // 5 times when next is 3 covers rows 3 to 7, and the following one starts at 8.
            run.count = std::max(1, attributes.value(table, QStringLiteral("number-rows-repeated")).toInt());
            // A style that is not in the table, or that names no height, gives 0.
            run.height = heights.value(attributes.value(table, QStringLiteral("style-name")).toString());
            run.hidden = attributes.value(table, QStringLiteral("visibility")) == u"collapse";
            rows.m_runs.append(run);
            next += run.count;
        }
    }
    return rows;
}

StoredRows StoredRows::fromXlsx(const QByteArray& worksheet)
{
    StoredRows rows;
    // Converts points to 1/100 mm: 15 points are 529.17, rounded to 529.
    const auto points = [](QStringView value) { return qRound(value.toDouble() * 2540.0 / 72.0); };
    QXmlStreamReader xml(worksheet);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        // This element precedes the rows in a worksheet part, so the default is set before a row
        // without its own height needs it.
        if (xml.name() == u"sheetFormatPr") {
            rows.m_found = true;
            rows.m_defaultHeight = points(attributes.value(QStringLiteral("defaultRowHeight")));
        } else if (xml.name() == u"row") {
            Run run;
            // The file counts rows from 1, so r="1" becomes row 0.
            run.first = attributes.value(QStringLiteral("r")).toInt() - 1;
            run.count = 1;
            run.height = attributes.hasAttribute(QStringLiteral("ht"))
                ? points(attributes.value(QStringLiteral("ht")))
                : rows.m_defaultHeight;
            // XML allows a boolean to be written as a word or as a digit.
            const QStringView hidden = attributes.value(QStringLiteral("hidden"));
            run.hidden = hidden == u"true" || hidden == u"1";
            rows.m_runs.append(run);
        }
    }
    return rows;
}

// Null when no run covers the row. The pointer leads into m_runs, so it holds only as long as that
// list is unchanged.
const StoredRows::Run* StoredRows::at(int row) const
{
    for (const Run& run : m_runs) {
        if (row >= run.first && row < run.first + run.count)
            return &run;
    }
    return nullptr;
}

int StoredRows::height(int row) const
{
    const Run* run = at(row);
    // After fromOds() the default is still StandardHeight; fromXlsx() replaces it by the sheet's
    // own.
    return run ? run->height : m_defaultHeight;
}

bool StoredRows::hidden(int row) const
{
    const Run* run = at(row);
    return run && run->hidden;
}

} // namespace OpenpyxlRows
