/*
 * Checks the text ConsoleProgress writes while a call runs through OfficeCalls::run, and how it
 * registers itself as the installed waiter. Each data row builds a window over a string stream,
 * prints one line, idles, then makes a sleeping call. The collected output is compared only after
 * the window is destroyed. A second test covers a window without a stream. The waits are real
 * sleeps, so the rows depend on wall-clock time.
 */
#include "base/OfficeCalls.h"
#include "batch/ConsoleProgress.h"

#include <QTextStream>
#include <QtTest>
#include <thread>

// On a terminal the batch program shows how long a workbook takes while a call into the office is pending.
class TestBatchProgress : public QObject
{
    Q_OBJECT

private slots:
    void batchProgressCountsTheSecondsOfALongWorkbook_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<int>("callMs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short") << QString() << 0 << 200 << QStringLiteral("  50% Processing: big.xlsx\n");
        // A call of 4400 ms passes the 3 s and 4 s marks but ends before 5 s, so two updates are
        // expected. Each starts with \r and ends with the erase-to-end-of-line sequence, so it
        // overwrites the previous one.
        QTest::newRow("long") << QString() << 0 << 4400
                              << QStringLiteral("  50% Processing: big.xlsx\n"
                                                "\r  50% Processing: big.xlsx (3 s)\x1b[K"
                                                "\r  50% Processing: big.xlsx (4 s)\x1b[K\n");
        // Short calls late in a long workbook leave no lines.
        QTest::newRow("short call late")
            << QString() << 3200 << 300 << QStringLiteral("  50% Processing: big.xlsx\n");
        // The program's own lines count their seconds too.
        QTest::newRow("saving") << QStringLiteral("Saving: out.ods") << 0 << 3400
                                << QStringLiteral("Saving: out.ods\n\rSaving: out.ods (3 s)\x1b[K\n");
    }

    void batchProgressCountsTheSecondsOfALongWorkbook()
    {
        QFETCH(QString, line);
        QFETCH(int, idleMs);
        QFETCH(int, callMs);
        QFETCH(QString, expected);
        QString output;
        QTextStream stream(&output);
        {
            ConsoleProgress window(&stream);
            QVERIFY(OfficeCalls::installedWaiter() == &window);
            // The percentage prefixes only the setProgressText line; the "saving" row expects its
            // progressLine text without it.
            window.setProgressValue(50);
            if (line.isEmpty())
                window.setProgressText(QStringLiteral("Processing: big.xlsx"));
            else
                window.progressLine(line);
            // The workbook's time between calls.
            std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
            OfficeCalls::run([callMs] { std::this_thread::sleep_for(std::chrono::milliseconds(callMs)); });
        }
        // Leaving the block destroyed the window, which must also remove it as waiter.
        QVERIFY(!OfficeCalls::installedWaiter());
        QCOMPARE(output, expected);
    }

    void batchWithoutProgressWaitsPlainly()
    {
        ConsoleProgress window(nullptr);
        QVERIFY(!OfficeCalls::installedWaiter());
        std::thread::id ranOn;
        // With no waiter installed, the call must run on the calling thread.
        OfficeCalls::run([&] { ranOn = std::this_thread::get_id(); });
        QVERIFY(ranOn == std::this_thread::get_id());
    }
};

QTEST_MAIN(TestBatchProgress)
#include "TestBatchProgress.moc"
