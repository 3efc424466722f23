/*
 * Runs a workbook reader against a real office and checks what it reports for good, odd and
 * unusable files. The setup step writes the sample files once, partly through the office and
 * partly as raw or patched bytes, and the tests then share them without changing them. Two views
 * of the office work side by side: the reader under test opens workbooks, while the fixture's kit
 * opens documents directly and counts those still open. Most tests take that count first and
 * compare it again after closing, so a document left behind shows up. The last test relies on
 * running after the others.
 */
#include "import/CalcApi.h"
#include "import/ExcelApi.h"
#include "import/uno/DocumentContent.h"
#include "mock/ZipWriter.h"
#include "office/ChartWorkbooks.h"
#include "office/OfficeFixture.h"
#include "office/SampleWorkbooks.h"

#include <array>
#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>
#include <unistd.h>

namespace {

// The strings are decoded as UTF-8 because sheet names such as "Grüße" hold letters outside ASCII.
QStringList texts(std::initializer_list<const char*> utf8)
{
    // The order of the list is kept, which matters because the results are compared with tab
    // order.
    QStringList result;
    for (const char* text : utf8)
        result << QString::fromUtf8(text);
    return result;
}

/// Marks the sheet of that name a chart sheet in the BOUNDSHEET record of an .xls the office wrote.
bool markAsChartSheetInXls(QByteArray& file, const QString& name)
{
    // BOUNDSHEET: id 0x0085, length, position (4), visibility, sheet type, name length, flags, name.
    const QByteArray latin1 = name.toLatin1();
    // The name's bytes may also occur elsewhere in the file, so each occurrence is tried until the
    // bytes in front of it look like a sheet record. The search resumes one byte further on, so
    // overlapping matches are not missed.
    for (qsizetype at = file.indexOf(latin1); at >= 0; at = file.indexOf(latin1, at + 1)) {
        // The name starts 12 bytes into the record: 2 for the id, 2 for the length, 4 for the
        // position, then one each for visibility, type, name length and flags. That puts the type
        // at offset 9, the name length at 10 and the flags at 11. For "Last" the byte at offset 10
        // must be 4. An occurrence in the first 12 bytes gives a negative start and is passed
        // over.
        const qsizetype record = at - 12;
        if (record >= 0 && file[record] == '\x85' && file[record + 1] == '\0'
            && static_cast<unsigned char>(file[record + 10]) == latin1.size() && file[record + 11] == '\0'
            && file[record + 9] == '\0') {
            // One byte is overwritten in place, so the file keeps its size and the positions
            // stored in it stay valid. The condition above accepted only a type of 0, a plain
            // worksheet.
            file[record + 9] = '\x02';
            return true;
        }
    }
    // Reached when no occurrence of the name sits in a matching record; the bytes are then
    // unchanged, and the setup step fails on this result.
    return false;
}

} // namespace

// Workbooks opened through the office as the import opens them: hidden, read-only, never asking.
class TestWorkbookReader : public QObject
{
    Q_OBJECT

private:
    // Empty until initTestCase fills it and again after cleanupTestCase. The helpers below
    // dereference it unchecked, so they may be called only between those two.
    std::optional<OfficeFixture> m_office;

    QString path(const QString& name) const { return m_office->path(name); }

    WorkbookReader& reader() { return m_office->backend().reader(); }

