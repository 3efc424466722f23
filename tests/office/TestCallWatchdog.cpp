#include "CallWatchdog.h"

#include <atomic>
#include <chrono>
#include <QTest>
#include <thread>

using namespace std::chrono_literals;

// The watchdog alone, no office: it must fire for a call that outlives its limit and never for one that
// ended in time, however the calls before and after it were armed.
class TestCallWatchdog : public QObject
{
    Q_OBJECT

private slots:
    void expiry_data()
    {
        QTest::addColumn<int>("firstTimeoutMs");
        QTest::addColumn<int>("firstHeldMs");
        QTest::addColumn<int>("secondTimeoutMs");
        QTest::addColumn<int>("secondHeldMs");
        QTest::addColumn<bool>("expires");
        // A first call that ends at once; the second one decides.
        QTest::newRow("overruns its limit") << 10000 << 0 << 50 << 600 << true;
        QTest::newRow("ends in time") << 10000 << 0 << 2000 << 100 << false;
        // The first call's deadline passes while the second, longer one runs.
        QTest::newRow("outlives an earlier call's deadline") << 80 << 0 << 5000 << 400 << false;
        // The thread sleeps towards the first deadline and must wake for the earlier second one.
        QTest::newRow("shorter limit after a longer one") << 30000 << 0 << 50 << 600 << true;
        QTest::newRow("first overruns, second in time") << 50 << 400 << 5000 << 100 << true;
    }

    void expiry()
    {
        QFETCH(int, firstTimeoutMs);
        QFETCH(int, firstHeldMs);
        QFETCH(int, secondTimeoutMs);
        QFETCH(int, secondHeldMs);
        QFETCH(bool, expires);
        std::atomic<int> fired { 0 };
        CallWatchdog watchdog([&] { ++fired; });
        bool firstExpired = false;
        {
            CallWatchdog::Scope scope(watchdog, std::chrono::milliseconds(firstTimeoutMs));
            std::this_thread::sleep_for(std::chrono::milliseconds(firstHeldMs));
            firstExpired = scope.expired();
        }
        QCOMPARE(firstExpired, firstHeldMs > firstTimeoutMs);
        bool secondExpired = false;
        {
            CallWatchdog::Scope scope(watchdog, std::chrono::milliseconds(secondTimeoutMs));
            std::this_thread::sleep_for(std::chrono::milliseconds(secondHeldMs));
            secondExpired = scope.expired();
        }
        QCOMPARE(secondExpired, secondHeldMs > secondTimeoutMs);
        // Nothing fires late for a call that has ended.
        std::this_thread::sleep_for(200ms);
        QCOMPARE(fired.load() > 0, expires);
        QVERIFY(fired.load() <= 1);
    }

    void nestedScopesKeepTheOutermostDeadline()
    {
        std::atomic<int> fired { 0 };
        CallWatchdog watchdog([&] { ++fired; });
        CallWatchdog::Scope outer(watchdog, 50ms);
        {
            CallWatchdog::Scope inner(watchdog, 30s);
            std::this_thread::sleep_for(400ms);
            QVERIFY(inner.expired());
        }
        QCOMPARE(fired.load(), 1);
    }

    void destroyedWhileArmedDoesNotFire()
    {
        std::atomic<int> fired { 0 };
        {
            CallWatchdog watchdog([&] { ++fired; });
            CallWatchdog::Scope scope(watchdog, 100ms);
        }
        std::this_thread::sleep_for(300ms);
        QCOMPARE(fired.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCallWatchdog)
#include "TestCallWatchdog.moc"
