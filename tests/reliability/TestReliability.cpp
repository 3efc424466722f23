/*
 * Runs the main window and mergeloft-batch over a generated corpus and under staged faults, and
 * compares reports, arrived sheets and source files with what is expected. initTestCase starts an
 * office, makes the corpus with it and records the state of its files; the later tests share all
 * three, and cleanupTestCase compares the files with that record. The shared office may be
 * replaced by a new process on the way, so tests must close the documents they open. The
 * executable also serves as its own child process: main looks at an environment variable and then
 * plays a ReliabilityChild role instead of testing.
 */
#include "base/EventLoop.h"
#include "base/Locations.h"
#include "base/Settings.h"
#include "corpus/Corpus.h"
#include "corpus/OfficeProbe.h"
#include "import/CalcApi.h"
#include "import/uno/DocumentContent.h"
#include "import/uno/OfficeBackend.h"
#include "import/uno/SpreadsheetKit.h"
#include "mock/FakeOffice.h"
#include "mock/ScriptedDialogs.h"
#include "office/OfficeFixture.h"
#include "office/RecordingOffice.h"
#include "reliability/ReliabilityChild.h"
#include "reliability/ReliabilityLog.h"
#include "reliability/ReliabilityRun.h"
#include "window/Form1.h"
#include "window/ListView1.h"

#include <csignal>
#include <optional>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Holds a role name in a child's environment. Since children get a copy of this process's
// environment, main tells parent and child apart by this variable alone.
const char* const ChildVariable = "MERGELOFT_RELIABILITY_CHILD";

// Copies the matching cases in corpus order. No match gives an empty list, which is not an error
// here.
QList<CorpusCase> casesWhere(const Corpus& corpus, const std::function<bool(const CorpusCase&)>& test)
{
    QList<CorpusCase> cases;
    for (const CorpusCase& entry : corpus.cases()) {
        if (test(entry))
            cases.append(entry);
    }
    return cases;
}

/// Workbooks of marked sheets for the fault runs: "<name>.xlsx" with sheets "<name>a" and "<name>b".
QStringList makeWorkbooks(SpreadsheetKit& kit, const QString& folder, const QStringList& names)
{
    // Makes missing parents as well: the kill test asks for "killed/at a yield", two levels below
    // the scratch folder.
    QDir().mkpath(folder);
    QStringList paths;
    for (const QString& name : names) {
        WorkbookSpec layout;
        // "K3" gives the sheets "K3a" and "K3b", each with a single marker built from both names.
        // The tests recognise a sheet by that text, so the check does not depend on the sheet
        // names after the import.
        for (const QString& sheet : { name + QLatin1Char('a'), name + QLatin1Char('b') }) {
            SheetSpec sheetSpec;
            sheetSpec.name = sheet;
            sheetSpec.cells = { CellSpec { 0, 0, Corpus::marker(name, sheet), false, QString() } };
            layout.sheets.append(sheetSpec);
        }
        paths.append(folder + QLatin1Char('/') + name + QStringLiteral(".xlsx"));
        kit.createWorkbook(layout, paths.last());
    }
    return paths;
}

/// The A1 texts of every sheet of the documents.
QStringList markersIn(SpreadsheetKit& kit, const QList<std::shared_ptr<CalcDocument>>& documents)
{
    QStringList markers;
    for (const auto& document : documents) {
        const auto content = kit.read(*document);
        for (const QString& name : content->sheetNames())
            markers.append(content->cell(name, 0, 0).string);
    }
    // Sorted because the order of arrival is not what is compared. Duplicates stay in, so a sheet
    // that arrived twice still makes a comparison fail.
    markers.sort();
    return markers;
}

// The markers makeWorkbooks writes for these names, two per workbook, sorted like the result of
// markersIn so that the two lists compare directly. The suffixes "a" and "b" must stay the same in
// both functions.
QStringList expectedMarkers(const QStringList& names)
{
    QStringList markers;
    for (const QString& name : names)
        markers << Corpus::marker(name, name + QLatin1Char('a'))
                << Corpus::marker(name, name + QLatin1Char('b'));
    markers.sort();
    return markers;
}

// Tells an error report from a message such as "Done." by its location line, which follows a line
// break and starts with the window's part of the location.
bool isErrorReport(const QString& message)
{
    // Every location of the main window starts like the load step's, up to the procedure's name.
    const QString loadStep = Locations::loadStep();
    // Cuts after the last dot: "A.B.C" becomes "A.B.", so a report from another procedure of the
    // same window matches too.
    const QString windowLocation = loadStep.left(loadStep.lastIndexOf(QLatin1Char('.')) + 1);
    return message.contains(QStringLiteral("\r\n") + windowLocation);
}

