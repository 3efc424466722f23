#include "base/EventLoop.h"
#include "filelist/MemoryFileList.h"
#include "import/ImportRun.h"
#include "import/ImportSession.h"
#include "import/ReadingOffices.h"
#include "mock/FakeOffice.h"
#include "mock/FakeWindowState.h"
#include "mock/ScriptedDialogs.h"

#include <algorithm>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

namespace {

QStringList list(std::initializer_list<const char*> texts)
{
    QStringList result;
    for (const char* text : texts)
        result.append(QString::fromUtf8(text));
    return result;
}

/// Runs an action at the next turn of the event loop, that is, inside the run's next yield.
template <typename Action> void atNextYield(Action action)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), action, Qt::QueuedConnection);
}

/// Offices reading ahead that read nothing, and what the run asked of them.
class AskedReadingOffices : public ReadingOffices
{
public:
    int start(const QList<ReadAhead::Slice>& slices, bool kept, ReadAhead::Questions questions) override
    {
        ++starts;
        keptAsked = kept;
        asked = questions;
        for (const ReadAhead::Slice& slice : slices) {
            for (const QStringList& part : slice)
                paths << part;
        }
        return static_cast<int>(slices.size());
    }
    void end() noexcept override { ++ends; }

    int starts = 0;
    int ends = 0;
    bool keptAsked = true;
    ReadAhead::Questions asked;
    QStringList paths;
};

/// The run with its list, window, prompts and an office in memory.
struct Rig
{
    MemoryFileList files;
    FakeWindowState window;
    ScriptedDialogs dialogs;
    FakeOffice office;
    ImportSession session;
    ImportRun run { files, window, dialogs, office, office, session };

    Rig() = default;
    explicit Rig(RunOptions options)
        : run { files, window, dialogs, office, office, session, std::move(options) }
    { }

    void add(const char* path, std::initializer_list<const char*> worksheets)
    {
        office.addWorkbook(QString::fromUtf8(path), list(worksheets));
        files.append(QString::fromUtf8(path));
    }

    /// The line numbers quoted by the error reports, in order.
    QList<int> reportLines() const
    {
        static const QRegularExpression at(QStringLiteral("at line (\\d+)\r\r"));
        QList<int> lines;
        for (const auto& shown : dialogs.shown()) {
            if (shown.title == QLatin1String("Application Error"))
                lines.append(at.match(shown.text).captured(1).toInt());
        }
        return lines;
    }

    QStringList reports() const
    {
        QStringList texts;
        for (const auto& shown : dialogs.shown()) {
            if (shown.title == QLatin1String("Application Error"))
                texts.append(shown.text);
        }
        return texts;
    }

    /// Every other message box, which must be a plain notice with the application title.
    QStringList notices() const
    {
        QStringList texts;
        for (const auto& shown : dialogs.shown()) {
            if (shown.title == QLatin1String("Application Error"))
                continue;
            if (shown.title != dialogs.appTitle() || shown.icon != Dialogs::Icon::None)
                texts.append(QStringLiteral("<badly shown> ") + shown.text);
            else
                texts.append(shown.text);
        }
        return texts;
    }

    FakeDocument& document(int index = 0) { return *office.documents().at(index); }

    QStringList inserted() const
    {
        QStringList names;
        for (const QString& entry : office.log) {
            if (entry.startsWith(QLatin1String("insertNewByName ")))
                names.append(entry.mid(16).chopped(2));
        }
        return names;
    }

    void verifyIdle() const
    {
        QVERIFY(!run.importBusy());
        QCOMPARE(window.mousePointer(), WindowState::DefaultPointer);
        QCOMPARE(window.progressValue, 0);
        QCOMPARE(window.progressText, QStringLiteral("Progress Bar"));
    }
};

} // namespace

