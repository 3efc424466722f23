/*
 * Merges small workbooks with the batch program and compares exit status, messages and saved
 * documents with what each case expects. One office, started in initTestCase, creates the inputs
 * and reads the results back, while the program under test works with an office of its own. Most
 * cases go through batch(), which leaves the program's output in m_out and m_err; the case with
 * the killed office calls BatchProgram::run directly, so that it can hand in a KillingBatchOffice.
 * The cases share one folder and the workbooks made in initTestCase, so a file name used by one
 * case is visible to the next.
 */
#include "base/Locations.h"
#include "batch/BatchProgram.h"
#include "import/ExcelApi.h"
#include "import/uno/DocumentContent.h"
#include "import/uno/HeadlessOffice.h"
#include "office/BatchProcess.h"
#include "office/OfficeFixture.h"
#include "office/SampleWorkbooks.h"

#include <csignal>
#include <optional>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTextStream>
#include <QThread>

namespace {

// Puts the sheet's name in A1 and the number in A2, since a CellSpec takes the row before the
// column, both from zero. The number lets a test recognise a sheet's content after the merge has
// renamed it, and formulas such as =$Details.A2*2 read it.
SheetSpec namedSheet(const QString& name, double value)
{
    SheetSpec sheet;
    sheet.name = name;
    sheet.cells = { CellSpec { 0, 0, name, false, QString() }, CellSpec { 1, 0, value, false, QString() } };
    return sheet;
}

/// Kills the office with SIGKILL as the n-th workbook is about to be opened, once.
class KillingReader : public WorkbookReader
{
public:
    // The process id comes through a callback because it is asked for only at the moment of the
    // kill, not when the reader is built. Both real and killed are kept as references and must
    // outlive this reader.
    KillingReader(WorkbookReader& real, std::function<qint64()> officePid, int at, bool& killed)
        : m_real(real)
        , m_officePid(std::move(officePid))
        , m_at(at)
        , m_killed(killed)
    { }

    std::shared_ptr<Workbook> open(const QString& path) override
    {
        // Counts every open, failed ones included. With m_at = 10, nine opens pass untouched and
        // the tenth kills; the counter then moves on past 10, so the same reader doesn't kill
        // again when workbooks are opened a second time.
        if (++m_opens == m_at) {
            const qint64 pid = m_officePid();
            // The flag is set only if the kill succeeded, so the test can tell a run that survived
            // the loss from one in which no office was killed.
            if (killOffice(pid)) {
                m_killed = true;
            }
        }
        // The call is still passed on after the kill, so the error the program meets is the one
        // the real reader produces for a dead office, not one made up here.
        return m_real.open(path);
    }
    bool isExcelRunning() override { return m_real.isExcelRunning(); }

private:
    WorkbookReader& m_real;
    std::function<qint64()> m_officePid;
    int m_at;
    bool& m_killed;
    int m_opens = 0;
};

/// The batch program's real office, with the workbooks read through a KillingReader.
class KillingBatchOffice : public MergeOffice
{
public:
    // The lambda asks m_real when it is called, so it gets the process id of the office running at
    // that time. It captures this, which is sound because m_reader, its holder, is a member of the
    // same object.
    KillingBatchOffice(int at, bool& killed)
        : m_reader(
            m_real.reader(), [this] { return m_real.officePid(); }, at, killed)
    { }
    OfficeSuite& office() override { return m_real.office(); }
    WorkbookReader& reader() override { return m_reader; }
    void store(CalcDocument& document, const QString& path) override { m_real.store(document, path); }
    void close(CalcDocument& document) override { m_real.close(document); }

private:
    // Must stay declared before m_reader: members are built in order of declaration, and
    // m_reader's initialiser already calls m_real.reader(). Destruction runs the other way, so the
    // reader goes before the office it refers to.
    HeadlessOffice m_real;
    KillingReader m_reader;
};

} // namespace

// The mergeloft-batch program against a real headless office: what it saves, under which names, and
// its exit statuses. The results are read back through the office.
class TestBatchEndToEnd : public QObject
{
    Q_OBJECT

private:
    // Optional so that the office is created in initTestCase and ended in cleanupTestCase, instead
    // of living as long as the test object. path() and the cases dereference it and work only
    // between those two.
    std::optional<OfficeFixture> m_office;
    // Standard output and standard error of the latest batch() call; the next call overwrites
    // them, so check them before running the program again.
    QString m_out;
    QString m_err;