    // The checks in here return from this helper only, so the caller goes on to its next
    // statement. The failure is still recorded, and Qt Test runs no test function once
    // initTestCase has failed.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // A file that cannot be opened gives empty bytes, so the signature checks in the setup fail on
    // it instead of passing by accident.
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    // Qt Test calls this once before the first test. Some files are derived from earlier ones, so
    // the order counts: mixed.xlsx must exist before it is truncated or copied, and mixed.xls
    // before it is patched.
    void initTestCase()
    {
        m_office.emplace();
        m_office->start();
        SpreadsheetKit& kit = m_office->kit();
        kit.createWorkbook(SampleWorkbooks::mixed(), path(QStringLiteral("mixed.xlsx")));
        kit.createWorkbook(SampleWorkbooks::mixed(), path(QStringLiteral("mixed.xls")));
        kit.createWorkbook(SampleWorkbooks::mixed(), path(QStringLiteral("mixed.ods")));

        WorkbookSpec secret = SampleWorkbooks::single(QStringLiteral("Secret"));
        secret.password = QStringLiteral("pass word");
        kit.createWorkbook(secret, path(QStringLiteral("encrypted.xlsx")));
        kit.createWorkbook(secret, path(QStringLiteral("encrypted.xls")));
        // Encrypted workbooks of both kinds live in an OLE compound file, unlike plain .xlsx (a zip).
        QVERIFY(readFile(path(QStringLiteral("encrypted.xlsx")))
                    .startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")));
        // The counterpart of the check above: the plain workbook must begin with the zip
        // signature, or the two files would not differ in the way the tests need.
        QVERIFY(readFile(path(QStringLiteral("mixed.xlsx"))).startsWith("PK"));

        const QByteArray workbook = readFile(path(QStringLiteral("mixed.xlsx")));
        // The first half still begins like a zip, but a zip keeps its directory at the end, so
        // that part is gone.
        writeFile(path(QStringLiteral("truncated.xlsx")), workbook.left(workbook.size() / 2));
        writeFile(path(QStringLiteral("empty.xlsx")), QByteArray());
        QByteArray noise(4096, '\0');
        // The fixed seed makes the noise the same in every run, so a failure can be repeated.
        QRandomGenerator generator(7);
        for (char& byte : noise)
            byte = static_cast<char>(generator.bounded(256));
        writeFile(path(QStringLiteral("garbage.xlsx")), noise);
        writeFile(path(QStringLiteral("notes.txt")), "Shopping list\nmilk\neggs\n");
        // The content is a valid workbook, so only the permissions set next can be the reason for
        // refusing it.
        writeFile(path(QStringLiteral("locked.xlsx")), workbook);
        // Write permission alone remains for the owner, so opening the file for reading fails for
        // an ordinary user.
        QVERIFY(QFile::setPermissions(path(QStringLiteral("locked.xlsx")), QFileDevice::WriteOwner));
        QVERIFY(QDir().mkpath(path(QStringLiteral("folder.xlsx"))));

        // The flag tells chart sheets (true) from worksheets. Chart sheets stand first, last and
        // in between, so a reader that merely cut some off at one end would be found out. "Sales
        // chart" is a worksheet despite its name, and the ampersand in another name has to survive
        // XML escaping.
        writeFile(path(QStringLiteral("charts.xlsx")),
            ChartWorkbooks::workbookWithChartSheets(
                { { QStringLiteral("Chart First"), true }, { QStringLiteral("Data"), false },
                    { QStringLiteral("Sales chart"), false }, { QStringLiteral("Chart & Middle"), true },
                    { QStringLiteral("Last"), false }, { QStringLiteral("Chart Last"), true } }));
        writeFile(path(QStringLiteral("only-charts.xlsx")),
            ChartWorkbooks::workbookWithChartSheets(
                { { QStringLiteral("One"), true }, { QStringLiteral("Two"), true } }));
        writeFile(path(QStringLiteral("only-a-chart.xlsx")),
            ChartWorkbooks::workbookWithChartSheets({ { QStringLiteral("Sales chart"), false } }));
        // Four sheets that differ in one respect each: "Shown" has a cell, "Hidden" has a cell but
        // is hidden, "Blank" has nothing, and "Note" has a comment on a cell without a value.
        WorkbookSpec kinds;
        for (const char* name : { "Shown", "Hidden", "Blank", "Note" }) {
            SheetSpec sheet;
            sheet.name = QString::fromLatin1(name);
            // "Blank" matches neither branch and so gets no cell at all.
            if (sheet.name == QLatin1String("Note"))
                sheet.cells << CellSpec { 2, 1, QVariant(), false, QStringLiteral("Only a comment") };
            else if (sheet.name != QLatin1String("Blank"))
                sheet.cells << CellSpec { 0, 0, sheet.name, false, QString() };
            sheet.hidden = sheet.name == QLatin1String("Hidden");
            kinds.sheets << sheet;
        }
        kit.createWorkbook(kinds, path(QStringLiteral("kinds.xlsx")));
        kit.createWorkbook(kinds, path(QStringLiteral("kinds.ods")));
        // The patched bytes go to a file of their own, so mixed.xls stays as the unmarked
        // counterpart that other rows read.
        QByteArray legacy = readFile(path(QStringLiteral("mixed.xls")));
        QVERIFY(markAsChartSheetInXls(legacy, QStringLiteral("Last")));
        writeFile(path(QStringLiteral("chart-sheet.xls")), legacy);
    }

    /// The sheets the office itself shows for a file.
    QStringList officeSheets(const QString& file)
    {
        // Opens the file through the kit and not through the reader, which gives an independent
        // list to compare with. Sheets count from 0 here, while the reader's worksheets count from
        // 1.
        const auto document = m_office->kit().openDocument(path(file));
        QStringList names;
        for (int i = 0; i < document->sheetCount(); ++i)
            names << document->sheetName(i);
        // Closed before returning, so that the count of open documents is not raised for later
        // checks.
        m_office->kit().close(*document);
        return names;
    }

    void cleanupTestCase() { m_office.reset(); }

    void readsWorksheetsInTabOrder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("xlsx") << QStringLiteral("mixed.xlsx");
        QTest::newRow("xls") << QStringLiteral("mixed.xls");
        QTest::newRow("ods") << QStringLiteral("mixed.ods");
    }

