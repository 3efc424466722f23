#include "base/EventLoop.h"
#include "import/CalcApi.h"
#include "import/ExcelApi.h"
#include "import/ImportRun.h"
#include "import/ImportSession.h"
#include "import/uno/DocumentContent.h"
#include "mock/ScriptedDialogs.h"
#include "mock/TempSettings.h"
#include "office/OfficeFixture.h"
#include "office/OpenpyxlRows.h"
#include "office/RecordingOffice.h"
#include "office/SampleWorkbooks.h"
#include "window/Form1.h"
#include "window/ListView1.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <QElapsedTimer>
#include <QExposeEvent>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>
#include <QWindow>
#include <thread>

namespace {

SheetSpec namedSheet(const QString& name)
{
    SheetSpec sheet;
    sheet.name = name;
    sheet.cells = { CellSpec { 0, 0, name, false, QString() } };
    return sheet;
}

/// The office's reader, telling when a workbook's load is pending.
class TimedReader : public WorkbookReader
{
public:
    explicit TimedReader(WorkbookReader& reader)
        : m_reader(reader)
    { }

    std::shared_ptr<Workbook> open(const QString& path) override
    {
        if (beforeLoad)
            beforeLoad();
        loading = true;
        const auto guard = qScopeGuard([this] { loading = false; });
        QElapsedTimer timer;
        timer.start();
        auto instance = m_reader.open(path);
        loadMs = timer.elapsed();
        return instance;
    }
    bool isExcelRunning() override { return m_reader.isExcelRunning(); }

    std::atomic<bool> loading { false };
    qint64 loadMs = 0;
    std::function<void()> beforeLoad;

private:
    WorkbookReader& m_reader;
};

/// Records when a window's exposures arrive and the paints a widget gets while a load is pending.
class WindowWatch : public QObject
{
public:
    explicit WindowWatch(const std::atomic<bool>& loading)
        : m_loading(loading)
    { }

    std::mutex mutex;
    /// Posted exposures not yet delivered: when each was posted.
    std::deque<std::chrono::steady_clock::time_point> posted;
    std::chrono::milliseconds longestWait { 0 };
    int exposuresDuringLoad = 0;
    int paintsDuringLoad = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_loading)
            ++paintsDuringLoad;
        if (event->type() == QEvent::Expose) {
            std::lock_guard lock(mutex);
            if (!posted.empty()) {
                const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - posted.front());
                posted.pop_front();
                longestWait = std::max(longestWait, waited);
                if (m_loading)
                    ++exposuresDuringLoad;
            }
        }
        return false;
    }

private:
    const std::atomic<bool>& m_loading;
};

} // namespace

// The main window importing generated workbooks into a real headless office.
class TestImportEndToEnd : public QObject
{
    Q_OBJECT

private:
    std::optional<OfficeFixture> m_office;

    /// Presses "Start Importing To Calc" with the files listed; returns the documents it made, and the
    /// initial sheet names the window remembered in `initialSheets` when given.
    QList<std::shared_ptr<CalcDocument>> importThroughWindow(
        const QStringList& paths, QStringList* initialSheets = nullptr)
    {
        ScriptedDialogs dialogs;
        TempSettings settings;
        RecordingOffice office(m_office->backend().office());
        Form1 form(Form1::Services { dialogs, settings.settings(), office, m_office->backend().reader(),
            QCoreApplication::applicationDirPath() });
        auto* list = form.findChild<ListView1*>(QStringLiteral("ListView1"));
        for (const QString& path : paths)
            list->append(path);
        dialogs.answerMessage();
        form.findChild<QPushButton*>(QStringLiteral("PushButton2"))->click();

        [&] {
            QCOMPARE(dialogs.messages(), QStringList { QStringLiteral("Done.") });
            QVERIFY(dialogs.done());
            QVERIFY(!form.importRun().importBusy());
            QCOMPARE(form.mousePointer(), WindowState::DefaultPointer);
            auto* bar = form.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
            QCOMPARE(bar->value(), 0);
            QCOMPARE(bar->text(), QStringLiteral("Progress Bar"));
        }();
        if (initialSheets)
            *initialSheets = form.importSession().initialSheetNames;
        return office.documents;
    }

