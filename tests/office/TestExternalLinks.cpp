#include "base/EventLoop.h"
#include "filelist/MemoryFileList.h"
#include "import/CalcApi.h"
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
#include <QTest>
#include <QUrl>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

const QString Relationships
    = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString SpreadsheetMain = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");

QString xmlHeader()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
}

QString relationship(int id, const QString& type, const QString& target, bool external = false)
{
    return QStringLiteral("<Relationship Id=\"rId%1\" Type=\"%2/%3\" Target=\"%4\"%5/>")
        .arg(id)
        .arg(Relationships, type, target.toHtmlEscaped(),
            external ? QStringLiteral(" TargetMode=\"External\"") : QString());
}

QByteArray relationshipsPart(const QString& entries)
{
    return (xmlHeader()
        + QStringLiteral(
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">")
        + entries + QStringLiteral("</Relationships>"))
        .toUtf8();
}

/// A worksheet; a locked one is protected without a password, as a spreadsheet program stores it.
QByteArray worksheetPart(const QString& rows, bool locked = false)
{
    return (xmlHeader()
        + QStringLiteral("<worksheet xmlns=\"%1\"><sheetData>%2</sheetData>%3</worksheet>")
              .arg(SpreadsheetMain, rows,
                  locked ? QStringLiteral("<sheetProtection sheet=\"1\"/>") : QString()))
        .toUtf8();
}

/**
 * An .xlsx as a spreadsheet program stores links to another workbook: sheet "Links" refers to sheet
 * "Prices" of the file at `linkedUrl` through an external link part holding the values the links kept
 * (numbers, a text and an error); sheet "Summary", when there is one, refers to "Links".
 */
QByteArray linkingXlsx(const QString& linkedUrl, bool summary, bool locked = false)
{
    const QString type = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.");
    const QString contentTypes = xmlHeader()
        + QStringLiteral(
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" ContentType=\"%1sheet.main+xml\"/>"
            "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"%1worksheet+xml\"/>"
            "%2"
            "<Override PartName=\"/xl/externalLinks/externalLink1.xml\" ContentType=\"%1externalLink+xml\"/>"
            "</Types>")
              .arg(type,
                  summary ? QStringLiteral("<Override PartName=\"/xl/worksheets/sheet2.xml\" "
                                           "ContentType=\"%1worksheet+xml\"/>")
                                .arg(type)
                          : QString());
    const QString workbook = xmlHeader()
        + QStringLiteral(
            "<workbook xmlns=\"%1\" xmlns:r=\"%2\"><sheets>"
            "<sheet name=\"Links\" sheetId=\"1\" r:id=\"rId1\"/>%3</sheets>"
            "<externalReferences><externalReference r:id=\"rId3\"/></externalReferences></workbook>")
              .arg(SpreadsheetMain, Relationships,
                  summary ? QStringLiteral("<sheet name=\"Summary\" sheetId=\"2\" r:id=\"rId2\"/>")
                          : QString());
    // The kept values: Prices!A1:A3 = 42, 1, 2; B1 = "kept text"; D1 = #N/A. C9 was never kept.
    const QString externalLink = xmlHeader()
        + QStringLiteral(
            "<externalLink xmlns=\"%1\" xmlns:r=\"%2\"><externalBook r:id=\"rId1\">"
            "<sheetNames><sheetName val=\"Prices\"/></sheetNames><sheetDataSet><sheetData sheetId=\"0\">"
            "<row r=\"1\"><cell r=\"A1\"><v>42</v></cell><cell r=\"B1\" t=\"str\"><v>kept text</v></cell>"
            "<cell r=\"D1\" t=\"e\"><v>#N/A</v></cell></row>"
            "<row r=\"2\"><cell r=\"A2\"><v>1</v></cell></row>"
            "<row r=\"3\"><cell r=\"A3\"><v>2</v></cell></row>"
            "</sheetData></sheetDataSet></externalBook></externalLink>")
              .arg(SpreadsheetMain, Relationships);
    const QString links
        = QStringLiteral("<row r=\"1\"><c r=\"A1\"><f>[1]Prices!A1</f><v>42</v></c>"
                         "<c r=\"B1\"><f t=\"array\" ref=\"B1:B2\">[1]Prices!A2:A3</f><v>1</v></c>"
                         "<c r=\"C1\" t=\"str\"><f>\"'#\"&amp;A1</f><v>'#42</v></c></row>"
                         "<row r=\"2\"><c r=\"A2\" t=\"str\"><f>[1]Prices!B1</f><v>kept text</v></c><c "
                         "r=\"B2\"><v>2</v></c></row>"
                         "<row r=\"3\"><c r=\"A3\"><f>SUM([1]Prices!A1:A3)</f><v>45</v></c></row>"
                         "<row r=\"4\"><c r=\"A4\"><f>[1]Prices!C9</f><v>7</v></c></row>"
                         "<row r=\"5\"><c r=\"A5\"><f>A1*2</f><v>84</v></c></row>"
                         "<row r=\"6\"><c r=\"A6\" t=\"e\"><f>[1]Prices!D1</f><v>#N/A</v></c></row>");
    QList<ZipWriter::Member> members {
        { QStringLiteral("[Content_Types].xml"), contentTypes.toUtf8() },
        { QStringLiteral("_rels/.rels"),
            relationshipsPart(
                relationship(1, QStringLiteral("officeDocument"), QStringLiteral("xl/workbook.xml"))) },
        { QStringLiteral("xl/workbook.xml"), workbook.toUtf8() },
        { QStringLiteral("xl/_rels/workbook.xml.rels"),
            relationshipsPart(
                relationship(1, QStringLiteral("worksheet"), QStringLiteral("worksheets/sheet1.xml"))
                + relationship(2, QStringLiteral("worksheet"), QStringLiteral("worksheets/sheet2.xml"))
                + relationship(
                    3, QStringLiteral("externalLink"), QStringLiteral("externalLinks/externalLink1.xml"))) },
        { QStringLiteral("xl/worksheets/sheet1.xml"), worksheetPart(links, locked) },
        { QStringLiteral("xl/externalLinks/externalLink1.xml"), externalLink.toUtf8() },
        { QStringLiteral("xl/externalLinks/_rels/externalLink1.xml.rels"),
            relationshipsPart(relationship(1, QStringLiteral("externalLinkPath"), linkedUrl, true)) },
    };
    if (summary)
        members.append({ QStringLiteral("xl/worksheets/sheet2.xml"),
            worksheetPart(QStringLiteral("<row r=\"1\"><c r=\"A1\"><f>Links!A1+1</f><v>43</v></c></row>")) });
    return ZipWriter::archive(members);
}