    // An empty name gives the test folder itself, which batch() and leftovers() rely on.
    QString path(const QString& name) const { return m_office->path(name); }

    /// Runs the program with its own office on a profile of this test; returns the exit status.
    int batch(const QStringList& arguments, const QString& profile = QStringLiteral("batch-profile"))
    {
        // The last argument is the folder the program runs in. Relative names on the command line
        // are resolved there, which is why --output=merged.xlsx is later found at
        // path("merged.xlsx").
        const BatchProcess::Result result = BatchProcess::run(arguments, path(profile), path(QString()));
        m_out = result.out;
        m_err = result.err;
        return result.exitCode;
    }

    QStringList leftovers() const
    {
        // Matches names that start with a dot and contain ".part.", the form of a partly written
        // output. QDir::Hidden is needed because entryList leaves out dot files on Unix otherwise.
        // An empty list means that no such file stayed behind.
        return QDir(path(QString())).entryList({ QStringLiteral(".*.part.*") }, QDir::Files | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        // The fixture has to exist and be started before its kit can create workbooks.
        m_office.emplace();
        m_office->start();
        SpreadsheetKit& kit = m_office->kit();
        kit.createWorkbook(SampleWorkbooks::mixed(), path(QStringLiteral("mixed.xlsx")));
        kit.createWorkbook(
            SampleWorkbooks::single(QStringLiteral("Data")), path(QStringLiteral("legacy.xls")));
        // The values identify book and sheet: in book2.xlsx, A2 of "First" is 2 and A2 of "Second"
        // is 12.
        for (int i = 1; i <= 3; ++i) {
            kit.createWorkbook(WorkbookSpec { { namedSheet(QStringLiteral("First"), i),
                                                  namedSheet(QStringLiteral("Second"), 10 + i) },
                                   QString() },
                path(QStringLiteral("book%1.xlsx").arg(i)));
        }
    }

    void cleanupTestCase() { m_office.reset(); }

    // Files as given, in the order given; a workbook that is not there named on standard error and in the
    // report and left out; the rest saved as .xlsx.
    void mergesAndReportsToXlsx()
    {
        const QString missing = path(QStringLiteral("missing.xlsx"));
        // Status 1 means that a result was saved although a workbook failed; 0 is a run without
        // failures, and 2 one that saved nothing. Relative and absolute input names are mixed on
        // purpose of the check below, which expects the missing path exactly as it was given.
        QCOMPARE(batch({ QStringLiteral("--output=merged.xlsx"), QStringLiteral("--report=merged.json"),
                     QStringLiteral("mixed.xlsx"), missing, QStringLiteral("legacy.xls") }),
            1);
        // Three sheets of mixed.xlsx and one of legacy.xls make the four. The whole text is
        // compared, so an extra warning fails the test too.
        QCOMPARE(m_err,
            QStringLiteral("mergeloft-batch: %1: does not exist\n"
                           "mergeloft-batch: 4 sheets merged from 2 of 3 workbooks into merged.xlsx; 1 "
                           "workbook failed\n")
                .arg(missing));
        QCOMPARE(m_out, QString());
        QVERIFY(leftovers().isEmpty());
        QFile reportFile(path(QStringLiteral("merged.json")));
        QVERIFY(reportFile.open(QIODevice::ReadOnly));
        const QJsonObject report = QJsonDocument::fromJson(reportFile.readAll()).object();
        QCOMPARE(report.value(QStringLiteral("exit")).toInt(), 1);
        QCOMPARE(
            report.value(QStringLiteral("outputs")).toArray(), QJsonArray { QStringLiteral("merged.xlsx") });
        // The report lists the inputs in command line order, failed ones included: index 1 is the
        // missing workbook and index 2 is legacy.xls.
        const QJsonArray inputs = report.value(QStringLiteral("inputs")).toArray();
        QCOMPARE(inputs.size(), 3);
        QCOMPARE(inputs[1][QStringLiteral("path")].toString(), missing);
        QCOMPARE(inputs[1][QStringLiteral("status")].toString(), QStringLiteral("failed"));
        // The report keeps where it happened, for support.
        QCOMPARE(inputs[1][QStringLiteral("messages")].toArray(),
            QJsonArray { QStringLiteral("does not exist (") + Locations::importRun()
                + QStringLiteral("at line 138)") });
        // legacy.xls also has a sheet "Data", a name mixed.xlsx has already taken, so its sheet
        // becomes "Data2".
        QCOMPARE(inputs[2][QStringLiteral("sheets")].toArray().first()[QStringLiteral("sheet")].toString(),
            QStringLiteral("Data2"));

        const auto merged = m_office->kit().open(path(QStringLiteral("merged.xlsx")));
        // Without --naming, "Grüße" is expected as "Gre": the letters ü and ß are dropped from the
        // sheet name, while the cell text checked below keeps them.
        QCOMPARE(merged->sheetNames(),
            (QStringList { QStringLiteral("Data"), QStringLiteral("Gre"), QStringLiteral("Last"),
                QStringLiteral("Data2") }));
        QCOMPARE(merged->cell(QStringLiteral("Data2"), 0, 0).string, QStringLiteral("Data"));
        QCOMPARE(merged->cell(QStringLiteral("Data"), 1, 3).formula, QStringLiteral("=B2*C2"));
        // D2 is B2*C2, here 3 * 0.5 = 1.5, so the formula arrived together with the cells it
        // reads.
        QCOMPARE(merged->cell(QStringLiteral("Data"), 1, 3).value, 1.5);
        QVERIFY(merged->cell(QStringLiteral("Data"), 0, 0).bold);
        QCOMPARE(merged->cell(QStringLiteral("Data"), 0, 0).comment, QStringLiteral("Fruit sold"));
        QCOMPARE(merged->cell(QStringLiteral("Gre"), 0, 0).string, QStringLiteral("Grüße ✓"));
        QCOMPARE(merged->cell(QStringLiteral("Last"), 0, 0).value, 42.0);
    }

    // The window's order, with only some worksheets: the last workbook's sheets first, names handed out in
    // the order the worksheets were taken.
    void windowOrderAndFilters()
    {
        // The pattern d* matches "Data" in both workbooks, regardless of case, and leaves out
        // "Grüße" and "Last".
        QCOMPARE(batch({ QStringLiteral("--order=window"), QStringLiteral("--sheets=d*"),
                     QStringLiteral("--quiet"), QStringLiteral("--output=filtered.ods"),
                     QStringLiteral("mixed.xlsx"), QStringLiteral("legacy.xls") }),
            0);
        QCOMPARE(m_err, QString());
        const auto merged = m_office->kit().open(path(QStringLiteral("filtered.ods")));
        // mixed.xlsx is taken first and gets "Data", legacy.xls gets "Data2"; the window's order
        // then puts the later workbook in front. The formula in D2, which only mixed.xlsx has,
        // proves which sheet is which.
        QCOMPARE(merged->sheetNames(), (QStringList { QStringLiteral("Data2"), QStringLiteral("Data") }));
        QCOMPARE(merged->cell(QStringLiteral("Data"), 1, 3).formula, QStringLiteral("=B2*C2"));
        merged->close();
    }

    // Three sheets per document, its blank first sheet included: two workbook sheets in each, and the
    // older second file replaced.
    void continuationDocumentsAsOds()
    {
        // Lies where the run will write its second document. Were it not replaced, the sheet names
        // read back below would be "Stale" instead of those of book2.
        m_office->kit().createWorkbook(
            SampleWorkbooks::single(QStringLiteral("Stale")), path(QStringLiteral("parts-2.ods")));
        QCOMPARE(
            batch({ QStringLiteral("--sheets-per-document=3"), QStringLiteral("--naming=file-sheet"),
                QStringLiteral("--quiet"), QStringLiteral("--output=") + path(QStringLiteral("parts.ods")),
                path(QStringLiteral("book1.xlsx")), path(QStringLiteral("book2.xlsx")),
                path(QStringLiteral("book3.xlsx")) }),
            0);
        QCOMPARE(m_err, QString());
        const QList<QStringList> expected {
            { QStringLiteral("book1 - First"), QStringLiteral("book1 - Second") },
            { QStringLiteral("book2 - First"), QStringLiteral("book2 - Second") },
            { QStringLiteral("book3 - First"), QStringLiteral("book3 - Second") },
        };
        const QStringList files { QStringLiteral("parts.ods"), QStringLiteral("parts-2.ods"),
            QStringLiteral("parts-3.ods") };
        for (int i = 0; i < files.size(); ++i) {
            const auto document = m_office->kit().open(path(files[i]));
            QCOMPARE(document->sheetNames(), expected[i]);
            // A2 of "Second" is 10 plus the book's number, and the books count from 1 while i
            // counts from 0: for i = 2, book3 gives 13.
            QCOMPARE(document->cell(expected[i][1], 1, 0).value, 11.0 + i);
        }
        // Six sheets at two per document fill exactly three documents, so no fourth may appear.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("parts-4.ods"))));
        QVERIFY(leftovers().isEmpty());
    }

    // A run that cannot save anything leaves the older result as it was.
    void failedRunKeepsOlderOutput()
    {
        const QString older = path(QStringLiteral("kept.xlsx"));
        m_office->kit().createWorkbook(SampleWorkbooks::single(QStringLiteral("Older")), older);
        // Taken before the run, so that the comparison afterwards covers the file's bytes and not
        // just its sheets.
        const QByteArray hash = fileHash(older);
        QCOMPARE(batch({ QStringLiteral("--output=") + older, path(QStringLiteral("gone.xlsx")),
                     path(QStringLiteral("notes")) }),
            2);
        // One message for each of the two workbooks and one closing line.
        QCOMPARE(m_err.count(QStringLiteral("mergeloft-batch: ")), 3);
        QVERIFY2(
            m_err.contains(QStringLiteral("%1: does not exist\n").arg(path(QStringLiteral("gone.xlsx")))),
            qPrintable(m_err));
        QVERIFY2(m_err.contains(QStringLiteral("nothing saved; 2 workbooks failed\n")), qPrintable(m_err));
        QCOMPARE(fileHash(older), hash);
        QVERIFY(leftovers().isEmpty());
    }

    // A summary sheet's references to its workbook's data, renamed by the merge, saved and read back.
    void formulasAcrossSheetsSaved()
    {
        // Data!B2 holds 5 and the summary's A1 doubles it, so 10 is the value to expect wherever
        // the sheets end up. The summary's own cells are replaced, not extended, because the
        // formula takes A1.
        SheetSpec data = namedSheet(QStringLiteral("Data"), 0);
        data.cells << CellSpec { 1, 1, 5.0, false, QString() };
        SheetSpec summary = namedSheet(QStringLiteral("Summary"), 0);
        summary.cells = { CellSpec { 0, 0, QStringLiteral("=$Data.B2*2"), false, QString() } };
        m_office->kit().createWorkbook(
            WorkbookSpec { { data, summary }, QString() }, path(QStringLiteral("report.xlsx")));

        for (const QString& output : { QStringLiteral("linked.xlsx"), QStringLiteral("linked.ods") }) {
            QCOMPARE(batch({ QStringLiteral("--naming=file-sheet"), QStringLiteral("--output=") + output,
                         path(QStringLiteral("report.xlsx")) }),
                0);
            const auto merged = m_office->kit().open(path(output));
            QCOMPARE(merged->sheetNames(),
                (QStringList { QStringLiteral("report - Data"), QStringLiteral("report - Summary") }));
            const CellContent a1 = merged->cell(QStringLiteral("report - Summary"), 0, 0);
            // The reference follows the sheet to its new name, which needs quotes because it
            // contains spaces.
            QCOMPARE(a1.formula, QStringLiteral("=$'report - Data'.B2*2"));
            QCOMPARE(a1.value, 10.0);
            merged->close();
        }
        // No link to the workbook file is left in the saved document; where the data sheet went into
        // another document (the first), the link stays.
        QVERIFY(!zipMember(path(QStringLiteral("linked.ods")), QStringLiteral("content.xml"))
                     .contains("report.xlsx"));
        // The blank first sheet counts towards the limit, so two per document leaves room for one
        // worksheet: "Data" goes into apart.ods and "Summary" into apart-2.ods.
        QCOMPARE(batch({ QStringLiteral("--sheets-per-document=2"), QStringLiteral("--output=apart.ods"),
                     path(QStringLiteral("report.xlsx")) }),
            0);
        QVERIFY(zipMember(path(QStringLiteral("apart-2.ods")), QStringLiteral("content.xml"))
                    .contains("report.xlsx"));
        const auto apart = m_office->kit().open(path(QStringLiteral("apart-2.ods")));
        QCOMPARE(apart->sheetNames(), QStringList { QStringLiteral("Summary") });
        QCOMPARE(apart->cell(QStringLiteral("Summary"), 0, 0).value, 10.0);
    }

    // The office killed at the tenth of twenty workbooks: a new office builds the document again, all
    // twenty are saved, the loss is reported and the exit status says something failed.
    void officeKilledMidMerge()
    {
        QStringList arguments { QStringLiteral("--output=") + path(QStringLiteral("twenty.ods")) };
        for (int i = 1; i <= 20; ++i) {
            // Padded to two digits, so the first file is part01.xlsx, the name the message about
            // the new office is expected to contain.
            const QString name = QStringLiteral("part%1.xlsx").arg(i, 2, 10, QLatin1Char('0'));
            m_office->kit().createWorkbook(
                WorkbookSpec { { namedSheet(QStringLiteral("P%1").arg(i), i) }, QString() }, path(name));
            arguments << path(name);
        }
        // BatchProgram::run is called in this process, without the profile argument that batch()
        // passes, so the profile is set through the environment. It is separate from the
        // fixture's, whose office must survive the kill, and is unset right after the run so that
        // later cases don't inherit it.
        qputenv("MERGELOFT_OFFICE_PROFILE", path(QStringLiteral("killed-profile")).toUtf8());
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        BatchConsole console { outStream, errStream, false };
        bool killed = false;
        const int status = BatchProgram::run(arguments, console, [&]() -> std::unique_ptr<MergeOffice> {
            return std::make_unique<KillingBatchOffice>(10, killed);
        });
        qunsetenv("MERGELOFT_OFFICE_PROFILE");
        // Checked first: without a kill, the remaining checks would say nothing about recovery.
        QVERIFY(killed);
        QCOMPARE(status, 1);
        QVERIFY2(err.contains(QLatin1String("The connection to the office was lost.")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("mergeloft-batch: a new office merges again from %1")
                                  .arg(path(QStringLiteral("part01.xlsx")))),
            qPrintable(err));
        const auto merged = m_office->kit().open(path(QStringLiteral("twenty.ods")));
        QStringList expected;
        for (int i = 1; i <= 20; ++i)
            expected << QStringLiteral("P%1").arg(i);
        QCOMPARE(merged->sheetNames(), expected);
        // P10 comes from the workbook that was being opened at the kill; its value shows that its
        // content was merged, not only its name.
        QCOMPARE(merged->cell(QStringLiteral("P10"), 1, 0).value, 10.0);
        merged->close();
    }

    // Two workbooks with long names merged to .xlsx and .xls: each sheet saved under a name that keeps its
    // worksheet's part, the other workbook's numbered, and each summary still computing from its own
    // workbook's renamed details.
    void longSheetNamesFitExcel()
    {
        const QStringList regions { QStringLiteral("Northeast"), QStringLiteral("Southwest") };
        // The empty second entry is a place for --output, filled in for each format by the loop
        // below.
        QStringList arguments { QStringLiteral("--naming=file-sheet"), QString() };
        for (int i = 0; i < regions.size(); ++i) {
            SheetSpec summary = namedSheet(QStringLiteral("Summary"), 0);
            summary.cells << CellSpec { 1, 1, QStringLiteral("=$Details.A2*2"), false, QString() };
            const QString name = QStringLiteral("Quarterly Sales Report %1 Region.xlsx").arg(regions[i]);
            // A2 of "Details" is 10 for Northeast and 20 for Southwest, so the summaries must
            // compute 20 and 40. Different values expose a summary that reads the other workbook's
            // details.
            m_office->kit().createWorkbook(
                WorkbookSpec { { namedSheet(QStringLiteral("Details"), 10 * (i + 1)), summary }, QString() },
                path(name));
            arguments << path(name);
        }
        for (const QString& output : { QStringLiteral("regions.xlsx"), QStringLiteral("regions.xls") }) {
            arguments[1] = QStringLiteral("--output=") + output;
            QCOMPARE(batch(arguments), 0);
            const auto merged = m_office->kit().open(path(output));
            // The workbook whose sheets come first keeps the names; the other's are numbered.
            QCOMPARE(merged->sheetNames(),
                (QStringList { QStringLiteral("Quarterly Sales Repor - Details"),
                    QStringLiteral("Quarterly Sales Repor - Summary"),
                    QStringLiteral("Quarterly Sales Rep - Details~2"),
                    QStringLiteral("Quarterly Sales Rep - Summary~2") }));
            // Each summary computes from its own workbook's details, whichever workbook came first.
            QList<double> details;
            for (const QString& suffix : { QString(), QStringLiteral("~2") }) {
                // Excel allows 31 characters in a sheet name. The file's part takes 21 and " -
                // Details" 10; with "~2" added, the file's part shrinks to 19, and 19 + 10 + 2 is
                // 31 again.
                const QString file = suffix.isEmpty() ? QStringLiteral("Quarterly Sales Repor")
                                                      : QStringLiteral("Quarterly Sales Rep");
                const QString detailsName = file + QStringLiteral(" - Details") + suffix;
                const CellContent summary = merged->cell(file + QStringLiteral(" - Summary") + suffix, 1, 1);
                QCOMPARE(summary.formula, QStringLiteral("=$'%1'.A2*2").arg(detailsName));
                details << merged->cell(detailsName, 1, 0).value;
                QCOMPARE(summary.value, 2 * details.last());
            }
            // Smallest and largest are compared so that either workbook may come first, while both
            // must be present.
            QCOMPARE(std::min(details[0], details[1]), 10.0);
            QCOMPARE(std::max(details[0], details[1]), 20.0);
            merged->close();
        }
    }

    // --naming=original: the worksheets' own names in any script, a clash in other letters numbered, and
    // in .xlsx the 31-character rule; nothing refused along the way.
    void originalNames_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("ods") << QStringLiteral("original.ods");
        QTest::newRow("xlsx") << QStringLiteral("original.xlsx");
    }
    void originalNames()
    {
        QFETCH(QString, output);
        const QString longName = QStringLiteral("Отчёт о продажах за первый квартал 2024 года");
        // Makes sure the name is well over 31 characters, so that the .xlsx row really has
        // something to shorten.
        QCOMPARE(longName.size(), 44);
        m_office->kit().createWorkbook(
            WorkbookSpec {
                { namedSheet(QStringLiteral("Данные"), 1), namedSheet(QStringLiteral("売上"), 2),
                    namedSheet(QStringLiteral("Πωλήσεις"), 3), namedSheet(QStringLiteral("Data"), 4) },
                QString() },
            path(QStringLiteral("scripts.ods")));
        // "Данные" repeats a name from scripts.ods, and "DATA" differs from "Data" only in case,
        // which counts as a clash too. The values 5 to 8 continue those of the first workbook.
        m_office->kit().createWorkbook(
            WorkbookSpec {
                { namedSheet(QStringLiteral("Café & Co"), 5), namedSheet(QStringLiteral("Данные"), 6),
                    namedSheet(QStringLiteral("DATA"), 7), namedSheet(longName, 8) },
                QString() },
            path(QStringLiteral("more.ods")));
        QCOMPARE(batch({ QStringLiteral("--naming=original"), QStringLiteral("--quiet"),
                     QStringLiteral("--output=") + output, QStringLiteral("scripts.ods"),
                     QStringLiteral("more.ods") }),
            0);
        QCOMPARE(m_err, QString());
        const bool excel = output.endsWith(QLatin1String(".xlsx"));
        // The expected numbers run on from one clash to the next: the second "Данные" gets 2 and
        // "DATA" gets 3. Only the .xlsx row cuts the long name, to its first 31 characters. The
        // list is in merge order, so the sheet at index i must hold i + 1 in A2.
        const QStringList expected { QStringLiteral("Данные"), QStringLiteral("売上"),
            QStringLiteral("Πωλήσεις"), QStringLiteral("Data"), QStringLiteral("Café & Co"),
            QStringLiteral("Данные2"), QStringLiteral("DATA3"), excel ? longName.left(31) : longName };
        const auto merged = m_office->kit().open(path(output));
        QCOMPARE(merged->sheetNames(), expected);
        // Each sheet holds its own worksheet's content.
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(merged->cell(expected[i], 1, 0).value, double(i + 1));
        merged->close();
    }

    void commandLineRefused()
    {
        // Refused before anything starts: no office, so no profile either.
        QCOMPARE(batch({ QStringLiteral("--output=nowhere/out.xlsx"), QStringLiteral("book1.xlsx") },
                     QStringLiteral("unused-profile")),
            2);
        // The relative folder from the command line appears in the message as a full path,
        // resolved against the folder the program runs in.
        QCOMPARE(m_err,
            QStringLiteral("mergeloft-batch: the output folder does not exist: %1\n")
                .arg(path(QStringLiteral("nowhere"))));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("unused-profile"))));
    }
};

// Supplies main(), which runs initTestCase, then the cases in order of declaration, then
// cleanupTestCase. The .moc include below it is needed because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_MAIN(TestBatchEndToEnd)
#include "TestBatchEndToEnd.moc"