/// The line numbers of the load step's error reports among the messages.
QList<int> loadStepReportLines(const QStringList& messages)
{
    static const QRegularExpression line(QStringLiteral("\r\n")
        + QRegularExpression::escape(Locations::loadStep()) + QStringLiteral("at line (\\d+)\r\r"));
    QList<int> lines;
    for (const QString& message : messages) {
        const QRegularExpressionMatch match = line.match(message);
        // A message that is no load step report gives 0 instead of being left out. The result thus
        // stays index for index with the messages, which settingsFaults relies on, and an
        // unexpected message shows up in the comparison.
        lines.append(match.hasMatch() ? match.captured(1).toInt() : 0);
    }
    return lines;
}

/// What a copy of this program run without root's rights said, or why it could not be run.
struct ChildResult
{
    // The child's own code after a normal exit, -2 when it ran out of time, and -1 when it crashed
    // or never started.
    int exitCode = -1;
    QString output;
    // Not empty when the child could not be run as intended. Callers must look at it before
    // exitCode, which then says nothing about the case.
    QString skip;
};

/// Runs a copy of this program in a role of ReliabilityChild, as the user "nobody" when this is root.
ChildResult runWithoutRoot(const QString& role, const QStringList& arguments, int timeoutMs)
{
    ChildResult result;
    QProcess child;
    // Standard error joins the output, so a complaint from setpriv can be recognised below and a
    // failing child's messages reach the test's report.
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ChildVariable), role);
    // An inherited TMPDIR may be closed to the user the child runs as; /tmp is normally open to
    // everyone.
    environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    // main creates a QApplication before it looks at the role, so even a child without a visible
    // window needs a platform that works without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    // Without root's rights already, the program runs as it is.
    QStringList command { QCoreApplication::applicationFilePath() };
    command << arguments;
    if (::geteuid() == 0) {
        // The command becomes "setpriv --reuid=65534 --regid=65534 --clear-groups program
        // arguments". Clearing the groups matters because root's supplementary groups would
        // otherwise stay and could still open the file.
        command = QStringList {
            QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")
        } + command;
        command.prepend(QStringLiteral("setpriv"));
    }
    // takeFirst also removes the program from the list, so this must come before setArguments. It
    // is setpriv for root and this executable otherwise.
    child.setProgram(command.takeFirst());
    child.setArguments(command);
    child.start();
    if (!child.waitForStarted()) {
        result.skip = QStringLiteral("setpriv is not available");
        return result;
    }
    // After the kill the second wait lets the process end before its output is read, so that the
    // report holds what it said up to then.
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished();
        result.output = QString::fromLocal8Bit(child.readAll());
        result.exitCode = -2;
        return result;
    }
    result.output = QString::fromLocal8Bit(child.readAll());
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is turned into
    // -1.
    result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    // By the usual convention 126 means a command that could not be executed and 127 one that was
    // not found. Both say that the role never ran, so the result is a skip and not a failure.
    if (result.output.startsWith(QLatin1String("setpriv:")) || result.exitCode == 126
        || result.exitCode == 127)
        result.skip = QStringLiteral("cannot drop root's rights: ") + result.output;
    return result;
}

} // namespace

// Whatever goes into the list, the import never changes it, never runs what is inside, never hangs and
// names every file it could not take in; the office failing and the settings failing leave a usable program.
class TestReliability : public QObject
{
    Q_OBJECT

private:
    // Declared first and therefore destroyed last: the folder is removed only after the office and
    // corpus objects are gone.
    QTemporaryDir m_scratch;
    // Empty until initTestCase and again after cleanupTestCase resets it, which gives the office a
    // definite start and end within the run.
    std::optional<OfficeFixture> m_office;
    // Stays empty when initTestCase ends before making it, which is why cleanupTestCase tests it.
    std::optional<Corpus> m_corpus;
    // The state of each corpus file right after the corpus was made, by path. It must not be
    // refreshed later, or a change made by an earlier test would go unnoticed.
    QMap<QString, FileState> m_originalFiles;
    ReliabilityLog m_log;

    // Dereferences m_office without a check, so it may be called only between its creation in
    // initTestCase and its reset in cleanupTestCase.
    SpreadsheetKit& kit() { return m_office->kit(); }

