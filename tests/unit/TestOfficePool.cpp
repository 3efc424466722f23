#include "base/EventLoop.h"
#include "base/Failure.h"
#include "import/OfficePool.h"
#include "import/PoolLimits.h"
#include "import/ReadAhead.h"
#include "mock/ZipWriter.h"

#include <atomic>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>
#include <thread>

// How many offices share a merge and which workbooks each reads ahead; how the merging office finds what
// they read, waiting for a part still being read.
class TestOfficePool : public QObject
{
    Q_OBJECT

private:
    static QStringList books(int count)
    {
        QStringList paths;
        for (int i = 1; i <= count; ++i)
            paths << QStringLiteral("book%1.xlsx").arg(i);
        return paths;
    }

    static ReadAhead::Workbook carried(const QString& path)
    {
        return ReadAhead::Workbook { path,
            { ReadAhead::Worksheet { QStringLiteral("Data"), QStringLiteral("Carried 1"), true, false } } };
    }

private slots:
    void defaultJobs_data()
    {
        QTest::addColumn<int>("cores");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<int>("jobs");
        const qint64 gib = OfficePool::OfficePeakBytes;
        QTest::newRow("two cores, memory to spare") << 2 << 20 * gib << 2;
        QTest::newRow("sixteen cores, at most eight") << 16 << 64 * gib << 8;
        QTest::newRow("memory for three") << 8 << 3 * gib + gib / 2 << 3;
        QTest::newRow("memory short of one office") << 4 << gib / 2 << 1;
        QTest::newRow("memory not told") << 4 << qint64(0) << 4;
        QTest::newRow("cores not told") << 0 << 20 * gib << 1;
    }
    void defaultJobs()
    {
        QFETCH(int, cores);
        QFETCH(qint64, available);
        QTEST(OfficePool::defaultJobs(cores, available), "jobs");
    }

    // The helpers' slices: contiguous, in order, together the list after the merging office's own slice.
    void readAheadSlices_data()
    {
        QTest::addColumn<int>("workbooks");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<int>("cores");
        QTest::addColumn<QList<int>>("sizes");
        // The merging office keeps 0.7 of another's share: 400 * 0.7 / 1.7 = 164.7.
        QTest::newRow("one job") << 400 << 1 << false << 2 << QList<int> {};
        QTest::newRow("two asked, 400") << 400 << 2 << false << 2 << QList<int> { 235 };
        QTest::newRow("three asked, uneven") << 11 << 3 << false << 2 << QList<int> { 4, 4 };
        QTest::newRow("three asked, the larger first") << 12 << 3 << false << 2 << QList<int> { 5, 4 };
        QTest::newRow("more asked than workbooks") << 3 << 8 << false << 2 << QList<int> { 1, 1 };
        QTest::newRow("asked, whatever the cores") << 400 << 4 << false << 16 << QList<int> { 108, 108, 108 };
        QTest::newRow("two workbooks") << 2 << 2 << false << 2 << QList<int> { 1 };
        QTest::newRow("one workbook") << 1 << 4 << false << 2 << QList<int> {};
        // An empty folder: no bounds for the number of offices, and nothing to read ahead.
        QTest::newRow("no workbooks, asked") << 0 << 4 << false << 2 << QList<int> {};
        QTest::newRow("no workbooks, chosen") << 0 << 8 << true << 16 << QList<int> {};
        QTest::newRow("the most offices asked") << 100 << PoolLimits::MostOffices << false << 2
                                                << QList<int> { 7, 7, 7, 7, 7, 7, 6, 6, 6, 6, 6, 6, 6, 6, 6 };
        QTest::newRow("chosen, too few for two") << 199 << 2 << true << 2 << QList<int> {};
        QTest::newRow("chosen, enough for two") << 200 << 2 << true << 2 << QList<int> { 118 };
        QTest::newRow("chosen, four cores, two") << 200 << 4 << true << 4 << QList<int> { 118 };
        QTest::newRow("chosen, enough for three of eight")
            << 350 << 8 << true << 2 << QList<int> { 130, 129 };
        // A core to spare beside each office: one for every 50 workbooks, one for every two cores.
        QTest::newRow("chosen, eight cores, four") << 400 << 8 << true << 8 << QList<int> { 108, 108, 108 };
        QTest::newRow("chosen, eight cores, 100") << 100 << 8 << true << 8 << QList<int> { 59 };
        QTest::newRow("chosen, sixteen cores, 1600")
            << 1600 << 8 << true << 16 << QList<int> { 208, 208, 208, 208, 208, 208, 207 };
        QTest::newRow("chosen, eight cores, too few") << 99 << 8 << true << 8 << QList<int> {};
    }
    void readAheadSlices()
    {
        QFETCH(int, workbooks);
        QFETCH(int, jobs);
        QFETCH(bool, chosen);
        QFETCH(int, cores);
        QFETCH(QList<int>, sizes);
        const QStringList paths = books(workbooks);
        const QList<QStringList> slices = OfficePool::readAheadSlices(paths, jobs, chosen, cores);
        QList<int> got;
        for (const QStringList& slice : slices)
            got << static_cast<int>(slice.size());
        QCOMPARE(got, sizes);
        if (slices.isEmpty())
            return;
        QStringList joined;
        for (const QStringList& slice : slices)
            joined << slice;
        QCOMPARE(joined, paths.mid(paths.size() - joined.size()));
    }

