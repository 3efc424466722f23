/*
 * Predicts where an import run cuts a list of workbooks into documents, and shares offices out
 * among those documents. read() lists a workbook's worksheets straight from its file, starts()
 * replays the run's fill-until-full walk over these lists, and building() turns the start
 * positions into a number of builders and readers. No state is kept between calls. A workbook that
 * cannot be listed with certainty yields nothing, and starts() stops there instead of guessing.
 */
#include "import/DocumentPlan.h"

#include "import/ZipArchive.h"

#include <algorithm>
#include <numeric>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

namespace DocumentPlan {

// With a limit of 4, one initial sheet, Window order and two workbooks of two worksheets, the
// first document takes both worksheets of workbook 1 and worksheet 2 of workbook 2. Worksheet 1
// finds 4 sheets, so the result is { 1, 0 }, { 2, 1 }.
QList<ImportRun::Position> starts(const QList<Worksheets>& workbooks, const Rules& rules)
{
    QList<ImportRun::Position> result { ImportRun::Position { 1, 0 } };
    const bool listed = rules.order == ImportRun::Order::Listed;
    const int direction = listed ? 1 : -1;
    // The run's own walk (ImportRun's file and worksheet loops), with the room test on counted sheets.
    int firstFile = 1;
    int firstSheet = 0;
    bool limitReached = false;
    for (;;) {
        int sheets = rules.initialSheets;
        bool roomTested = false;
        const qsizetype count = workbooks.size();
        for (qsizetype i = firstFile; i <= count; ++i) {
            const Worksheets& worksheets = workbooks[i - 1];
            if (!worksheets)
                return result;
            const int worksheetCount = static_cast<int>(worksheets->size());
            // Still set only for the workbook the previous document was cut in, which resumes at
            // the worksheet that did not fit; other workbooks start at their first or last
            // worksheet.
            if (!limitReached)
                firstSheet = listed ? 1 : worksheetCount;
            const int last = listed ? worksheetCount : 1;
            // Multiplying by the direction lets one condition serve both orders; a workbook
            // without worksheets gets no pass in either.
            for (int j = firstSheet; j >= 1 && (j - last) * direction <= 0; j += direction) {
                if (sheets >= rules.sheetLimit) {
                    limitReached = true;
                    firstSheet = j;
                    break;
                }
                roomTested = true;
                limitReached = false;
                // Asked after the room test, as in the run: even a worksheet that is then not
                // taken needs room, and can begin a new document.
                if (!rules.takes || rules.takes(worksheets->at(j - 1)))
                    ++sheets;
            }
            if (limitReached) {
                firstFile = static_cast<int>(i);
                break;
            }
        }
        // A document that found no room from the start is the run's last.
        if (!limitReached || !roomTested)
            return result;
        result << ImportRun::Position { firstFile, firstSheet };
    }
}

namespace {

/// Package parts read whole up to this size; a larger one leaves its workbook unknown.
constexpr qsizetype PartLimit = qsizetype(32) << 20;

std::optional<QByteArray> part(const ZipArchive& archive, const QString& name)
{
    // One byte more than the limit is asked for, so that a part of exactly the limit passes and a
    // longer one shows.
    std::optional<QByteArray> bytes = archive.read(name, PartLimit + 1);
    if (!bytes || bytes->size() > PartLimit)
        return std::nullopt;
    return bytes;
}

// Joins two parts: the relations tell what kind of sheet each id is, the workbook part gives tab
// order, name and state. The relations must be gathered first, as each sheet is looked up in them.
Worksheets excelSheets(const QString& path)
{
    const std::optional<ZipArchive> archive = ZipArchive::open(path);
    if (!archive)
        return std::nullopt;
    const std::optional<QByteArray> workbook = part(*archive, QStringLiteral("xl/workbook.xml"));
    const std::optional<QByteArray> relations = part(*archive, QStringLiteral("xl/_rels/workbook.xml.rels"));
    if (!workbook || !relations)
        return std::nullopt;
    // Relation id → whether it is a worksheet; a chart sheet is left out, anything else is not known.
    QHash<QString, bool> worksheetRelation;
    QXmlStreamReader rels(*relations);
    while (!rels.atEnd()) {
        rels.readNext();
        if (!rels.isStartElement() || rels.name() != QLatin1String("Relationship"))
            continue;
        const QString type = rels.attributes().value(QLatin1String("Type")).toString();
        const QString id = rels.attributes().value(QLatin1String("Id")).toString();
        if (type.endsWith(QLatin1String("/worksheet")))
            worksheetRelation.insert(id, true);
        else if (type.endsWith(QLatin1String("/chartsheet")))
            worksheetRelation.insert(id, false);
    }
    // The loop also ends on malformed XML, so without this test a list cut short would pass for a
    // complete one.
    if (rels.hasError())
        return std::nullopt;
    QList<Worksheet> sheets;
    QXmlStreamReader xml(*workbook);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("sheet"))
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        QString id;
        // Matched by local name, since the file chooses the namespace prefix of the relation id;
        // the sheetId attribute has another local name and does not match.
        for (const QXmlStreamAttribute& attribute : attributes) {
            if (attribute.name() == QLatin1String("id"))
                id = attribute.value().toString();
        }
        const auto relation = worksheetRelation.constFind(id);
        // Sheets of other kinds were never put in the map and end up here. One of them makes the
        // whole workbook unknown, as a wrong count would shift the starts after it.
        if (relation == worksheetRelation.cend())
            return std::nullopt;
        if (!*relation)
            continue;
        const QStringView state = attributes.value(QLatin1String("state"));
        sheets << Worksheet { attributes.value(QLatin1String("name")).toString(),
            state == QLatin1String("hidden") || state == QLatin1String("veryHidden") };
    }
    if (xml.hasError())
        return std::nullopt;
    return sheets;
}