/// Counts how often a file is opened or read, by anyone, while it is watched.
class FileWatch
{
public:
    explicit FileWatch(const QString& path)
        : m_fd(inotify_init1(IN_NONBLOCK))
    {
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~FileWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    bool isWatching() const { return m_fd >= 0 && m_watch >= 0; }

    /// The opens and reads seen since the last call.
    int touches()
    {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t size = ::read(m_fd, buffer, sizeof buffer);
            if (size <= 0)
                return count;
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                count += (event->mask & (IN_OPEN | IN_ACCESS)) ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd = -1;
    int m_watch = -1;
};

enum class Route
{
    Held,
    CopiedAside,
    Straight,
};

} // namespace

Q_DECLARE_METATYPE(Route)

// Cells linking to other workbooks arrive with the values their links had kept, while the linked files,
// changed since, are never opened: by the window's run on every way a worksheet reaches its document,
// and by the batch program into the files it saves.
class TestExternalLinks : public QObject
{
    Q_OBJECT

private:
    std::optional<OfficeFixture> m_office;
    /// The linked file: its values now differ from those the links kept.
    QString m_linked;
    QString m_book;
    /// The same links without the sheet referring to them, so nothing keeps the workbook held.
    QString m_linksAlone;
    /// The links alone on a protected sheet.
    QString m_lockedLinks;

    QList<std::shared_ptr<CalcDocument>> import(const QStringList& paths)
    {
        MemoryFileList files(paths);
        FakeWindowState window;
        window.naming = NamingOption::SheetName;
        ScriptedDialogs dialogs;
        ImportSession session;
        ImportRun run(
            files, window, dialogs, m_office->backend().office(), m_office->backend().reader(), session);
        dialogs.answerMessage();
        run.run();
        [&] { QCOMPARE(dialogs.messages(), QStringList { QStringLiteral("Done.") }); }();
        QList<std::shared_ptr<CalcDocument>> documents;
        for (const ImportRun::CreatedDocument& created : run.createdDocuments())
            documents << created.document;
        return documents;
    }

    void closeAll(const QList<std::shared_ptr<CalcDocument>>& documents)
    {
        for (const auto& document : documents)
            m_office->kit().close(*document);
    }