    // A slice's parts: at most PartWorkbooks each, at least MinParts of them but of MinPartWorkbooks each
    // where that leaves FewestParts, as even as can be, together the slice in order.
    void readAheadParts_data()
    {
        QTest::addColumn<int>("workbooks");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("none") << 0 << QList<int> {};
        QTest::newRow("one") << 1 << QList<int> { 1 };
        QTest::newRow("fewer workbooks than parts") << 5 << QList<int> { 2, 2, 1 };
        QTest::newRow("two") << 2 << QList<int> { 1, 1 };
        QTest::newRow("three") << 3 << QList<int> { 1, 1, 1 };
        QTest::newRow("a short slice, four workbooks a part") << 13 << QList<int> { 5, 4, 4 };
        QTest::newRow("27, six parts") << 27 << QList<int> { 5, 5, 5, 4, 4, 4 };
        QTest::newRow("32, eight parts of four") << 32 << QList<int> { 4, 4, 4, 4, 4, 4, 4, 4 };
        QTest::newRow("eight parts at least, the larger first")
            << 50 << QList<int> { 7, 7, 6, 6, 6, 6, 6, 6 };
        QTest::newRow("a slice of 400 on two cores") << 235 << QList<int> { 30, 30, 30, 29, 29, 29, 29, 29 };
        QTest::newRow("eight whole parts") << 400 << QList<int> { 50, 50, 50, 50, 50, 50, 50, 50 };
        QTest::newRow("one more than eight whole parts")
            << 401 << QList<int> { 45, 45, 45, 45, 45, 44, 44, 44, 44 };
    }
    void readAheadParts()
    {
        QFETCH(int, workbooks);
        QFETCH(QList<int>, sizes);
        const QStringList slice = books(workbooks);
        const QList<QStringList> parts = OfficePool::readAheadParts(slice);
        QList<int> got;
        QStringList joined;
        for (const QStringList& part : parts) {
            got << static_cast<int>(part.size());
            joined << part;
        }
        QCOMPARE(got, sizes);
        QCOMPARE(joined, slice);
    }

    // The plan both front ends start their reading offices from: the slices the pool gives, each cut into
    // its parts; the default pool when no number of offices is asked for, that many otherwise.
    void plan_data()
    {
        QTest::addColumn<int>("workbooks");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("cores");
        QTest::addColumn<QList<int>>("sliceSizes");
        QTest::addColumn<int>("parts");
        QTest::newRow("a short list, default") << 12 << 0 << 8 << QList<int> {} << 0;
        QTest::newRow("a short list, three asked for") << 12 << 3 << 8 << QList<int> { 5, 4 } << 6;
        QTest::newRow("400 on two cores, default") << 400 << 0 << 2 << QList<int> { 235 } << 8;
        QTest::newRow("400 on eight cores, default") << 400 << 0 << 8 << QList<int> { 108, 108, 108 } << 24;
        QTest::newRow("one asked for") << 400 << 1 << 8 << QList<int> {} << 0;
    }
    void plan()
    {
        QFETCH(int, workbooks);
        QFETCH(int, jobs);
        QFETCH(int, cores);
        QFETCH(QList<int>, sliceSizes);
        QFETCH(int, parts);
        const QStringList paths = books(workbooks);
        const std::optional<int> asked = jobs > 0 ? std::optional<int>(jobs) : std::nullopt;
        const QList<QList<QStringList>> planned
            = OfficePool::plan(paths, asked, cores, 64 * OfficePool::OfficePeakBytes, {});
        QList<int> got;
        int partCount = 0;
        QStringList joined;
        for (const QList<QStringList>& slice : planned) {
            QStringList whole;
            for (const QStringList& part : slice)
                whole << part;
            QCOMPARE(slice, OfficePool::readAheadParts(whole));
            joined << whole;
            got << static_cast<int>(whole.size());
            partCount += static_cast<int>(slice.size());
        }
        QCOMPARE(got, sliceSizes);
        QCOMPARE(partCount, parts);
        QCOMPARE(joined, paths.mid(paths.size() - joined.size()));
    }