    void closeAll(const QList<std::shared_ptr<CalcDocument>>& documents)
    {
        for (const auto& document : documents) {
            try {
                m_office->kit().close(*document);
            } catch (const Failure& failure) {
                // After a failed import the office may be gone; the failure has been reported already.
                qWarning() << "cannot close a document:" << failure.description();
            }
        }
    }

private slots:
    void initTestCase()
    {
        m_office.emplace();
        m_office->start();
    }

    void init() { EventLoop::resetAbandoned(); }

    void cleanupTestCase() { m_office.reset(); }

    void threeWorkbooks()
    {
        SpreadsheetKit& kit = m_office->kit();
        const QString mixed = m_office->path(QStringLiteral("mixed.xlsx"));
        const QString legacy = m_office->path(QStringLiteral("legacy.xls"));
        const QString summary = m_office->path(QStringLiteral("summary.xlsx"));
        kit.createWorkbook(SampleWorkbooks::mixed(), mixed);
        kit.createWorkbook(SampleWorkbooks::single(QStringLiteral("Data")), legacy);
        kit.createWorkbook(SampleWorkbooks::single(QStringLiteral("Summary-1")), summary);
        const QStringList paths { mixed, legacy, summary };
        QList<QByteArray> hashes;
        for (const QString& path : paths)
            hashes.append(fileHash(path));
        const int documentsBefore = kit.openDocumentCount();

        const auto documents = importThroughWindow(paths);
        if (QTest::currentTestFailed())
            return closeAll(documents);
        QCOMPARE(documents.size(), 1);
        const auto target = kit.read(*documents.first());
        // The last listed stands first; "Grüße" keeps only its ASCII letters; the second "Data" is numbered.
        QCOMPARE(target->sheetNames(),
            (QStringList { QStringLiteral("Summary1"), QStringLiteral("Data2"), QStringLiteral("Data"),
                QStringLiteral("Gre"), QStringLiteral("Last") }));
        QCOMPARE(target->cell(QStringLiteral("Summary1"), 0, 0).string, QStringLiteral("Summary-1"));
        QCOMPARE(target->cell(QStringLiteral("Data2"), 0, 0).string, QStringLiteral("Data"));

        auto source = kit.open(mixed);
        for (int r = 0; r < 6; ++r) {
            for (int c = 0; c < 8; ++c) {
                const CellContent expected = source->cell(QStringLiteral("Data"), r, c);
                const CellContent actual = target->cell(QStringLiteral("Data"), r, c);
                const QByteArray where = QStringLiteral("row %1 column %2").arg(r).arg(c).toUtf8();
                QVERIFY2(actual.formula == expected.formula, where);
                QVERIFY2(actual.string == expected.string, where);
                QVERIFY2(actual.bold == expected.bold, where);
                QVERIFY2(actual.comment == expected.comment, where);
            }
        }
        QCOMPARE(target->cell(QStringLiteral("Data"), 1, 3).formula, QStringLiteral("=B2*C2"));
        QCOMPARE(target->cell(QStringLiteral("Data"), 1, 3).value, 1.5);
        QCOMPARE(target->cell(QStringLiteral("Data"), 0, 4).value, 18.0);
        QVERIFY(target->cell(QStringLiteral("Data"), 0, 0).bold);
        QCOMPARE(target->cell(QStringLiteral("Data"), 0, 0).comment, QStringLiteral("Fruit sold"));
        QCOMPARE(target->cell(QStringLiteral("Gre"), 0, 0).string, QStringLiteral("Grüße ✓"));
        QCOMPARE(target->cell(QStringLiteral("Last"), 0, 0).value, 42.0);
        QCOMPARE(target->mergedRange(QStringLiteral("Data"), 0, 5), QRect(5, 0, 2, 2));
        QVERIFY(target->isColumnHidden(QStringLiteral("Data"), 7));
        QCOMPARE(
            target->columnWidth(QStringLiteral("Data"), 0), source->columnWidth(QStringLiteral("Data"), 0));
        QCOMPARE(target->rowHeight(QStringLiteral("Data"), 0), source->rowHeight(QStringLiteral("Data"), 0));
        QVERIFY(
            qAbs(target->columnWidth(QStringLiteral("Data"), 0) - SampleWorkbooks::WideColumnWidth) < 100);
        source.reset();

        // The workbooks were only read: untouched on disk and no longer open in the office.
        for (int i = 0; i < paths.size(); ++i)
            QCOMPARE(fileHash(paths[i]), hashes[i]);
        QCOMPARE(kit.openDocumentCount(), documentsBefore + 1);
        closeAll(documents);
    }