    void readsWorksheetsInTabOrder()
    {
        QFETCH(QString, file);
        // Counts are compared with this starting value and not with zero, so the test does not
        // depend on what else the office has open.
        const int documentsBefore = m_office->kit().openDocumentCount();
        const auto workbook = reader().open(path(file));
        QCOMPARE(m_office->kit().openDocumentCount(), documentsBefore + 1);
        QCOMPARE(workbook->worksheetCount(), 3);
        QStringList names;
        for (int j = 1; j <= workbook->worksheetCount(); ++j)
            names << workbook->worksheet(j)->name();
        QCOMPARE(
            names, (QStringList { QStringLiteral("Data"), QStringLiteral("Grüße"), QStringLiteral("Last") }));
        // Worksheets are numbered 1 to 3 here, so 0 and 4 are the nearest numbers outside the
        // range on either side.
        QVERIFY_THROWS_EXCEPTION(Failure, workbook->worksheet(0));
        QVERIFY_THROWS_EXCEPTION(Failure, workbook->worksheet(4));

        workbook->close();
        QCOMPARE(m_office->kit().openDocumentCount(), documentsBefore);
        // The workbook object outlives its document. After closing, even a number that was valid
        // before must raise a failure.
        QVERIFY_THROWS_EXCEPTION(Failure, workbook->worksheetCount());
        QVERIFY_THROWS_EXCEPTION(Failure, workbook->worksheet(1));
    }

