#include "corpus/ZipWriter.h"
#include "import/Calc.h"
#include "import/CalcApi.h"
#include "import/ExcelApi.h"
#include "import/ImportSession.h"
#include "import/uno/DocumentContent.h"
#include "office/OfficeFixture.h"

#include <optional>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <tuple>
#include <zlib.h>

// Sheets with icon sets and data bars whose thresholds refer to cells. Calc keeps such thresholds in the
// workbook they were read from, so the workbook has to stay open while a document with an imported copy
// is: the office died storing the document once the run had closed the workbook.
class TestImportedFormats : public QObject
{
    Q_OBJECT

private:
    std::optional<OfficeFixture> m_office;

    /// A rule of a <conditionalFormatting> on B1 of a sheet whose A1:A10 hold 10..100 and A12 holds 60.
    static QByteArray workbook(const QString& rule)
    {
        QString rows;
        for (int r = 1; r <= 10; ++r)
            rows += QStringLiteral("<row r=\"%1\"><c r=\"A%1\"><v>%2</v></c>%3</row>")
                        .arg(r)
                        .arg(r * 10)
                        .arg(r == 1 ? QStringLiteral("<c r=\"B1\"><v>55</v></c>") : QString());
        rows += QStringLiteral("<row r=\"12\"><c r=\"A12\"><v>60</v></c></row>");
        const QString main = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
        const QString relationships
            = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
        const QString sheet = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                             "<worksheet xmlns=\"%1\"><sheetData>%2</sheetData>"
                                             "<conditionalFormatting sqref=\"B1\">%3</conditionalFormatting>"
                                             "</worksheet>")
                                  .arg(main, rows, rule);
        const QString plain = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                             "<worksheet xmlns=\"%1\"><sheetData><row r=\"1\"><c r=\"A1\">"
                                             "<v>7</v></c></row></sheetData></worksheet>")
                                  .arg(main);
        const QString workbookXml
            = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                             "<workbook xmlns=\"%1\" xmlns:r=\"%2\"><sheets>"
                             "<sheet name=\"Lights\" sheetId=\"1\" r:id=\"rId1\"/>"
                             "<sheet name=\"Plain\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>")
                  .arg(main, relationships);
        const QString worksheetType = relationships + QStringLiteral("/worksheet");
        const QString workbookRels
            = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                             "relationships\">"
                             "<Relationship Id=\"rId1\" Type=\"%1\" Target=\"worksheets/sheet1.xml\"/>"
                             "<Relationship Id=\"rId2\" Type=\"%1\" Target=\"worksheets/sheet2.xml\"/>"
                             "</Relationships>")
                  .arg(worksheetType);
        const QString packageRels
            = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                             "relationships\"><Relationship Id=\"rId1\" Type=\"%1/officeDocument\" "
                             "Target=\"xl/workbook.xml\"/></Relationships>")
                  .arg(relationships);
        const QString worksheetContent
            = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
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
        return ZipWriter::stored({
            { QStringLiteral("[Content_Types].xml"), contentTypes.toUtf8() },
            { QStringLiteral("_rels/.rels"), packageRels.toUtf8() },
            { QStringLiteral("xl/workbook.xml"), workbookXml.toUtf8() },
            { QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels.toUtf8() },
            { QStringLiteral("xl/worksheets/sheet1.xml"), sheet.toUtf8() },
            { QStringLiteral("xl/worksheets/sheet2.xml"), plain.toUtf8() },
        });
    }

    static quint32 little(const QByteArray& bytes, qsizetype at, int size)
    {
        quint32 value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = (value << 8) | static_cast<quint8>(bytes.at(at + i));
        return value;
    }

    /// A member of a zip package as stored by the office (stored or deflated); empty when it has none.
    static QByteArray member(const QString& path, const QString& name)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray zip = file.readAll();
        const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
        if (end < 0 || end + 22 > zip.size())
            return {};
        const quint32 entries = little(zip, end + 10, 2);
        qsizetype at = little(zip, end + 16, 4);
        for (quint32 i = 0; i < entries && at + 46 <= zip.size(); ++i) {
            const quint32 method = little(zip, at + 10, 2);
            const quint32 packed = little(zip, at + 20, 4);
            const quint32 size = little(zip, at + 24, 4);
            const quint32 nameLength = little(zip, at + 28, 2);
            const quint32 skip = nameLength + little(zip, at + 30, 2) + little(zip, at + 32, 2);
            const qsizetype local = little(zip, at + 42, 4);
            if (zip.mid(at + 46, nameLength) == name.toUtf8()) {
                const qsizetype data = local + 30 + little(zip, local + 26, 2) + little(zip, local + 28, 2);
                const QByteArray bytes = zip.mid(data, packed);
                if (method == 0)
                    return bytes;
                QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
                z_stream stream {};
                if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
                    return {};
                stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
                stream.avail_in = static_cast<uInt>(bytes.size());
                stream.next_out = reinterpret_cast<Bytef*>(out.data());
                stream.avail_out = static_cast<uInt>(out.size());
                const int result = inflate(&stream, Z_FINISH);
                inflateEnd(&stream);
                return result == Z_STREAM_END ? out : QByteArray();
            }
            at += 46 + skip;
        }
        return {};
    }

    /// Imports the workbook's worksheets into a new document the way the run does, and closes the
    /// workbook as the run does.
    std::shared_ptr<CalcDocument> import(const QString& path, bool staged, int heldWorkbooks)
    {
        OfficeBackend& backend = m_office->backend();
        backend.setStagedImport(staged, heldWorkbooks);
        const auto serviceManager = backend.office().createServiceManager();
        backend.setStagedImport(true);
        const auto document = serviceManager->createDesktop()->loadComponentFromURL(
            QStringLiteral("private:factory/scalc"), QStringLiteral("_blank"), 0, {});
        const auto dispatcher = serviceManager->createDispatcher();
        ImportSession session;
        session.RememberInitialSheets(*document);
        const auto excel = backend.reader().openWorkbookInNewExcel(path);
        const auto workbook = excel->workbook(1);
        for (int j = workbook->worksheetCount(); j >= 1; --j) {
            const auto worksheet = workbook->worksheet(j);
            worksheet->copyCells();
            document->insertNewByName(worksheet->name(), 0);
            const auto frame = document->currentFrame();
            const PropertyValue nr = Calc::MakePropertyValue(
                backend.office(), QStringLiteral("Nr"), QVariant::fromValue(qint16(1)));
            dispatcher->executeDispatch(*frame, QStringLiteral(".uno:JumpToTable"), QString(), 0, { nr });
            dispatcher->executeDispatch(*frame, QStringLiteral(".uno:Paste"), QString(), 0, {});
        }
        excel->setDisplayAlerts(false);
        excel->quit();
        session.RemoveInitialSheets(*document);
        const QList<Failure> misplaced = document->relinkSheets({});
        for (const Failure& failure : misplaced)
            qWarning() << failure.description();
        if (!misplaced.isEmpty())
            return nullptr;
        return document;
    }

    /// Writes the workbook with the rule, named after the test and its data row.
    QString writeWorkbook(const QString& rule)
    {
        const QString path = m_office->path(QStringLiteral("%1 %2.xlsx")
                                                .arg(QString::fromLatin1(QTest::currentTestFunction()),
                                                    QString::fromLatin1(QTest::currentDataTag()))
                                                .replace(u',', u'-'));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(workbook(rule)) < 0)
            return QString();
        return path;
    }