class TestImportRun : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { EventLoop::resetAbandoned(); }

    // W1 (A, B), a workbook the reader finds no worksheet in (chart sheets only), W2 (C): the last listed
    // stands first.
    void sheetOrder()
    {
        Rig rig;
        rig.add("/data/w1.xlsx", { "A", "B" });
        rig.add("/data/charts.xlsx", {});
        rig.add("/data/w2.xlsx", { "C" });
        rig.run.run();

        QCOMPARE(rig.reportLines(), QList<int>());
        QCOMPARE(rig.notices(), list({ "Done." }));
        QCOMPARE(rig.office.documents().size(), 1);
        QCOMPARE(rig.document().names(), list({ "C", "A", "B" }));
        QCOMPARE(rig.document().payloads(), list({ "w2.xlsx!C", "w1.xlsx!A", "w1.xlsx!B" }));
        rig.verifyIdle();

        const FakeOffice& office = rig.office;
        // The new document shows its first sheet, each worksheet's cells arrived in its own sheet
        // (payloads above), and every workbook opened for the run is closed again.
        QCOMPARE(rig.document().activeName(), QStringLiteral("C"));
        QCOMPARE(office.openWorkbooks(), 0);
        // The workbook without worksheets is opened and closed again, and nothing is copied from it.
        const qsizetype opened = office.log.indexOf(QStringLiteral("openWorkbook /data/charts.xlsx"));
        QVERIFY(opened >= 0);
        const qsizetype closed
            = office.log.indexOf(QRegularExpression(QStringLiteral("^close .*charts\\.xlsx$")), opened);
        QVERIFY(closed > opened);
        QVERIFY(office.log.mid(opened, closed - opened).filter(QStringLiteral("copyCells")).isEmpty());
    }

    void option1WorkedExample()
    {
        Rig rig;
        rig.add("/w1.xlsx", { "Data", "Summary" });
        rig.add("/w2.xlsx", { "Data" });
        rig.add("/w3.xlsx", { "Data", "Notes" });
        rig.add("/w4.xlsx", { "Summary" });
        rig.run.run();

        QCOMPARE(rig.reportLines(), QList<int>());
        QCOMPARE(rig.inserted(), list({ "Summary", "Data", "Data2", "Notes", "Data3", "Summary4" }));
        QCOMPARE(rig.document().names(), list({ "Summary4", "Data3", "Notes", "Data2", "Data", "Summary" }));
        QCOMPARE(rig.document().payload(QStringLiteral("Data3")), QStringLiteral("w3.xlsx!Data"));
        QCOMPARE(rig.session.duplicateCount, 3);
    }

    void option2()
    {
        Rig rig;
        rig.window.naming = NamingOption::FileAndSheet;
        rig.add("/Reports/Q1.Sales.xlsx", { "North-East", "Sheet1" });
        rig.run.run();

        QCOMPARE(rig.reportLines(), QList<int>());
        QCOMPARE(rig.document().names(), list({ "Q1Sales - NorthEast", "Q1Sales - Sheet1" }));
        QCOMPARE(rig.notices(), list({ "Done." }));
    }

    // An imported name equal to an initial sheet's is numbered: the initial sheets go only at the end.
    void nameOfAnInitialSheet()
    {
        Rig rig;
        rig.add("/w.xlsx", { "Sheet1" });
        rig.run.run();
        QCOMPARE(rig.document().names(), list({ "Sheet12" }));
    }

    // With neither option the name stays the previous worksheet's; at the start it is empty.
    void neitherOptionSelected()
    {
        Rig rig;
        rig.window.naming = NamingOption::Neither;
        rig.add("/w1.xlsx", { "A" });
        rig.add("/w2.xlsx", { "B" });
        rig.run.run();
        // Calc refuses the empty name of the first, which arrives as "Sheet2"; the second keeps that name,
        // which then clashes.
        QCOMPARE(rig.reportLines(), QList<int>({ 174 }));
        QCOMPARE(rig.document().names(), list({ "Sheet23", "Sheet2" }));
        QCOMPARE(rig.document().payloads(), list({ "w2.xlsx!B", "w1.xlsx!A" }));
        QCOMPARE(rig.notices(), list({ "Done." }));
    }

    // The option is read for every worksheet, so a change during the run applies from the next one.
    void optionReadForEveryWorksheet()
    {
        Rig rig;
        rig.add("/w1.xlsx", { "A", "B" });
        rig.add("/w2.xlsx", { "C" });
        rig.office.onCall = [&](const QString& op) {
            if (op != QLatin1String("insertNewByName"))
                return;
            const int calls = rig.office.calls(op);
            rig.window.naming = calls == 1 ? NamingOption::FileAndSheet : NamingOption::Neither;
        };
        rig.run.run();
        // B under option 1, A under option 2, C under neither: A's name again, numbered.
        QCOMPARE(rig.inserted(), list({ "B", "w1 - A", "w1 - A2" }));
        QCOMPARE(rig.document().payload(QStringLiteral("w1 - A2")), QStringLiteral("w2.xlsx!C"));
    }

    // What the run is made with: a naming option of its own holds whatever the window's buttons say, the
    // order, a start that only the first run takes, and the sheet limit. The window's option turns to the
    // workbook and worksheet at the first sheet inserted.
    void options_data()
    {
        QTest::addColumn<int>("naming");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<int>("startFile");
        QTest::addColumn<int>("startSheet");
        QTest::addColumn<int>("sheetLimit");
        QTest::addColumn<QStringList>("inserted");
        QTest::addColumn<int>("documents");
        const int windows = -1;
        const int sheet = int(NamingOption::SheetName);
        QTest::newRow("the window's") << windows << false << 0 << 0 << 256
                                      << list({ "B", "w1 - A", "w2 - D", "w2 - C", //
                                             "w1 - B", "w1 - A", "w2 - D", "w2 - C" })
                                      << 2;
        QTest::newRow("its own naming")
            << sheet << false << 0 << 0 << 256 << list({ "B", "A", "D", "C", "B", "A", "D", "C" }) << 2;
        QTest::newRow("file and sheet") << int(NamingOption::FileAndSheet) << false << 0 << 0 << 256
                                        << list({ "w1 - B", "w1 - A", "w2 - D", "w2 - C", //
                                               "w1 - B", "w1 - A", "w2 - D", "w2 - C" })
                                        << 2;
        QTest::newRow("listed") << sheet << true << 0 << 0 << 256
                                << list({ "A", "B", "C", "D", "A", "B", "C", "D" }) << 2;
        QTest::newRow("start") << sheet << false << 2 << 0 << 256 << list({ "D", "C", "B", "A", "D", "C" })
                               << 2;
        QTest::newRow("start within a workbook")
            << sheet << false << 2 << 1 << 256 << list({ "C", "B", "A", "D", "C" }) << 2;
        QTest::newRow("listed start within a workbook")
            << sheet << true << 2 << 2 << 256 << list({ "D", "A", "B", "C", "D" }) << 2;
        // One initial sheet and two worksheets fill a document.
        QTest::newRow("sheet limit") << sheet << false << 0 << 0 << 3
                                     << list({ "B", "A", "D", "C", "B", "A", "D", "C" }) << 4;
    }
    void options()
    {
        QFETCH(int, naming);
        QFETCH(bool, listed);
        QFETCH(int, startFile);
        QFETCH(int, startSheet);
        QFETCH(int, sheetLimit);
        QFETCH(QStringList, inserted);
        QFETCH(int, documents);
        RunOptions options;
        if (naming >= 0)
            options.naming = NamingOption(naming);
        options.order = listed ? RunOptions::Order::Listed : RunOptions::Order::Window;
        if (startFile > 0)
            options.start = RunOptions::Position { startFile, startSheet };
        options.sheetLimit = sheetLimit;
        Rig rig(options);
        rig.add("/w1.xlsx", { "A", "B" });
        rig.add("/w2.xlsx", { "C", "D" });
        rig.office.onCall = [&](const QString& op) {
            if (op == QLatin1String("insertNewByName"))
                rig.window.naming = NamingOption::FileAndSheet;
        };
        rig.run.run();
        rig.run.run();

        QCOMPARE(rig.reportLines(), QList<int>());
        QCOMPARE(rig.notices(), list({ "Done.", "Done." }));
        QCOMPARE(rig.inserted(), inserted);
        QCOMPARE(rig.office.documents().size(), documents);
        rig.verifyIdle();
    }

    // The reading offices of the options read the list ahead from where the run starts, asked only the
    // options' questions, and end with the run.
    void readingOffices_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<int>("startFile");
        QTest::addColumn<QStringList>("readAhead");
        QTest::newRow("the window's") << false << false << 0 << list({ "/w3.xlsx", "/w4.xlsx" });
        QTest::newRow("hidden") << true << false << 0 << list({ "/w3.xlsx", "/w4.xlsx" });
        QTest::newRow("empty, from the third") << false << true << 3 << list({ "/w4.xlsx" });
    }
    void readingOffices()
    {
        QFETCH(bool, hidden);
        QFETCH(bool, empty);
        QFETCH(int, startFile);
        QFETCH(QStringList, readAhead);
        AskedReadingOffices offices;
        RunOptions options;
        options.readingOffices = &offices;
        options.readingJobs = 2;
        if (hidden || empty)
            options.questions = ReadAhead::Questions { hidden, empty };
        if (startFile > 0)
            options.start = RunOptions::Position { startFile, 0 };
        Rig rig(options);
        for (const char* path : { "/w1.xlsx", "/w2.xlsx", "/w3.xlsx", "/w4.xlsx" })
            rig.add(path, { "A" });
        int endsWhileOpening = -1;
        rig.office.onCall = [&](const QString& op) {
            if (op == QLatin1String("openWorkbook") && endsWhileOpening < 0)
                endsWhileOpening = offices.ends;
        };
        rig.run.run();

        QCOMPARE(rig.reportLines(), QList<int>());
        QCOMPARE(offices.starts, 1);
        QCOMPARE(offices.paths, readAhead);
        QCOMPARE(offices.asked.hidden, hidden);
        QCOMPARE(offices.asked.empty, empty);
        QVERIFY(!offices.keptAsked);
        QCOMPARE(endsWhileOpening, 0);
        QCOMPARE(offices.ends, 1);
    }

    void progress_data()
    {
        QTest::addColumn<int>("workbooks");
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("three") << 3 << QList<int>({ 33, 66, 100, 0 });
        QTest::newRow("one") << 1 << QList<int>({ 100, 0 });
        QTest::newRow("seven") << 7 << QList<int>({ 14, 28, 42, 57, 71, 85, 100, 0 });
    }
    void progress()
    {
        QFETCH(int, workbooks);
        QFETCH(QList<int>, values);
        Rig rig;
        QStringList texts;
        for (int i = 1; i <= workbooks; ++i) {
            const QString path = QStringLiteral("/in/book %1.xlsx").arg(i);
            rig.office.addWorkbook(path, QStringList { QStringLiteral("S%1").arg(i) });
            rig.files.append(path);
            texts.append(QStringLiteral("Processing: book %1.xlsx").arg(i));
        }
        QList<int> shownWhileOpening;
        QList<int> pointerWhileOpening;
        rig.office.onCall = [&](const QString& op) {
            if (op == QLatin1String("openWorkbook")) {
                shownWhileOpening.append(rig.window.progressValue);
                pointerWhileOpening.append(rig.window.mousePointer());
            }
        };
        rig.run.run();

        QCOMPARE(rig.window.progressValues, values);
        QCOMPARE(shownWhileOpening, values.mid(0, workbooks));
        QCOMPARE(rig.window.progressTexts, texts << QStringLiteral("Progress Bar"));
        QCOMPARE(pointerWhileOpening, QList<int>(workbooks, WindowState::BusyPointer));
        rig.verifyIdle();
    }

    // The first yield comes before the hourglass; every workbook yields once.
    void yieldsOncePerWorkbookBeforeHourglass()
    {
        Rig rig;
        rig.add("/w1.xlsx", { "A", "B" });
        rig.add("/w2.xlsx", { "C" });
        QList<int> pointers;
        const auto record = [&] { pointers.append(rig.window.mousePointer()); };
        atNextYield(record);
        rig.office.onCall = [&](const QString& op) {
            if (op == QLatin1String("close"))
                atNextYield(record);
        };
        const auto yieldsBefore = EventLoop::yieldCount();
        rig.run.run();
        QCOMPARE(EventLoop::yieldCount() - yieldsBefore, 2u);
        QCOMPARE(pointers, QList<int>({ WindowState::DefaultPointer, WindowState::BusyPointer }));
        // The turn queued by the last workbook's closing has no yield left in the run.
        QCoreApplication::processEvents();
    }

    // Every sheet counts towards 256, the initial ones too; the rest goes into a further document.
    void continuation_data()
    {
        QTest::addColumn<int>("initialSheets");
        QTest::newRow("one initial sheet") << 1;
        QTest::newRow("three initial sheets") << 3;
    }
    void continuation()
    {
        QFETCH(int, initialSheets);
        Rig rig;
        rig.office.initialSheets.clear();
        for (int i = 1; i <= initialSheets; ++i)
            rig.office.initialSheets.append(QStringLiteral("Sheet%1").arg(i));
        QStringList w1 { QStringLiteral("J") };
        for (int i = 2; i <= 250; ++i)
            w1.append(QStringLiteral("P%1").arg(i));
        rig.office.addWorkbook(QStringLiteral("/w1.xlsx"), w1);
        rig.files.append(QStringLiteral("/w1.xlsx"));
        const QStringList w2 = list({ "A", "B", "C", "D", "E", "F", "G", "H", "I", "J" });
        rig.office.addWorkbook(QStringLiteral("/w2.xlsx"), w2);
        rig.files.append(QStringLiteral("/w2.xlsx"));
        rig.add("/w3.xlsx", { "E", "A" });
        rig.run.run();

        QCOMPARE(rig.reportLines(), QList<int>());
        QCOMPARE(rig.notices(), list({ "Done." }));
        QCOMPARE(rig.office.documents().size(), 2);
        const int fit = 256 - initialSheets - 250; // w2's worksheets that fit into the first document
        const int rest = 10 - fit;
        QCOMPARE(rig.document(0).names().size(), 256 - initialSheets);
        QCOMPARE(rig.document(0).names(), w2.mid(rest, fit - 1) << QStringLiteral("J2") << w1);
        // The second document goes on with w2's worksheet `rest`, numbering from 2 again.
        QCOMPARE(rig.document(1).names(), list({ "E3", "A2" }) << w2.mid(0, rest));
        QCOMPARE(rig.document(1).payload(QStringLiteral("A2")), QStringLiteral("w3.xlsx!A"));
        QCOMPARE(rig.document(1).payload(QStringLiteral("A")), QStringLiteral("w2.xlsx!A"));
        QCOMPARE(rig.office.log.count(QStringLiteral("openWorkbook /w2.xlsx")), 2);
        QCOMPARE(rig.office.calls(QStringLiteral("worksheetCount")), 3);
        QCOMPARE(rig.window.progressValues, QList<int>({ 33, 66, 66, 100, 0 }));
        QCOMPARE(rig.window.progressTexts.count(QStringLiteral("Processing: w2.xlsx")), 2);
        QCOMPARE(rig.office.openWorkbooks(), 0);
        QCOMPARE(rig.office.calls(QStringLiteral("connect")), 1);
        QCOMPARE(rig.session.initialSheetNames, rig.office.initialSheets);
    }

    // A document that is full from its creation cannot take anything: the run must not go on forever.
    void documentFullFromTheStart()
    {
        Rig rig;
        rig.office.initialSheets.clear();
        for (int i = 1; i <= 256; ++i)
            rig.office.initialSheets.append(QStringLiteral("Sheet%1").arg(i));
        rig.add("/w1.xlsx", { "A" });
        rig.run.run();
        // Nothing imported, so the initial sheets stay; then the run stops instead of making documents.
        QCOMPARE(rig.reportLines(), QList<int>({ 204 }));
        QCOMPARE(rig.office.documents().size(), 1);
        QCOMPARE(rig.notices(), list({ "Done." }));
        rig.verifyIdle();
    }

    void secondClickWhileRunning()
    {
        Rig rig;
        rig.add("/w1.xlsx", { "A" });
        rig.add("/w2.xlsx", { "B" });
        bool busyInside = false;
        qsizetype callsBefore = -1;
        qsizetype callsAfter = -1;
        qsizetype shownAfter = -1;
        rig.office.onCall = [&](const QString& op) {
            if (op != QLatin1String("close"))
                return;
            // Clicked during the second workbook's yield.
            atNextYield([&] {
                busyInside = rig.run.importBusy();
                callsBefore = rig.office.log.size();
                rig.run.run();
                callsAfter = rig.office.log.size();
                shownAfter = rig.dialogs.shown().size();
            });
            rig.office.onCall = {};
        };
        rig.run.run();
        QVERIFY(busyInside);
        QCOMPARE(callsAfter, callsBefore);
        QCOMPARE(shownAfter, 0);
        QCOMPARE(rig.office.documents().size(), 1);
        QCOMPARE(rig.document().names(), list({ "B", "A" }));
        QCOMPARE(rig.notices(), list({ "Done." }));
        QVERIFY(!rig.run.importBusy());
    }

    void emptyList()
    {
        Rig rig;
        rig.dialogs.answerMessage();
        rig.run.run();
        QCOMPARE(rig.notices(), list({ "No files added." }));
        QCOMPARE(rig.dialogs.shown().first().buttons, Dialogs::Buttons::Ok);
        QVERIFY(rig.dialogs.done());
        QCOMPARE(rig.office.log, QStringList());
        QVERIFY(rig.window.pointerHistory.isEmpty());
        QVERIFY(rig.window.progressValues.isEmpty());
        QVERIFY(!rig.run.importBusy());
    }

    void excelOpen_data()
    {
        QTest::addColumn<bool>("proceed");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void excelOpen()
    {
        QFETCH(bool, proceed);
        Rig rig;
        rig.office.excelRunning = true;
        rig.add("/w1.xlsx", { "A" });
        rig.dialogs.answerMessage(proceed ? Dialogs::Answer::Yes : Dialogs::Answer::No);
        rig.run.run();

        QCOMPARE(rig.dialogs.shown().first().buttons, Dialogs::Buttons::YesNo);
        QVERIFY(rig.dialogs.shown().first().text.startsWith(QLatin1String("Excel may be open.")));
        QCOMPARE(rig.office.log.first(), QStringLiteral("isExcelRunning"));
        QVERIFY(!rig.run.importBusy());
        if (proceed) {
            QCOMPARE(rig.office.log.at(1), QStringLiteral("connect"));
            QCOMPARE(rig.notices().mid(1), list({ "Done." }));
            QCOMPARE(rig.document().names(), list({ "A" }));
        } else {
            QCOMPARE(rig.office.log, list({ "isExcelRunning" }));
            QCOMPARE(rig.dialogs.shown().size(), 1);
            QVERIFY(rig.window.pointerHistory.isEmpty());
        }
    }

    // A workbook that cannot be opened is reported once and nothing is imported for it.
    void unopenableWorkbookSkipped_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("payloads");
        QTest::newRow("first") << list({ "/missing.xlsx", "/w1.xlsx", "/w2.xlsx" }) << list({ "C", "A", "B" })
                               << list({ "w2.xlsx!C", "w1.xlsx!A", "w1.xlsx!B" });
        QTest::newRow("between") << list({ "/w1.xlsx", "/missing.xlsx", "/w2.xlsx" })
                                 << list({ "C", "A", "B" })
                                 << list({ "w2.xlsx!C", "w1.xlsx!A", "w1.xlsx!B" });
        QTest::newRow("last") << list({ "/w1.xlsx", "/missing.xlsx" }) << list({ "A", "B" })
                              << list({ "w1.xlsx!A", "w1.xlsx!B" });
    }
    void unopenableWorkbookSkipped()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, names);
        QFETCH(QStringList, payloads);
        Rig rig;
        rig.office.addWorkbook(QStringLiteral("/w1.xlsx"), list({ "A", "B" }));
        rig.office.addWorkbook(QStringLiteral("/w2.xlsx"), list({ "C" }));
        for (const QString& path : paths)
            rig.files.append(path);
        rig.run.run();

        QCOMPARE(rig.reportLines(), QList<int>({ 138 }));
        // The failure names the workbook itself: the report does not name it once more.
        QVERIFY2(
            rig.reports().first().startsWith(QLatin1String("Cannot open the workbook '/missing.xlsx'\r\n")),
            qPrintable(rig.reports().first()));
        QCOMPARE(rig.document().names(), names);
        QCOMPARE(rig.document().payloads(), payloads);
        QCOMPARE(rig.office.calls(QStringLiteral("close")), paths.size() - 1);
        QCOMPARE(rig.notices(), list({ "Done." }));
        rig.verifyIdle();
    }

    // A continuation whose workbook cannot be opened again loses only that workbook's rest.
    void unopenableContinuation()
    {
        Rig rig;
        QStringList big;
        for (int i = 1; i <= 300; ++i)
            big.append(QStringLiteral("S%1").arg(i));
        rig.office.addWorkbook(QStringLiteral("/big.xlsx"), big);
        rig.files.append(QStringLiteral("/big.xlsx"));
        rig.add("/w2.xlsx", { "C" });
        rig.office.failCall(QStringLiteral("openWorkbook"), 2);
        rig.run.run();

        QCOMPARE(rig.reportLines(), QList<int>({ 138 }));
        QCOMPARE(rig.office.documents().size(), 2);
        QCOMPARE(rig.document(0).names(), big.mid(45));
        QCOMPARE(rig.document(1).names(), list({ "C" }));
    }

    // A name Calc refuses is reported once, and the worksheet still arrives: under the composed name (or
    // "Sheet") numbered as a clash numbers, one number per try, until Calc takes it.
    void refusedName_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("payloads");
        QTest::newRow("differs in letter case")
            << list({ "Data" }) << list({ "data" }) << "data" << list({ "data2", "Data" })
            << list({ "w2.xlsx!data", "w1.xlsx!Data" });
        QTest::newRow("an initial sheet's name in other letters")
            << list({ "Data" }) << list({ "sheet1" }) << "sheet1" << list({ "sheet12", "Data" })
            << list({ "w2.xlsx!sheet1", "w1.xlsx!Data" });
        QTest::newRow("number handed out again")
            << list({ "Data", "Data2" }) << list({ "Data" }) << "Data" << list({ "Data3", "Data", "Data2" })
            << list({ "w2.xlsx!Data", "w1.xlsx!Data", "w1.xlsx!Data2" });
        QTest::newRow("numbered names taken too")
            << list({ "Data", "Data2", "Data3" }) << list({ "Data" }) << "Data"
            << list({ "Data4", "Data", "Data2", "Data3" })
            << list({ "w2.xlsx!Data", "w1.xlsx!Data", "w1.xlsx!Data2", "w1.xlsx!Data3" });
        QTest::newRow("nothing left of the name")
            << list({ "Data" }) << list({ "Данные" }) << "Данные" << list({ "Sheet2", "Data" })
            << list({ "w2.xlsx!Данные", "w1.xlsx!Data" });
    }
    void refusedName()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(QString, refused);
        QFETCH(QStringList, names);
        QFETCH(QStringList, payloads);
        Rig rig;
        rig.office.addWorkbook(QStringLiteral("/w1.xlsx"), first);
        rig.office.addWorkbook(QStringLiteral("/w2.xlsx"), second);
        rig.files.append(QStringLiteral("/w1.xlsx"));
        rig.files.append(QStringLiteral("/w2.xlsx"));
        rig.run.run();

        QCOMPARE(rig.reportLines(), QList<int>({ 174 }));
        QVERIFY2(
            rig.reports().first().contains(QStringLiteral("(worksheet \"%1\" of /w2.xlsx)").arg(refused)),
            qPrintable(rig.reports().first()));
        QCOMPARE(rig.document().names(), names);
        QCOMPARE(rig.document().payloads(), payloads);
        QCOMPARE(rig.notices(), list({ "Done." }));
        // Links and the rest of the run know the sheet by the name it took.
        QCOMPARE(rig.run.createdDocuments().first().workbooks.last().first().sheetName, names.first());
    }

    // The worksheets' own names: a clash in other letters is numbered before the office can refuse it, and
    // a refused character never reaches the office.
    void originalNames()
    {
        Rig rig;
        rig.window.naming = NamingOption::Original;
        rig.add("/w1.xlsx", { "Данные", "売上" });
        rig.add("/w2.xlsx", { "Café & Co", "данные", "Q1/Q2" });
        rig.run.run();
        QCOMPARE(rig.reportLines(), QList<int>());
        QCOMPARE(rig.document().names(), list({ "Café & Co", "данные2", "Q1_Q2", "Данные", "売上" }));
        QCOMPARE(rig.notices(), list({ "Done." }));
    }

    // The numbers tried for a refused name count as clashes: the next clash in the document goes on from
    // them.
    void refusedNameNumbersCount()
    {
        Rig rig;
        rig.add("/w1.xlsx", { "Data" });
        rig.add("/w2.xlsx", { "data" });
        rig.add("/w3.xlsx", { "Data" });
        rig.run.run();
        QCOMPARE(rig.document().names(), list({ "Data3", "data2", "Data" }));
    }

    // Every report about a workbook names it, and the worksheet where there is one.
    void reportsNameWhatFailed_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("nth");
        QTest::addColumn<QString>("about");
        QTest::newRow("workbook") << "worksheetCount" << 1 << " (/w1.xlsx)";
        QTest::newRow("worksheet before its name is known")
            << "copyCells" << 1 << " (worksheet 2 of /w1.xlsx)";
        QTest::newRow("worksheet") << "showSheet" << 1 << " (worksheet \"B\" of /w1.xlsx)";
        QTest::newRow("after the worksheets") << "close" << 1 << " (/w1.xlsx)";
        QTest::newRow("the second workbook") << "openWorkbook" << 2 << "/w2.xlsx";
    }
    void reportsNameWhatFailed()
    {
        QFETCH(QString, op);
        QFETCH(int, nth);
        QFETCH(QString, about);
        Rig rig;
        rig.add("/w1.xlsx", { "A", "B" });
        rig.add("/w2.xlsx", { "C" });
        rig.office.failCall(op, nth, op + QStringLiteral(" broke"));
        rig.run.run();
        QCOMPARE(rig.reports().size(), 1);
        QVERIFY2(rig.reports().first().contains(about), qPrintable(rig.reports().first()));
        // Named once: a description that already names the workbook gets nothing added.
        QCOMPARE(rig.reports().first().count(QStringLiteral("/w")), 1);
    }

    // A run whose every workbook failed leaves the new document as it is, with nothing to report about it.
    void everyWorkbookFailed()
    {
        Rig rig;
        rig.files.append(QStringLiteral("/missing1.xlsx"));
        rig.files.append(QStringLiteral("/missing2.xlsx"));
        rig.run.run();
        QCOMPARE(rig.reportLines(), QList<int>({ 138, 138 }));
        QCOMPARE(rig.document().names(), list({ "Sheet1" }));
        QCOMPARE(rig.notices(), list({ "Done." }));
    }

    // What a completed document notes of a sheet it kept in another form is reported where a sheet's
    // failures are, by its worksheet and workbook; the sheet is in place, and the run goes on.
    void noteOfACompletedDocument()
    {
        Rig rig;
        rig.add("/w1.xlsx", { "A", "B" });
        rig.add("/w2.xlsx", { "C" });
        rig.office.notedWorksheets = list({ "/w1.xlsx|B" });
        rig.run.run();
        QCOMPARE(rig.reportLines(), QList<int>({ 202 }));
        QVERIFY2(rig.reports().first().startsWith(
                     QLatin1String("Its charts were kept as pictures (worksheet \"B\" of /w1.xlsx)\r\n")),
            qPrintable(rig.reports().first()));
        QCOMPARE(rig.document().payloads(), list({ "w2.xlsx!C", "w1.xlsx!A", "w1.xlsx!B" }));
        QCOMPARE(rig.notices(), list({ "Done." }));
    }

    // A document holding its pastes back: one sheet that fails to arrive is reported once, by its
    // workbook and worksheet, and the sheets after it still arrive.
    void heldSheetFailsToArrive()
    {
        Rig rig;
        rig.office.holdPlacements = true;
        rig.add("/w1.xlsx", { "A", "B" });
        rig.add("/w2.xlsx", { "C" });
        rig.office.failCall(
            QStringLiteral("placeSheet"), 1, QStringLiteral("Cannot put the imported sheet in place"));
        rig.run.run();
        QCOMPARE(rig.reportLines(), QList<int>({ 202 }));
        QVERIFY2(rig.reports().first().contains(QLatin1String("(worksheet \"B\" of /w1.xlsx)")),
            qPrintable(rig.reports().first()));
        QCOMPARE(rig.document().names(), list({ "C", "A", "B" }));
        QCOMPARE(rig.document().payloads(), list({ "w2.xlsx!C", "w1.xlsx!A", "" }));
        QCOMPARE(rig.notices(), list({ "Done." }));
    }

    // The office dying between two calls is not started anew behind the run's back: the next call
    // reports the loss, and only then does the run start one new office and make its documents again.
    void noNewOfficeDuringRun_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("line");
        QTest::newRow("opening the next workbook") << "close" << 138;
        QTest::newRow("showing the inserted sheet") << "insertNewByName" << 180;
    }
    void noNewOfficeDuringRun()
    {
        QFETCH(QString, after);
        QFETCH(int, line);
        Rig rig;
        rig.add("/w1.xlsx", { "A" });
        rig.add("/w2.xlsx", { "B" });
        const int generation = rig.office.generation();
        rig.office.dieAfter(after);
        rig.run.run();
        QCOMPARE(rig.reportLines(), QList<int>({ line }));
        QCOMPARE(rig.office.generation(), generation + 1);
        QCOMPARE(rig.notices(), list({ "Done." }));
        QCOMPARE(rig.office.documents().last()->names(), list({ "B", "A" }));
        rig.verifyIdle();
        QVERIFY(!rig.run.loss().has_value());
    }

    // A lost office takes every document of the run with it: it is reported once, with what happens next,
    // and a new office makes the documents again from the start, every worksheet arriving.
    void officeLost_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("nth");
        QTest::addColumn<int>("line");
        QTest::newRow("connecting") << "connect" << 1 << 112;
        QTest::newRow("new document") << "newDocument" << 1 << 120;
        QTest::newRow("room test") << "sheetCount" << 3 << 148;
        QTest::newRow("opening the second workbook") << "openWorkbook" << 2 << 138;
        QTest::newRow("name test") << "sheetNames" << 2 << 170;
        QTest::newRow("insert") << "insertNewByName" << 2 << 174;
        QTest::newRow("showing the sheet") << "showSheet" << 2 << 180;
        QTest::newRow("paste") << "placeWorksheet" << 1 << 182;
        QTest::newRow("closing the workbook") << "close" << 1 << 194;
        QTest::newRow("removing initial sheets") << "removeByName" << 1 << 202;
    }
    void officeLost()
    {
        QFETCH(QString, op);
        QFETCH(int, nth);
        QFETCH(int, line);
        Rig rig;
        rig.add("/w1.xlsx", { "A", "B" });
        rig.add("/w2.xlsx", { "C" });
        rig.office.loseOfficeAt(op, nth);
        const int generation = rig.office.generation();
        rig.run.run();

        QCOMPARE(rig.reportLines(), QList<int>({ line }));
        QVERIFY(rig.reports().first().contains(QLatin1String("lost")));
        QVERIFY(rig.reports().first().contains(
            QLatin1String("A new office makes the documents of this run again, from /w1.xlsx on.")));
        QCOMPARE(rig.notices(), list({ "Done." }));
        QCOMPARE(rig.office.generation(), generation + 1);
        // The run's documents are the new office's: the lost one's went with it.
        QCOMPARE(rig.run.createdDocuments().size(), 1);
        const auto& made = rig.run.createdDocuments().first().document;
        const auto document = std::find_if(rig.office.documents().cbegin(), rig.office.documents().cend(),
            [&](const std::shared_ptr<FakeDocument>& candidate) { return candidate == made; });
        QVERIFY(document != rig.office.documents().cend());
        QCOMPARE((*document)->names(), list({ "C", "A", "B" }));
        QCOMPARE((*document)->payloads(), list({ "w2.xlsx!C", "w1.xlsx!A", "w1.xlsx!B" }));
        QVERIFY(!rig.run.loss().has_value());
        rig.verifyIdle();
    }

    // A workbook the office is lost on twice is left out and named; the others still arrive.
    void officeLostTwiceOnOneWorkbook()
    {
        Rig rig;
        rig.add("/w1.xlsx", { "A" });
        rig.add("/w2.xlsx", { "B" });
        rig.add("/w3.xlsx", { "C" });
        // The first office dies opening w2, the second opening w2 again.
        rig.office.loseOfficeAt(QStringLiteral("openWorkbook"), 2);
        rig.office.loseOfficeAt(QStringLiteral("openWorkbook"), 4);
        rig.run.run();

        QCOMPARE(rig.reportLines(), QList<int>({ 138, 138 }));
        QVERIFY(!rig.reports().first().contains(QLatin1String("left out")));
        QVERIFY(rig.reports().last().contains(
            QLatin1String("It stopped working twice on /w2.xlsx, which is left out.")));
        QCOMPARE(rig.notices(), list({ "Done." }));
        QCOMPARE(rig.run.createdDocuments().size(), 1);
        QCOMPARE(rig.office.documents().last()->names(), list({ "C", "A" }));
        rig.verifyIdle();
    }

    // At most three new offices: a fourth loss ends the run, and says so.
    void officeLostTooOften()
    {
        Rig rig;
        for (const char* path : { "/w1.xlsx", "/w2.xlsx", "/w3.xlsx", "/w4.xlsx" })
            rig.add(path, { "A" });
        // Each office dies on a later workbook than the one before: no workbook twice.
        for (const int nth : { 1, 3, 6, 10 })
            rig.office.loseOfficeAt(QStringLiteral("openWorkbook"), nth);
        rig.run.run();

        QCOMPARE(rig.reportLines(), QList<int>({ 138, 138, 138, 138 }));
        QVERIFY(rig.reports().last().contains(QLatin1String("It stopped working 4 times; the run ends.")));
        QCOMPARE(rig.notices(), QStringList());
        QVERIFY(rig.run.loss().has_value());
        rig.verifyIdle();

        // The next run starts afresh.
        rig.dialogs.clear();
        rig.run.run();
        QCOMPARE(rig.reportLines(), QList<int>());
        QCOMPARE(rig.notices(), list({ "Done." }));
        QCOMPARE(rig.office.documents().last()->names().size(), 4);
    }

    // Without new offices (the batch program recovers by itself) a lost office ends the run at once, as
    // reported where it happened, and the next run starts the office anew.
    void officeLostWithoutNewOffices()
    {
        RunOptions options;
        options.newOffices = 0;
        Rig rig(options);
        rig.add("/w1.xlsx", { "A", "B" });
        rig.add("/w2.xlsx", { "C" });
        rig.office.loseOfficeAt(QStringLiteral("placeWorksheet"), 2);
        rig.run.run();

        QCOMPARE(rig.reportLines(), QList<int>({ 182 }));
        QVERIFY(!rig.reports().first().contains(QLatin1String("A new office")));
        QCOMPARE(rig.notices(), QStringList());
        QVERIFY(rig.run.loss().has_value());
        QCOMPARE(rig.run.loss()->fileIndex, 1);
        rig.verifyIdle();

        rig.dialogs.clear();
        rig.run.run();
        QCOMPARE(rig.notices(), list({ "Done." }));
        QCOMPARE(rig.office.documents().last()->names(), list({ "C", "A", "B" }));
    }

    // A failing step is reported with its line, changes nothing, and the run goes on with the next step.
    // Workbooks: w1 (A, B) and w2 (C); B is the first worksheet taken.
    void failureResumes_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("nth");
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("payloads");
        QTest::addColumn<int>("openWorkbooks");
        const QStringList normal = list({ "w2.xlsx!C", "w1.xlsx!A", "w1.xlsx!B" });
        const QStringList abc = list({ "C", "A", "B" });
        const QStringList noB = list({ "w2.xlsx!C", "w1.xlsx!A", "" });
        const QList<int> worksheetWithoutDocument { 148, 154, 158, 170, 174 };

        // Without the office or a document every later office step fails on its own.
        QTest::newRow("112 office") << "connect" << 1
                                    << (QList<int> { 112, 114, 120, 122 } << worksheetWithoutDocument
                                                                          << worksheetWithoutDocument
                                                                          << worksheetWithoutDocument << 202)
                                    << QStringList() << QStringList() << 0;
        QTest::newRow("120 new document")
            << "newDocument" << 1
            << QList<int> { 120, 122, 148, 158, 170, 174, 148, 158, 170, 174, 148, 158, 170, 174, 202 }
            << QStringList() << QStringList() << 0;
        // The remembered names stay the previous ones (none here), so nothing is removed.
        QTest::newRow("122 initial sheets")
            << "sheetCount" << 1 << QList<int> { 122 } << list({ "C", "A", "B", "Sheet1" })
            << (QStringList(normal) << QString()) << 0;
        QTest::newRow("138 open") << "openWorkbook" << 1 << QList<int> { 138 } << list({ "C" })
                                  << list({ "w2.xlsx!C" }) << 0;
        QTest::newRow("144 worksheet count")
            << "worksheetCount" << 1 << QList<int> { 144 } << list({ "C" }) << list({ "w2.xlsx!C" }) << 0;
        // A failing test goes into the branch.
        QTest::newRow("148 room test") << "sheetCount" << 2 << QList<int> { 148 } << abc << normal << 0;
        // No worksheet yet: no copy, no name; Calc refuses the empty name.
        QTest::newRow("150 worksheet")
            << "worksheet" << 1 << QList<int> { 150, 152, 160, 174 } << list({ "C", "A", "Sheet2" })
            << list({ "w2.xlsx!C", "w1.xlsx!A", "" }) << 0;
        // The clipboard still holds B when A's copy fails.
        QTest::newRow("152 copy") << "copyCells" << 2 << QList<int> { 152 } << abc
                                  << list({ "w2.xlsx!C", "w1.xlsx!B", "w1.xlsx!B" }) << 0;
        QTest::newRow("158 view") << "view" << 1 << QList<int> { 158, 180, 182 } << abc << noB << 0;
        // A keeps B's name, which then clashes.
        QTest::newRow("160 name") << "worksheetName" << 2 << QList<int> { 160 } << list({ "C", "B2", "B" })
                                  << list({ "w2.xlsx!C", "w1.xlsx!A", "w1.xlsx!B" }) << 0;
        QTest::newRow("160 first name")
            << "worksheetName" << 1 << QList<int> { 160, 174 } << list({ "C", "A", "Sheet2" }) << normal << 0;
        // A failing name test appends the number.
        QTest::newRow("170 name test")
            << "sheetNames" << 1 << QList<int> { 170 } << list({ "C", "A", "B1" }) << normal << 0;
        QTest::newRow("174 insert") << "insertNewByName" << 2 << QList<int> { 174 }
                                    << list({ "C", "A2", "B" }) << normal << 0;
        QTest::newRow("180 jump") << "showSheet" << 2 << QList<int> { 180 } << abc
                                  << list({ "w2.xlsx!C", "", "w1.xlsx!A" }) << 0;
        QTest::newRow("182 paste") << "placeWorksheet" << 1 << QList<int> { 182 } << abc << noB << 0;
        QTest::newRow("194 close") << "close" << 1 << QList<int> { 194 } << abc << normal << 1;
        QTest::newRow("202 removing")
            << "removeByName" << 1 << QList<int> { 202 } << list({ "C", "A", "B", "Sheet1" })
            << (QStringList(normal) << QString()) << 0;
    }
    void failureResumes()
    {
        QFETCH(QString, op);
        QFETCH(int, nth);
        QFETCH(QList<int>, lines);
        QFETCH(QStringList, names);
        QFETCH(QStringList, payloads);
        QFETCH(int, openWorkbooks);
        Rig rig;
        rig.add("/w1.xlsx", { "A", "B" });
        rig.add("/w2.xlsx", { "C" });
        rig.office.failCall(op, nth);
        rig.run.run();

        QCOMPARE(rig.reportLines(), lines);
        QVERIFY(rig.reports().first().contains(
            QStringLiteral("in Tallowmere2021/08/31.Form1.PushButton2_Click at line ")));
        if (names.isEmpty()) {
            QVERIFY(rig.office.documents().isEmpty());
        } else {
            QCOMPARE(rig.document().names(), names);
            QCOMPARE(rig.document().payloads(), payloads);
        }
        QCOMPARE(rig.office.openWorkbooks(), openWorkbooks);
        QCOMPARE(rig.notices(), list({ "Done." }));
        rig.verifyIdle();
    }

    // An entry removed during the run makes line 128 fail; the previous path is used again.
    void entryRemovedDuringRun()
    {
        Rig rig;
        rig.add("/w1.xlsx", { "A" });
        rig.add("/w2.xlsx", { "B" });
        rig.add("/w3.xlsx", { "C" });
        atNextYield([&] { rig.files.remove(3); });
        rig.run.run();
        QCOMPARE(rig.reportLines(), QList<int>({ 128 }));
        QCOMPARE(rig.document().names(), list({ "B2", "B", "A" }));
        QCOMPARE(rig.window.progressValues, QList<int>({ 33, 100, 150, 0 }));
    }

    void closedDuringYield()
    {
        Rig rig;
        rig.add("/w1.xlsx", { "A" });
        rig.add("/w2.xlsx", { "B" });
        rig.office.onCall = [&](const QString& op) {
            if (op == QLatin1String("close"))
                atNextYield([] { EventLoop::abandon(); });
        };
        QVERIFY_THROWS_EXCEPTION(Abandoned, rig.run.run());
        QVERIFY(!rig.run.importBusy());
        QCOMPARE(rig.notices(), QStringList());
        // Stopped between two workbooks: the initial sheet stays.
        QCOMPARE(rig.document().names(), list({ "A", "Sheet1" }));
    }

    // Closed while the document holds its pastes back: the sheets pasted so far get their cells, and
    // nothing else happens (the initial sheet stays, no report).
    void closedDuringYieldPlacesHeldSheets()
    {
        Rig rig;
        rig.office.holdPlacements = true;
        rig.add("/w1.xlsx", { "A", "B" });
        rig.add("/w2.xlsx", { "C" });
        rig.office.onCall = [&](const QString& op) {
            if (op == QLatin1String("close"))
                atNextYield([] { EventLoop::abandon(); });
        };
        QVERIFY_THROWS_EXCEPTION(Abandoned, rig.run.run());
        QCOMPARE(rig.document().names(), list({ "A", "B", "Sheet1" }));
        QCOMPARE(rig.document().payloads(), list({ "w1.xlsx!A", "w1.xlsx!B", "" }));
        QCOMPARE(rig.reportLines(), QList<int>());
        QCOMPARE(rig.notices(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestImportRun)
#include "TestImportRun.moc"
