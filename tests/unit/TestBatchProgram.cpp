/*
 * Runs the batch merge program end to end against an office held in memory and checks the exit
 * status, the console text, the saved files and the JSON report. Each test registers workbooks
 * with the fake office, passes a command line to run(), and then reads what reached the temporary
 * folder and what the office double noted in a shared OfficeRecord. A stored document is plain
 * text with one "sheet=payload" line per sheet, so one string comparison covers names, order and
 * origin. The hooks in the record and in the fake office make stores fail, kill the office or
 * interrupt the run at a chosen moment. init() rebuilds the whole fixture before every test and
 * every data row, so no test depends on another.
 */
#include "base/EventLoop.h"
#include "base/Locations.h"
#include "batch/BatchOutput.h"
#include "batch/BatchProgram.h"
#include "batch/BatchReport.h"
#include "import/ContentsSheet.h"
#include "import/MergeOffice.h"
#include "mock/FakeOffice.h"
#include "mock/TempTree.h"

#include <cstring>
#include <optional>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QtTest>

// QTest::addColumn and QFETCH carry values in a QVariant, which needs these two enums declared as
// metatypes. The macro has to stand at global scope, outside the anonymous namespace below. The
// stopOffice and ownFiles tables use them.
Q_DECLARE_METATYPE(KeptOffice::Stop)
Q_DECLARE_METATYPE(BatchOutput::OwnFile)

namespace {

/// What the office of a run was asked to do.
struct OfficeRecord
{
    /// The n-th store writes half a file and fails (0: none fails).
    int failStore = 0;
    // Counts the stores that got past both hooks. A beforeStore that throws leaves this number and
    // storedAs untouched, so tests that kill the office while storing keep a counter or flag of
    // their own.
    int stores = 0;
    // The paths the program asked the office to write to, which are the temporary names and not
    // the final outputs. A path is noted before the file is opened, so a store that fails is
    // listed too.
    QStringList storedAs;
    // One entry per closed document. The tests look at the count alone and do not follow the
    // pointers, since the documents may no longer exist once the run has returned.
    QList<CalcDocument*> closed;
    /// Called at every store, before it writes.
    std::function<void()> onStore;
    /// Called at every store with the document, before it writes; may throw.
    std::function<void(const FakeDocument&)> beforeStore;
    /// The seconds of each keep(), and how many documents had been closed by then.
    QList<int> keptFor;
    // Stays at -1 until keep() is called, which tells "not asked" from "asked before any document
    // was closed" (0).
    int closedBeforeKeep = -1;
    /// What keep() answers.
    std::optional<MergeOffice::NotKept> notKept;
    /// Whether the office writes contents sheets.
    bool writesContents = false;
    /// What each readAhead() was told the merge asks of a worksheet: "hidden", "empty", both or neither.
    QStringList readAheadQuestions;
};

/// Contents sheets in the in-memory office: every sheet measures 2 x 3; the sheet's payload is its lines,
/// each "sheet|cell|cell...", joined by ";".
class FakeContents : public ContentsSheetWriter
{
public:
    // Gives one extent per requested name without looking at the document. This is where the
    // "|2|3" at the end of every expected contents line comes from.
    QList<Contents::SheetExtent> extents(CalcDocument&, const QStringList& sheets) override
    {
        return QList<Contents::SheetExtent>(sheets.size(), Contents::SheetExtent { 2, 3 });
    }

    // Puts the sheet in front of all others, replacing one of the same name. A line for sheet A of
    // a workbook shown as w1.xlsx becomes "A|w1.xlsx|A|2|3", and two such lines are joined by ";"
    // into one payload, so the stored text file still has one line per sheet.
    void write(CalcDocument& document, const QString& sheet, const Contents::Table& table) override
    {
        // The old sheet has to go first so that its name is free when the new one is inserted.
        // Running the write twice therefore leaves one contents sheet and not two.
        if (document.sheetNames().contains(sheet))
            document.removeByName(sheet);
        document.insertNewByName(sheet, 0);
        QStringList lines;
        for (const Contents::Line& line : table.lines) {
            QStringList cells { line.sheet };
            for (const QVariant& cell : line.cells)
                cells << cell.toString();
            lines << cells.join(QLatin1Char('|'));
        }
        // The sheet was just inserted at position 0, so first() is that sheet; inserting it
        // elsewhere would overwrite the payload of an imported worksheet. The reference cast
        // throws std::bad_cast if the document is not the fake kind.
        dynamic_cast<FakeDocument&>(document).sheets.first().payload = lines.join(QLatin1Char(';'));
    }
};

/// The in-memory office; a stored document becomes a text file of its sheets' names and payloads.
class FakeMergeOffice : public MergeOffice
{
public:
    // Both references belong to the test object and have to outlive this office. The program owns
    // the office through a unique_ptr, while the record stays behind for the test to read after
    // the run.
    FakeMergeOffice(FakeOffice& fake, OfficeRecord& record)
        : m_fake(fake)
        , m_record(record)
    { }

    OfficeSuite& office() override { return m_fake; }
    WorkbookReader& reader() override { return m_fake; }

    // The order of steps matters to the tests: first the hooks, then the count, then the file. A
    // hook that throws leaves no file and no count, as if the office had died before writing,
    // whereas failStore fails after part of the file is on disk.
    void store(CalcDocument& document, const QString& path) override
    {
        if (m_record.onStore)
            m_record.onStore();
        if (m_record.beforeStore)
            m_record.beforeStore(dynamic_cast<FakeDocument&>(document));
        // The first store is number 1, so the default failStore of 0 matches none of them.
        const int stores = ++m_record.stores;
        m_record.storedAs << path;
        QFile file(path);
        // The failure carries the path as data besides its text, so that code reporting it can
        // recognise and drop the path instead of searching the message for it.
        if (!file.open(QIODevice::WriteOnly))
            throw Failure(QStringLiteral("Cannot store ") + path)
                .naming(path, QStringLiteral("Cannot store"));
        // Leaves a real partial file behind: the QFile is closed as the exception unwinds, which
        // writes out "half". Whoever called store() has to remove it, and
        // failedWriteKeepsTheOlderOutput checks that by listing the folder.
        if (m_record.failStore == stores) {
            file.write("half");
            throw Failure(QStringLiteral("The disk is full"));
        }
        auto& fake = dynamic_cast<FakeDocument&>(document);
        for (const FakeDocument::Sheet& sheet : fake.sheets)
            file.write((sheet.name + QLatin1Char('=') + sheet.payload + QLatin1Char('\n')).toUtf8());
    }

    // Notes the address and does nothing else; the document itself is not touched.
    void close(CalcDocument& document) override { m_record.closed << &document; }
    // Reads nothing ahead and answers 0. Each call adds exactly one string, with "hidden" before
    // "empty" whatever the order of the options, and an empty string when neither is asked. A list
    // holding one empty string thus means "called, nothing asked".
    int readAhead(const QList<ReadAhead::Slice>&, bool, ReadAhead::Questions questions) override
    {
        QStringList asked;
        if (questions.hidden)
            asked << QStringLiteral("hidden");
        if (questions.empty)
            asked << QStringLiteral("empty");
        m_record.readAheadQuestions << asked.join(QLatin1Char(' '));
        return 0;
    }
    // A null pointer is how an office says it has no contents sheets. The flag is read at each
    // call and is false by default, so a test that wants contents sheets has to set it before
    // run().
    ContentsSheetWriter* contents() override { return m_record.writesContents ? &m_contents : nullptr; }

    // Takes the number of closed documents at this very moment, because the final number alone
    // could not show whether closing came before keeping. An empty optional means the office was
    // kept.
    std::optional<NotKept> keep(int seconds) override
    {
        m_record.keptFor << seconds;
        m_record.closedBeforeKeep = static_cast<int>(m_record.closed.size());
        return m_record.notKept;
    }

private:
    FakeOffice& m_fake;
    OfficeRecord& m_record;
    FakeContents m_contents;
};

// Gives a marker text when the file cannot be opened, so a comparison tells an absent file from an
// empty one and a failing test shows which it was.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

} // namespace

// mergeloft-batch over the in-memory office: saving, naming of the results, exit statuses, reports.
class TestBatchProgram : public QObject
{
    Q_OBJECT

private:
    // Held in an optional so that init() can build a fresh fake office in place, which drops its
    // workbooks, call log, hooks and office generation together.
    std::optional<FakeOffice> m_fake;
    std::unique_ptr<TempTree> m_tree;
    QString m_out;
    QString m_err;
    bool m_terminal = false;
    bool m_officeStarted = false;
    // What the stop callback will answer. m_stops counts how often it was asked, so a test can
    // also show that a run did not ask at all.
    KeptOffice::Stop m_stopOutcome = KeptOffice::Stop::NoneRunning;
    int m_stops = 0;
    OfficeRecord m_record;
    // A read-only view of m_record for the checks. It stays valid across tests because init()
    // assigns a new value into the same object instead of replacing the object.
    const OfficeRecord* m_office = &m_record;

    // Runs the program in this process and returns its exit status. Both texts are cleared first,
    // so after several runs in one test m_out and m_err hold the last run's text alone; the record
    // and the fake office's log keep adding up until init(). The lambdas capture by reference,
    // which is sound because the call finishes before the locals go away.
    int run(const QStringList& arguments)
    {
        m_out.clear();
        m_err.clear();
        QTextStream out(&m_out);
        QTextStream err(&m_err);
        BatchConsole console { out, err, m_terminal };
        return BatchProgram::run(
            arguments, console,
            [&]() -> std::unique_ptr<MergeOffice> {
                // Set when the program asks for an office, before one exists. Tests of bad command
                // lines, --help, --version and --stop-office rely on it to show that the program
                // answered without one.
                m_officeStarted = true;
                return std::make_unique<FakeMergeOffice>(*m_fake, m_record);
            },
            [&] {
                ++m_stops;
                return m_stopOutcome;
            });
    }

    QString path(const QString& name) const { return m_tree->path(name); }
    /// The closing line of a run that is not quiet.
    static QString summary(const QString& text)
    {
        // Gives the program's prefix and the line break, so tests write just the changing part.
        // The same form fits each line the program says about a run as a whole.
        return QStringLiteral("mergeloft-batch: ") + text + QLatin1Char('\n');
    }
    QString output(const QString& name = QStringLiteral("out.xlsx")) const
    {
        return QStringLiteral("--output=") + path(name);
    }

