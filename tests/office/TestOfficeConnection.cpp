#include "import/CalcApi.h"
#include "import/ExcelApi.h"
#include "office/OfficeFixture.h"
#include "office/SampleWorkbooks.h"

#include <atomic>
#include <csignal>
#include <optional>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Short, so a stopped office is given up quickly; every real call here takes far less.
constexpr int CallTimeoutMs = 4000;

/// Runs the operation until it throws; returns what it threw (nothing when it never did).
template <typename F> std::optional<Failure> failureOf(F&& operation, int attempts = 1)
{
    // The first exception ends the loop, so it is the one reported. An operation that throws on
    // its third run is run three times, even when 1000 attempts are allowed.
    for (int i = 0; i < attempts; ++i) {
        try {
            operation();
        } catch (const OfficeLost& lost) {
            // The result type holds a Failure, so the type of the exception is gone for the
            // caller; the number is what still tells a loss from other failures.
            return lost;
        } catch (const Failure& failure) {
            return failure;
        }
    }
    return std::nullopt;
}

bool isOfficeLost(const std::optional<Failure>& failure)
{
    // An empty result counts as not lost, so a test that expects a loss also fails when nothing
    // was thrown.
    return failure && failure->number() == ErrorNumber::OfficeLost;
}

} // namespace

// Finding, starting, reusing and losing the office.
class TestOfficeConnection : public QObject
{
    Q_OBJECT

private:
    // Filled by init() and emptied by cleanup() around each test function and each of its data
    // rows, so no row meets the backend of the one before.
    std::optional<OfficeFixture> m_office;

    std::shared_ptr<CalcDocument> newDocument()
    {
        // Connects anew on each call and keeps no office object, so after a loss this is the call
        // that has to reach another office.
        return m_office->backend().office().connect()->newDocument();
    }

    /// After a loss the next connection reaches a new office that works.
    void expectFreshOffice(qint64 lostPid)
    {
        const auto document = newDocument();
        // Both checks are needed: a pid of 0 also differs from the lost one, but means that no
        // office is known.
        QVERIFY(m_office->backend().officePid() != 0);
        QVERIFY(m_office->backend().officePid() != lostPid);
        // A new pid alone does not show that the office answers, so a name is written and read
        // back.
        document->insertNewByName(QStringLiteral("Works"), 0);
        QCOMPARE(document->sheetName(0), QStringLiteral("Works"));
        m_office->kit().close(*document);
    }

private slots:
    void init() { m_office.emplace(CallTimeoutMs); }

    void cleanup() { m_office.reset(); }

    void readsItsOptionsFromTheEnvironment_data()
    {
        // Unset, "abc" and "-5" are all expected to give the timeout 60000, while "1500" and "250"
        // are taken as they are. "YES" shows that capitals are accepted too.
        QTest::addColumn<QByteArray>("headless");
        QTest::addColumn<QByteArray>("timeout");
        QTest::addColumn<bool>("expectedHeadless");
        QTest::addColumn<int>("expectedTimeout");
        QTest::newRow("one") << QByteArray("1") << QByteArray("1500") << true << 1500;
        QTest::newRow("true") << QByteArray("true") << QByteArray() << true << 60000;
        QTest::newRow("yes") << QByteArray("YES") << QByteArray("abc") << true << 60000;
        QTest::newRow("zero") << QByteArray("0") << QByteArray("-5") << false << 60000;
        QTest::newRow("unset") << QByteArray() << QByteArray("250") << false << 250;
    }

