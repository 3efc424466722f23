#include "base/EventLoop.h"
#include "base/OfficeCalls.h"
#include "import/ImportRun.h"
#include "mock/FakeOffice.h"
#include "mock/ScriptedDialogs.h"
#include "mock/TempSettings.h"
#include "window/Form1.h"
#include "window/ListView1.h"

#include <atomic>
#include <QCloseEvent>
#include <QExposeEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <thread>

using namespace std::chrono_literals;

namespace {

QStringList list(std::initializer_list<const char*> texts)
{
    QStringList result;
    for (const char* text : texts)
        result.append(QString::fromUtf8(text));
    return result;
}

/// Counts the events of one type a widget receives while the office call sleeps.
class DuringCall : public QObject
{
public:
    DuringCall(QEvent::Type type, const std::atomic<bool>& sleeping)
        : m_type(type)
        , m_sleeping(sleeping)
    { }

    int during = 0;
    int outside = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            ++(m_sleeping ? during : outside);
        return false;
    }

private:
    QEvent::Type m_type;
    const std::atomic<bool>& m_sleeping;
};

/// The shown window with the office in memory; opening the second workbook makes a slow call into it.
struct Window
{
    ScriptedDialogs dialogs;
    TempSettings settings;
    FakeOffice office;
    /// Empty: no pointer, skin or sample file.
    QTemporaryDir programFolder;
    Form1 form { Form1::Services { dialogs, settings.settings(), office, office, programFolder.path() } };
    std::atomic<bool> sleeping { false };
    /// Runs on the worker thread while the call sleeps, before it sleeps.
    std::function<void()> duringCall;
    /// Runs on the window's thread as the slow call returns.
    std::function<void()> afterCall;
    bool slowCallMade = false;

    Window()
    {
        office.addWorkbook(QStringLiteral("/data/w1.xlsx"), list({ "A" }));
        office.addWorkbook(QStringLiteral("/data/w2.xlsx"), list({ "B" }));
        office.addWorkbook(QStringLiteral("/data/w3.xlsx"), list({ "C" }));
        for (const char* path : { "/data/w1.xlsx", "/data/w2.xlsx", "/data/w3.xlsx" })
            listView()->append(QString::fromUtf8(path));
        office.onCall = [this](const QString& op) {
            if (op != QLatin1String("openWorkbook") || office.calls(op) != 2)
                return;
            slowCallMade = true;
            OfficeCalls::run([this] {
                sleeping = true;
                if (duringCall)
                    duringCall();
                std::this_thread::sleep_for(1500ms);
                sleeping = false;
            });
            if (afterCall)
                afterCall();
        };
        form.showCentred();
    }

    template <typename T> T* child(const char* name)
    {
        auto* found = form.findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    ListView1* listView() { return child<ListView1>("ListView1"); }
    QProgressBar* progressBar() { return child<QProgressBar>("ProgressBar1"); }

    /// A click on a button, as input that reaches the application; posted from any thread.
    static std::function<void()> clickPoster(QPushButton* button)
    {
        const QPointF local = QRectF(button->rect()).center();
        const QPointF global = button->mapToGlobal(local);
        // Made here: an event's pointing device belongs to the window's thread.
        auto press = std::make_shared<QMouseEvent>(
            QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        auto release = std::make_shared<QMouseEvent>(
            QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        return [button, press, release] {
            QCoreApplication::postEvent(button, press->clone());
            QCoreApplication::postEvent(button, release->clone());
        };
    }
};

} // namespace

// While a call into the office is pending the window paints, and nothing the user or the program does
// runs until the call returns.
class TestWindowDuringOfficeCall : public QObject
{
    Q_OBJECT

private slots:
    void init() { EventLoop::resetAbandoned(); }
    void cleanup() { EventLoop::resetAbandoned(); }

    void paintsWhileTheCallIsPending()
    {
        Window window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.form));
        DuringCall paints(QEvent::Paint, window.sleeping);
        window.progressBar()->installEventFilter(&paints);
        QString textDuringCall;
        window.office.onCall = [&, slow = window.office.onCall](const QString& op) {
            // The bar still to be painted as the call begins, as after a change the desktop asked for.
            if (op == QLatin1String("openWorkbook") && window.office.calls(op) == 2)
                window.progressBar()->update();
            slow(op);
        };
        // The desktop shows the window again while the office works.
        window.duringCall = [&] {
            QCoreApplication::postEvent(
                window.form.windowHandle(), new QExposeEvent(QRegion(window.form.rect())));
        };
        window.afterCall = [&] { textDuringCall = window.progressBar()->text(); };
        window.dialogs.answerMessage();
        window.child<QPushButton>("PushButton2")->click();

        QVERIFY(window.slowCallMade);
        QCOMPARE(textDuringCall, QStringLiteral("Processing: w2.xlsx"));
        // The bar changed just before the call and is painted while the office works.
        QVERIFY2(paints.during > 0, qPrintable(QStringLiteral("%1 paints outside").arg(paints.outside)));
        QCOMPARE(window.dialogs.messages(), list({ "Done." }));
        QCOMPARE(window.office.documents().first()->names(), list({ "C", "B", "A" }));
    }