    void chartSheetsAreNoWorksheets_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("worksheets");
        // Six tabs are shown and three remain, so "Last" moves from the fifth tab to worksheet 3:
        // numbering has to skip chart sheets without leaving gaps.
        QTest::newRow("xlsx, chart sheets between worksheets")
            << QStringLiteral("charts.xlsx")
            << texts({ "Chart First", "Data", "Sales chart", "Chart & Middle", "Last", "Chart Last" })
            << texts({ "Data", "Sales chart", "Last" });
        // Having no worksheets is no error: the workbook opens, reports 0, and asking for
        // worksheet 1 fails.
        QTest::newRow("xlsx of chart sheets only")
            << QStringLiteral("only-charts.xlsx") << texts({ "One", "Two" }) << QStringList();
        QTest::newRow("xlsx, a worksheet holding only a chart")
            << QStringLiteral("only-a-chart.xlsx") << texts({ "Sales chart" }) << texts({ "Sales chart" });
        // The same content as the next row except for the patched type byte, so the missing "Last"
        // can only come from that byte.
        QTest::newRow("xls, the last sheet marked a chart sheet")
            << QStringLiteral("chart-sheet.xls") << texts({ "Data", "Grüße", "Last" })
            << texts({ "Data", "Grüße" });
        QTest::newRow("xls without chart sheets")
            << QStringLiteral("mixed.xls") << texts({ "Data", "Grüße", "Last" })
            << texts({ "Data", "Grüße", "Last" });
        QTest::newRow("ods: the file has no say")
            << QStringLiteral("mixed.ods") << texts({ "Data", "Grüße", "Last" })
            << texts({ "Data", "Grüße", "Last" });
    }

    void chartSheetsAreNoWorksheets()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, worksheets);
        // The office shows every sheet: only the file tells the chart sheets apart.
        QCOMPARE(officeSheets(file), shown);
        const auto workbook = reader().open(path(file));
        QCOMPARE(workbook->worksheetCount(), worksheets.size());
        QStringList names;
        for (int j = 1; j <= workbook->worksheetCount(); ++j)
            names << workbook->worksheet(j)->name();
        QCOMPARE(names, worksheets);
        // The first number past the worksheets must fail even where the office shows more tabs:
        // for charts.xlsx that is 4, although six sheets are shown.
        QVERIFY_THROWS_EXCEPTION(Failure, workbook->worksheet(int(worksheets.size()) + 1));
        workbook->close();
    }

    // Whether a worksheet is hidden, and whether it holds anything at all (a comment or a chart counts).
    void hiddenAndEmpty_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("worksheet");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("empty");
        // Both formats hold the same four sheets, so each expectation is checked once per format.
        // The file name is part of the row name to keep the rows apart.
        for (const QString& file : { QStringLiteral("kinds.xlsx"), QStringLiteral("kinds.ods") }) {
            QTest::addRow("%s, shown", qPrintable(file)) << file << QStringLiteral("Shown") << false << false;
            QTest::addRow("%s, hidden", qPrintable(file))
                << file << QStringLiteral("Hidden") << true << false;
            QTest::addRow("%s, blank", qPrintable(file)) << file << QStringLiteral("Blank") << false << true;
            QTest::addRow("%s, only a comment", qPrintable(file))
                << file << QStringLiteral("Note") << false << false;
        }
        QTest::newRow("only a chart")
            << QStringLiteral("only-a-chart.xlsx") << QStringLiteral("Sales chart") << false << false;
    }

    void hiddenAndEmpty()
    {
        QFETCH(QString, file);
        QFETCH(QString, worksheet);
        const auto workbook = reader().open(path(file));
        // Stays null if no worksheet has the wanted name; the check after the loop then ends the
        // test before the pointer is used.
        std::shared_ptr<Worksheet> found;
        for (int j = 1; j <= workbook->worksheetCount(); ++j) {
            if (workbook->worksheet(j)->name() == worksheet)
                found = workbook->worksheet(j);
        }
        QVERIFY(found);
        // QTEST compares with the column of that name in the current row, so the expected value
        // needs no variable of its own.
        QTEST(found->isHidden(), "hidden");
        QTEST(found->isEmpty(), "empty");
        workbook->close();
    }

    void refusesWhatIsNoWorkbook_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("why");
        // What the batch program words the failure by.
        QTest::addColumn<Failure::Kind>("kind");
        // Shared by the noise, the truncated zip and the text file: the message does not tell
        // these apart, and neither does the kind.
        const QString unusable = QStringLiteral("it is damaged, protected by a password or not a workbook.");
        // Only a part of the message is expected here, as the test looks for this text anywhere in
        // the description.
        const QString password = QStringLiteral(": it is protected by a password.");
        using Kind = Failure::Kind;
        QTest::newRow("missing") << QStringLiteral("missing.xlsx") << QStringLiteral("Cannot find")
                                 << Kind::WorkbookNotFound;
        QTest::newRow("empty") << QStringLiteral("empty.xlsx") << QStringLiteral("is empty")
                               << Kind::WorkbookEmpty;
        QTest::newRow("garbage") << QStringLiteral("garbage.xlsx") << unusable << Kind::WorkbookDamaged;
        QTest::newRow("truncated zip")
            << QStringLiteral("truncated.xlsx") << unusable << Kind::WorkbookDamaged;
        QTest::newRow("encrypted xlsx")
            << QStringLiteral("encrypted.xlsx") << password << Kind::WorkbookProtected;
        QTest::newRow("encrypted xls")
            << QStringLiteral("encrypted.xls") << password << Kind::WorkbookProtected;
        QTest::newRow("text file") << QStringLiteral("notes.txt") << unusable << Kind::WorkbookDamaged;
        QTest::newRow("folder") << QStringLiteral("folder.xlsx") << QStringLiteral("is a folder")
                                << Kind::WorkbookIsFolder;
        QTest::newRow("unreadable") << QStringLiteral("locked.xlsx") << QStringLiteral("Cannot read")
                                    << Kind::WorkbookUnreadable;
    }

    void refusesWhatIsNoWorkbook()
    {
        QFETCH(QString, file);
        QFETCH(QString, why);
        // Root is not bound by file permissions, so the file would open and the expected refusal
        // would not come.
        if (file == QLatin1String("locked.xlsx") && ::geteuid() == 0)
            QSKIP("root reads every file");
        // The process id is compared at the end: a refusal has to leave the same office running,
        // not one that was started anew.
        const qint64 pid = m_office->backend().officePid();
        const int documentsBefore = m_office->kit().openDocumentCount();
        // Three outcomes are told apart: the file opens, the office is lost, or the file is
        // refused. Only the last passes. A lost office has its own handler ahead of the general
        // one, so it is not judged by the wording of a refusal.
        try {
            reader().open(path(file));
            QFAIL("opened");
        } catch (const OfficeLost& lost) {
            QFAIL(qPrintable(QStringLiteral("the office was lost: ") + lost.description()));
        } catch (const Failure& failure) {
            QVERIFY2(failure.description().contains(path(file)), qPrintable(failure.description()));
            QVERIFY2(failure.description().contains(why), qPrintable(failure.description()));
            QTEST(failure.kind(), "kind");
            QCOMPARE(failure.workbook(), path(file));
            // It names the workbook as data too: the run's report does not name it a second time.
            QVERIFY(failure.names(path(file)));
            // The office's own source locations mean nothing to a user.
            QVERIFY2(
                !failure.description().contains(QLatin1String(".cxx:")), qPrintable(failure.description()));
        }
        // A refused file must leave no half-opened document behind in the office.
        QCOMPARE(m_office->kit().openDocumentCount(), documentsBefore);
        QCOMPARE(m_office->backend().officePid(), pid);
    }

    void leavesTheSourceUntouched()
    {
        const QString file = path(QStringLiteral("mixed.xlsx"));
        const QDateTime modified = QFileInfo(file).lastModified();
        const QByteArray hash = fileHash(file);
        // The hidden entries are listed too, because a lock file whose name begins with a dot
        // would otherwise go unnoticed.
        const QStringList folder = QDir(QFileInfo(file).path()).entryList(QDir::AllEntries | QDir::Hidden);

        const auto workbook = reader().open(file);
        // The cells of every worksheet are copied and the results dropped; the point is that a
        // full read, and not just opening, leaves the file alone.
        for (int j = 1; j <= workbook->worksheetCount(); ++j)
            workbook->worksheet(j)->copyCells();
        // No lock file while it is open either: read-only documents are not locked.
        QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::AllEntries | QDir::Hidden), folder);
        workbook->close();

        // Checked again after closing, since a write or a leftover file could also come from that
        // step. Time and hash complement each other: rewriting the same bytes would change only
        // the time.
        QCOMPARE(QFileInfo(file).lastModified(), modified);
        QCOMPARE(fileHash(file), hash);
        QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::AllEntries | QDir::Hidden), folder);
    }

    void quitClosesOnlyItsOwnDocument()
    {
        const QString file = path(QStringLiteral("mixed.xlsx"));
        const int documentsBefore = m_office->kit().openDocumentCount();
        // The user has the same workbook open in the office.
        const auto users = m_office->kit().openDocument(file);
        const auto first = reader().open(file);
        const auto second = reader().open(path(QStringLiteral("mixed.xls")));
        // Three more documents although two come from the same file: the reader's copy is separate
        // from the one the user has open.
        QCOMPARE(m_office->kit().openDocumentCount(), documentsBefore + 3);

        first->close();
        QCOMPARE(m_office->kit().openDocumentCount(), documentsBefore + 2);
        // The user's document must still answer after the reader closed its own copy of the same
        // file, and so must the reader's other workbook.
        QCOMPARE(users->sheetCount(), 3);
        QCOMPARE(second->worksheet(3)->name(), QStringLiteral("Last"));
        second->close();
        QCOMPARE(users->sheetName(0), QStringLiteral("Data"));
        // The kit opened this document, so the kit closes it; closing the reader's workbooks does
        // not.
        m_office->kit().close(*users);
        QCOMPARE(m_office->kit().openDocumentCount(), documentsBefore);
    }

    void aForgottenInstanceClosesItsDocument()
    {
        const int documentsBefore = m_office->kit().openDocumentCount();
        {
            // Nothing calls close() here. Leaving the block drops the test's handle, and that
            // alone must close the document.
            const auto workbook = reader().open(path(QStringLiteral("mixed.xlsx")));
            QCOMPARE(m_office->kit().openDocumentCount(), documentsBefore + 1);
        }
        QCOMPARE(m_office->kit().openDocumentCount(), documentsBefore);
    }

    // Qt Test runs the slots in the order they are declared, so this one sees what all the tests
    // above left behind. It has to stay last, and a new test belongs above it.
    void nothingIsLeftOpen() { QCOMPARE(m_office->kit().openDocumentUrls(), QStringList()); }
};

QTEST_GUILESS_MAIN(TestWorkbookReader)
#include "TestWorkbookReader.moc"