private slots:
    void initTestCase()
    {
        m_office.emplace();
        m_office->start();
    }

    void cleanupTestCase() { m_office.reset(); }

    void storesAndClosesAfterTheRunClosedTheWorkbook_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<bool>("staged");
        QTest::addColumn<int>("heldWorkbooks");
        // What the stored files must hold of the rule. The office reads every threshold that refers to
        // a cell as a formula, and stores it as one.
        QTest::addColumn<QStringList>("inOds");
        QTest::addColumn<QStringList>("inXlsx");
        const QList<std::tuple<const char*, QString, QStringList, QStringList>> rules {
            { "icon set, percent",
                QStringLiteral("<cfRule type=\"iconSet\" priority=\"1\"><iconSet iconSet=\"4TrafficLights\">"
                               "<cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"25\"/>"
                               "<cfvo type=\"percent\" val=\"50\"/><cfvo type=\"percent\" val=\"$A$12\"/>"
                               "</iconSet></cfRule>"),
                { QStringLiteral("icon-set-type=\"4TrafficLights\""),
                    QStringLiteral("value=\"25\" calcext:type=\"percent\""),
                    QStringLiteral("value=\"50\" calcext:type=\"percent\""),
                    QStringLiteral("calcext:type=\"formula\"") },
                { QStringLiteral("iconSet=\"4TrafficLights\""),
                    QStringLiteral("<cfvo type=\"percent\" val=\"25\""),
                    QStringLiteral("<cfvo type=\"percent\" val=\"50\""),
                    QStringLiteral("<cfvo type=\"formula\"") } },
            { "icon set, number",
                QStringLiteral("<cfRule type=\"iconSet\" priority=\"1\"><iconSet iconSet=\"3Arrows\">"
                               "<cfvo type=\"num\" val=\"0\"/><cfvo type=\"num\" val=\"40\"/>"
                               "<cfvo type=\"num\" val=\"$A$12\"/></iconSet></cfRule>"),
                { QStringLiteral("icon-set-type=\"3Arrows\""),
                    QStringLiteral("value=\"40\" calcext:type=\"number\""),
                    QStringLiteral("calcext:type=\"formula\"") },
                { QStringLiteral("iconSet=\"3Arrows\""), QStringLiteral("<cfvo type=\"num\" val=\"40\""),
                    QStringLiteral("<cfvo type=\"formula\"") } },
            { "data bar",
                QStringLiteral("<cfRule type=\"dataBar\" priority=\"1\"><dataBar><cfvo type=\"min\"/>"
                               "<cfvo type=\"num\" val=\"$A$12\"/><color rgb=\"FF638EC6\"/></dataBar>"
                               "</cfRule>"),
                { QStringLiteral("<calcext:data-bar "), QStringLiteral("calcext:type=\"formula\"") },
                { QStringLiteral("<dataBar "), QStringLiteral("<cfvo type=\"formula\"") } },
        };
        for (const auto& [name, rule, inOds, inXlsx] : rules) {
            QTest::newRow(QByteArray(name).append(", held back").constData())
                << rule << true << 64 << inOds << inXlsx;
            // A workbook due to be copied aside stays open all the same: the copy would depend on it.
            QTest::newRow(QByteArray(name).append(", held back, none held").constData())
                << rule << true << 0 << inOds << inXlsx;
            QTest::newRow(QByteArray(name).append(", at once").constData())
                << rule << false << 64 << inOds << inXlsx;
        }
    }

    void storesAndClosesAfterTheRunClosedTheWorkbook()
    {
        QFETCH(QString, rule);
        QFETCH(bool, staged);
        QFETCH(int, heldWorkbooks);
        QFETCH(QStringList, inOds);
        QFETCH(QStringList, inXlsx);
        SpreadsheetKit& kit = m_office->kit();
        const qint64 pid = m_office->backend().officePid();
        const int documentsBefore = kit.openDocumentCount();
        const QString path = writeWorkbook(rule);
        QVERIFY(!path.isEmpty());

        const auto document = import(path, staged, heldWorkbooks);
        QVERIFY(document);
        QCOMPARE(document->sheetNames(), (QStringList { QStringLiteral("Lights"), QStringLiteral("Plain") }));
        // The document and the workbook its sheet depends on.
        QCOMPARE(kit.openDocumentCount(), documentsBefore + 2);

        const QString ods = QString(path).replace(QStringLiteral(".xlsx"), QStringLiteral("-stored.ods"));
        const QString xlsx = QString(path).replace(QStringLiteral(".xlsx"), QStringLiteral("-stored.xlsx"));
        kit.store(*document, ods);
        kit.store(*document, xlsx);
        QCOMPARE(m_office->backend().officePid(), pid);

        const QString content = QString::fromUtf8(member(ods, QStringLiteral("content.xml")));
        const QString sheet = QString::fromUtf8(member(xlsx, QStringLiteral("xl/worksheets/sheet1.xml")));
        QVERIFY(!content.isEmpty() && !sheet.isEmpty());
        for (const QString& threshold : inOds)
            QVERIFY2(content.contains(threshold), qPrintable(threshold));
        for (const QString& threshold : inXlsx)
            QVERIFY2(sheet.contains(threshold), qPrintable(threshold));

        // Closing the document ends the workbook's hold: it closes once the document is gone.
        kit.close(*document);
        QTRY_COMPARE(kit.openDocumentCount(), documentsBefore);
        QCOMPARE(m_office->backend().officePid(), pid);

        // What was stored reads back.
        for (const QString& stored : { ods, xlsx }) {
            const auto back = kit.open(stored);
            QCOMPARE(back->cell(QStringLiteral("Lights"), 0, 1).value, 55.0);
            QCOMPARE(back->cell(QStringLiteral("Lights"), 11, 0).value, 60.0);
        }
        QCOMPARE(m_office->backend().officePid(), pid);
    }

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
        const auto document = import(path, true, 64);
        QVERIFY(document);
        QCOMPARE(kit.openDocumentCount(), documentsBefore + 1);
        const QString ods = QString(path).replace(QStringLiteral(".xlsx"), QStringLiteral("-stored.ods"));
        kit.store(*document, ods);
        QVERIFY(QString::fromUtf8(member(ods, QStringLiteral("content.xml")))
                    .contains(QStringLiteral("<calcext:color-scale-entry ")));
        kit.close(*document);
        QCOMPARE(kit.openDocumentCount(), documentsBefore);
        QCOMPARE(m_office->backend().officePid(), pid);
    }