    void readsItsOptionsFromTheEnvironment()
    {
        QFETCH(QByteArray, headless);
        QFETCH(QByteArray, timeout);
        QFETCH(bool, expectedHeadless);
        QFETCH(int, expectedTimeout);
        // An empty value in a row stands for a variable that is not set, which is not the same as
        // one set to an empty text.
        const auto setOrUnset = [](const char* name, const QByteArray& value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        setOrUnset("MERGELOFT_OFFICE_HEADLESS", headless);
        setOrUnset("MERGELOFT_OFFICE_TIMEOUT_MS", timeout);
        qputenv("MERGELOFT_SOFFICE", "/opt/some/soffice");
        qputenv("MERGELOFT_OFFICE_PROFILE", "/tmp/elsewhere");
        const OfficeOptions options = OfficeOptions::fromEnvironment();
        // Done before the checks, because a failing QCOMPARE returns at once and would leave this
        // program path set for the rest of the process.
        qunsetenv("MERGELOFT_SOFFICE");
        QCOMPARE(options.headless, expectedHeadless);
        QCOMPARE(options.callTimeoutMs, expectedTimeout);
        QCOMPARE(options.sofficePath, QStringLiteral("/opt/some/soffice"));
        QCOMPARE(options.profileDir, QStringLiteral("/tmp/elsewhere"));
    }

    void pipeIsPrivateToUserAndProfile()
    {
        // None of the backends here is connected: the pipe name has to follow from the user and
        // the options alone. Equal options must give an equal name, or a later program start could
        // not find the office left running.
        OfficeOptions options = m_office->options();
        const OfficeBackend same(options);
        options.profileDir = m_office->path(QStringLiteral("other-profile"));
        const OfficeBackend other(options);
        // An empty profile directory selects the default one under the generic data location,
        // which is compared in full below.
        options.profileDir.clear();
        const OfficeBackend standard(options);

        const QString name = m_office->backend().pipeName();
        QVERIFY(name.contains(QString::number(::getuid())));
        QCOMPARE(same.pipeName(), name);
        QVERIFY(other.pipeName() != name);
        QVERIFY(standard.pipeName() != name);
        QCOMPARE(standard.profileDir(),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                + QStringLiteral("/mergeloft/office-profile"));
    }

    void installationCheckRunsTheProgram_data()
    {
        // Only the program that prints its version and ends with 0 counts as installed. Exiting
        // with 1 after writing to stderr, ending well without a word, and lacking the execute
        // permission all count as not installed.
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("installed");
        QTest::newRow("answers") << QByteArray("#!/bin/sh\necho 'LibreOffice 7.4.7.2'\n") << true;
        QTest::newRow("fails") << QByteArray("#!/bin/sh\necho broken >&2\nexit 1\n") << false;
        QTest::newRow("silent") << QByteArray("#!/bin/sh\nexit 0\n") << false;
        QTest::newRow("not executable") << QByteArray() << false;
    }

    void installationCheckRunsTheProgram()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, installed);
        const QString program = m_office->path(QStringLiteral("soffice"));
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An empty script marks the row without execute permission. Its file still gets text that
        // would answer, so the permission skipped below is the one thing that can fail it.
        file.write(script.isEmpty() ? QByteArray("#!/bin/sh\necho 'LibreOffice'\n") : script);
        file.close();
        if (!script.isEmpty())
            QVERIFY(file.setPermissions(
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        OfficeOptions options = m_office->options();
        options.sofficePath = program;
        OfficeBackend backend(options);
        QCOMPARE(backend.office().isInstalled(), installed);
    }

    void missingInstallation()
    {
        OfficeOptions options = m_office->options();
        options.sofficePath = m_office->path(QStringLiteral("nowhere/soffice"));
        OfficeBackend backend(options);
        QVERIFY(backend.sofficePath().isEmpty());
        QVERIFY(!backend.office().isInstalled());
        // With nothing to start, a warm-up has to return quietly; an exception leaving this call
        // would fail the test.
        backend.office().warmUp();
        const auto failure = failureOf([&] { backend.office().connect(); });
        QVERIFY(failure);
        // A program that was never found is an ordinary failure. Only an office that was there can
        // be lost.
        QVERIFY(!isOfficeLost(failure));
        QCOMPARE(backend.officePid(), 0);
        // The wrong path belongs to the options of the local backend; the fixture's own still
        // finds its program.
        QVERIFY(m_office->backend().office().isInstalled());
    }

    void freshProfileAsksNothing()
    {
        m_office->start();
        // Read only after start(), when the office has run with this profile.
        QFile file(m_office->backend().profileDir() + QStringLiteral("/user/registrymodifications.xcu"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString registry = QString::fromUtf8(file.readAll());
        // Searches the text of the registry for one setting. The path is escaped because its dots
        // would otherwise match any character, [^>]* leaves room for further attributes after the
        // name, and the closing tag makes the value match whole: "2" does not pass for "20".
        const auto setTo = [&](const char* path, const char* name, const char* value) {
            const QString pattern
                = QStringLiteral(R"(<item oor:path="%1"><prop oor:name="%2"[^>]*><value>%3</value>)")
                      .arg(QRegularExpression::escape(QLatin1String(path)), QLatin1String(name),
                          QLatin1String(value));
            return registry.contains(QRegularExpression(pattern));
        };
        QVERIFY(setTo("/org.openoffice.Office.Common/Misc", "ShowTipOfTheDay", "false"));
        QVERIFY(setTo("/org.openoffice.Office.Common/Misc", "FirstRun", "false"));
        QVERIFY(setTo("/org.openoffice.Setup/Office", "ooSetupInstCompleted", "true"));
        QVERIFY(setTo("/org.openoffice.Office.UI.Infobar/Enabled", "WhatsNew", "false"));
        QVERIFY(setTo("/org.openoffice.Office.Common/Save/Document", "GenerateThumbnail", "false"));
        QVERIFY(setTo("/org.openoffice.Office.Common/Security/Scripting", "MacroSecurityLevel", "2"));
        QVERIFY(setTo("/org.openoffice.Office.Calc/Content/Update", "Link", "1"));
    }

    void warmUpStartsTheOfficeInTheBackground()
    {
        // The fixture starts no office by itself, so a pid seen later comes from the warm-up.
        QCOMPARE(m_office->backend().officePid(), 0);
        m_office->backend().office().warmUp();
        // Nothing connects here: the office comes up on its own.
        QTRY_VERIFY_WITH_TIMEOUT(m_office->backend().officePid() != 0, 30000);
        m_office->start();
        QVERIFY(m_office->backend().officePid() != 0);
    }

    void everyWarmUpHearsTheOutcome_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("office installed") << true;
        QTest::newRow("no office installed") << false;
    }
    // A warm-up asked for while one still connects is answered by it: each hears the outcome, through
    // this thread's event loop, and a later one too.
    void everyWarmUpHearsTheOutcome()
    {
        QFETCH(bool, installed);
        OfficeOptions options = m_office->options();
        if (!installed)
            options.sofficePath = m_office->path(QStringLiteral("nowhere/soffice"));
        // Filled only in the row without an installation. The reference below then points into it,
        // otherwise to the fixture's backend, so it has to live as long as the reference.
        std::optional<OfficeBackend> own;
        OfficeBackend& backend = installed ? m_office->backend() : own.emplace(options);
        QList<bool> heard;
        bool onThisThread = true;
        // The thread is captured by value when the lambda is made, so each call compares the
        // thread it runs on with the one that asked.
        const auto done = [&, asking = QThread::currentThread()](bool reached) {
            heard << reached;
            onThisThread = onThisThread && QThread::currentThread() == asking;
        };
        backend.office().warmUp(done);
        // No event loop runs between these two calls, so the second is made before the first can
        // have been answered on this thread.
        backend.office().warmUp(done);
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 2, 60000);
        backend.office().warmUp(done);
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 3, 30000);
        QCOMPARE(heard, QList<bool>(3, installed));
        QVERIFY(onThisThread);
        QCOMPARE(backend.officePid() != 0, installed);
    }