    /// The cells of the hand-made workbook, wherever they went.
    static void checkKeptValues(DocumentContent& content)
    {
        const QString links = QStringLiteral("Links");
        const CellContent number = content.cell(links, 0, 0);
        QCOMPARE(number.value, 42.0);
        QCOMPARE(number.formula, QStringLiteral("42"));
        QCOMPARE(content.cell(links, 1, 0).string, QStringLiteral("kept text"));
        QCOMPARE(content.cell(links, 2, 0).value, 45.0);
        // A cell the link never kept keeps the value its own cell had.
        QCOMPARE(content.cell(links, 3, 0).value, 7.0);
        QCOMPARE(content.cell(links, 5, 0).string, QStringLiteral("#N/A"));
        // The array of links became its values, cell by cell.
        QCOMPARE(content.cell(links, 0, 1).value, 1.0);
        QCOMPARE(content.cell(links, 1, 1).value, 2.0);
        // Formulas around them stay formulas and count with the kept values.
        QCOMPARE(content.cell(links, 4, 0).formula, QStringLiteral("=A1*2"));
        QCOMPARE(content.cell(links, 4, 0).value, 84.0);
        QCOMPARE(content.cell(links, 0, 2).formula, QStringLiteral("=\"'#\"&A1"));
        QCOMPARE(content.cell(links, 0, 2).string, QStringLiteral("'#42"));
        if (!content.sheetNames().contains(QStringLiteral("Summary")))
            return;
        const CellContent summary = content.cell(QStringLiteral("Summary"), 0, 0);
        QCOMPARE(summary.formula, QStringLiteral("=$Links.A1+1"));
        QCOMPARE(summary.value, 43.0);
    }

private slots:
    void initTestCase()
    {
        m_office.emplace();
        m_office->start();
        m_linked = m_office->path(QStringLiteral("Prices.xlsx"));
        SheetSpec prices;
        prices.name = QStringLiteral("Prices");
        prices.rows = { { 1000.0, QStringLiteral("fetched text"), QString(), 5.0 }, { 2000.0 }, { 3000.0 } };
        prices.cells = { CellSpec { 8, 2, 999.0, false, QString() } };
        m_office->kit().createWorkbook(WorkbookSpec { { prices }, QString() }, m_linked);
        const QString url = QString::fromUtf8(QUrl::fromLocalFile(m_linked).toEncoded());
        m_book = m_office->path(QStringLiteral("Linking.xlsx"));
        m_linksAlone = m_office->path(QStringLiteral("Links alone.xlsx"));
        m_lockedLinks = m_office->path(QStringLiteral("Locked links.xlsx"));
        for (const QString& path : { m_book, m_linksAlone, m_lockedLinks }) {
            QFile book(path);
            QVERIFY(book.open(QIODevice::WriteOnly));
            QVERIFY(book.write(linkingXlsx(url, path == m_book, path == m_lockedLinks)) > 0);
        }
        // What the workbook itself shows when opened without updating its links.
        const auto source = m_office->kit().open(m_book);
        QCOMPARE(
            source->cell(QStringLiteral("Links"), 0, 0).formula, QStringLiteral("='%1'#$Prices.A1").arg(url));
        QCOMPARE(source->cell(QStringLiteral("Links"), 0, 0).value, 42.0);
        QCOMPARE(source->cell(QStringLiteral("Links"), 1, 0).string, QStringLiteral("kept text"));
    }

    void cleanupTestCase() { m_office.reset(); }

    void init() { EventLoop::resetAbandoned(); }

    void cleanup() { m_office->backend().setStagedImport(true); }

    void keptValuesArrive_data()
    {
        QTest::addColumn<Route>("route");
        QTest::newRow("from the held workbook") << Route::Held;
        QTest::newRow("copied aside first") << Route::CopiedAside;
        QTest::newRow("pasted straight into place") << Route::Straight;
    }

    void keptValuesArrive()
    {
        QFETCH(Route, route);
        // Holding no workbook copies each one aside as soon as it is pasted; a sheet referring to another
        // of its workbook would keep the workbook held all the same.
        m_office->backend().setStagedImport(route != Route::Straight, route == Route::CopiedAside ? 0 : 64);
        FileWatch linked(m_linked);
        QVERIFY(linked.isWatching());
        const auto documents = import({ route == Route::CopiedAside ? m_linksAlone : m_book });
        if (QTest::currentTestFailed())
            return closeAll(documents);
        QCOMPARE(documents.size(), 1);
        const auto content = m_office->kit().read(*documents.first());
        checkKeptValues(*content);
        QCOMPARE(linked.touches(), 0);
        closeAll(documents);
    }