    // A workbook written by openpyxl gives all of its rows 15 points: once the document is complete, those
    // below the content, its chart and its comment have the office's standard height; the others keep theirs.
    void openpyxlRowsBelowTheContent()
    {
        SpreadsheetKit& kit = m_office->kit();
        const QString path = m_office->path(QStringLiteral("openpyxl-rows.xlsx"));
        const QString written = OpenpyxlRows::write(path);
        QVERIFY2(written.isEmpty(), qPrintable(written));
        auto source = kit.open(path);
        const int custom = source->rowHeight(QStringLiteral("Data"), 2);
        QVERIFY(OpenpyxlRows::near(
            source->rowHeight(QStringLiteral("Data"), OpenpyxlRows::LastRow), OpenpyxlRows::WritersHeight));
        source.reset();

        const auto documents = importThroughWindow({ path });
        if (QTest::currentTestFailed())
            return closeAll(documents);
        QCOMPARE(documents.size(), 1);
        const auto target = kit.read(*documents.first());
        for (const OpenpyxlRows::Row& expected : OpenpyxlRows::expected(custom)) {
            const int height = target->rowHeight(expected.sheet, expected.row);
            const QString where
                = QStringLiteral("%1 row %2: %3").arg(expected.sheet).arg(expected.row).arg(height);
            QVERIFY2(target->isRowHidden(expected.sheet, expected.row) == expected.hidden, qPrintable(where));
            if (expected.height != 0)
                QVERIFY2(OpenpyxlRows::near(height, expected.height), qPrintable(where));
        }
        QCOMPARE(target->cell(QStringLiteral("Data"), 19, 3).formula, QStringLiteral("=B20*C20"));
        QCOMPARE(target->mergedRange(QStringLiteral("Data"), 21, 0), QRect(0, 21, 2, 3));
        closeAll(documents);
    }