#ifdef MERGELOFT_BATCH
    void theBatchProgramSavesSuchSheets_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("member");
        // The thresholds that refer to a cell, as the office stores them.
        QTest::addColumn<QString>("formula");
        QTest::newRow("ods") << QStringLiteral("merged.ods") << QStringLiteral("content.xml")
                             << QStringLiteral("calcext:type=\"formula\"");
        QTest::newRow("xlsx") << QStringLiteral("merged.xlsx") << QStringLiteral("xl/worksheets/sheet1.xml")
                              << QStringLiteral("<cfvo type=\"formula\"");
    }

    void theBatchProgramSavesSuchSheets()
    {
        // The program stores each document while the workbooks it depends on are open, then closes it.
        QFETCH(QString, output);
        QFETCH(QString, member);
        QFETCH(QString, formula);
        const QString lights = writeWorkbook(
            QStringLiteral("<cfRule type=\"iconSet\" priority=\"1\"><iconSet iconSet=\"4TrafficLights\">"
                           "<cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"25\"/>"
                           "<cfvo type=\"percent\" val=\"50\"/><cfvo type=\"percent\" val=\"$A$12\"/>"
                           "</iconSet></cfRule><cfRule type=\"dataBar\" priority=\"2\"><dataBar>"
                           "<cfvo type=\"min\"/><cfvo type=\"num\" val=\"$A$12\"/><color rgb=\"FF638EC6\"/>"
                           "</dataBar></cfRule>"));
        QVERIFY(!lights.isEmpty());
        const QString merged = m_office->path(output);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(
            QStringLiteral("MERGELOFT_OFFICE_PROFILE"), m_office->path(QStringLiteral("batch-profile")));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(MERGELOFT_BATCH), { QStringLiteral("--output=") + merged, lights });
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(300000));
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, qPrintable(errors));
        QVERIFY2(!errors.contains(QStringLiteral("lost")), qPrintable(errors));
        const QString content = QString::fromUtf8(this->member(merged, member));
        QVERIFY2(content.contains(QStringLiteral("4TrafficLights")), qPrintable(content.left(2000)));
        QVERIFY2(
            content.contains(QStringLiteral("638EC6"), Qt::CaseInsensitive), qPrintable(content.left(2000)));
        QVERIFY2(content.count(formula) == 2, qPrintable(content));
        const auto back = m_office->kit().open(merged);
        QCOMPARE(back->sheetNames(), (QStringList { QStringLiteral("Lights"), QStringLiteral("Plain") }));
        QCOMPARE(back->cell(QStringLiteral("Lights"), 0, 1).value, 55.0);
    }
#endif

    void nothingIsLeftOpen()
    {
        QCOMPARE(m_office->kit().openDocumentUrls(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestImportedFormats)
#include "TestImportedFormats.moc"