    /// A workbook file on disk (for the folder walk) that the office knows.
    void workbook(const QString& name, const QStringList& sheets)
    {
        // A file made by one half of this helper alone behaves differently: on disk but unknown to
        // the office, it is found by the folder walk and fails to open, as notes.txt does in
        // folders(). QVERIFY returns from this helper and not from the test that calls it.
        QVERIFY(m_tree->file(name, "x"));
        m_fake->addWorkbook(path(name), sheets);
    }

    QStringList filesInTree() const
    {
        // Hidden files are included because the temporary files of a save start with a dot and
        // would go unseen otherwise. The list covers the top folder alone, leaves folders out, and
        // is sorted by name so that it can be compared as a whole.
        return QDir(m_tree->root()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

private slots:
    // Qt Test calls this before every test function and again before every data row. The fake
    // office and the tree have to exist before the workbook() calls, which use both. Every test
    // starts with w1.xlsx holding A and B, and w2.xlsx holding C; a payload made from names alone
    // reads "file!sheet", as in "w1.xlsx!A".
    void init()
    {
        m_fake.emplace();
        m_tree = std::make_unique<TempTree>();
        m_terminal = false;
        m_officeStarted = false;
        m_stopOutcome = KeptOffice::Stop::NoneRunning;
        m_stops = 0;
        m_record = OfficeRecord {};
        // The abandoned state lives outside this object and would outlast a test that interrupts
        // its run, so that the next run would stop at once.
        EventLoop::resetAbandoned();
        workbook(QStringLiteral("w1.xlsx"), { QStringLiteral("A"), QStringLiteral("B") });
        workbook(QStringLiteral("w2.xlsx"), { QStringLiteral("C") });
    }

    // Also runs after a test that failed halfway, so an interrupted run does not leak its state
    // past this class's tests.
    void cleanup() { EventLoop::resetAbandoned(); }

    void mergesIntoOneDocument()
    {
        // The initial sheet of a new document does not show up in the saved text: three worksheets
        // give exactly three lines.
        QCOMPARE(run({ output(), path(QStringLiteral("w1.xlsx")), path(QStringLiteral("w2.xlsx")) }), 0);
        QCOMPARE(m_err,
            summary(QStringLiteral("3 sheets merged from 2 of 2 workbooks into %1")
                        .arg(path(QStringLiteral("out.xlsx")))));
        QCOMPARE(readText(path(QStringLiteral("out.xlsx"))),
            QStringLiteral("A=w1.xlsx!A\nB=w1.xlsx!B\nC=w2.xlsx!C\n"));
        QCOMPARE(m_office->closed.size(), 1);
        // Written under another name first, in the same folder, and nothing of it left behind.
        QCOMPARE(m_office->storedAs.size(), 1);
        // The temporary file has to be in the target's own folder, because a rename can replace a
        // file in one step only within one file system.
        QCOMPARE(QFileInfo(m_office->storedAs.first()).absolutePath(), m_tree->root());
        QVERIFY(m_office->storedAs.first() != path(QStringLiteral("out.xlsx")));
        // The temporary name ends in the same extension as the output, in the manner of
        // ".all.8f442aa0.part.xlsx" in the ownFiles table.
        QVERIFY(m_office->storedAs.first().endsWith(QLatin1String(".xlsx")));
        QCOMPARE(filesInTree(),
            (QStringList {
                QStringLiteral("out.xlsx"), QStringLiteral("w1.xlsx"), QStringLiteral("w2.xlsx") }));
    }

    void namingOptions_data()
    {
        QTest::addColumn<QString>("naming");
        QTest::addColumn<QString>("expected");
        // w2 comes first and keeps "A"; w1's sheet is numbered.
        QTest::newRow("default") << QString() << QStringLiteral("A=w2.xlsx!A\nA2=w1.xlsx!A\n");
        // The explicit default has to give the same text as no option at all: the second "A"
        // becomes "A2" while its payload still shows that it came from w1.xlsx.
        QTest::newRow("sheet") << QStringLiteral("--naming=sheet")
                               << QStringLiteral("A=w2.xlsx!A\nA2=w1.xlsx!A\n");
        // The file's name without its extension goes in front of the sheet's name, so the two
        // worksheets called A no longer collide and no number is added.
        QTest::newRow("file-sheet") << QStringLiteral("--naming=file-sheet")
                                    << QStringLiteral("w2 - A=w2.xlsx!A\nw1 - A=w1.xlsx!A\n");
    }

    void namingOptions()
    {
        QFETCH(QString, naming);
        // Registers the workbook again under its path, so that it now holds A instead of the C
        // from init(). With both workbooks holding A, the names are bound to collide.
        m_fake->addWorkbook(path(QStringLiteral("w2.xlsx")), QStringList { QStringLiteral("A") });
        QStringList arguments { output(), path(QStringLiteral("w2.xlsx")), path(QStringLiteral("w1.xlsx")) };
        // An empty value stands for leaving the option out, which is how the "default" row differs
        // from the "sheet" row.
        if (!naming.isEmpty())
            arguments.prepend(naming);
        m_fake->addWorkbook(path(QStringLiteral("w1.xlsx")), QStringList { QStringLiteral("A") });
        QCOMPARE(run(arguments), 0);
        QTEST(readText(path(QStringLiteral("out.xlsx"))), "expected");
    }

    // The order given, or the window's; names handed out in the order the worksheets are taken.
    void order_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("expected");
        // Both workbooks have a worksheet called Data. The first one taken, from w1.xlsx, keeps
        // the name and the one from w2.xlsx becomes Data2.
        const QString given
            = QStringLiteral("Data=w1.xlsx!Data\nSummary=w1.xlsx!Summary\nData2=w2.xlsx!Data\n");
        QTest::newRow("default") << QStringList() << given;
        QTest::newRow("given") << QStringList { QStringLiteral("--order=given") } << given;
        // The later workbook stands in front here, yet its sheet is still Data2. This shows that
        // names follow the order in which worksheets are taken and not their final position in the
        // document.
        QTest::newRow("window") << QStringList { QStringLiteral("--order=window") }
                                << QStringLiteral(
                                       "Data2=w2.xlsx!Data\nData=w1.xlsx!Data\nSummary=w1.xlsx!Summary\n");
    }
    // Appending to the fetched options changes this row's local copy and leaves the table as it
    // is.
    void order()
    {
        QFETCH(QStringList, options);
        m_fake->addWorkbook(path(QStringLiteral("w1.xlsx")),
            QStringList { QStringLiteral("Data"), QStringLiteral("Summary") });
        m_fake->addWorkbook(path(QStringLiteral("w2.xlsx")), QStringList { QStringLiteral("Data") });
        QCOMPARE(
            run(options << output() << path(QStringLiteral("w1.xlsx")) << path(QStringLiteral("w2.xlsx"))),
            0);
        QTEST(readText(path(QStringLiteral("out.xlsx"))), "expected");
    }

    // Three sheets per document, the initial one included: two imported sheets in each.
    void continuationDocuments()
    {
        // Five worksheets at two per document give A and B, then C and D, then E. The number goes
        // before the last extension only, so "merged.v1.ods" is followed by "merged.v1-2.ods" and
        // the ".v1" stays part of the stem.
        workbook(QStringLiteral("w3.xlsx"), { QStringLiteral("D"), QStringLiteral("E") });
        QCOMPARE(run({ QStringLiteral("--sheets-per-document=3"), output(QStringLiteral("merged.v1.ods")),
                     path(QStringLiteral("w1.xlsx")), path(QStringLiteral("w2.xlsx")),
                     path(QStringLiteral("w3.xlsx")) }),
            0);
        QCOMPARE(
            readText(path(QStringLiteral("merged.v1.ods"))), QStringLiteral("A=w1.xlsx!A\nB=w1.xlsx!B\n"));
        // w3's second worksheet is left for the third document.
        QCOMPARE(
            readText(path(QStringLiteral("merged.v1-2.ods"))), QStringLiteral("C=w2.xlsx!C\nD=w3.xlsx!D\n"));
        QCOMPARE(readText(path(QStringLiteral("merged.v1-3.ods"))), QStringLiteral("E=w3.xlsx!E\n"));
        // Every document is closed, the continuations included. The check after it makes sure that
        // no empty fourth document was started once E had been placed.
        QCOMPARE(m_office->closed.size(), 3);
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("merged.v1-4.ods"))));
    }

    // The contents sheet is in every document from its start: it takes room and a worksheet of its name is
    // numbered.
    void contentsSheet()
    {
        // Without this the fake office answers that it has no contents sheets, which is the case
        // the next test covers.
        m_record.writesContents = true;
        workbook(QStringLiteral("dir/w3.xlsx"), { QStringLiteral("Contents"), QStringLiteral("D") });
        // Four sheets a document: the one it starts with, the contents and two worksheets.
        QCOMPARE(
            run({ QStringLiteral("--contents"), QStringLiteral("--sheets-per-document=4"),
                QStringLiteral("--report=") + path(QStringLiteral("r.json")), output(QStringLiteral("m.ods")),
                path(QStringLiteral("w1.xlsx")), path(QStringLiteral("dir")) }),
            0);
        // w1 was given as a file: it is shown as given.
        QCOMPARE(readText(path(QStringLiteral("m.ods"))),
            QStringLiteral("Contents=A|%1|A|2|3;B|%1|B|2|3\nA=w1.xlsx!A\nB=w1.xlsx!B\n")
                .arg(path(QStringLiteral("w1.xlsx"))));
        // This workbook was found by walking a folder, so it is shown by its name within that
        // folder, while w1.xlsx above is shown by its full path. The line reads: sheet in the
        // merge, file, worksheet in the file, then the measured 2 and 3.
        QCOMPARE(readText(path(QStringLiteral("m-2.ods"))),
            QStringLiteral(
                "Contents=Contents2|w3.xlsx|Contents|2|3;D|w3.xlsx|D|2|3\nContents2=w3.xlsx!Contents\n"
                "D=w3.xlsx!D\n"));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("m-3.ods"))));
        QVERIFY2(m_err.contains(QStringLiteral("4 sheets merged from 2 of 2 workbooks")), qPrintable(m_err));

        QFile reportFile(path(QStringLiteral("r.json")));
        QVERIFY(reportFile.open(QIODevice::ReadOnly));
        const QJsonObject report = QJsonDocument::fromJson(reportFile.readAll()).object();
        // The two report entries differ in their output alone, so the common part is built once
        // and copied. JSON objects compare without regard to the order of keys, but the array has
        // to list the documents in the order they were saved.
        const QJsonObject contents { { QStringLiteral("sheet"), QStringLiteral("Contents") },
            { QStringLiteral("lines"), 2 } };
        QJsonObject one = contents;
        one.insert(QStringLiteral("output"), path(QStringLiteral("m.ods")));
        QJsonObject two = contents;
        two.insert(QStringLiteral("output"), path(QStringLiteral("m-2.ods")));
        QCOMPARE(report.value(QStringLiteral("contents")).toArray(), (QJsonArray { one, two }));
    }

    void contentsSheetThatCannotBeWrittenLeavesTheMergeSaved()
    {
        // An office without contents sheets: the document is saved without one, and the run says so.
        QCOMPARE(run({ QStringLiteral("--contents"), QStringLiteral("--quiet"),
                     output(QStringLiteral("m.ods")), path(QStringLiteral("w2.xlsx")) }),
            1);
        QCOMPARE(readText(path(QStringLiteral("m.ods"))), QStringLiteral("C=w2.xlsx!C\n"));
        QCOMPARE(m_err,
            QStringLiteral("mergeloft-batch: %1: the sheet \"Contents\" cannot be written: this office "
                           "cannot write it\n")
                .arg(path(QStringLiteral("m.ods"))));
    }

    // In a merge the exit status is 0 when all went well, 1 when something was saved but there is
    // a problem to report, and 2 when nothing was saved. Here two of three workbooks make it into
    // the output, so it is 1. The summary counts the unreadable workbook in "of 3" and names it
    // again as failed.
    void missingWorkbookIsReportedAndTheMergeGoesOn()
    {
        const QString missing = path(QStringLiteral("gone.xlsx"));
        QCOMPARE(
            run({ output(), path(QStringLiteral("w1.xlsx")), missing, path(QStringLiteral("w2.xlsx")) }), 1);
        QCOMPARE(readText(path(QStringLiteral("out.xlsx"))),
            QStringLiteral("A=w1.xlsx!A\nB=w1.xlsx!B\nC=w2.xlsx!C\n"));
        // The path leads the line; no window location or line number.
        QCOMPARE(m_err,
            QStringLiteral("mergeloft-batch: %1: cannot open the workbook\n").arg(missing)
                + summary(QStringLiteral("3 sheets merged from 2 of 3 workbooks into %1; 1 workbook failed")
                              .arg(path(QStringLiteral("out.xlsx")))));
    }

    // A note of a sheet kept in another form is said as the merge's problems are, led by the workbook and
    // worksheet, and makes the exit status 1; the worksheet still counts as merged.
    void noteIsSaidAsAProblem()
    {
        const QString w1 = path(QStringLiteral("w1.xlsx"));
        // The fake office takes a worksheet to be noted as "path|worksheet". The summary below
        // still says 3 sheets from 2 of 2 workbooks with no failure, while the status becomes 1.
        m_fake->notedWorksheets = QStringList { w1 + QStringLiteral("|B") };
        QCOMPARE(run({ output(), w1, path(QStringLiteral("w2.xlsx")) }), 1);
        QCOMPARE(m_err,
            QStringLiteral("mergeloft-batch: %1: B: its charts were kept as pictures\n").arg(w1)
                + summary(QStringLiteral("3 sheets merged from 2 of 2 workbooks into %1")
                              .arg(path(QStringLiteral("out.xlsx")))));
    }

    void nothingToSave()
    {
        // An older result is put in place to show that a run without anything to save leaves it
        // alone instead of replacing it with an empty document.
        QVERIFY(m_tree->file(QStringLiteral("out.xlsx"), "older result"));
        QCOMPARE(
            run({ output(), path(QStringLiteral("gone1.xlsx")), path(QStringLiteral("gone2.xlsx")) }), 2);
        QCOMPARE(readText(path(QStringLiteral("out.xlsx"))), QStringLiteral("older result"));
        QCOMPARE(m_office->stores, 0);
        // The document was already open when both workbooks turned out to be unreadable. It is not
        // stored, yet it still has to be closed.
        QCOMPARE(m_office->closed.size(), 1);
        QCOMPARE(m_err.count(QStringLiteral(": cannot open the workbook\n")), 2);
        QVERIFY(m_err.endsWith(summary(
            QStringLiteral("0 sheets merged from 0 of 2 workbooks, nothing saved; 2 workbooks failed"))));
    }

    void emptyFolderMeansNoFiles()
    {
        QVERIFY(m_tree->folder(QStringLiteral("empty")));
        // An empty folder is treated like a run without results: the status is 2, and the summary
        // counts 0 of 0 workbooks with none failed.
        QCOMPARE(run({ output(), path(QStringLiteral("empty")) }), 2);
        QCOMPARE(m_err,
            QStringLiteral("mergeloft-batch: No files added.\n")
                + summary(QStringLiteral("0 sheets merged from 0 of 0 workbooks, nothing saved")));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("out.xlsx"))));
    }

    // A failed write leaves the older result as it was, and no partial file anywhere.
    void failedWriteKeepsTheOlderOutput()
    {
        QVERIFY(m_tree->file(QStringLiteral("out.xlsx"), "older result"));
        // The very first store writes "half" to its temporary file and then throws. The older
        // output can survive because the program has not touched it by then.
        m_record.failStore = 1;
        QCOMPARE(run({ output(), path(QStringLiteral("w1.xlsx")) }), 2);
        QCOMPARE(readText(path(QStringLiteral("out.xlsx"))), QStringLiteral("older result"));
        // The office's text "The disk is full" appears in lower case after "cannot be saved:". The
        // line names the output the user asked for, not the temporary file the office was writing.
        QCOMPARE(m_err,
            QStringLiteral("mergeloft-batch: %1: cannot be saved: the disk is full\n")
                    .arg(path(QStringLiteral("out.xlsx")))
                + summary(
                    QStringLiteral("2 sheets merged from 1 of 1 workbook, nothing saved; 1 save failed")));
        // The list includes hidden files, so this shows that the half-written temporary file was
        // removed.
        QCOMPARE(filesInTree(),
            (QStringList {
                QStringLiteral("out.xlsx"), QStringLiteral("w1.xlsx"), QStringLiteral("w2.xlsx") }));
        QCOMPARE(m_office->closed.size(), 1);
    }

    void laterDocumentFailsToSave()
    {
        // With two sheets per document, one of them the initial sheet, A, B and C each get a
        // document of their own. The second save fails, the third still goes to out-3.xlsx, so a
        // number is used up by a failed save and later outputs keep the names they would have had.
        m_record.failStore = 2;
        QCOMPARE(run({ QStringLiteral("--sheets-per-document=2"), output(), path(QStringLiteral("w1.xlsx")),
                     path(QStringLiteral("w2.xlsx")) }),
            1);
        QCOMPARE(readText(path(QStringLiteral("out.xlsx"))), QStringLiteral("A=w1.xlsx!A\n"));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("out-2.xlsx"))));
        QCOMPARE(readText(path(QStringLiteral("out-3.xlsx"))), QStringLiteral("C=w2.xlsx!C\n"));
        QCOMPARE(m_office->closed.size(), 3);
    }

    // A failed save counts as a save that failed: its workbooks were read and merged.
    void failedSaveIsReportedAsASave()
    {
        // Same layout as in the test above, here for what is said: both workbooks count as merged,
        // the summary lists the two outputs that exist, and the failure is counted as a save.
        m_record.failStore = 2;
        const QString reportTo = QStringLiteral("--report=") + path(QStringLiteral("report.json"));
        QCOMPARE(run({ QStringLiteral("--sheets-per-document=2"), output(), reportTo,
                     path(QStringLiteral("w1.xlsx")), path(QStringLiteral("w2.xlsx")) }),
            1);
        const QString unsaved = path(QStringLiteral("out-2.xlsx"));
        // Kept apart from the program's prefix because the report's message has to be the same
        // text as the console line without that prefix.
        const QString line = QStringLiteral("%1: cannot be saved: the disk is full").arg(unsaved);
        QCOMPARE(m_err,
            QStringLiteral("mergeloft-batch: ") + line + QLatin1Char('\n')
                + summary(QStringLiteral("3 sheets merged from 2 of 2 workbooks into %1, %2; 1 save failed")
                              .arg(path(QStringLiteral("out.xlsx")), path(QStringLiteral("out-3.xlsx")))));
        const QJsonObject written = report();
        QCOMPARE(written.value(QStringLiteral("unsaved")).toArray(),
            (QJsonArray { QJsonObject { { QStringLiteral("output"), unsaved },
                { QStringLiteral("problem"), QStringLiteral("other") },
                { QStringLiteral("message"), line } } }));
        const QJsonArray inputs = written.value(QStringLiteral("inputs")).toArray();
        QCOMPARE(inputs[0][QStringLiteral("status")].toString(), QStringLiteral("merged"));
        // The second worksheet of w1.xlsx is B, the one whose document was not saved. Its workbook
        // still has the status "merged"; the loss is told at the worksheet, together with the
        // output it was meant for.
        const QJsonObject lost = inputs[0][QStringLiteral("sheets")].toArray()[1].toObject();
        QCOMPARE(lost,
            (QJsonObject { { QStringLiteral("worksheet"), QStringLiteral("B") },
                { QStringLiteral("status"), QStringLiteral("unsaved") },
                { QStringLiteral("sheet"), QStringLiteral("B") }, { QStringLiteral("output"), unsaved } }));
    }

    // What a failed replace says names the file it was about as data: the line led by the output says
    // it without the path, whatever else the text holds.
    void replaceFailureNamesItsFile_data()
    {
        QTest::addColumn<bool>("writes");
        QTest::addColumn<bool>("folderInTheWay");
        QTest::addColumn<QString>("expected");
        // The callback makes an empty file and returns normally, so the failure has to come from
        // writeReplacing noticing that the file is empty. The full text holds the target's path;
        // without it "nothing was written for" remains.
        QTest::newRow("nothing written") << false << false << QStringLiteral("nothing was written for");
        // The reason is taken from strerror and not spelled out, since its wording depends on the
        // platform and its language. A regular file cannot be renamed onto a folder, which gives
        // EISDIR.
        QTest::newRow("a folder in the way")
            << true << true
            << QStringLiteral("cannot replace: ") + QString::fromLocal8Bit(std::strerror(EISDIR));
    }
    void replaceFailureNamesItsFile()
    {
        QFETCH(bool, writes);
        QFETCH(bool, folderInTheWay);
        QFETCH(QString, expected);
        const QString target = path(QStringLiteral("out.xlsx"));
        if (folderInTheWay) {
            QVERIFY(m_tree->folder(QStringLiteral("out.xlsx")));
            QVERIFY(m_tree->file(QStringLiteral("out.xlsx/kept.txt"), "kept"));
        }
        try {
            // The QFile is closed when the lambda returns, so the text is on disk before the
            // replacing starts. The lambda has to return nothing, because QVERIFY leaves it with a
            // bare return.
            BatchOutput::writeReplacing(target, [&](const QString& temporary) {
                QFile file(temporary);
                QVERIFY(file.open(QIODevice::WriteOnly));
                if (writes)
                    file.write("new");
            });
            // QFAIL records the failure and returns from the test; it throws nothing, so the
            // handler below does not see it. An exception of another type is not caught here
            // either and fails the test on its own.
            QFAIL("the replace succeeded");
        } catch (const BatchOutput::WriteFailure& failure) {
            QVERIFY(failure.names(target));
            QVERIFY2(failure.description().contains(target), qPrintable(failure.description()));
            QCOMPARE(BatchReport::withoutPath(failure, target), expected);
        }
        // Holds for both rows: the temporary file is gone after either failure. The folder called
        // out.xlsx is not listed, since the list takes files alone.
        QCOMPARE(filesInTree(), (QStringList { QStringLiteral("w1.xlsx"), QStringLiteral("w2.xlsx") }));
    }

    // What the program finds of the cause itself, from errno values and from the folder.
    void writeProblems()
    {
        // Each errno with a cause of its own maps to it, and one without, such as EIO, becomes
        // Unknown instead of being forced into the nearest match.
        QCOMPARE(BatchOutput::fromErrno(ENOSPC), BatchOutput::WriteProblem::NoSpace);
        QCOMPARE(BatchOutput::fromErrno(EACCES), BatchOutput::WriteProblem::PermissionDenied);
        QCOMPARE(BatchOutput::fromErrno(EROFS), BatchOutput::WriteProblem::ReadOnlyFileSystem);
        QCOMPARE(BatchOutput::fromErrno(EIO), BatchOutput::WriteProblem::Unknown);
        QCOMPARE(BatchOutput::describe(BatchOutput::WriteProblem::NoSpace),
            QStringLiteral("no space left on the device"));
        // The folder "gone" was not created, so the missing folder itself is the finding.
        QCOMPARE(
            BatchOutput::diagnose(path(QStringLiteral("gone")), 0), BatchOutput::WriteProblem::FolderMissing);
        // A folder that takes the file has nothing to say, and keeps nothing of the probe.
        QCOMPARE(BatchOutput::diagnose(m_tree->root(), 1 << 20), BatchOutput::WriteProblem::Unknown);
        QCOMPARE(filesInTree(), (QStringList { QStringLiteral("w1.xlsx"), QStringLiteral("w2.xlsx") }));
    }

    // The files a run writes, and those its saves leave, told from others whatever the path they are
    // found by.
    void ownFiles_data()
    {
        // Each row gives the output as named on the command line, whether the run writes one file
        // per sheet, a path that was found, and what that path is to the run. All paths are
        // relative to the tree; ownFiles() makes "linked" a link to the folder r and "link.xlsx" a
        // link to r/all.xlsx.
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("sheetOutputs");
        QTest::addColumn<QString>("found");
        QTest::addColumn<BatchOutput::OwnFile>("expected");
        using BatchOutput::OwnFile;
        QTest::newRow("the output") << "r/all.xlsx" << false << "r/all.xlsx" << OwnFile::Output;
        QTest::newRow("through ./ and ..")
            << "r/./all.xlsx" << false << "r/sub/../all.xlsx" << OwnFile::Output;
        QTest::newRow("through a linked folder")
            << "r/all.xlsx" << false << "linked/all.xlsx" << OwnFile::Output;
        QTest::newRow("the output is a link") << "link.xlsx" << false << "r/all.xlsx" << OwnFile::Output;
        QTest::newRow("another extension") << "r/all.ods" << false << "r/all.xlsx" << OwnFile::None;
        QTest::newRow("another folder") << "r/sub/all.xlsx" << false << "r/all.xlsx" << OwnFile::None;
        // Numbered documents start at 2, because the first one has no number. That is why all-2 is
        // recognised, while all-1 and all-02 in the next rows are not names this run could write
        // and stay ordinary files.
        QTest::newRow("a later document")
            << "r/all.xlsx" << false << "r/all-2.xlsx" << OwnFile::NumberedOutput;
        QTest::newRow("not a number it writes") << "r/all.xlsx" << false << "r/all-1.xlsx" << OwnFile::None;
        QTest::newRow("a number with a zero") << "r/all.xlsx" << false << "r/all-02.xlsx" << OwnFile::None;
        // The same name pattern counts as the run's own in the next row, where the run writes a
        // file per sheet. Without that, leaving it out would drop a user's workbook.
        QTest::newRow("a name like a sheet's")
            << "r/all.xlsx" << false << "r/all-Sales.xlsx" << OwnFile::None;
        QTest::newRow("a sheet's text") << "r/all.csv" << true << "r/all-Sales.csv" << OwnFile::SheetOutput;
        // The stem has to match whole, up to the dash: "alls-Sales" merely begins with "all".
        QTest::newRow("a sheet's text, other stem")
            << "r/all.csv" << true << "r/alls-Sales.csv" << OwnFile::None;
        QTest::newRow("an interrupted save")
            << "r/all.xlsx" << false << "r/.all.8f442aa0.part.xlsx" << OwnFile::PartialSave;
        // A partial file of a continuation carries the number in its stem, so ".all-3" has to be
        // recognised as well as ".all".
        QTest::newRow("a later one's save")
            << "r/all.xlsx" << false << "r/.all-3.0123abcd.part.xlsx" << OwnFile::PartialSave;
        // Saving goes through the link to the real file, so the partial file lies beside
        // r/all.xlsx and takes its stem from there and not from "link".
        QTest::newRow("saved through the link")
            << "link.xlsx" << false << "r/.all.0123abcd.part.xlsx" << OwnFile::PartialSave;
        QTest::newRow("text being written")
            << "r/all.csv" << false << "r/.mergeloft-text-AbC123/text.csv" << OwnFile::PartialSave;
        QTest::newRow("the report") << "r/all.xlsx" << false << "r/report.json" << OwnFile::Report;
        QTest::newRow("an unrelated file") << "r/all.xlsx" << false << "r/jan.xlsx" << OwnFile::None;
    }

    // Creates the same set of files for every row, so rows differ in what is asked and not in what
    // exists. The file r/sub/x is there to make the folder r/sub real, which the row through ".."
    // needs.
    void ownFiles()
    {
        QFETCH(QString, output);
        QFETCH(bool, sheetOutputs);
        QFETCH(QString, found);
        QFETCH(BatchOutput::OwnFile, expected);
        for (const char* name : { "r/sub/x", "r/.mergeloft-text-AbC123/text.csv", "r/all.xlsx", "r/all.csv",
                 "r/all-2.xlsx", "r/all-1.xlsx", "r/all-02.xlsx", "r/all-Sales.xlsx", "r/all-Sales.csv",
                 "r/alls-Sales.csv", "r/.all.8f442aa0.part.xlsx", "r/.all-3.0123abcd.part.xlsx",
                 "r/.all.0123abcd.part.xlsx", "r/report.json", "r/jan.xlsx" })
            QVERIFY(m_tree->file(QString::fromLatin1(name), "x"));
        // The link is made after the files, so that its target exists. It lets one file be reached
        // by two different paths.
        QVERIFY(QFile::link(path(QStringLiteral("r")), path(QStringLiteral("linked"))));
        QVERIFY(QFile::link(path(QStringLiteral("r/all.xlsx")), path(QStringLiteral("link.xlsx"))));
        // Relative paths are taken from the working folder, as the command line's are.
        const QString before = QDir::currentPath();
        // Has to happen before OwnFiles is built, because the output and the report are given as
        // relative paths.
        QVERIFY(QDir::setCurrent(m_tree->root()));
        const BatchOutput::OwnFiles own(output, sheetOutputs, QStringLiteral("r/report.json"));
        const BatchOutput::OwnFile found_ = own.match(found);
        const BatchOutput::OwnFile absolute = own.match(path(found));
        // The working folder belongs to the whole process. It is restored before the comparisons,
        // because a failing QCOMPARE returns at once and would leave later tests in a folder that
        // is about to be deleted.
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(found_, expected);
        // The same file asked for by its absolute path has to get the same answer as by its
        // relative one.
        QCOMPARE(absolute, expected);
    }

    // Running the same command again does not merge the first run's result, nor what else the run writes.
    void ownOutputInTheWalkedFolderIsLeftOut()
    {
        // One workbook is moved into the folder that will hold both the output and the report, so
        // that a second run over that folder meets the files the first one wrote.
        QVERIFY(m_tree->folder(QStringLiteral("reports")));
        QVERIFY(QFile::rename(path(QStringLiteral("w1.xlsx")), path(QStringLiteral("reports/w1.xlsx"))));
        m_fake->addWorkbook(path(QStringLiteral("reports/w1.xlsx")), QStringList { QStringLiteral("A") });
        // The "./" makes the output's spelling differ from the path the folder walk comes up with,
        // so comparing the two as text would not be enough to recognise it.
        const QString out = QStringLiteral("--output=") + path(QStringLiteral("reports/./all.xlsx"));
        const QString reportTo = QStringLiteral("--report=") + path(QStringLiteral("reports/report.json"));
        QCOMPARE(run({ out, reportTo, path(QStringLiteral("reports")) }), 0);
        QCOMPARE(readText(path(QStringLiteral("reports/all.xlsx"))), QStringLiteral("A=w1.xlsx!A\n"));
        // What a killed run left of a save (hidden, so the walk passes it by), and a later document of an
        // earlier run.
        QVERIFY(m_tree->file(QStringLiteral("reports/.all.0123abcd.part.xlsx"), "half"));
        QVERIFY(m_tree->file(QStringLiteral("reports/all-2.xlsx"), "older"));
        // Makes the run's own files openable, each with a sheet called Again. Had one been merged,
        // that sheet would show in the output; without this, such a file would just fail to open
        // and hide what is tested.
        for (const QString& name : { QStringLiteral("all.xlsx"), QStringLiteral("all-2.xlsx"),
                 QStringLiteral(".all.0123abcd.part.xlsx"), QStringLiteral("report.json") })
            m_fake->addWorkbook(
                path(QStringLiteral("reports/") + name), QStringList { QStringLiteral("Again") });
        QCOMPARE(run({ out, reportTo, path(QStringLiteral("reports")) }), 0);
        QCOMPARE(readText(path(QStringLiteral("reports/all.xlsx"))), QStringLiteral("A=w1.xlsx!A\n"));
        const QString walked = path(QStringLiteral("reports")) + QLatin1Char('/');
        const QStringList lines = m_err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Three lines for the files left out, namely all.xlsx, all-2.xlsx and report.json, and one
        // for the summary. The hidden partial file gets no line.
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines.contains(
                     QStringLiteral("mergeloft-batch: %1all.xlsx: not merged: it is the output of this run")
                         .arg(walked)),
            qPrintable(m_err));
        QVERIFY2(lines.contains(
                     QStringLiteral("mergeloft-batch: %1report.json: not merged: it is the report of this "
                                    "run")
                         .arg(walked)),
            qPrintable(m_err));
        // Files left out are not counted as workbooks: it is 1 of 1 and not 1 of 4, and the status
        // stays 0. The output is spelled as it was given, with its "./".
        QCOMPARE(lines.last(),
            QStringLiteral("mergeloft-batch: 1 sheet merged from 1 of 1 workbook into %1")
                .arg(path(QStringLiteral("reports/./all.xlsx"))));
        QStringList excluded;
        for (const QJsonValue entry :
            report(QStringLiteral("reports/report.json"))[QStringLiteral("excluded")].toArray())
            excluded << QFileInfo(entry[QStringLiteral("path")].toString()).fileName() + QLatin1Char('=')
                    + entry[QStringLiteral("reason")].toString();
        // Sorting makes the check independent of the walk's order. The dash sorts before the dot,
        // so all-2.xlsx comes ahead of all.xlsx.
        excluded.sort();
        QCOMPARE(excluded,
            (QStringList { QStringLiteral("all-2.xlsx=numbered-output"), QStringLiteral("all.xlsx=output"),
                QStringLiteral("report.json=report") }));
        // Quiet, nothing is said of them.
        QCOMPARE(run({ QStringLiteral("--quiet"), out, path(QStringLiteral("reports")) }), 0);
        QCOMPARE(m_err, QString());
        // A later document named on the command line is merged as asked.
        QCOMPARE(run({ out, path(QStringLiteral("reports/all-2.xlsx")) }), 0);
        QCOMPARE(
            readText(path(QStringLiteral("reports/all.xlsx"))), QStringLiteral("Again=all-2.xlsx!Again\n"));
    }

    void replacesAndKeepsPermissions()
    {
        QVERIFY(m_tree->file(QStringLiteral("out.xlsx"), "older result"));
        // The older file gets rights that a newly created file would hardly have by default: read
        // and write for the owner, read for the group, nothing for others. The replacement is a
        // new file, so these have to be carried over.
        QVERIFY(QFile::setPermissions(
            path(QStringLiteral("out.xlsx")), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QCOMPARE(run({ output(), path(QStringLiteral("w2.xlsx")) }), 0);
        QCOMPARE(readText(path(QStringLiteral("out.xlsx"))), QStringLiteral("C=w2.xlsx!C\n"));
        // The mask leaves out the flags Qt adds for the current user, which would upset an exact
        // comparison. It keeps write for the group and read for others, so that rights that became
        // wider are noticed.
        QCOMPARE(QFile::permissions(path(QStringLiteral("out.xlsx")))
                & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                    | QFile::ReadOther),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }

    void replacesThroughALink()
    {
        QVERIFY(m_tree->folder(QStringLiteral("results")));
        QVERIFY(m_tree->file(QStringLiteral("results/real.xlsx"), "older result"));
        QVERIFY(QFile::link(path(QStringLiteral("results/real.xlsx")), path(QStringLiteral("out.xlsx"))));
        QCOMPARE(run({ output(), path(QStringLiteral("w2.xlsx")) }), 0);
        // The link has to stay a link and its target has to get the new content. Renaming onto the
        // link's own path would replace the link with a file and leave real.xlsx outdated.
        QVERIFY(QFileInfo(path(QStringLiteral("out.xlsx"))).isSymLink());
        QCOMPARE(readText(path(QStringLiteral("results/real.xlsx"))), QStringLiteral("C=w2.xlsx!C\n"));
    }

    void folders_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        // Like a drop, every file is taken, and notes.txt cannot be opened. The walk lists a folder's
        // files before its sub-folders.
        QTest::newRow("like a drop") << QStringList {} << 1
                                     << QStringLiteral("A=w1.xlsx!A\nB=w1.xlsx!B\nC=w2.xlsx!C\nS=s.xls!S\n");
        // The capitals in the pattern still match .xlsx and .xls, so matching ignores case. As
        // notes.txt does not match, there is nothing left that fails and the status is 0 instead
        // of 1.
        QTest::newRow("with a pattern")
            << QStringList { QStringLiteral("--pattern=*.XL*") } << 0
            << QStringLiteral("A=w1.xlsx!A\nB=w1.xlsx!B\nC=w2.xlsx!C\nS=s.xls!S\n");
    }

    void folders()
    {
        QFETCH(QStringList, options);
        QVERIFY(m_tree->folder(QStringLiteral("in/sub")));
        QVERIFY(m_tree->file(QStringLiteral("in/notes.txt"), "notes"));
        // The files from init() are moved, so the office has to be told of them again under their
        // new paths below; it knows workbooks by path.
        QVERIFY(QFile::rename(path(QStringLiteral("w1.xlsx")), path(QStringLiteral("in/w1.xlsx"))));
        QVERIFY(QFile::rename(path(QStringLiteral("w2.xlsx")), path(QStringLiteral("in/w2.xlsx"))));
        workbook(QStringLiteral("in/sub/s.xls"), { QStringLiteral("S") });
        m_fake->addWorkbook(
            path(QStringLiteral("in/w1.xlsx")), QStringList { QStringLiteral("A"), QStringLiteral("B") });
        m_fake->addWorkbook(path(QStringLiteral("in/w2.xlsx")), QStringList { QStringLiteral("C") });
        // Files given by name are taken whatever the pattern.
        QVERIFY(m_tree->file(QStringLiteral("extra.csv"), "x"));
        m_fake->addWorkbook(path(QStringLiteral("extra.csv")), QStringList { QStringLiteral("X") });
        // QFETCH declares a variable, so the lambda serves to fetch the status inside the
        // expression. X stands first in the result because extra.csv was named before the folder.
        QCOMPARE(
            run(options << output() << path(QStringLiteral("extra.csv")) << path(QStringLiteral("in"))), [] {
                QFETCH(int, status);
                return status;
            }());
        QFETCH(QString, expected);
        QCOMPARE(readText(path(QStringLiteral("out.xlsx"))), QStringLiteral("X=extra.csv!X\n") + expected);
    }

    void badCommandLineStartsNothing_data()
    {
        // OUT and DIR are placeholders. Qt Test fills the table before init() has made the tree
        // for the row, so real paths can be put in only by the test itself.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown option")
            << QStringList { QStringLiteral("--fast"), QStringLiteral("OUT"), QStringLiteral("w1.xlsx") };
        QTest::newRow("no path") << QStringList { QStringLiteral("OUT") };
        QTest::newRow("missing folder")
            << QStringList { QStringLiteral("--output=DIR/none/out.xlsx"), QStringLiteral("w1.xlsx") };
        QTest::newRow("format") << QStringList { QStringLiteral("--output=DIR/out.pdf"),
            QStringLiteral("w1.xlsx") };
    }

    void badCommandLineStartsNothing()
    {
        QFETCH(QStringList, arguments);
        for (QString& argument : arguments) {
            argument.replace(QStringLiteral("OUT"), output());
            argument.replace(QStringLiteral("DIR"), m_tree->root());
            // Compared as a whole argument, so that just the bare workbook name is turned into a
            // path and not a longer argument containing it.
            if (argument == QLatin1String("w1.xlsx"))
                argument = path(argument);
        }
        const QStringList before = filesInTree();
        QCOMPARE(run(arguments), 2);
        QVERIFY(!m_officeStarted);
        // One line break means one line of explanation: the first problem is said, with neither a
        // summary nor the usage text after it.
        QCOMPARE(m_err.count(QLatin1Char('\n')), 1);
        QVERIFY(m_err.startsWith(QLatin1String("mergeloft-batch: ")));
        QCOMPARE(filesInTree(), before);
    }

    void help()
    {
        QCOMPARE(run({ QStringLiteral("--help") }), 0);
        QVERIFY(!m_officeStarted);
        // The help goes to the standard output, and nothing goes to the error stream, where the
        // run's messages and summaries are written.
        QVERIFY(m_out.startsWith(QLatin1String("Usage: mergeloft-batch")));
        QCOMPARE(m_err, QString());
    }

    void noOffice()
    {
        m_fake->installed = false;
        QCOMPARE(run({ output(), path(QStringLiteral("w1.xlsx")) }), 2);
        QCOMPARE(m_err, QStringLiteral("mergeloft-batch: no LibreOffice installation was found\n"));
        // The program finds out that no office is installed before it tries to connect to one, and
        // the message is the only line: no summary follows.
        QCOMPARE(m_fake->calls(QStringLiteral("connect")), 0);
    }

    void openExcelDoesNotStopIt()
    {
        m_fake->excelRunning = true;
        QCOMPARE(run({ output(), path(QStringLiteral("w2.xlsx")) }), 0);
        QCOMPARE(readText(path(QStringLiteral("out.xlsx"))), QStringLiteral("C=w2.xlsx!C\n"));
        QCOMPARE(m_err,
            summary(QStringLiteral("1 sheet merged from 1 of 1 workbook into %1")
                        .arg(path(QStringLiteral("out.xlsx")))));
    }

    void progress_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("shown");
        // Progress needs both a terminal and the absence of --quiet. The other two rows have to
        // give the same messages without the progress lines.
        QTest::newRow("terminal") << true << false << true;
        QTest::newRow("terminal, quiet") << true << true << false;
        QTest::newRow("no terminal") << false << false << false;
    }

    void progress()
    {
        QFETCH(bool, terminal);
        QFETCH(bool, quiet);
        m_terminal = terminal;
        QStringList arguments { output(), path(QStringLiteral("w1.xlsx")), path(QStringLiteral("gone.xlsx")),
            path(QStringLiteral("w2.xlsx")) };
        if (quiet)
            arguments << QStringLiteral("--quiet");
        QCOMPARE(run(arguments), 1);
        const QString failure = QStringLiteral("mergeloft-batch: %1: cannot open the workbook\n")
                                    .arg(path(QStringLiteral("gone.xlsx")));
        const QString closing = quiet
            ? QString()
            : summary(QStringLiteral("3 sheets merged from 2 of 3 workbooks into %1; 1 workbook failed")
                          .arg(path(QStringLiteral("out.xlsx"))));
        QFETCH(bool, shown);
        if (!shown) {
            QCOMPARE(m_err, failure + closing);
            return;
        }
        // The percentage counts the named workbook itself and is cut, not rounded: 1 of 3 gives
        // 33, 2 of 3 gives 66, 3 of 3 gives 100. The failure of gone.xlsx comes straight after its
        // own progress line, before the next workbook is announced.
        QCOMPARE(m_err,
            QStringLiteral("  33% Processing: w1.xlsx\n"
                           "  66% Processing: gone.xlsx\n")
                + failure
                + QStringLiteral(" 100% Processing: w2.xlsx\n"
                                 "Saving: %1\n")
                      .arg(path(QStringLiteral("out.xlsx")))
                + closing);
    }

    /// Twenty one-sheet workbooks n01.xlsx … n20.xlsx, as arguments, and what merging them all saves.
    QStringList twenty(QString* merged = nullptr)
    {
        QStringList arguments;
        QString text;
        for (int i = 1; i <= 20; ++i) {
            // The number is padded to two digits in the file name but not in the sheet name, so
            // the seventh workbook is n07.xlsx with the sheet S7.
            const QString name = QStringLiteral("n%1.xlsx").arg(i, 2, 10, QLatin1Char('0'));
            workbook(name, { QStringLiteral("S%1").arg(i) });
            arguments << path(name);
            // The first arg() replaces both places of %1 and the second fills %2, so i = 7 gives
            // "S7=n07.xlsx!S7". The text matches what the fake office stores for a complete merge.
            text.append(QStringLiteral("S%1=%2!S%1\n").arg(i).arg(name));
        }
        if (merged)
            *merged = text;
        return arguments;
    }

    // The office dies once, at the tenth of twenty workbooks: a new one builds the document again, every
    // worksheet is saved, and the loss is reported (exit 1).
    void officeLostOnceIsReplaced_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("nth");
        QTest::newRow("opening the tenth") << "openWorkbook" << 10;
        QTest::newRow("importing the tenth") << "placeWorksheet" << 10;
        // The first removal of a sheet comes when all worksheets are in and the initial one is
        // taken away. The office is lost at the last step before saving, so all twenty imports
        // have to be done again.
        QTest::newRow("completing the document") << "removeByName" << 1;
    }
    void officeLostOnceIsReplaced()
    {
        QFETCH(QString, op);
        QFETCH(int, nth);
        QString merged;
        const QStringList workbooks = twenty(&merged);
        m_fake->loseOfficeAt(op, nth);
        QCOMPARE(run(QStringList { output() } + workbooks), 1);
        QCOMPARE(readText(path(QStringLiteral("out.xlsx"))), merged);
        // The first office is generation 1, so 2 means exactly one replacement.
        QCOMPARE(m_fake->generation(), 2);
        QVERIFY2(m_err.contains(QLatin1String("The connection to the office was lost")), qPrintable(m_err));
        // The message names the first workbook and not the tenth: the half-filled document died
        // with its office, so the merge starts again from the beginning of that document.
        QVERIFY2(m_err.contains(QStringLiteral("mergeloft-batch: a new office merges again from %1\n")
                                    .arg(workbooks.first())),
            qPrintable(m_err));
        // One close for two documents: the one lost with its office is not closed, the rebuilt one
        // is.
        QCOMPARE(m_office->closed.size(), 1);
    }

    // Three documents of w1 (A, B), w2 (C), w3 (D, E), three sheets each with the initial one; the office
    // dies once while the second is stored, or while the third (w3's continuation) opens its workbook.
    // Only the document being filled is built again, the continuation from the worksheet it was to take.
    void lossCostsOnlyTheDocumentBeingFilled_data()
    {
        QTest::addColumn<bool>("inStore");
        QTest::addColumn<QStringList>("opened");
        // The first document (w1, and w2's turn that found it full) is never built again.
        QTest::newRow("storing the second document")
            << true << QStringLiteral("w1 w2 w2 w3 w2 w3 w3").split(QLatin1Char(' '));
        // The fifth opening is w3 for the continuation. It is logged and lost, then done once more
        // by the new office, which gives six entries; neither of the saved documents is touched.
        QTest::newRow("opening the continuation")
            << false << QStringLiteral("w1 w2 w2 w3 w3 w3").split(QLatin1Char(' '));
    }
    void lossCostsOnlyTheDocumentBeingFilled()
    {
        QFETCH(bool, inStore);
        QFETCH(QStringList, opened);
        workbook(QStringLiteral("w3.xlsx"), { QStringLiteral("D"), QStringLiteral("E") });
        bool lost = false;
        if (inStore) {
            m_record.beforeStore = [&](const FakeDocument& document) {
                // The sheet C is what tells the second document from the others. The flag limits
                // the loss to one, so the rebuilt document, which holds C as well, can be stored.
                if (!lost && document.names().contains(QStringLiteral("C"))) {
                    lost = true;
                    // Both steps are needed: kill() makes the fake office dead for the calls that
                    // follow, and the exception tells the program about it as a broken connection
                    // would.
                    m_fake->kill();
                    throw OfficeLost(QStringLiteral("The office died while storing"));
                }
            };
        } else {
            m_fake->loseOfficeAt(QStringLiteral("openWorkbook"), 5);
        }
        QCOMPARE(run({ QStringLiteral("--sheets-per-document=3"), output(QStringLiteral("m.ods")),
                     path(QStringLiteral("w1.xlsx")), path(QStringLiteral("w2.xlsx")),
                     path(QStringLiteral("w3.xlsx")) }),
            1);
        QCOMPARE(readText(path(QStringLiteral("m.ods"))), QStringLiteral("A=w1.xlsx!A\nB=w1.xlsx!B\n"));
        QCOMPARE(readText(path(QStringLiteral("m-2.ods"))), QStringLiteral("C=w2.xlsx!C\nD=w3.xlsx!D\n"));
        QCOMPARE(readText(path(QStringLiteral("m-3.ods"))), QStringLiteral("E=w3.xlsx!E\n"));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("m-4.ods"))));
        QStringList expected;
        for (const QString& name : opened)
            expected << QStringLiteral("openWorkbook ") + path(name + QStringLiteral(".xlsx"));
        // The log is compared as a whole, so an extra opening fails the test just as a skipped one
        // does.
        QCOMPARE(m_fake->log.filter(QStringLiteral("openWorkbook ")), expected);
        QVERIFY(
            m_err.contains(QStringLiteral("a new office merges again from %1")
                               .arg(path(inStore ? QStringLiteral("w2.xlsx") : QStringLiteral("w3.xlsx")))));
    }

    // A workbook the office dies on twice is left out and named; every other worksheet is saved.
    void workbookThatKillsTheOfficeIsLeftOut_data()
    {
        QTest::addColumn<QString>("op");
        QTest::newRow("in its load") << "openWorkbook";
        QTest::newRow("in its import") << "placeWorksheet";
    }
    void workbookThatKillsTheOfficeIsLeftOut()
    {
        QFETCH(QString, op);
        QString merged;
        const QStringList workbooks = twenty(&merged);
        // Counted from zero, so this is n07.xlsx, whose line S7 is taken out of the expected text
        // further down.
        const QString culprit = workbooks[6];
        bool open = false;
        // Follows which workbook is open, so the office dies in the culprit's load or import and
        // not in another's. The flag is updated before it is tested, so that the call opening the
        // culprit can itself be the fatal one. The check relies on the log already holding the
        // current call.
        m_fake->onCall = [&](const QString& called) {
            if (called == QLatin1String("openWorkbook"))
                open = m_fake->log.last() == QStringLiteral("openWorkbook ") + culprit;
            else if (called == QLatin1String("close"))
                open = false;
            if (open && called == op)
                m_fake->kill();
        };
        QCOMPARE(run(QStringList { output() } + workbooks), 1);
        merged.remove(QStringLiteral("S7=n07.xlsx!S7\n"));
        QCOMPARE(readText(path(QStringLiteral("out.xlsx"))), merged);
        QVERIFY2(
            m_err.contains(QStringLiteral("mergeloft-batch: %1: left out: the office stopped working on this "
                                          "workbook twice\n")
                               .arg(culprit)),
            qPrintable(m_err));
        // Two deaths and two replacements after the first office. The third one gets through
        // because the workbook is no longer tried.
        QCOMPARE(m_fake->generation(), 3);
    }

    // The office dies whenever a document holding one workbook's sheet is stored: after a second try the
    // culprit is found by halving, left out, and the rest saved, within three new offices.
    void halvingFindsTheCulprit()
    {
        // Derives the sheet name from the file name: "w3.xlsx" gives the sheet W3. Together with
        // the two from init() that makes four workbooks to halve.
        for (const char* name : { "w3.xlsx", "w4.xlsx" })
            workbook(QString::fromLatin1(name), { QString::fromLatin1(name).left(2).toUpper() });
        m_record.beforeStore = [&](const FakeDocument& document) {
            // Depends on the content alone and not on a count, so that each attempt to store W3 is
            // fatal, probes with fewer workbooks included. Nothing dies while loading, so the
            // program cannot tell from the moment of death which workbook is to blame.
            if (document.names().contains(QStringLiteral("W3"))) {
                m_fake->kill();
                throw OfficeLost(QStringLiteral("The office died while storing"));
            }
        };
        QCOMPARE(run({ output(QStringLiteral("m.ods")), path(QStringLiteral("w1.xlsx")),
                     path(QStringLiteral("w2.xlsx")), path(QStringLiteral("w3.xlsx")),
                     path(QStringLiteral("w4.xlsx")) }),
            1);
        QCOMPARE(readText(path(QStringLiteral("m.ods"))),
            QStringLiteral("A=w1.xlsx!A\nB=w1.xlsx!B\nC=w2.xlsx!C\nW4=w4.xlsx!W4\n"));
        QVERIFY2(m_err.contains(QStringLiteral("%1: left out:").arg(path(QStringLiteral("w3.xlsx")))),
            qPrintable(m_err));
        // Generation 4 is the first office and three replacements. The whole document dies twice,
        // which uses two of them, so the search for the culprit can afford one more death.
        QVERIFY(m_fake->generation() <= 4);
        // The probes were stored aside, never over the output.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("m-2.ods"))));
    }

    // An office that dies twice on a document by chance leaves no workbook out: probed alone, none of them
    // kills it, and the document is merged again whole.
    void officeDyingByChanceLeavesNothingOut()
    {
        // A counter of its own is needed because the record does not count stores whose hook
        // throws. It also counts probes, which succeed here since only the first two attempts die.
        int stores = 0;
        m_record.beforeStore = [&](const FakeDocument&) {
            if (++stores <= 2) {
                m_fake->kill();
                throw OfficeLost(QStringLiteral("The office died while storing"));
            }
        };
        QCOMPARE(run({ output(QStringLiteral("m.ods")), path(QStringLiteral("w1.xlsx")),
                     path(QStringLiteral("w2.xlsx")) }),
            1);
        QCOMPARE(readText(path(QStringLiteral("m.ods"))),
            QStringLiteral("A=w1.xlsx!A\nB=w1.xlsx!B\nC=w2.xlsx!C\n"));
        // The losses are reported, which makes the exit status 1; no workbook is left out.
        QVERIFY2(!m_err.contains(QStringLiteral("left out")), qPrintable(m_err));
        // The user is told that the document as a whole was involved but no single workbook could
        // be blamed.
        QVERIFY2(m_err.contains(QStringLiteral("but on none of its workbooks alone")), qPrintable(m_err));
    }

    // An office that dies on everything is replaced three times at most; then the merge gives up.
    void atMostThreeNewOffices()
    {
        QVERIFY(m_tree->file(QStringLiteral("out.xlsx"), "older result"));
        m_record.beforeStore = [&](const FakeDocument&) {
            m_fake->kill();
            throw OfficeLost(QStringLiteral("The office died while storing"));
        };
        QCOMPARE(run({ output(), path(QStringLiteral("w1.xlsx")), path(QStringLiteral("w2.xlsx")) }), 2);
        // The first office and three new ones. The message counts deaths and not replacements,
        // hence "4 times", and the older output is still there because no store got as far as
        // writing.
        QCOMPARE(m_fake->generation(), 4);
        QCOMPARE(readText(path(QStringLiteral("out.xlsx"))), QStringLiteral("older result"));
        QVERIFY2(m_err.contains(QStringLiteral("the office stopped working 4 times")), qPrintable(m_err));
    }

    /// The report a run wrote, parsed.
    QJsonObject report(const QString& name = QStringLiteral("report.json")) const
    {
        // A report that is absent or is not valid JSON gives an empty object, so the comparison in
        // the test fails with a readable difference.
        QFile file(path(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // The report says what became of every workbook and worksheet, in processing order.
    void reportForScripts()
    {
        const QString gone = path(QStringLiteral("gone.xlsx"));
        const QString out = path(QStringLiteral("out.xlsx"));
        // Each --sheets adds a name to the ones before it, and "c" selects the worksheet C, so
        // case is ignored. B was not asked for and appears as "skipped", which is not a failure;
        // the status is 1 because of the missing workbook.
        QCOMPARE(run({ output(), QStringLiteral("--report=") + path(QStringLiteral("report.json")),
                     QStringLiteral("--sheets=A"), QStringLiteral("--sheets=c"),
                     path(QStringLiteral("w1.xlsx")), gone, path(QStringLiteral("w2.xlsx")) }),
            1);
        QCOMPARE(readText(out), QStringLiteral("A=w1.xlsx!A\nC=w2.xlsx!C\n"));
        // The paths are filled in by a single arg() call, which replaces all markers in one pass,
        // so a percent sign within a path is not taken for another marker. The failed workbook's
        // message keeps the location that the console line leaves out, and it stands under its own
        // input, so the run's own "messages" stay empty.
        const QJsonObject expected
            = QJsonDocument::fromJson(QStringLiteral(R"json({
            "outputs": ["%1"], "exit": 1, "messages": [],
            "inputs": [
                {"path": "%2", "status": "merged", "messages": [], "sheets": [
                    {"worksheet": "A", "status": "merged", "sheet": "A", "output": "%1"},
                    {"worksheet": "B", "status": "skipped"}]},
                {"path": "%3", "status": "failed", "sheets": [], "messages":
                    ["cannot open the workbook (%5at line 138)"]},
                {"path": "%4", "status": "merged", "messages": [], "sheets": [
                    {"worksheet": "C", "status": "merged", "sheet": "C", "output": "%1"}]}
            ]})json")
                                          .arg(out, path(QStringLiteral("w1.xlsx")), gone,
                                              path(QStringLiteral("w2.xlsx")), Locations::importRun())
                                          .toUtf8())
                  .object();
        QCOMPARE(report(), expected);
    }

    // Hidden and empty worksheets left out on request; a workbook left with none is skipped, not failed.
    void skipHiddenAndEmpty()
    {
        // Each sheet is given as name, payload and whether it is hidden; one without a payload
        // counts as empty. Both options thus have one worksheet to leave out, and w2.xlsx consists
        // of nothing but a hidden one.
        m_fake->addWorkbook(path(QStringLiteral("w1.xlsx")),
            QList<FakeOffice::Sheet> { { QStringLiteral("Hidden"), QStringLiteral("h"), true },
                { QStringLiteral("Empty"), QString(), false },
                { QStringLiteral("Data"), QStringLiteral("d"), false } });
        m_fake->addWorkbook(path(QStringLiteral("w2.xlsx")),
            QList<FakeOffice::Sheet> { { QStringLiteral("Secret"), QStringLiteral("s"), true } });
        QCOMPARE(run({ output(), QStringLiteral("--report=") + path(QStringLiteral("report.json")),
                     QStringLiteral("--skip-hidden"), QStringLiteral("--skip-empty"),
                     path(QStringLiteral("w1.xlsx")), path(QStringLiteral("w2.xlsx")) }),
            0);
        QCOMPARE(readText(path(QStringLiteral("out.xlsx"))), QStringLiteral("Data=d\n"));
        const QJsonArray inputs = report().value(QStringLiteral("inputs")).toArray();
        QCOMPARE(inputs.size(), 2);
        QCOMPARE(inputs[0][QStringLiteral("status")].toString(), QStringLiteral("merged"));
        QStringList states;
        for (const QJsonValue sheet : inputs[0][QStringLiteral("sheets")].toArray())
            states << sheet[QStringLiteral("worksheet")].toString() + QLatin1Char('=')
                    + sheet[QStringLiteral("status")].toString();
        QCOMPARE(states,
            QStringList({ QStringLiteral("Hidden=skipped"), QStringLiteral("Empty=skipped"),
                QStringLiteral("Data=merged") }));
        QCOMPARE(inputs[1][QStringLiteral("status")].toString(), QStringLiteral("skipped"));
        // Without the options every worksheet is taken.
        QCOMPARE(run({ output(), path(QStringLiteral("w1.xlsx")) }), 0);
        QCOMPARE(readText(path(QStringLiteral("out.xlsx"))), QStringLiteral("Hidden=h\nEmpty=\nData=d\n"));
    }

    // Offices reading ahead find out of each worksheet only what the merge leaves out by.
    void readAheadAsksWhatIsSkipped_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("asked");
        QTest::newRow("neither") << QStringList() << QString();
        QTest::newRow("hidden") << QStringList { QStringLiteral("--skip-hidden") }
                                << QStringLiteral("hidden");
        QTest::newRow("empty") << QStringList { QStringLiteral("--skip-empty") } << QStringLiteral("empty");
        // The options are given in the opposite order on purpose of the comparison: the answer
        // does not depend on it, since the fake office writes "hidden" first.
        QTest::newRow("both") << QStringList { QStringLiteral("--skip-empty"),
            QStringLiteral("--skip-hidden") }
                              << QStringLiteral("hidden empty");
    }
    void readAheadAsksWhatIsSkipped()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, asked);
        QCOMPARE(run(options + QStringList { output(), path(QStringLiteral("w1.xlsx")) }), 0);
        // One entry means one call for the run. In the "neither" row the list still has to hold
        // one empty string, so reading ahead is asked for even when it has nothing to find out.
        QCOMPARE(m_record.readAheadQuestions, QStringList { asked });
    }

    // The report is written also when nothing could be saved, and replaces an older one whole.
    void reportWhenNothingSaved()
    {
        QVERIFY(m_tree->file(QStringLiteral("report.json"), "older"));
        QCOMPARE(run({ output(), QStringLiteral("--report=") + path(QStringLiteral("report.json")),
                     QStringLiteral("--quiet"), path(QStringLiteral("gone.xlsx")) }),
            2);
        const QJsonObject written = report();
        // The report carries the same status the program returns, so a script reading only the
        // file learns that nothing was saved.
        QCOMPARE(written.value(QStringLiteral("exit")).toInt(), 2);
        QCOMPARE(written.value(QStringLiteral("outputs")).toArray(), QJsonArray());
        QCOMPARE(
            written.value(QStringLiteral("inputs")).toArray().first()[QStringLiteral("status")].toString(),
            QStringLiteral("failed"));
        QCOMPARE(m_err,
            QStringLiteral("mergeloft-batch: %1: cannot open the workbook\n")
                .arg(path(QStringLiteral("gone.xlsx"))));
    }

    void version()
    {
        QCOMPARE(run({ QStringLiteral("--version") }), 0);
        QVERIFY(m_out.startsWith(QLatin1String("mergeloft-batch ")));
        QCOMPARE(m_err, QString());
        QVERIFY(!m_officeStarted);
    }

    // An interrupting signal abandons the run at its next yield: nothing is saved.
    void interrupted()
    {
        QVERIFY(m_tree->file(QStringLiteral("out.xlsx"), "older result"));
        // Interrupts in the middle of opening the first workbook. The call itself goes on; the
        // program notices at its next yield, which is why one opening is counted below and w2.xlsx
        // is not reached.
        m_fake->onCall = [](const QString& op) {
            if (op == QLatin1String("openWorkbook"))
                EventLoop::abandon();
        };
        QCOMPARE(run({ output(), path(QStringLiteral("w1.xlsx")), path(QStringLiteral("w2.xlsx")) }), 2);
        // The interruption is the first thing said. Only the start is compared, as further text
        // may follow.
        QVERIFY2(m_err.startsWith(QStringLiteral("mergeloft-batch: interrupted\n")), qPrintable(m_err));
        QCOMPARE(readText(path(QStringLiteral("out.xlsx"))), QStringLiteral("older result"));
        QCOMPARE(m_office->stores, 0);
        QCOMPARE(m_fake->calls(QStringLiteral("openWorkbook")), 1);
    }

    // --keep-office asks the office to stay once every document is closed; what it could not keep is one
    // line before the summary, not a failure of the merge.
    void keepOffice_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("notKept");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QList<int>>("keptFor");
        QTest::addColumn<QString>("line");
        using Reason = MergeOffice::NotKept::Reason;
        // Stands for "the office was kept" in a column of int, as the reasons are stored by their
        // numeric value. keepOffice() takes a value of 0 or more to be a reason.
        const int kept = -1;
        QTest::newRow("not asked") << QStringList() << kept << QString() << QList<int>() << QString();
        // Without a value the option asks for 300 seconds. The row with zero shows that an
        // explicit 0 is passed on as it is, neither replaced by the default nor taken for "not
        // asked".
        QTest::newRow("default time") << QStringList { QStringLiteral("--keep-office") } << kept << QString()
                                      << QList<int> { 300 } << QString();
        QTest::newRow("own time") << QStringList { QStringLiteral("--keep-office=7") } << kept << QString()
                                  << QList<int> { 7 } << QString();
        QTest::newRow("zero") << QStringList { QStringLiteral("--keep-office=0") } << kept << QString()
                              << QList<int> { 0 } << QString();
        QTest::newRow("not kept") << QStringList { QStringLiteral("--keep-office=60") }
                                  << static_cast<int>(Reason::InUse) << QString() << QList<int> { 60 }
                                  << QStringLiteral("mergeloft-batch: the office is in use by another run; "
                                                    "this run's office is not kept\n");
        // Being quiet drops the line but not the request: the office is still asked to stay for 60
        // seconds.
        QTest::newRow("not kept, quiet")
            << QStringList { QStringLiteral("--keep-office=60"), QStringLiteral("--quiet") }
            << static_cast<int>(Reason::InUse) << QString() << QList<int> { 60 } << QString();
        QTest::newRow("cannot be kept")
            << QStringList { QStringLiteral("--keep-office=60") } << static_cast<int>(Reason::CannotBeKept)
            << QString() << QList<int> { 60 }
            << QStringLiteral("mergeloft-batch: this office cannot be kept\n");
        // For this reason the detail is a sentence to be repeated as it stands; in the two rows
        // after it the detail is a path, shown with the platform's separators.
        QTest::newRow("refused") << QStringList { QStringLiteral("--keep-office=60") }
                                 << static_cast<int>(Reason::Refused) << QStringLiteral("Busy.")
                                 << QList<int> { 60 }
                                 << QStringLiteral("mergeloft-batch: the office is not kept: Busy.\n");
        QTest::newRow("state not written")
            << QStringList { QStringLiteral("--keep-office=60") } << static_cast<int>(Reason::StateNotWritten)
            << QStringLiteral("/profiles/office") << QList<int> { 60 }
            << QStringLiteral("mergeloft-batch: the office is not kept: cannot write to %1\n")
                   .arg(QDir::toNativeSeparators(QStringLiteral("/profiles/office")));
        QTest::newRow("watcher not started")
            << QStringList { QStringLiteral("--keep-office=60") }
            << static_cast<int>(Reason::WatcherNotStarted) << QStringLiteral("/bin/keeper")
            << QList<int> { 60 }
            << QStringLiteral("mergeloft-batch: the office is not kept: %1 cannot be started\n")
                   .arg(QDir::toNativeSeparators(QStringLiteral("/bin/keeper")));
    }
    void keepOffice()
    {
        QFETCH(QStringList, options);
        QFETCH(int, notKept);
        QFETCH(QString, detail);
        QFETCH(QString, line);
        if (notKept >= 0)
            m_record.notKept
                = MergeOffice::NotKept { static_cast<MergeOffice::NotKept::Reason>(notKept), detail };
        const bool quiet = options.contains(QStringLiteral("--quiet"));
        // The status is 0 in every row, also when the office could not be kept, because the merge
        // itself succeeded.
        QCOMPARE(run(options << output() << path(QStringLiteral("w1.xlsx"))), 0);
        QTEST(m_record.keptFor, "keptFor");
        // In the "not asked" row keep() is not called and the number stays at -1, so there is
        // nothing to compare. In the others the one document has to be closed before the office is
        // asked to stay.
        if (!m_record.keptFor.isEmpty())
            QCOMPARE(m_record.closedBeforeKeep, 1);
        const QString summaryLine = quiet
            ? QString()
            : summary(QStringLiteral("2 sheets merged from 1 of 1 workbook into %1")
                          .arg(path(QStringLiteral("out.xlsx"))));
        QCOMPARE(m_err, line + summaryLine);
        // Keeping an office must not go through the callback that ends one.
        QCOMPARE(m_stops, 0);
    }

    // An interrupted run keeps no office: the office goes with it, as without --keep-office.
    void interruptedRunKeepsNoOffice()
    {
        m_fake->onCall = [](const QString& op) {
            if (op == QLatin1String("openWorkbook"))
                EventLoop::abandon();
        };
        QCOMPARE(run({ QStringLiteral("--keep-office"), output(), path(QStringLiteral("w1.xlsx")) }), 2);
        // The list is empty because keep() was not called at all, not because it was called and
        // refused.
        QVERIFY(m_record.keptFor.isEmpty());
    }

    // --stop-office starts no office and merges nothing; only an office in use is a failure, shown even
    // with --quiet.
    void stopOffice_data()
    {
        QTest::addColumn<KeptOffice::Stop>("outcome");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("err");
        QTest::newRow("ended") << KeptOffice::Stop::Ended << false << 0
                               << QStringLiteral("mergeloft-batch: the kept office was ended\n");
        QTest::newRow("none") << KeptOffice::Stop::NoneRunning << false << 0
                              << QStringLiteral("mergeloft-batch: no office was running\n");
        // With --quiet a stop that worked says nothing, while the "in use, quiet" row below keeps
        // both its message and its status of 1.
        QTest::newRow("ended, quiet") << KeptOffice::Stop::Ended << true << 0 << QString();
        const QString inUse
            = QStringLiteral("mergeloft-batch: the office is in use by a run; it was not ended\n");
        QTest::newRow("in use") << KeptOffice::Stop::InUse << false << 1 << inUse;
        QTest::newRow("in use, quiet") << KeptOffice::Stop::InUse << true << 1 << inUse;
    }
    void stopOffice()
    {
        QFETCH(KeptOffice::Stop, outcome);
        QFETCH(bool, quiet);
        m_stopOutcome = outcome;
        QStringList arguments { QStringLiteral("--stop-office") };
        if (quiet)
            arguments << QStringLiteral("--quiet");
        const QStringList before = filesInTree();
        QTEST(run(arguments), "status");
        QTEST(m_err, "err");
        QCOMPARE(m_out, QString());
        // The callback is asked exactly once, and the checks after it show that stopping neither
        // starts an office nor changes a file.
        QCOMPARE(m_stops, 1);
        QVERIFY(!m_officeStarted);
        QCOMPARE(filesInTree(), before);
    }

    // Interrupted while the first document is saved: it is kept, the next one is not written.
    void interruptedWhileSaving()
    {
        // The hook runs before the file is written, and the store then completes as usual. The
        // interruption is therefore noticed between the two documents and does not damage the
        // first one.
        m_record.onStore = [] { EventLoop::abandon(); };
        // w2.xlsx comes first, so its single worksheet C fills the first document of two sheets
        // and A would go into the second. The status is 1 and not the 2 of interrupted(), because
        // one document was saved.
        QCOMPARE(run({ QStringLiteral("--sheets-per-document=2"), output(), path(QStringLiteral("w2.xlsx")),
                     path(QStringLiteral("w1.xlsx")) }),
            1);
        QVERIFY2(m_err.startsWith(QStringLiteral("mergeloft-batch: interrupted\n")), qPrintable(m_err));
        QCOMPARE(readText(path(QStringLiteral("out.xlsx"))), QStringLiteral("C=w2.xlsx!C\n"));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("out-2.xlsx"))));
        QCOMPARE(m_office->stores, 1);
    }
};

// Provides main() with an application object that needs no display. The include after it brings in
// the generated meta-object code, which a Q_OBJECT class defined in a source file needs in that
// same file.
QTEST_GUILESS_MAIN(TestBatchProgram)
#include "TestBatchProgram.moc"