    // A workbook the office needs seconds to load: meanwhile the window is painted and takes the
    // desktop's exposures within a fraction of a second, as it would not if the load blocked its thread.
    void windowPaintsDuringALongLoad()
    {
        // Below the sheet's row limit, which has room for the header.
        constexpr int MaxRows = 1000000;
        SpreadsheetKit& kit = m_office->kit();
        const QString big = m_office->path(QStringLiteral("big.xlsx"));
        // 300,000 rows load in about 2 s on a quiet machine, long enough for a blocked window to show; a
        // faster machine gets more.
        int rows = 300000;
        for (int round = 0; round < 3; ++round) {
            kit.createWorkbook(SampleWorkbooks::large(1, rows, 6), big);
            QElapsedTimer timer;
            timer.start();
            m_office->backend().reader().open(big)->close();
            const qint64 loadMs = timer.elapsed();
            if (loadMs >= 1600 || rows == MaxRows)
                break;
            rows = static_cast<int>(std::min<qint64>(MaxRows, rows * 2000LL / std::max<qint64>(loadMs, 100)));
        }

        ScriptedDialogs dialogs;
        TempSettings settings;
        RecordingOffice office(m_office->backend().office());
        TimedReader reader(m_office->backend().reader());
        Form1 form(Form1::Services {
            dialogs, settings.settings(), office, reader, QCoreApplication::applicationDirPath() });
        form.showCentred();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* bar = form.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
        WindowWatch watch(reader.loading);
        bar->installEventFilter(&watch);
        form.windowHandle()->installEventFilter(&watch);
        // The whole window to be painted anew as the load begins, as when the desktop uncovers it.
        reader.beforeLoad = [&] { form.update(); };
        form.findChild<ListView1*>(QStringLiteral("ListView1"))->append(big);

        // The desktop asks for the window every 100 ms while the office loads.
        std::atomic<bool> stop { false };
        QWindow* window = form.windowHandle();
        std::thread desktop([&] {
            while (!stop) {
                if (reader.loading) {
                    std::lock_guard lock(watch.mutex);
                    watch.posted.push_back(std::chrono::steady_clock::now());
                    QCoreApplication::postEvent(window, new QExposeEvent(QRegion(0, 0, 10, 10)));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        dialogs.answerMessage();
        form.findChild<QPushButton*>(QStringLiteral("PushButton2"))->click();
        stop = true;
        desktop.join();
        QCoreApplication::processEvents();

        QCOMPARE(dialogs.messages(), QStringList { QStringLiteral("Done.") });
        // Only a load much longer than the longest wait allowed below can tell a live window from a blocked
        // one.
        QVERIFY2(reader.loadMs >= 800, qPrintable(QStringLiteral("the load took %1 ms").arg(reader.loadMs)));
        QVERIFY(watch.paintsDuringLoad > 0);
        QVERIFY(watch.exposuresDuringLoad >= int(reader.loadMs / 100 / 2));
        QVERIFY2(watch.longestWait < std::chrono::milliseconds(400),
            qPrintable(QStringLiteral("an exposure waited %1 ms").arg(watch.longestWait.count())));
        QCOMPARE(office.documents.size(), 1);
        const auto target = kit.read(*office.documents.first());
        QCOMPARE(
            target->cell(QStringLiteral("Big 1"), rows - 1, 0).string, QStringLiteral("row %1").arg(rows));
        closeAll(office.documents);
    }

    // The window closed while the run yields before its third workbook: the two workbooks' sheets, held
    // back until the document is complete, get their cells all the same; the initial sheet stays and
    // nothing is reported.
    void closedDuringRunKeepsPastedSheets()
    {
        SpreadsheetKit& kit = m_office->kit();
        QStringList paths;
        for (const char* name : { "First", "Second", "Third" }) {
            paths << m_office->path(QStringLiteral("%1.xlsx").arg(QLatin1String(name)));
            kit.createWorkbook(
                WorkbookSpec { { namedSheet(QString::fromLatin1(name)) }, QString() }, paths.last());
        }
        ScriptedDialogs dialogs;
        TempSettings settings;
        RecordingOffice office(m_office->backend().office());
        /// Asks the window to close once the second workbook is open: the run stops at its next yield.
        class ClosingReader : public WorkbookReader
        {
        public:
            explicit ClosingReader(WorkbookReader& real)
                : m_real(real)
            { }
            std::shared_ptr<Workbook> open(const QString& path) override
            {
                if (++m_opens == 2)
                    QMetaObject::invokeMethod(
                        qApp, [] { EventLoop::abandon(); }, Qt::QueuedConnection);
                return m_real.open(path);
            }
            bool isExcelRunning() override { return m_real.isExcelRunning(); }

        private:
            WorkbookReader& m_real;
            int m_opens = 0;
        } reader(m_office->backend().reader());
        {
            Form1 form(Form1::Services {
                dialogs, settings.settings(), office, reader, QCoreApplication::applicationDirPath() });
            auto* list = form.findChild<ListView1*>(QStringLiteral("ListView1"));
            for (const QString& path : paths)
                list->append(path);
            form.findChild<QPushButton*>(QStringLiteral("PushButton2"))->click();
            QVERIFY(!form.importRun().importBusy());
        }
        EventLoop::resetAbandoned();
        QCOMPARE(dialogs.messages(), QStringList());
        QCOMPARE(office.documents.size(), 1);
        const auto target = kit.read(*office.documents.first());
        QCOMPARE(target->sheetNames(),
            (QStringList { QStringLiteral("Second"), QStringLiteral("First"), QStringLiteral("Sheet1") }));
        QCOMPARE(target->cell(QStringLiteral("First"), 0, 0).string, QStringLiteral("First"));
        QCOMPARE(target->cell(QStringLiteral("Second"), 0, 0).string, QStringLiteral("Second"));
        closeAll(office.documents);
    }

    // 256 sheets in a document, its initial sheet included; the rest goes into a second one.
    void continuationAfter256Sheets()
    {
        SpreadsheetKit& kit = m_office->kit();
        const QString first = m_office->path(QStringLiteral("first.xlsx"));
        const QString big = m_office->path(QStringLiteral("big.xlsx"));
        const QString last = m_office->path(QStringLiteral("last.xlsx"));
        kit.createWorkbook(WorkbookSpec { { namedSheet(QStringLiteral("P260")) }, QString() }, first);
        WorkbookSpec bigSpec;
        bigSpec.sheets.append(namedSheet(QStringLiteral("Tail")));
        for (int i = 2; i <= 260; ++i)
            bigSpec.sheets.append(namedSheet(QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0'))));
        kit.createWorkbook(bigSpec, big);
        kit.createWorkbook(WorkbookSpec { { namedSheet(QStringLiteral("Tail")) }, QString() }, last);
        const QByteArray bigHash = fileHash(big);

        QStringList initialSheets;
        const auto documents = importThroughWindow({ first, big, last }, &initialSheets);
        if (QTest::currentTestFailed())
            return closeAll(documents);
        QCOMPARE(documents.size(), 2);
        QCOMPARE(initialSheets.size(), 1); // what a new document starts with here

        // first.xlsx's sheet and big.xlsx's last 254 worksheets; P260 clashes once.
        QStringList expectedFirst;
        for (int i = 7; i <= 259; ++i)
            expectedFirst.append(QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')));
        expectedFirst << QStringLiteral("P2602") << QStringLiteral("P260");
        const auto one = kit.read(*documents[0]);
        QCOMPARE(one->sheetNames(), expectedFirst);
        QCOMPARE(one->cell(QStringLiteral("P2602"), 0, 0).string, QStringLiteral("P260"));
        QCOMPARE(one->cell(QStringLiteral("P007"), 0, 0).string, QStringLiteral("P007"));

        // big.xlsx reopened from worksheet 6 down; numbering starts again in this document.
        const auto two = kit.read(*documents[1]);
        QCOMPARE(two->sheetNames(),
            (QStringList { QStringLiteral("Tail2"), QStringLiteral("Tail"), QStringLiteral("P002"),
                QStringLiteral("P003"), QStringLiteral("P004"), QStringLiteral("P005"),
                QStringLiteral("P006") }));
        QCOMPARE(two->cell(QStringLiteral("P006"), 0, 0).string, QStringLiteral("P006"));
        QCOMPARE(two->cell(QStringLiteral("Tail"), 0, 0).string, QStringLiteral("Tail"));
        QCOMPARE(fileHash(big), bigHash);
        closeAll(documents);
    }
};

QTEST_MAIN(TestImportEndToEnd)
#include "TestImportEndToEnd.moc"