    // As the window closes: an office holding no document ends, one holding any (hidden or visible) stays,
    // and none is started to be ended.
    void endsTheOfficeOnlyWhenItHoldsNoDocument_data()
    {
        QTest::addColumn<bool>("started");
        // The sign picks the kind: above zero a new Calc document, below zero a workbook opened
        // through the reader, zero neither.
        QTest::addColumn<int>("documents");
        QTest::addColumn<bool>("ended");
        QTest::newRow("no office") << false << 0 << false;
        QTest::newRow("no document") << true << 0 << true;
        QTest::newRow("a document") << true << 1 << false;
        QTest::newRow("a hidden workbook") << true << -1 << false;
    }
    void endsTheOfficeOnlyWhenItHoldsNoDocument()
    {
        QFETCH(bool, started);
        QFETCH(int, documents);
        std::shared_ptr<CalcDocument> document;
        std::shared_ptr<Workbook> workbook;
        if (started)
            m_office->start();
        if (documents > 0)
            document = newDocument();
        if (documents < 0) {
            const QString path = m_office->path(QStringLiteral("held.xlsx"));
            m_office->kit().createWorkbook(SampleWorkbooks::large(1, 10, 2), path);
            workbook = m_office->backend().reader().open(path);
        }
        // Taken before the call, because the process itself is looked for afterwards, when the
        // backend may no longer know it.
        const qint64 pid = m_office->backend().officePid();
        QCOMPARE(pid != 0, started);

        QTEST(m_office->backend().endIfUnused(), "ended");
        QFETCH(bool, ended);
        // Signal 0 sends nothing and only tells whether the process exists. It is asked repeatedly
        // for up to 15 seconds, since the process may still be shutting down when endIfUnused()
        // returns.
        if (ended)
            QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(pid), 0) != 0, 15000);
        else
            QCOMPARE(m_office->backend().officePid(), pid);
        if (document)
            m_office->kit().close(*document);
        if (workbook)
            workbook->close();
    }

    void laterProgramStartReusesTheOffice()
    {
        // The returned pointer is dropped at once, yet the office keeps the document open, as the
        // count of at least one shows.
        newDocument()->insertNewByName(QStringLiteral("Kept"), 0);
        const qint64 pid = m_office->backend().officePid();
        const int documents = m_office->kit().openDocumentCount();
        QVERIFY(documents >= 1);

        // The same count and the same pid afterwards show that the office was neither emptied nor
        // replaced.
        m_office->restartProgram();
        QCOMPARE(m_office->kit().openDocumentCount(), documents);
        QCOMPARE(m_office->backend().officePid(), pid);
    }

    void killedOfficeIsLostAndReplaced()
    {
        m_office->kit().createWorkbook(
            SampleWorkbooks::mixed(), m_office->path(QStringLiteral("mixed.xlsx")));
        const auto document = newDocument();
        const qint64 pid = m_office->backend().officePid();
        QVERIFY(pid != 0);
        // The bridge may still write to the dead office's pipe: that must not end this program.
        struct sigaction pipeAction = {};
        // With a null new action, sigaction changes nothing and only reads the current one.
        QCOMPARE(::sigaction(SIGPIPE, nullptr, &pipeAction), 0);
        QVERIFY(pipeAction.sa_handler == SIG_IGN);

        // Shared by both threads, hence atomic. The killer waits for it and then another 300 ms,
        // so that the signal lands during the import work and not before it has begun.
        std::atomic<bool> started = false;
        std::thread killer([&] {
            while (!started)
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(300ms);
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        });
        // Keep the office busy with what an import does until the kill lands.
        const auto lost = failureOf(
            [&] {
                started = true;
                const auto workbook
                    = m_office->backend().reader().open(m_office->path(QStringLiteral("mixed.xlsx")));
                // Worksheets are numbered from 1 and taken last first, as in an import: of three,
                // 3, then 2, then 1.
                for (int j = workbook->worksheetCount(); j >= 1; --j)
                    workbook->worksheet(j)->copyCells();
                document->sheetNames();
                workbook->close();
            },
            1000);
        // Joined before any check: a failing one returns from the test, and destroying a thread
        // that is still joinable ends the whole program.
        killer.join();
        QVERIFY2(isOfficeLost(lost), lost ? qPrintable(lost->description()) : "no failure at all");

        // Objects of the lost office stay lost, even once a new office runs.
        QVERIFY(isOfficeLost(failureOf([&] { document->sheetCount(); })));
        expectFreshOffice(pid);
        QVERIFY(isOfficeLost(failureOf([&] { document->sheetCount(); })));
    }

    void stoppedOfficeIsGivenUp()
    {
        const auto document = newDocument();
        const qint64 pid = m_office->backend().officePid();
        // SIGSTOP leaves the process alive but silent, so nothing breaks the connection and only
        // the call timeout can end the wait.
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);

        const auto lost = failureOf([&] { document->sheetNames(); });
        QVERIFY(isOfficeLost(lost));
        // The message has to name the timeout in seconds: 4000 / 1000 gives "4".
        QVERIFY2(lost->description().contains(QString::number(CallTimeoutMs / 1000)),
            qPrintable(lost->description()));
        expectFreshOffice(pid);
    }

    void stoppedOfficeIsGivenUpWhileConnecting()
    {
        m_office->start();
        const qint64 pid = m_office->backend().officePid();
        m_office->restartProgram();
        // Stopped after the restart and before connect(), so the silence falls into connecting
        // itself and not into a later call on a document.
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);

        QVERIFY(isOfficeLost(failureOf([&] { m_office->backend().office().connect(); })));
        expectFreshOffice(pid);
    }
};

// The tests need an event loop for the warm-up answers but show nothing themselves, so an
// application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestOfficeConnection)
#include "TestOfficeConnection.moc"
