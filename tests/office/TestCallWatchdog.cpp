#include "import/uno/process/CallWatchdog.h"

#include <atomic>
#include <chrono>
#include <QTest>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Expiry = CallWatchdog::Expiry;

// Short, so the rows run quickly; the real watchdog looks a few times per second.
constexpr auto SampleInterval = 20ms;
constexpr auto BusyLimit = 1000ms;

enum class Office
{
    /// Gains a second of CPU time per look: busy however long the watchdog sleeps between looks.
    Busy,
    /// Gains 0.1 ms per look, 0.5 % of one core at most.
    Slight,
    Idle,
    /// Reports itself stopped while its CPU time still grows, so only the state can give it up.
    Stopped,
    /// No process to look at.
    Gone,
};

/// The process as the watchdog's probe sees it; switched by the test between calls or during one.
class FakeOffice
{
public:
    std::atomic<Office> state { Office::Idle };
    std::atomic<int> looks { 0 };

    CallWatchdog::Probe probe()
    {
        return [this]() -> std::optional<CallWatchdog::Sample> {
            ++looks;
            switch (state.load()) {
            case Office::Busy:
            case Office::Stopped:
                m_cpu += 1s;
                break;
            case Office::Slight:
                m_cpu += 100us;
                break;
            case Office::Idle:
                break;
            case Office::Gone:
                return std::nullopt;
            }
            return CallWatchdog::Sample { m_cpu, state == Office::Stopped };
        };
    }

private:
    // Touched by the watchdog's thread only.
    std::chrono::nanoseconds m_cpu {};
};

} // namespace

Q_DECLARE_METATYPE(Office)
Q_DECLARE_METATYPE(Expiry)

// The watchdog alone, no office: it must give up a call while the process behind it makes no progress for
// the call's limit (or one call keeps it busy past the busy limit), never a call whose process works or
// that ended in time, however the calls before and after it were armed.
class TestCallWatchdog : public QObject
{
    Q_OBJECT

private slots:
    void expiry_data()
    {
        QTest::addColumn<Office>("office");
        QTest::addColumn<int>("firstTimeoutMs");
        QTest::addColumn<int>("firstHeldMs");
        QTest::addColumn<int>("secondTimeoutMs");
        QTest::addColumn<int>("secondHeldMs");
        QTest::addColumn<Expiry>("firstExpiry");
        QTest::addColumn<Expiry>("secondExpiry");
        const Expiry none = Expiry::None;
        const Expiry unresponsive = Expiry::Unresponsive;
        // A first call that ends at once; the second one decides.
        QTest::newRow("idle past its limit")
            << Office::Idle << 10000 << 0 << 50 << 600 << none << unresponsive;
        QTest::newRow("idle, ends in time") << Office::Idle << 10000 << 0 << 2000 << 100 << none << none;
        // The first call's limit passes while the second, longer one runs.
        QTest::newRow("outlives an earlier call's limit")
            << Office::Idle << 80 << 0 << 5000 << 400 << none << none;
        // The thread sleeps towards its look at the first call and must judge the second by its own limit.
        QTest::newRow("shorter limit after a longer one")
            << Office::Idle << 30000 << 0 << 50 << 600 << none << unresponsive;
        QTest::newRow("first given up, second in time")
            << Office::Idle << 50 << 400 << 5000 << 100 << unresponsive << none;
        QTest::newRow("busy past its limit") << Office::Busy << 10000 << 0 << 50 << 600 << none << none;
        QTest::newRow("busy, first and second past their limits")
            << Office::Busy << 50 << 400 << 50 << 400 << none << none;
        QTest::newRow("under 2 % of a core past its limit")
            << Office::Slight << 10000 << 0 << 50 << 600 << none << unresponsive;
        QTest::newRow("stopped past its limit")
            << Office::Stopped << 10000 << 0 << 50 << 600 << none << unresponsive;
        QTest::newRow("stopped, ends in time")
            << Office::Stopped << 10000 << 0 << 2000 << 100 << none << none;
        QTest::newRow("gone past its limit")
            << Office::Gone << 10000 << 0 << 50 << 600 << none << unresponsive;
        QTest::newRow("busy past the busy limit")
            << Office::Busy << 10000 << 0 << 5000 << 1400 << none << Expiry::Overlong;
    }

