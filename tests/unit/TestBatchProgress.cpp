#include "BatchWindowState.h"
#include "OfficeCalls.h"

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
        QTest::addColumn<int>("callMs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short") << 200 << QStringLiteral("  50% Processing: big.xlsx\n");
        QTest::newRow("long") << 4400
                              << QStringLiteral("  50% Processing: big.xlsx\n"
                                                "\r  50% Processing: big.xlsx (3 s)\x1b[K"
                                                "\r  50% Processing: big.xlsx (4 s)\x1b[K\n");
    }

    void batchProgressCountsTheSecondsOfALongWorkbook()
    {
        QFETCH(int, callMs);
        QFETCH(QString, expected);
        QString output;
        QTextStream stream(&output);
        {
            BatchWindowState window(SheetNaming::NamingOption::Option1, &stream);
            QVERIFY(OfficeCalls::installedWaiter() == &window);
            window.setProgressValue(50);
            window.setProgressText(QStringLiteral("Processing: big.xlsx"));
            OfficeCalls::run([callMs] { std::this_thread::sleep_for(std::chrono::milliseconds(callMs)); });
        }
        QVERIFY(!OfficeCalls::installedWaiter());
        QCOMPARE(output, expected);
    }

    void batchWithoutProgressWaitsPlainly()
    {
        BatchWindowState window(SheetNaming::NamingOption::Option1, nullptr);
        QVERIFY(!OfficeCalls::installedWaiter());
        std::thread::id ranOn;
        OfficeCalls::run([&] { ranOn = std::this_thread::get_id(); });
        QVERIFY(ranOn == std::this_thread::get_id());
    }
};

QTEST_MAIN(TestBatchProgress)
#include "TestBatchProgress.moc"