    // Input that reaches the application during the call is handed on afterwards, and acted on at the
    // run's next yield as a click is today: Move Up does nothing while the run is busy.
    void inputWaitsForTheCall()
    {
        Window window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.form));
        auto* clear = window.child<QPushButton>("PushButton10");
        QSignalSpy clicked(clear, &QPushButton::clicked);
        DuringCall presses(QEvent::MouseButtonPress, window.sleeping);
        clear->installEventFilter(&presses);
        int clicksAsCallReturned = -1;
        bool busyAtTheClick = false;
        connect(clear, &QPushButton::clicked, &window.form, [&] { busyAtTheClick = window.form.isBusy(); });
        window.duringCall = Window::clickPoster(clear);
        window.afterCall = [&] { clicksAsCallReturned = int(clicked.count()); };
        window.dialogs.answerMessage();
        window.child<QPushButton>("PushButton2")->click();

        QCOMPARE(clicksAsCallReturned, 0);
        QCOMPARE(presses.during, 0);
        QCOMPARE(clicked.count(), 1);
        QVERIFY(busyAtTheClick);
        // Clear List did nothing while the run was busy.
        QCOMPARE(window.listView()->count(), 3);
        QCOMPARE(window.dialogs.messages(), list({ "Done." }));
    }

    // Posted work of the program and its timers wait for the call; they run at the run's next yield.
    void programWorkWaitsForTheCall()
    {
        Window window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.form));
        bool postedRan = false;
        bool timerFired = false;
        bool postedRanDuringCall = true;
        bool timerFiredDuringCall = true;
        unsigned long long yieldsAtCallReturn = 0;
        unsigned long long yieldsAtPosted = 0;
        window.office.onCall = [&, slow = window.office.onCall](const QString& op) {
            if (op == QLatin1String("openWorkbook") && window.office.calls(op) == 2) {
                EventLoop::post(&window.form, [&] {
                    postedRan = true;
                    yieldsAtPosted = EventLoop::yieldCount();
                });
                QTimer::singleShot(1ms, &window.form, [&] { timerFired = true; });
            }
            slow(op);
        };
        window.afterCall = [&] {
            postedRanDuringCall = postedRan;
            timerFiredDuringCall = timerFired;
            yieldsAtCallReturn = EventLoop::yieldCount();
        };
        window.dialogs.answerMessage();
        window.child<QPushButton>("PushButton2")->click();

        QVERIFY(window.slowCallMade);
        QVERIFY(!postedRanDuringCall);
        QVERIFY(!timerFiredDuringCall);
        QVERIFY(postedRan);
        QVERIFY(timerFired);
        QCOMPARE(yieldsAtPosted, yieldsAtCallReturn + 1);
        QCOMPARE(window.office.documents().first()->names(), list({ "C", "B", "A" }));
    }

    // A drop during the call is taken once the call returned; its files join the list after the run.
    void dropDuringTheCallWaits()
    {
        Window window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.form));
        QTemporaryDir folder;
        const QString dropped = folder.filePath(QStringLiteral("Dropped.xlsx"));
        QFile file(dropped);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        int countAsCallReturned = -1;
        window.office.onCall = [&, slow = window.office.onCall](const QString& op) {
            if (op == QLatin1String("openWorkbook") && window.office.calls(op) == 2)
                emit window.listView()->filesDropped({ dropped });
            slow(op);
        };
        window.afterCall = [&] { countAsCallReturned = window.listView()->count(); };
        window.dialogs.answerMessage();
        window.child<QPushButton>("PushButton2")->click();
        QTRY_COMPARE(window.listView()->count(), 4);

        QCOMPARE(countAsCallReturned, 3);
        QCOMPARE(window.listView()->text(4), dropped);
    }

    // Closing the window during the call closes it as the call returns; the run ends at its next yield.
    void closeTakesEffectAsTheCallReturns()
    {
        Window window;
        QVERIFY(QTest::qWaitForWindowExposed(&window.form));
        DuringCall closes(QEvent::Close, window.sleeping);
        window.form.installEventFilter(&closes);
        bool abandonedAsCallReturned = false;
        bool visibleAsCallReturned = true;
        window.duringCall = [&] { QCoreApplication::postEvent(window.form.windowHandle(), new QCloseEvent); };
        window.afterCall = [&] {
            abandonedAsCallReturned = EventLoop::isAbandoned();
            visibleAsCallReturned = window.form.isVisible();
        };
        window.dialogs.answerMessage();
        window.child<QPushButton>("PushButton2")->click();

        QCOMPARE(closes.during, 0);
        QCOMPARE(closes.outside, 1);
        QVERIFY(abandonedAsCallReturned);
        QVERIFY(!visibleAsCallReturned);
        // The run ended at its next yield: the third workbook was never opened, no "Done.".
        QCOMPARE(window.office.calls(QStringLiteral("openWorkbook")), 2);
        QVERIFY(window.dialogs.messages().isEmpty());
    }
};

QTEST_MAIN(TestWindowDuringOfficeCall)
#include "TestWindowDuringOfficeCall.moc"
