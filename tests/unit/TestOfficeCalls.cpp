#include "base/EventLoop.h"
#include "base/Failure.h"
#include "base/OfficeCalls.h"

#include <atomic>
#include <QtTest>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

/// Waits plainly and remembers what it saw.
class RecordingWaiter : public CallWaiter
{
public:
    // Installed for exactly the object's lifetime. A failed check returns early from a test, and
    // the destructor still removes the waiter, so the next test starts without one.
    RecordingWaiter() { OfficeCalls::install(this); }
    ~RecordingWaiter() override { OfficeCalls::install(nullptr); }

    void wait(PendingCall& call) override
    {
        ++waits;
        pendingWhileWaiting = OfficeCalls::pending();
        // The hook runs on the caller's thread with the call still pending, which is where the
        // tests try a second call or post work.
        if (during)
            during();
        // Returns only once the call has finished, looking again every 10 ms.
        while (!call.waitFor(10ms)) { }
        finishedAfterWait = call.finished();
    }

    int waits = 0;
    bool pendingWhileWaiting = false;
    bool finishedAfterWait = false;
    std::function<void()> during;
};

} // namespace

// Calls into the office run on a worker while the installed waiter waits; without one, on the spot.
class TestOfficeCalls : public QObject
{
    Q_OBJECT

private slots:
    void withoutWaiterCallsRunOnTheSpot()
    {
        // The test means nothing if an earlier one left its waiter installed.
        QVERIFY(!OfficeCalls::installedWaiter());
        std::thread::id ranOn;
        const int result = OfficeCalls::run([&] {
            ranOn = std::this_thread::get_id();
            return 7;
        });
        QCOMPARE(result, 7);
        QVERIFY(ranOn == std::this_thread::get_id());
        QVERIFY(!OfficeCalls::pending());
    }

    void withWaiterCallsRunOnTheWorker()
    {
        RecordingWaiter waiter;
        std::thread::id ranOn;
        std::thread::id nestedRanOn;
        const QString result = OfficeCalls::run([&] {
            ranOn = std::this_thread::get_id();
            // A call made inside a call runs where it is made.
            OfficeCalls::run([&] { nestedRanOn = std::this_thread::get_id(); });
            return QStringLiteral("done");
        });
        QCOMPARE(result, QStringLiteral("done"));
        QVERIFY(ranOn != std::this_thread::get_id());
        QVERIFY(nestedRanOn == ranOn);
        // Two calls were made but one wait counted: the nested call ran directly on the worker.
        QCOMPARE(waiter.waits, 1);
        QVERIFY(waiter.pendingWhileWaiting);
        QVERIFY(waiter.finishedAfterWait);
        QVERIFY(!OfficeCalls::pending());
    }

    void aFailureReachesTheCaller()
    {
        RecordingWaiter waiter;
        try {
            OfficeCalls::run([] { throw Failure(QStringLiteral("refused"), 76); });
            // Reached only if run() swallowed the exception thrown on the worker.
            QFAIL("no failure");
        } catch (const Failure& failure) {
            QCOMPARE(failure.description(), QStringLiteral("refused"));
            QCOMPARE(failure.number(), 76);
        }
        QVERIFY(!OfficeCalls::pending());
        // The worker goes on serving calls.
        QCOMPARE(OfficeCalls::run([] { return 3; }), 3);
    }

    void callsFromOtherThreadsDoNotWait()
    {
        RecordingWaiter waiter;
        std::thread::id caller;
        std::thread::id ranOn;
        std::thread([&] {
            caller = std::this_thread::get_id();
            OfficeCalls::run([&] { ranOn = std::this_thread::get_id(); });
        }).join();
        // Both ids are read after join(), so the other thread has finished writing them.
        QVERIFY(ranOn == caller);
        QCOMPARE(waiter.waits, 0);
    }

    // A reading office's thread makes its calls while the window's thread puts its waiter in place and
    // takes it away again (windows come and go): every one of them runs on the spot, never on the worker.
    void callsFromOtherThreadsRunOnTheSpotWhileWaitersComeAndGo()
    {
        std::atomic_bool done = false;
        std::atomic_int elsewhere = 0;
        std::atomic_int calls = 0;
        std::thread reading([&] {
            const std::thread::id self = std::this_thread::get_id();
            while (!done || calls == 0) {
                OfficeCalls::run([&] {
                    if (std::this_thread::get_id() != self)
                        ++elsewhere;
                });
                ++calls;
            }
        });
        for (int round = 0; round < 200; ++round) {
            RecordingWaiter waiter;
            OfficeCalls::run([] {});
            QCOMPARE(waiter.waits, 1);
        }
        done = true;
        reading.join();
        QVERIFY(calls > 0);
        QCOMPARE(elsewhere.load(), 0);
        QVERIFY(!OfficeCalls::installedWaiter());
    }

    void aSecondCallWhileOneIsPendingIsRefused()
    {
        RecordingWaiter waiter;
        bool refused = false;
        waiter.during = [&] {
            // Caught inside the hook; otherwise the exception would leave wait() while the outer
            // call is unfinished.
            try {
                OfficeCalls::run([] {});
            } catch (const std::logic_error&) {
                refused = true;
            }
        };
        OfficeCalls::run([] { std::this_thread::sleep_for(20ms); });
        QVERIFY(refused);
        QVERIFY(!OfficeCalls::pending());
    }

    // Work posted while a call is pending runs once the call returned, in the order posted.
    void postedWorkWaitsForTheCall()
    {
        RecordingWaiter waiter;
        QStringList ran;
        QObject context;
        waiter.during = [&] {
            EventLoop::post(&context, [&] { ran.append(QStringLiteral("first")); });
            EventLoop::post(&context, [&] { ran.append(QStringLiteral("second")); });
            // Delivered here as another loop would deliver them: they are kept aside.
            QCoreApplication::processEvents();
        };
        OfficeCalls::run([] { std::this_thread::sleep_for(50ms); });
        // The events were already delivered inside the hook, yet nothing ran: neither that
        // delivery nor the end of the call starts the work. The next pass of the event loop does.
        QVERIFY(ran.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(ran, QStringList({ QStringLiteral("first"), QStringLiteral("second") }));
    }

    void postedWorkOfAGoneContextIsDropped()
    {
        bool ran = false;
        auto context = std::make_unique<QObject>();
        EventLoop::post(context.get(), [&] { ran = true; });
        // The context goes after posting but before delivery, so the work is still queued when its
        // owner disappears.
        context.reset();
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }
};

QTEST_MAIN(TestOfficeCalls)
#include "TestOfficeCalls.moc"