    // A protected sheet takes no values: it arrives as imported, and the run goes on.
    void protectedSheet()
    {
        FileWatch linked(m_linked);
        QVERIFY(linked.isWatching());
        const auto documents = import({ m_lockedLinks, m_linksAlone });
        if (QTest::currentTestFailed())
            return closeAll(documents);
        QCOMPARE(documents.size(), 1);
        const auto content = m_office->kit().read(*documents.first());
        QCOMPARE(content->sheetNames(), (QStringList { QStringLiteral("Links2"), QStringLiteral("Links") }));
        QCOMPARE(content->cell(QStringLiteral("Links"), 4, 0).formula, QStringLiteral("=A1*2"));
        // The workbook after it still gets its values.
        QCOMPARE(content->cell(QStringLiteral("Links2"), 0, 0).value, 42.0);
        QCOMPARE(linked.touches(), 0);
        closeAll(documents);
    }

    // Workbooks the office itself stored with links to a file changed afterwards. Opened without
    // updating links, the office shows an .xls file's kept values, but for an .ods file the text only:
    // its numbers show an error ("external content disabled"), and that is what arrives.
    void officeMadeWorkbooks_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("numberKept");
        QTest::newRow("xls") << QStringLiteral("xls") << true;
        QTest::newRow("ods") << QStringLiteral("ods") << false;
    }

    void officeMadeWorkbooks()
    {
        QFETCH(QString, extension);
        QFETCH(bool, numberKept);
        const QString linkedPath = m_office->path(QStringLiteral("Rates-%1.ods").arg(extension));
        SheetSpec rates;
        rates.name = QStringLiteral("Rates");
        rates.rows = { { 1.5, QStringLiteral("as linked") } };
        m_office->kit().createWorkbook(WorkbookSpec { { rates }, QString() }, linkedPath);
        const QString url = QString::fromUtf8(QUrl::fromLocalFile(linkedPath).toEncoded());
        SheetSpec sheet;
        sheet.name = QStringLiteral("Linked");
        sheet.cells = { CellSpec { 0, 0, QStringLiteral("='%1'#$Rates.A1").arg(url), false, QString() },
            CellSpec { 1, 0, QStringLiteral("='%1'#$Rates.B1").arg(url), false, QString() },
            CellSpec { 2, 0, QStringLiteral("=A1*10"), false, QString() } };
        const QString book = m_office->path(QStringLiteral("Office-made.") + extension);
        m_office->kit().createWorkbook(WorkbookSpec { { sheet }, QString() }, book);
        rates.rows = { { 2.5, QStringLiteral("changed later") } };
        m_office->kit().createWorkbook(WorkbookSpec { { rates }, QString() }, linkedPath);
        const QString shown = m_office->kit().open(book)->cell(sheet.name, 0, 0).string;

        FileWatch linked(linkedPath);
        QVERIFY(linked.isWatching());
        const auto documents = import({ book });
        if (QTest::currentTestFailed())
            return closeAll(documents);
        QCOMPARE(documents.size(), 1);
        const auto content = m_office->kit().read(*documents.first());
        QCOMPARE(content->cell(sheet.name, 0, 0).string, shown);
        QCOMPARE(content->cell(sheet.name, 1, 0).string, QStringLiteral("as linked"));
        if (numberKept) {
            QCOMPARE(content->cell(sheet.name, 0, 0).value, 1.5);
            QCOMPARE(content->cell(sheet.name, 2, 0).value, 15.0);
        }
        QCOMPARE(linked.touches(), 0);
        closeAll(documents);
    }

    void throughTheBatch_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("ods") << QStringLiteral("merged.ods");
        QTest::newRow("xlsx") << QStringLiteral("merged.xlsx");
    }

    void throughTheBatch()
    {
        QFETCH(QString, output);
        const QString saved = m_office->path(output);
        FileWatch linked(m_linked);
        QVERIFY(linked.isWatching());
        const BatchProcess::Result run = BatchProcess::run({ QStringLiteral("--output=") + saved, m_book },
            m_office->path(QStringLiteral("batch-profile")), m_office->path(QString()));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(linked.touches(), 0);
        const auto content = m_office->kit().open(saved);
        checkKeptValues(*content);
        QCOMPARE(linked.touches(), 0);
    }
};

QTEST_MAIN(TestExternalLinks)
#include "TestExternalLinks.moc"