    // A worksheet read ahead answers only what its reading office was asked: whether it is hidden here.
    void carriedFactsAnswer_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<bool>("answers");
        QTest::newRow("nothing") << false << false << true;
        QTest::newRow("hidden") << true << false << true;
        QTest::newRow("empty") << false << true << false;
        QTest::newRow("both") << true << true << false;
    }
    void carriedFactsAnswer()
    {
        QFETCH(bool, hidden);
        QFETCH(bool, empty);
        WorksheetFacts facts;
        facts.hidden = false;
        QTEST(facts.answers(WorksheetFacts::Questions { hidden, empty }), "answers");
        facts.empty = false;
        QVERIFY(facts.answers(WorksheetFacts::Questions { hidden, empty }));
    }

    // A chosen pool counts a workbook with charts as ChartedWeight plain ones; an asked one takes what it
    // is asked for.
    void chartedSlices_data()
    {
        QTest::addColumn<int>("workbooks");
        QTest::addColumn<int>("charted");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<int>("cores");
        QTest::addColumn<QList<int>>("sizes");
        // 100 reports weigh 400: four offices on eight cores, the merging one keeping 100 * 0.7 / 3.7.
        QTest::newRow("100 reports, eight cores")
            << 100 << 100 << 8 << true << 8 << QList<int> { 27, 27, 27 };
        QTest::newRow("100 reports, sixteen cores, at most eight")
            << 100 << 100 << 8 << true << 16 << QList<int> { 13, 13, 13, 13, 13, 13, 13 };
        // No core to spare: the count alone, as without charts.
        QTest::newRow("100 reports, two cores") << 100 << 100 << 2 << true << 2 << QList<int> {};
        QTest::newRow("200 reports, two cores") << 200 << 200 << 2 << true << 2 << QList<int> { 118 };
        QTest::newRow("100 plain, eight cores") << 100 << 0 << 8 << true << 8 << QList<int> { 59 };
        QTest::newRow("20 charted among 80 plain") << 100 << 20 << 8 << true << 8 << QList<int> { 37, 37 };
        QTest::newRow("24 reports, too few") << 24 << 24 << 8 << true << 8 << QList<int> {};
        QTest::newRow("25 reports, two offices") << 25 << 25 << 8 << true << 8 << QList<int> { 15 };
        QTest::newRow("more charted than workbooks") << 30 << 90 << 8 << true << 8 << QList<int> { 18 };
        QTest::newRow("asked, charts change nothing") << 100 << 100 << 2 << false << 8 << QList<int> { 59 };
    }
    void chartedSlices()
    {
        QFETCH(int, workbooks);
        QFETCH(int, charted);
        QFETCH(int, jobs);
        QFETCH(bool, chosen);
        QFETCH(int, cores);
        QFETCH(QList<int>, sizes);
        const QList<QStringList> slices
            = OfficePool::readAheadSlices(books(workbooks), jobs, chosen, cores, charted);
        QList<int> got;
        for (const QStringList& slice : slices)
            got << static_cast<int>(slice.size());
        QCOMPARE(got, sizes);
    }

    // The plan looks into the workbooks only when their charts can start more offices than their count.
    void planLooksForChartsWhereTheyCount_data()
    {
        QTest::addColumn<int>("workbooks");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("looked");
        QTest::addColumn<int>("slices");
        QTest::newRow("100 reports, default, eight cores") << 100 << 0 << 8 << 100 << 3;
        QTest::newRow("100 reports, asked for two") << 100 << 2 << 8 << 0 << 1;
        QTest::newRow("1600, default, sixteen cores: eight already") << 1600 << 0 << 16 << 0 << 7;
        QTest::newRow("400, default, two cores: two already") << 400 << 0 << 2 << 0 << 1;
        QTest::newRow("100 reports, default, two cores: no core to spare") << 100 << 0 << 2 << 0 << 0;
        QTest::newRow("300 reports, default, sixteen cores: six by count") << 300 << 0 << 16 << 300 << 7;
    }
    void planLooksForChartsWhereTheyCount()
    {
        QFETCH(int, workbooks);
        QFETCH(int, jobs);
        QFETCH(int, cores);
        int looked = 0;
        const OfficePool::ChartCheck everyOne = [&](const QString&) {
            ++looked;
            return true;
        };
        const std::optional<int> asked = jobs > 0 ? std::optional<int>(jobs) : std::nullopt;
        const QList<QList<QStringList>> planned
            = OfficePool::plan(books(workbooks), asked, cores, 64 * OfficePool::OfficePeakBytes, everyOne);
        QTEST(looked, "looked");
        QTEST(static_cast<int>(planned.size()), "slices");
    }

    // A chart part makes a workbook charted; a picture's drawing alone does not, nor a file that is no zip.
    void holdsChart_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("charted");
        const auto package = [](const QStringList& names) {
            QList<ZipWriter::Member> members;
            for (const QString& name : names)
                members << ZipWriter::Member { name, QByteArrayLiteral("<x/>"), true };
            return ZipWriter::archive(members);
        };
        const QStringList plain { QStringLiteral("[Content_Types].xml"), QStringLiteral("xl/workbook.xml"),
            QStringLiteral("xl/worksheets/sheet1.xml") };
        QTest::newRow("a chart") << package(plain
            + QStringList { QStringLiteral("xl/drawings/drawing1.xml"),
                QStringLiteral("xl/charts/chart1.xml") })
                                 << true;
        QTest::newRow("a picture only") << package(plain
            + QStringList { QStringLiteral("xl/drawings/drawing1.xml"),
                QStringLiteral("xl/media/image1.png") })
                                        << false;
        QTest::newRow("plain cells") << package(plain) << false;
        QTest::newRow("not a zip") << QByteArrayLiteral("Region;Revenue\nNorth;12\n") << false;
    }
    void holdsChart()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("book.xlsx"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        QTEST(OfficePool::holdsChart(path), "charted");
        QVERIFY(!OfficePool::holdsChart(dir.filePath(QStringLiteral("missing.xlsx"))));
    }

    // A workbook no part lists is the reader's own; one a delivered part carried comes with its carrier.
    void findsWhatWasCarried()
    {
        ReadAhead readAhead;
        const int part = readAhead.expect({ QStringLiteral("a.xlsx"), QStringLiteral("b.xlsx") });
        readAhead.deliver(
            part, ReadAhead::Carrier { QStringLiteral("/tmp/c.ods"), { carried(QStringLiteral("b.xlsx")) } });
        int waits = 0;
        const auto counted = [&] { ++waits; };
        QVERIFY(!readAhead.find(QStringLiteral("elsewhere.xlsx"), counted));
        // Listed but not carried (the other office could not open it): opened by the reader itself.
        QVERIFY(!readAhead.find(QStringLiteral("a.xlsx"), counted));
        const std::optional<ReadAhead::Found> found = readAhead.find(QStringLiteral("b.xlsx"), counted);
        QVERIFY(found);
        QCOMPARE(found->file, QStringLiteral("/tmp/c.ods"));
        QCOMPARE(found->workbook.worksheets.value(0).carrierSheet, QStringLiteral("Carried 1"));
        QVERIFY(found->workbook.worksheets.value(0).facts.hidden.value_or(false));
        QCOMPARE(waits, 0);
        QCOMPARE(readAhead.carried(QStringLiteral("/tmp/c.ods")).size(), 1);
    }

    // A part still being read is waited for, the caller's work going on between short waits; one that
    // failed (delivered empty) leaves every workbook to the reader.
    void waitsForPartBeingRead()
    {
        ReadAhead readAhead;
        const int reading = readAhead.expect({ QStringLiteral("a.xlsx") });
        const int failing = readAhead.expect({ QStringLiteral("b.xlsx") });
        std::atomic_bool released = false;
        std::thread other([&] {
            while (!released)
                std::this_thread::yield();
            readAhead.deliver(failing, ReadAhead::Carrier {});
            readAhead.deliver(reading,
                ReadAhead::Carrier { QStringLiteral("/tmp/a.ods"), { carried(QStringLiteral("a.xlsx")) } });
        });
        int waits = 0;
        const std::optional<ReadAhead::Found> found = readAhead.find(QStringLiteral("a.xlsx"), [&] {
            // Delivered only once the reader is seen waiting.
            ++waits;
            released = true;
        });
        other.join();
        QVERIFY(found);
        QVERIFY(waits >= 1);
        QVERIFY(!readAhead.find(QStringLiteral("b.xlsx"), [] { QFAIL("waited for a delivered part"); }));
    }

    void waiterWakesWhenItsPartEnds_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("eventLoop");
        for (const bool eventLoop : { true, false }) {
            const char* where = eventLoop ? "in the event loop" : "on a thread without one";
            QTest::addRow("carried, %s", where) << QStringLiteral("carried") << eventLoop;
            QTest::addRow("office failed, %s", where) << QStringLiteral("office failed") << eventLoop;
            QTest::addRow("failed otherwise, %s", where) << QStringLiteral("failed otherwise") << eventLoop;
        }
    }

    // The merging thread waits for a part being read until it is delivered, whichever way the reading
    // ended: carried, its office failed (the workbook is then the reader's own), or failed otherwise (thrown
    // to the reader as it would have been reading the workbook itself). In the event loop the thread's
    // events go on meanwhile; a delivery that did not wake it would leave it waiting for good.
    void waiterWakesWhenItsPartEnds()
    {
        QFETCH(QString, ending);
        QFETCH(bool, eventLoop);
        const QString path = QStringLiteral("a.xlsx");
        ReadAhead readAhead;
        const int part = readAhead.expect({ path });
        std::thread delivering([&] {
            // Only once the reader waits: the delivery has to wake it rather than be found at once.
            while (readAhead.waitingCount() == 0)
                std::this_thread::yield();
            if (ending == QLatin1String("carried"))
                readAhead.deliver(
                    part, ReadAhead::Carrier { QStringLiteral("/tmp/a.ods"), { carried(path) } });
            else if (ending == QLatin1String("office failed"))
                readAhead.deliver(part, {}, std::make_exception_ptr(Failure(QStringLiteral("Not started."))));
            else
                readAhead.deliver(part, {}, std::make_exception_ptr(std::runtime_error("out of memory")));
        });
        struct Outcome
        {
            std::optional<ReadAhead::Found> found;
            QString thrown;
            int waits = 0;
        };
        const auto look = [&] {
            Outcome outcome;
            try {
                outcome.found = readAhead.find(path, [&] {
                    ++outcome.waits;
                    EventLoop::waitForEvents();
                });
            } catch (const std::runtime_error& error) {
                outcome.thrown = QString::fromUtf8(error.what());
            }
            return outcome;
        };
        bool postedRan = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { postedRan = true; }, Qt::QueuedConnection);
        Outcome outcome;
        if (eventLoop) {
            outcome = look();
        } else {
            std::thread reader([&] { outcome = look(); });
            reader.join();
        }
        delivering.join();

        QCOMPARE(outcome.found.has_value(), ending == QLatin1String("carried"));
        if (outcome.found)
            QCOMPARE(outcome.found->file, QStringLiteral("/tmp/a.ods"));
        QCOMPARE(outcome.thrown,
            ending == QLatin1String("failed otherwise") ? QStringLiteral("out of memory") : QString());
        QCOMPARE(outcome.waits > 0, eventLoop);
        QCOMPARE(postedRan, eventLoop);
        QCOMPARE(readAhead.waitingCount(), 0);
        QCoreApplication::processEvents();
    }

    // What the caller does between waits may end the waiting (an interrupted run).
    void waitingEndsWhenCallerThrows()
    {
        ReadAhead readAhead;
        readAhead.expect({ QStringLiteral("a.xlsx") });
        struct Stopped
        {
        };
        QVERIFY_THROWS_EXCEPTION(Stopped, readAhead.find(QStringLiteral("a.xlsx"), [] { throw Stopped {}; }));
    }
};

QTEST_GUILESS_MAIN(TestOfficePool)
#include "TestOfficePool.moc"
