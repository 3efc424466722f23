// The window's merge into an office that shows its documents, as the window's own office does: every
// worksheet arrives, run after run, and an office killed in the middle costs time only.

#include "base/EventLoop.h"
#include "filelist/MemoryFileList.h"
#include "import/ImportRun.h"
#include "import/ImportSession.h"
#include "import/uno/DocumentContent.h"
#include "import/uno/ReadingPool.h"
#include "mock/FakeWindowState.h"
#include "mock/ScriptedDialogs.h"
#include "office/OfficeFixture.h"
#include "office/SampleWorkbooks.h"

#include <csignal>
#include <functional>
#include <optional>
#include <QTest>

namespace {

/// A real document whose calls can be preceded by an action (the office killed).
class WatchedDocument : public CalcDocument
{
public:
    WatchedDocument(std::shared_ptr<CalcDocument> real, std::function<void(const char*)>& before)
        : m_real(std::move(real))
        , m_before(before)
    { }
    int sheetCount() override { return m_real->sheetCount(); }
    QString sheetName(int index) override { return m_real->sheetName(index); }
    QStringList sheetNames() override { return m_real->sheetNames(); }
    void insertNewByName(const QString& name, int position) override
    {
        m_real->insertNewByName(name, position);
    }
    void removeByName(const QString& name) override
    {
        if (m_before)
            m_before("removeByName");
        m_real->removeByName(name);
    }
    void renameSheet(const QString& from, const QString& to) override { m_real->renameSheet(from, to); }
    std::shared_ptr<SheetView> view() override { return m_real->view(); }
    PlacedSheets complete(const QList<QList<SheetOrigin>>& workbooks) override
    {
        return m_real->complete(workbooks);
    }
    void placeHeldSheets() override { m_real->placeHeldSheets(); }

private:
    std::shared_ptr<CalcDocument> m_real;
    std::function<void(const char*)>& m_before;
};

/// The real office; every document a run creates is kept (the real one, for reading it) and watched.
class WatchedOffice : public OfficeSuite
{
public:
    explicit WatchedOffice(OfficeSuite& real)
        : m_real(real)
    { }
    std::shared_ptr<CalcOffice> connect() override
    {
        return std::make_shared<Watched>(m_real.connect(), *this);
    }
    bool isInstalled() override { return m_real.isInstalled(); }
    void warmUp(WarmUpDone done) override { m_real.warmUp(std::move(done)); }
    void holdOffice(bool held) override { m_real.holdOffice(held); }

    QList<std::shared_ptr<CalcDocument>> documents;
    std::function<void(const char*)> before;

private:
    class Watched : public CalcOffice
    {
    public:
        Watched(std::shared_ptr<CalcOffice> real, WatchedOffice& office)
            : m_real(std::move(real))
            , m_office(office)
        { }
        std::shared_ptr<CalcDocument> newDocument() override
        {
            auto document = m_real->newDocument();
            m_office.documents.append(document);
            return std::make_shared<WatchedDocument>(document, m_office.before);
        }

    private:
        std::shared_ptr<CalcOffice> m_real;
        WatchedOffice& m_office;
    };

    OfficeSuite& m_real;
};

/// The list, whose reading of a workbook's path can be preceded by an action (the office killed).
class WatchedList : public MemoryFileList
{
public:
    QString text(int position) const override
    {
        if (before)
            before(position);
        return MemoryFileList::text(position);
    }
    std::function<void(int)> before;
};

} // namespace

class TestVisibleOffice : public QObject
{
    Q_OBJECT

private:
    std::optional<OfficeFixture> m_office;
    QStringList m_paths;
    /// Worksheets listed in all: each workbook is listed many times, a sheet a listing.
    static constexpr int Listed = 300;