// One pass is enough because content.xml holds its automatic styles before the document body: the
// hiding styles are known when the first table comes.
Worksheets odsSheets(const QString& path)
{
    const std::optional<ZipArchive> archive = ZipArchive::open(path);
    if (!archive)
        return std::nullopt;
    const std::optional<QByteArray> content = part(*archive, QStringLiteral("content.xml"));
    if (!content)
        return std::nullopt;
    // The automatic table styles that hide their table.
    QSet<QString> hiding;
    QString style;
    QList<Worksheet> sheets;
    int tableDepth = 0;
    QXmlStreamReader xml(*content);
    while (!xml.atEnd()) {
        xml.readNext();
        // An empty element also reports its end, so the depth returns to 0 after each outermost
        // table.
        if (xml.isEndElement() && xml.name() == QLatin1String("table")
            && xml.prefix() == QLatin1String("table"))
            --tableDepth;
        if (!xml.isStartElement())
            continue;
        const QStringView name = xml.name();
        const QStringView prefix = xml.prefix();
        if (prefix == QLatin1String("style") && name == QLatin1String("style")) {
            // Kept for the table-properties element nested in this style, which does not carry the
            // name itself.
            style = xml.attributes().value(QLatin1String("style:name")).toString();
        } else if (prefix == QLatin1String("style") && name == QLatin1String("table-properties")) {
            if (xml.attributes().value(QLatin1String("table:display")) == QLatin1String("false"))
                hiding.insert(style);
        } else if (prefix == QLatin1String("table") && name == QLatin1String("table")) {
            // Tables inside a table's cells (in shapes) are none of the document's sheets.
            if (tableDepth++ == 0) {
                const QXmlStreamAttributes attributes = xml.attributes();
                sheets << Worksheet { attributes.value(QLatin1String("table:name")).toString(),
                    hiding.contains(attributes.value(QLatin1String("table:style-name")).toString()) };
            }
        }
    }
    if (xml.hasError())
        return std::nullopt;
    return sheets;
}

} // namespace

// The suffix alone, in any case, chooses how the file is read; its content is not probed.
Worksheets read(const QString& path)
{
    const QFileInfo file(path);
    const QString suffix = file.suffix().toLower();
    if (!file.isFile())
        return std::nullopt;
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xlsm") || suffix == QLatin1String("xltx")
        || suffix == QLatin1String("xltm"))
        return excelSheets(path);
    if (suffix == QLatin1String("ods") || suffix == QLatin1String("ots"))
        return odsSheets(path);
    // The file is not opened for this: "north.sales.csv" gives one visible sheet "north.sales".
    if (suffix == QLatin1String("csv"))
        return QList<Worksheet> { Worksheet { file.completeBaseName(), false } };
    return std::nullopt;
}

namespace {

/// The workbooks each document begins, a workbook cut between two counted in the first.
QList<int> sizes(const QList<ImportRun::Position>& starts, int workbooks)
{
    QList<int> result;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        // The last document runs to the end of the list; positions count from 1, hence the one
        // added.
        const int end = i + 1 < starts.size() ? starts[i + 1].fileIndex : workbooks + 1;
        // Documents that begin in the same workbook differ by 0 but count as 1. Starts in
        // workbooks 1, 3 and 3 of five give 2, 1 and 3, so the sum can exceed the list.
        result << std::max(1, end - starts[i].fileIndex);
    }
    return result;
}

} // namespace

bool evenEnough(const QList<ImportRun::Position>& starts, int workbooks)
{
    const QList<int> documents = sizes(starts, workbooks);
    const int largest = documents.isEmpty() ? 0 : *std::max_element(documents.cbegin(), documents.cend());
    // A single document covering a list that is not empty always fails this.
    return 2 * largest <= workbooks;
}

Building building(const QList<ImportRun::Position>& starts, int workbooks, int offices)
{
    const int documents = static_cast<int>(starts.size());
    const int builders = std::min(offices, documents);
    if (builders < 2)
        return {};
    const int spare = offices - builders;
    // Division rounds down: eight offices for three documents leave five, one reader for each, and
    // two stay unused. With fewer offices than documents there are no readers.
    if (evenEnough(starts, workbooks))
        return Building { builders, QList<int>(documents, spare / builders) };
    // Uneven documents thus need at least twice as many offices as there are documents.
    if (builders < documents || spare < documents)
        return {};
    // One reader each, then the rest by the largest share still owed.
    const QList<int> size = sizes(starts, workbooks);
    const int total = std::accumulate(size.cbegin(), size.cend(), 0);
    QList<int> readers(documents, 1);
    // For sizes 256 and 144 and six spare offices the shares are 3.84 and 2.16. After one reader
    // each, the four left go to the first, first, second and first document: four and two.
    for (int given = documents; given < spare; ++given) {
        int neediest = 0;
        double most = -1;
        for (int i = 0; i < documents; ++i) {
            const double owed = static_cast<double>(size[i]) * spare / total - readers[i];
            // Readers are still to be given, so some share is above 0 and a document is always
            // found; on a tie the earlier one wins.
            if (owed > most) {
                most = owed;
                neediest = i;
            }
        }
        ++readers[neediest];
    }
    return Building { builders, readers };
}

} // namespace DocumentPlan