    void expiry()
    {
        QFETCH(Office, office);
        QFETCH(int, firstTimeoutMs);
        QFETCH(int, firstHeldMs);
        QFETCH(int, secondTimeoutMs);
        QFETCH(int, secondHeldMs);
        QFETCH(Expiry, firstExpiry);
        QFETCH(Expiry, secondExpiry);
        FakeOffice fake;
        fake.state = office;
        std::atomic<int> fired { 0 };
        CallWatchdog watchdog([&] { ++fired; }, fake.probe(), SampleInterval, BusyLimit);
        Expiry first = Expiry::None;
        {
            CallWatchdog::Scope scope(watchdog, std::chrono::milliseconds(firstTimeoutMs));
            std::this_thread::sleep_for(std::chrono::milliseconds(firstHeldMs));
            first = scope.expiry();
            QCOMPARE(scope.expired(), first != Expiry::None);
        }
        QCOMPARE(first, firstExpiry);
        Expiry second = Expiry::None;
        {
            CallWatchdog::Scope scope(watchdog, std::chrono::milliseconds(secondTimeoutMs));
            std::this_thread::sleep_for(std::chrono::milliseconds(secondHeldMs));
            second = scope.expiry();
        }
        QCOMPARE(second, secondExpiry);
        // Nothing fires late for a call that has ended.
        std::this_thread::sleep_for(200ms);
        QCOMPARE(fired.load(), int(firstExpiry != Expiry::None) + int(secondExpiry != Expiry::None));
    }

    // The limit counts from the last progress seen, not from the start of the call.
    void limitRunsFromTheLastProgress_data()
    {
        QTest::addColumn<Office>("before");
        QTest::addColumn<Office>("after");
        QTest::addColumn<bool>("givenUp");
        QTest::newRow("busy, then stopped") << Office::Busy << Office::Stopped << true;
        QTest::newRow("busy, then idle") << Office::Busy << Office::Idle << true;
        QTest::newRow("busy, then gone") << Office::Busy << Office::Gone << true;
        QTest::newRow("idle, then busy") << Office::Idle << Office::Busy << false;
    }

    void limitRunsFromTheLastProgress()
    {
        QFETCH(Office, before);
        QFETCH(Office, after);
        QFETCH(bool, givenUp);
        constexpr auto timeout = 400ms;
        FakeOffice fake;
        fake.state = before;
        std::atomic<int> fired { 0 };
        CallWatchdog watchdog([&] { ++fired; }, fake.probe(), SampleInterval, 30s);
        CallWatchdog::Scope scope(watchdog, timeout);
        // Most of a limit: an idle process is not given up yet, a busy one could have been were the
        // limit counted from the start.
        std::this_thread::sleep_for(300ms);
        fake.state = after;
        std::this_thread::sleep_for(timeout / 4);
        QVERIFY(!scope.expired());
        std::this_thread::sleep_for(timeout * 2);
        QCOMPARE(scope.expired(), givenUp);
        QCOMPARE(fired.load(), givenUp ? 1 : 0);
    }

    // Calls shorter than a sampling interval are never looked at, however many come in a row; a long
    // one is looked at no more often than once per interval.
    void looksOnlyAtLongCalls()
    {
        FakeOffice fake;
        fake.state = Office::Busy;
        std::atomic<int> fired { 0 };
        constexpr auto interval = 300ms;
        CallWatchdog watchdog([&] { ++fired; }, fake.probe(), interval, 30s);
        const auto end = std::chrono::steady_clock::now() + 3 * interval;
        int calls = 0;
        while (std::chrono::steady_clock::now() < end) {
            CallWatchdog::Scope scope(watchdog, 50ms);
            std::this_thread::sleep_for(2ms);
            ++calls;
        }
        QVERIFY(calls > 20);
        QCOMPARE(fake.looks.load(), 0);

        const auto held = 5 * interval;
        {
            CallWatchdog::Scope scope(watchdog, 50ms);
            std::this_thread::sleep_for(held);
            QVERIFY(!scope.expired());
        }
        QVERIFY(fake.looks.load() >= 1);
        QVERIFY2(fake.looks.load() <= held / interval, qPrintable(QString::number(fake.looks.load())));
        QCOMPARE(fired.load(), 0);
    }

    void nestedScopesKeepTheOutermostLimit()
    {
        FakeOffice fake;
        std::atomic<int> fired { 0 };
        CallWatchdog watchdog([&] { ++fired; }, fake.probe(), SampleInterval, BusyLimit);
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
        FakeOffice fake;
        std::atomic<int> fired { 0 };
        {
            CallWatchdog watchdog([&] { ++fired; }, fake.probe(), SampleInterval, BusyLimit);
            CallWatchdog::Scope scope(watchdog, 100ms);
        }
        std::this_thread::sleep_for(300ms);
        QCOMPARE(fired.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCallWatchdog)
#include "TestCallWatchdog.moc"