    void killOffice()
    {
        const qint64 pid = m_office->backend().officePid();
        QVERIFY(pid != 0);
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    /// Runs the window's merge over the listed workbooks; the documents it left, and its reports.
    struct Result
    {
        QList<std::shared_ptr<CalcDocument>> documents;
        QStringList reports;
        QStringList notices;
    };
    /// With @p pool, two headless offices read ahead for the visible one.
    Result merge(
        const std::function<void(WatchedList&, WatchedOffice&)>& arrange = {}, ReadingPool* pool = nullptr)
    {
        WatchedList list;
        for (int i = 0; i < Listed; ++i)
            list.append(m_paths[i % m_paths.size()]);
        FakeWindowState window;
        ScriptedDialogs dialogs;
        ImportSession session;
        WatchedOffice office(m_office->backend().office());
        if (arrange)
            arrange(list, office);
        RunOptions options;
        options.readingOffices = pool;
        options.readingJobs = 3;
        ImportRun run(list, window, dialogs, office, m_office->backend().reader(), session, options);
        run.run();
        Result result;
        // The documents the run ended with, as the office holds them: the last ones it created.
        const qsizetype made = run.createdDocuments().size();
        result.documents = office.documents.mid(office.documents.size() - made);
        for (const auto& shown : dialogs.shown())
            (shown.title == QLatin1String("Application Error") ? result.reports : result.notices)
                .append(shown.text);
        return result;
    }

    /// Every listed worksheet arrived, each document holding as many as it may.
    void verifyEverySheet(const Result& result)
    {
        QCOMPARE(result.notices, QStringList { QStringLiteral("Done.") });
        int sheets = 0;
        for (const auto& document : result.documents) {
            const auto content = m_office->kit().read(*document);
            sheets += static_cast<int>(content->sheetNames().size());
            QVERIFY(content->sheetNames().size() <= ImportRun::DefaultSheetLimit);
        }
        QCOMPARE(sheets, Listed);
    }

    void closeAll(const Result& result)
    {
        for (const auto& document : result.documents) {
            try {
                m_office->kit().close(*document);
            } catch (const std::exception&) { }
        }
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("an office that shows its documents needs an X server (DISPLAY)");
        m_office.emplace(0, true);
        m_office->start();
        for (const char* name : { "north.xlsx", "south.xls", "east.ods" }) {
            const QString path = m_office->path(QString::fromLatin1(name));
            m_office->kit().createWorkbook(SampleWorkbooks::single(QStringLiteral("Data")), path);
            m_paths.append(path);
        }
    }

    void init() { EventLoop::resetAbandoned(); }

    void cleanupTestCase() { m_office.reset(); }

    // Painting the documents' windows while they fill and complete must never take the office down:
    // several runs in a row, each into two documents.
    // With offices reading ahead, the visible one takes the worksheets from their carriers.
    void everySheetArrives_data()
    {
        QTest::addColumn<bool>("pooled");
        QTest::newRow("one office") << false;
        QTest::newRow("offices reading ahead") << true;
    }
    void everySheetArrives()
    {
        QFETCH(bool, pooled);
        ReadingPool pool(m_office->backend(), m_office->path(QStringLiteral("arrives-profile")));
        for (int round = 0; round < 3; ++round) {
            const qint64 pid = m_office->backend().officePid();
            const Result result = merge({}, pooled ? &pool : nullptr);
            QCOMPARE(pool.workbooksReadAhead() > 0, pooled);
            QCOMPARE(result.reports, QStringList());
            QCOMPARE(result.documents.size(), 2);
            verifyEverySheet(result);
            QCOMPARE(m_office->backend().officePid(), pid);
            closeAll(result);
        }
    }

    // Killed while a document fills or while it is completed, the office costs a report and time: a
    // new one makes every document again, with offices reading ahead from the carriers they delivered.
    void killedOfficeCostsTimeOnly_data()
    {
        QTest::addColumn<bool>("completing");
        QTest::addColumn<bool>("pooled");
        QTest::newRow("filling") << false << false;
        QTest::newRow("completing") << true << false;
        QTest::newRow("filling, offices reading ahead") << false << true;
        QTest::newRow("completing, offices reading ahead") << true << true;
    }
    void killedOfficeCostsTimeOnly()
    {
        QFETCH(bool, completing);
        QFETCH(bool, pooled);
        const qint64 pid = m_office->backend().officePid();
        bool killed = false;
        // The reading offices are given the list before the run reads it itself.
        int readsOfHundredth = 0;
        ReadingPool pool(m_office->backend(), m_office->path(QStringLiteral("killed-profile")));
        const Result result = merge(
            [&](WatchedList& list, WatchedOffice& office) {
                if (completing) {
                    office.before = [&](const char*) {
                        if (!std::exchange(killed, true))
                            killOffice();
                    };
                } else {
                    list.before = [&](int position) {
                        if (position == 100 && ++readsOfHundredth == (pooled ? 2 : 1)
                            && !std::exchange(killed, true))
                            killOffice();
                    };
                }
            },
            pooled ? &pool : nullptr);
        QVERIFY(killed);
        QCOMPARE(pool.workbooksReadAhead() > 0, pooled);
        QCOMPARE(result.reports.size(), 1);
        QVERIFY2(result.reports.first().contains(
                     QLatin1String("A new office makes the documents of this run again")),
            qPrintable(result.reports.first()));
        QVERIFY(m_office->backend().officePid() != pid);
        verifyEverySheet(result);
        closeAll(result);
    }
};

QTEST_GUILESS_MAIN(TestVisibleOffice)
#include "TestVisibleOffice.moc"