    // Finds each case again by the id in its result, then adds the run as a whole. The tests call
    // this before they verify the problems, because a failing QVERIFY2 returns at once and the run
    // would be missing from the log.
    void logCorpusRun(const QString& run, const CorpusRunResult& result)
    {
        for (const CaseResult& outcome : result.cases) {
            const CorpusCase& entry = m_corpus->byId(outcome.id);
            m_log.addCase(run, entry, outcome);
        }
        m_log.addRun(run, result);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_scratch.isValid());
        m_office.emplace();
        QElapsedTimer clock;
        clock.start();
        m_office->start();
        // restart gives the time so far and begins again from zero, so the next entry covers
        // making the corpus alone.
        m_log.addTiming(QStringLiteral("office start"), clock.restart());
        m_corpus.emplace(m_scratch.filePath(QStringLiteral("files")));
        // Caught here to show the description in the test's output. When initTestCase fails,
        // QtTest does not run the test functions, which could do nothing without a corpus.
        try {
            m_corpus->make(kit());
        } catch (const Failure& failure) {
            QFAIL(qPrintable(QStringLiteral("the corpus cannot be made: ") + failure.description()));
        }
        m_log.addTiming(QStringLiteral("making the corpus"), clock.elapsed());
        m_originalFiles = fileStates(m_corpus->files());
        // Guards against a corpus that came out nearly empty, over which the later tests would
        // pass while checking hardly anything.
        QVERIFY(m_originalFiles.size() >= 20);
        // Making the macro workbook must not run its macro: a marker left from here would look
        // like a run of the macro during an import.
        QVERIFY(!QFileInfo::exists(m_corpus->macroMarkerFile()));
    }

    // QtTest calls this before each test function and each data row, so what one of them left in
    // EventLoop does not carry over to the next.
    void init() { EventLoop::resetAbandoned(); }

    // The checks for the macro and the link can fail: allowed to, the office runs the macro, and a link
    // evaluated afresh fetches the changed secret.
    void macroAndLinkWouldReachOutside()
    {
        const CorpusCase& macro = m_corpus->byId(QStringLiteral("macro"));
        QCOMPARE(
            OfficeProbe::cellWithMacrosAllowed(m_office->backend(), macro.path, 0, 1), QStringLiteral("7"));
        // remove fails on a missing file, so this proves that the macro wrote its marker. It also
        // clears the marker, so that the imports that follow start without it.
        QVERIFY(QFile::remove(m_corpus->macroMarkerFile()));

        SheetSpec sheet;
        sheet.name = QStringLiteral("Again");
        sheet.cells = { CellSpec { 0, 0, m_corpus->linkFormula(), false, QString() } };
        const QString fresh = m_scratch.filePath(QStringLiteral("fresh-link.xlsx"));
        kit().createWorkbook(WorkbookSpec { { sheet }, QString() }, fresh);
        // The new workbook has just the formula, so its text has to come from the link's target,
        // which by now holds the secret.
        QCOMPARE(kit().open(fresh)->cell(sheet.name, 0, 0).string, Corpus::secretText());
        // The corpus's own link workbook, opened through the same kit, still shows the earlier
        // text. The secret turning up in an import therefore means that the link was fetched
        // again.
        QCOMPARE(kit()
                     .open(m_corpus->byId(QStringLiteral("external-link")).path)
                     ->cell(QStringLiteral("Link"), 0, 1)
                     .string,
            Corpus::linkedText());
    }

    void corpusThroughTheWindow()
    {
        // The cases left out have tests of their own: Walk belongs to walkOverTheCorpus,
        // separateRun to bigWorkbooks and unreadable to unreadableWorkbook. The others share one
        // window run, so files that must be refused stand in the same list as workbooks that must
        // arrive.
        const QList<CorpusCase> cases = casesWhere(*m_corpus, [](const CorpusCase& entry) {
            return entry.expect != CorpusCase::Expect::Walk && !entry.separateRun && !entry.unreadable;
        });
        const CorpusRunResult result = importCorpus(m_office->backend(), kit(), *m_corpus, cases);
        logCorpusRun(QStringLiteral("corpus"), result);
        QVERIFY2(result.problems.isEmpty(), qPrintable(result.problems.join(QLatin1Char('\n'))));
    }

    // One row for each case with separateRun, named by its id. The corpus is there already, since
    // QtTest calls data functions after initTestCase.
    void bigWorkbooks_data()
    {
        QTest::addColumn<QString>("id");
        for (const CorpusCase& entry : m_corpus->cases()) {
            if (entry.separateRun)
                QTest::newRow(qPrintable(entry.id)) << entry.id;
        }
    }

    void bigWorkbooks()
    {
        QFETCH(QString, id);
        const CorpusRunResult result
            = importCorpus(m_office->backend(), kit(), *m_corpus, { m_corpus->byId(id) });
        logCorpusRun(id, result);
        QVERIFY2(result.problems.isEmpty(), qPrintable(result.problems.join(QLatin1Char('\n'))));
    }

    // The same corpus through mergeloft-batch, which saves its results and runs an office of its own.
    // A folder given to it is walked, not refused, so the folder named like a workbook stays out.
    void corpusThroughBatch()
    {
#ifndef MERGELOFT_BATCH
        // Logged first because QSKIP returns at once; the log then tells why it has no batch run.
        m_log.addTiming(QStringLiteral("mergeloft-batch: not built, not tried"), 0);
        QSKIP("mergeloft-batch is not built");
#else
        const QList<CorpusCase> cases = casesWhere(*m_corpus, [](const CorpusCase& entry) {
            return entry.expect != CorpusCase::Expect::Walk && !entry.separateRun && !entry.unreadable
                && entry.id != QLatin1String("folder");
        });
        // A profile of its own keeps the program's office apart from the fixture's, which goes on
        // running, and lets the process count below look for this one alone.
        const QString profile = m_scratch.filePath(QStringLiteral("batch-profile"));
        const CorpusRunResult result = importCorpusInBatch(QStringLiteral(MERGELOFT_BATCH), profile,
            m_scratch.filePath(QStringLiteral("batch/merged.ods")), kit(), *m_corpus, cases);
        logCorpusRun(QStringLiteral("batch"), result);
        QVERIFY2(result.problems.isEmpty(), qPrintable(result.problems.join(QLatin1Char('\n'))));
        // The program shut its office down: nothing of it is left, no window and no hidden document.
        OfficeOptions options = m_office->options();
        options.profileDir = profile;
        // Serves only to point the process count at the program's profile; this test asks it for
        // no document. The count may take up to ten seconds to reach 0, as processes can outlive
        // the program briefly.
        OfficeBackend batchOffice(options);
        QTRY_COMPARE_WITH_TIMEOUT(OfficeProbe::officeProcessCount(batchOffice), 0, 10000);
#endif
    }

    // "Add All Excel(s) In Folder" over the whole corpus: the link loop ends the walk, every file is listed
    // once.
    void walkOverTheCorpus()
    {
        ScriptedDialogs dialogs;
        QTemporaryDir settingsFolder;
        Settings settings(settingsFolder.path());
        Form1 form(Form1::Services { dialogs, settings, m_office->backend().office(),
            m_office->backend().reader(), QCoreApplication::applicationDirPath() });
        // Both answers have to be in place before the click, because click() runs the whole walk,
        // its dialogs included, before it returns.
        dialogs.answerInput(QStringLiteral("*")).answerFolder(m_corpus->root());
        QElapsedTimer clock;
        clock.start();
        // Returns only when the walk has ended, so the time taken afterwards is that of the walk,
        // and a walk caught in the link loop would hang here.
        form.findChild<QPushButton*>(QStringLiteral("PushButton4"))->click();
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(dialogs.done(), qPrintable(dialogs.unexpected().join(QLatin1Char('\n'))));

        auto* list = form.findChild<ListView1*>(QStringLiteral("ListView1"));
        QStringList listed;
        // The rows count from 1 up to and including count().
        for (int i = 1; i <= list->count(); ++i)
            listed.append(list->text(i));
        QStringList expected;
        // The corpus may list files outside its root, which a walk from there does not meet. The
        // added slash matters: with the root "/x/files", "/x/files2/a.xlsx" must not pass as lying
        // below it.
        for (const QString& path : m_corpus->files()) {
            if (path.startsWith(m_corpus->root() + QLatin1Char('/')))
                expected.append(path);
        }
        QStringList sortedListed = listed;
        sortedListed.sort();
        // Names each missing path, since a failing QCOMPARE of two lists shows only where they
        // first differ.
        for (const QString& path : std::as_const(expected)) {
            if (!sortedListed.contains(path))
                qWarning() << "not listed:" << path;
        }
        // Only the listed side is sorted here, so files() has to come in sorted order. A path
        // listed twice makes the lengths differ and fails too.
        QCOMPARE(sortedListed, expected);
        // Checked apart from the comparison above, so that these two stay excluded even if files()
        // should come to contain them.
        for (const QString& missing : { m_corpus->byId(QStringLiteral("folder")).path,
                 m_corpus->byId(QStringLiteral("self-link")).path })
            QVERIFY(!listed.contains(missing));
        m_log.addWalk(m_corpus->byId(QStringLiteral("link-loop-tree")),
            QStringLiteral("the walk over the corpus ended and listed each of its %1 files once; the folder "
                           "named like a workbook and the link to itself are not listed")
                .arg(listed.size()),
            elapsed);
    }

    // Root reads every file: the unreadable workbook is tried by a copy of this program as "nobody", with
    // an office of its own.
    void unreadableWorkbook()
    {
        QElapsedTimer clock;
        clock.start();
        // Four minutes, because the child has to start an office before it can try the workbook.
        const ChildResult child = runWithoutRoot(QStringLiteral("unreadable"), {}, 240000);
        const CorpusCase& entry = m_corpus->byId(QStringLiteral("unreadable"));
        if (!child.skip.isEmpty()) {
            m_log.addSkipped(entry, child.skip);
            QSKIP(qPrintable(child.skip));
        }
        // With 77 the child itself asks for a skip and gives the reason in its output. This has to
        // be tested before the check for 0, which would turn the skip into a failure.
        if (child.exitCode == 77) {
            m_log.addSkipped(entry, child.output.trimmed());
            QSKIP(qPrintable(child.output));
        }
        QVERIFY2(child.exitCode == 0, qPrintable(child.output));
        m_log.addChildCase(entry, child.output, clock.elapsed());
    }

    // The first row kills the office from inside the yield, before the run goes on to its next
    // call. The second kills it from a thread 50 ms later, when the run has moved on.
    void officeKilledDuringRun_data()
    {
        QTest::addColumn<bool>("betweenCalls");
        QTest::newRow("at a yield") << true;
        QTest::newRow("inside a call") << false;
    }

    void officeKilledDuringRun()
    {
        QFETCH(bool, betweenCalls);
        // Each row gets a folder of its own, so the second does not write over the first one's
        // workbooks.
        const QString folder
            = m_scratch.filePath(QStringLiteral("killed/") + QString::fromLatin1(QTest::currentDataTag()));
        // Enough workbooks after the third that a kill shortly after its yield lands inside the run.
        QStringList names;
        for (int i = 1; i <= 12; ++i)
            names.append(QStringLiteral("K%1").arg(i));
        const QStringList paths = makeWorkbooks(kit(), folder, names);
        const QMap<QString, FileState> before = fileStates(paths);
        OfficeBackend& backend = m_office->backend();
        // Kept to prove afterwards that another process took over; 0 stands for no office.
        const qint64 pid = backend.officePid();
        QVERIFY(pid != 0);

        // Must be declared before the guard, which refers to it and so has to be destroyed first.
        // Destroying a std::thread that is still joinable ends the whole program through
        // std::terminate.
        std::thread killer;
        // Joined however the run ends, a failure escaping it included.
        auto joinKiller = qScopeGuard([&killer] {
            if (killer.joinable())
                killer.join();
        });
        // Makes sure of a single kill. The same bar text can be seen again when the new office
        // repeats the work, and a second kill would add a second report.
        bool killed = false;
        const WindowRun run = importThroughWindow(backend, paths, [&](Form1& form) {
            auto* bar = form.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
            // The bar's text tells which workbook is being taken in. K3 is the third of twelve, so
            // there are documents to lose and nine workbooks still to come.
            if (killed || bar->text() != QStringLiteral("Processing: K3.xlsx"))
                return;
            killed = true;
            if (betweenCalls) {
                OfficeProbe::signalOffice(backend, SIGKILL);
            } else {
                // The wait is in a thread because the run continues only once this callback
                // returns; sleeping here would merely delay it, and the kill would again fall at
                // the yield.
                killer = std::thread([&backend] {
                    std::this_thread::sleep_for(50ms);
                    OfficeProbe::signalOffice(backend, SIGKILL);
                });
            }
        });
        // Joined now and not just by the guard at the end, so that the thread no longer uses the
        // backend while the checks below do.
        if (killer.joinable())
            killer.join();
        QVERIFY(killed);
        // One report, then a new office makes the run's documents again: every workbook arrives.
        QCOMPARE(run.messages.size(), 2);
        QVERIFY2(isErrorReport(run.messages.first()), qPrintable(run.messages.first()));
        QVERIFY2(run.messages.first().contains(QStringLiteral("lost")), qPrintable(run.messages.first()));
        QVERIFY2(run.messages.first().contains(
                     QStringLiteral("A new office makes the documents of this run again")),
            qPrintable(run.messages.first()));
        QCOMPARE(run.messages.last(), QStringLiteral("Done."));
        QVERIFY(run.idleAfterwards);
        QVERIFY(backend.officePid() != 0 && backend.officePid() != pid);
        // Twelve workbooks of two sheets make 24 markers. One lost with the old office, or one
        // brought twice by the repetition, makes the lists differ.
        QCOMPARE(markersIn(kit(), run.documents), expectedMarkers(names));
        QVERIFY(changedFiles(before, fileStates(paths)).isEmpty());
        // Closed before counting, so that whatever is still open was left behind by the run. The
        // tests after this one use the same backend.
        closeDocuments(kit(), run.documents);
        QCOMPARE(kit().openDocumentCount(), 0);
        m_log.addFault(
            QStringLiteral("office killed during a run, ") + QString::fromLatin1(QTest::currentDataTag()),
            QStringLiteral("one report (\"%1\"); a new office made the run's documents again, every "
                           "workbook arriving")
                .arg(firstLine(run.messages.first())),
            1, run.milliseconds);
    }

    // SIGSTOP leaves the office alive but silent: its connection does not break, so it takes the
    // call limit to end a waiting call. The test has a fixture of its own with a limit of three
    // seconds, which keeps the wait short and leaves the shared office alone.
    void officeStoppedDuringRun()
    {
        constexpr int TimeoutMs = 3000;
        OfficeFixture stopped(TimeoutMs);
        stopped.start();
        const QStringList names { QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3"),
            QStringLiteral("T4") };
        const QStringList paths
            = makeWorkbooks(stopped.kit(), m_scratch.filePath(QStringLiteral("stopped")), names);
        const qint64 pid = stopped.backend().officePid();
        QVERIFY(pid != 0);

        bool stoppedIt = false;
        const WindowRun run = importThroughWindow(stopped.backend(), paths, [&](Form1& form) {
            auto* bar = form.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
            if (stoppedIt || bar->text() != QStringLiteral("Processing: T2.xlsx"))
                return;
            stoppedIt = true;
            // A failing QVERIFY leaves this callback only. The run goes on to its end, but the
            // test still counts as failed.
            QVERIFY(OfficeProbe::signalOffice(stopped.backend(), SIGSTOP) > 0);
        });
        QVERIFY(stoppedIt);
        // One report after the limit, then a new office makes the run's documents again.
        QCOMPARE(run.messages.size(), 2);
        QVERIFY2(isErrorReport(run.messages.first()), qPrintable(run.messages.first()));
        QCOMPARE(run.messages.last(), QStringLiteral("Done."));
        QVERIFY(run.idleAfterwards);
        // The stopped office was killed, not left behind.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(pid), 0) != 0, 10000);
        QCOMPARE(markersIn(stopped.kit(), run.documents), expectedMarkers(names));
        closeDocuments(stopped.kit(), run.documents);
        QCOMPARE(stopped.kit().openDocumentCount(), 0);
        m_log.addFault(
            QStringLiteral("office stopped (SIGSTOP) during a run, call limit %1 s").arg(TimeoutMs / 1000),
            QStringLiteral("one report after the limit (\"%1\"); the stopped office was killed; a new "
                           "office made the run's documents again, every workbook arriving")
                .arg(firstLine(run.messages.first())),
            1, run.milliseconds);
    }

    // As root no folder is unwritable: the profile is put under a regular file, so it cannot be made.
    void officeProfileUnwritable()
    {
        const QString blocker = m_scratch.filePath(QStringLiteral("not-a-folder"));
        {
            // The inner block closes the file, and so writes it out, before an office is tried on
            // the path below it.
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("a file where the profile's folder would go\n");
        }
        OfficeOptions options = m_office->options();
        options.profileDir = blocker + QStringLiteral("/profile");
        // Short limits, 5 s for a call and 15 s for connecting, keep the test brief, as several
        // steps of the run may each try in vain to get an office.
        options.callTimeoutMs = 5000;
        options.connectTimeoutMs = 15000;
        OfficeBackend backend(options);
        const CorpusCase& workbook = m_corpus->byId(QStringLiteral("workbook"));

        const WindowRun run = importThroughWindow(backend, { workbook.path });
        // Each step that needs the office says why it cannot have one; the run goes on to its end.
        QVERIFY(run.idleAfterwards);
        QVERIFY(!run.messages.isEmpty());
        QCOMPARE(run.messages.last(), QStringLiteral("Done."));
        // All messages but the closing "Done.": of three, the first two. If "Done." were the only
        // one this would be empty, and the check below for the profile's path would fail.
        const QStringList reports = run.messages.mid(0, run.messages.size() - 1);
        for (const QString& message : reports)
            QVERIFY2(isErrorReport(message), qPrintable(message));
        QVERIFY2(run.messages.first().contains(options.profileDir), qPrintable(run.messages.first()));
        // Nothing of an office is left running on the impossible profile.
        QTRY_COMPARE_WITH_TIMEOUT(OfficeProbe::officeProcessCount(backend), 0, 15000);
        QStringList lines;
        for (const QString& message : reports)
            lines.append(
                QStringLiteral("\"%1\" at line %2")
                    .arg(firstLine(message),
                        message.section(QStringLiteral("at line "), 1).section(QLatin1Char('\r'), 0, 0)));
        m_log.addFault(QStringLiteral("office profile folder cannot be made"),
            QStringLiteral("no office is started; the run goes on to \"Done.\" with its reports: %1; no "
                           "office process is left")
                .arg(lines.join(QStringLiteral(", "))),
            static_cast<int>(reports.size()), run.milliseconds);
    }

    void settingsFaults_data()
    {
        QTest::addColumn<QString>("fault");
        // The numbers the load step's reports are to give, in order of appearance. They follow the
        // load step's own numbering and have to be adapted when that changes; an empty list means
        // no report at all.
        QTest::addColumn<QList<int>>("reportedLines");
        // Random bytes read as a store without the program's keys; the sample record replaces them.
        QTest::newRow("corrupted") << QStringLiteral("corrupted") << QList<int> {};
        // Each failing read of Snapshot still runs the sample record, which fails in turn.
        QTest::newRow("unreadable") << QStringLiteral("unreadable")
                                    << QList<int> { 108, 108, 124, 124, 132, 134 };
        // Reading an absent store gives the defaults; only the sample record writes.
        QTest::newRow("read-only location")
            << QStringLiteral("read-only location") << QList<int> { 108, 124 };
    }

    void settingsFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QList<int>, reportedLines);
        QTemporaryDir scratch;
        // Not const, because the last fault moves it to a place where no folder can be made.
        QString folder = scratch.filePath(QStringLiteral("config"));
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("/Brantewick.conf");
        if (fault == QLatin1String("corrupted")) {
            // The fixed seed gives the same 2048 bytes on every run, so a failure can be repeated.
            QRandomGenerator generator(8);
            QByteArray bytes(2048, Qt::Uninitialized);
            for (char& byte : bytes)
                byte = static_cast<char>(generator.bounded(256));
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        } else if (fault == QLatin1String("unreadable")) {
            // A folder stands where the store's file should be. Unlike missing permissions, this
            // stops root from reading it as well.
            QVERIFY(QDir().mkpath(file));
        } else {
            // Root may write into any folder: the store's folder is placed under a regular file instead.
            QFile out(scratch.filePath(QStringLiteral("plain")));
            QVERIFY(out.open(QIODevice::WriteOnly));
            folder = scratch.filePath(QStringLiteral("plain/config"));
        }

        ScriptedDialogs dialogs;
        Settings settings(folder);
        OfficeBackend& backend = m_office->backend();
        // Passes the work on to the real office and keeps the documents, which the test needs
        // later to read and close them.
        RecordingOffice office(backend.office());
        Form1 form(Form1::Services {
            dialogs, settings, office, backend.reader(), QCoreApplication::applicationDirPath() });
        QVERIFY(form.Form_Load());
        const QStringList loadMessages = dialogs.messages();
        const QList<int> lines = loadStepReportLines(loadMessages);
        // Compares number and order as well as the lines, so a report too many fails like a
        // missing one.
        QCOMPARE(lines, reportedLines);
        QVERIFY(form.findChild<QRadioButton*>(QStringLiteral("Option1"))->isChecked());

        // Still usable: the other option can be chosen (a failing write of it is only logged)...
        dialogs.clear();
        auto* option2 = form.findChild<QRadioButton*>(QStringLiteral("Option2"));
        // An announced message that does not come fails the test. It is therefore announced only
        // for the faults that also make a write fail; the corrupted store accepts the new choice
        // without a warning.
        if (!reportedLines.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Unhandled failure: ")));
        option2->click();
        QVERIFY(option2->isChecked());
        QVERIFY(dialogs.shown().isEmpty());
        option2->setChecked(false);
        form.findChild<QRadioButton*>(QStringLiteral("Option1"))->setChecked(true);

        // ...and a workbook added with the file dialog is imported.
        const CorpusCase& workbook = m_corpus->byId(QStringLiteral("workbook"));
        dialogs.answerOpenFiles({ workbook.path });
        form.findChild<QPushButton*>(QStringLiteral("PushButton1"))->click();
        auto* list = form.findChild<ListView1*>(QStringLiteral("ListView1"));
        QCOMPARE(list->count(), 1);
        form.findChild<QPushButton*>(QStringLiteral("PushButton2"))->click();
        // The messages of the load were cleared above, so "Done." on its own means that the import
        // had nothing to report, even with the settings still broken.
        QCOMPARE(dialogs.messages(), QStringList { QStringLiteral("Done.") });
        QCOMPARE(office.documents.size(), 1);
        // The markers have to be read before the documents are closed, and closing them leaves the
        // shared office empty for the next row.
        const QStringList arrived = markersIn(kit(), office.documents);
        closeDocuments(kit(), office.documents);
        QStringList expected = workbook.markers;
        expected.sort();
        QCOMPARE(arrived, expected);

        QStringList reported;
        // One index serves both lists because loadStepReportLines gives exactly one number for
        // each message.
        for (int i = 0; i < lines.size(); ++i)
            reported.append(QStringLiteral("%1 (\"%2\")").arg(lines[i]).arg(firstLine(loadMessages[i])));
        m_log.addSettingsFault(fault,
            (reported.isEmpty() ? QStringLiteral("no report")
                                : QStringLiteral("reports at lines ") + reported.join(QStringLiteral(", ")))
                + QStringLiteral("; the window opened with its design option, took the other option and "
                                 "imported a workbook"),
            static_cast<int>(lines.size()));
    }

    // A window that selects Option2 is killed at once: the choice is on disk.
    void settingsSurviveKill()
    {
        QTemporaryDir folder;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(ChildVariable), QStringLiteral("select-option2"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), { folder.path() });
        QVERIFY(child.waitForStarted());
        QByteArray said;
        // The word may arrive in pieces, so the output is collected until it is complete. The wait
        // gives up after 30 seconds of silence or when the child ends, so a child that fails
        // cannot hang the test.
        while (!said.contains("selected\n") && child.waitForReadyRead(30000))
            said += child.readAllStandardOutput();
        QVERIFY2(said.contains("selected\n"), said.constData());
        // SIGKILL cannot be caught, so the child gets no chance to save anything on its way out;
        // what is read below was written before.
        QCOMPARE(::kill(static_cast<pid_t>(child.processId()), SIGKILL), 0);
        QVERIFY(child.waitForFinished());
        // Confirms that the signal ended the child. A normal exit could have saved the settings
        // late and would prove nothing.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // A new object on the same folder reads the store as the next start of the program would.
        const Settings settings(folder.path());
        const auto stored = [&](const QString& key) {
            return settings.read(Settings::applicationName(), Settings::sectionName(), key, QString());
        };
        QCOMPARE(stored(QStringLiteral("Option1")), QStringLiteral("False"));
        QCOMPARE(stored(QStringLiteral("Option2")), QStringLiteral("True"));
        m_log.addSettingsFault(QStringLiteral("kill -9 right after selecting Option2"),
            QStringLiteral("no report; the next start reads Option1 False and Option2 True"), 0);
    }

    // QtTest calls this after the last test. The files are compared first, and a difference
    // returns at once, before the log is written; the office then ends with the test object.
    void cleanupTestCase()
    {
        // Every source is as it was made, whatever ran in between.
        if (m_corpus)
            QCOMPARE(changedFiles(m_originalFiles, fileStates(m_corpus->files())), QStringList());
        m_office.reset();
        // Gives an empty path when nothing was written, in which case there is nothing to
        // announce.
        const QString written = m_log.writeIfAsked();
        if (!written.isEmpty())
            qInfo() << "wrote" << written;
    }
};

int main(int argc, char* argv[])
{
    // Comes before the role is looked at, because the child that selects Option2 needs it for its
    // window just as the tests do. Declared before the test object, it also outlives the office
    // held there.
    QApplication application(argc, argv);
    const QByteArray role = qgetenv(ChildVariable);
    // A child leaves here before the test object exists, so it neither makes a corpus nor starts
    // children of its own through the tests.
    if (!role.isEmpty())
        return ReliabilityChild::run(role);
    TestReliability test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "TestReliability.moc"
