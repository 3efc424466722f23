#include "batch/BatchProgram.h"
#include "import/ExcelApi.h"
#include "import/KeptOffice.h"
#include "import/uno/DocumentContent.h"
#include "import/uno/HeadlessOffice.h"
#include "import/uno/process/OfficeKeeper.h"
#include "import/uno/process/OfficeProcess.h"
#include "mock/ZipWriter.h"
#include "office/BatchProcess.h"
#include "office/OfficeFixture.h"
#include "office/SampleWorkbooks.h"

#include <csignal>
#include <dirent.h>
#include <optional>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTest>
#include <QTextStream>
#include <QThread>

namespace {

/// A workbook whose sheet "Lights" has an icon set with a threshold formula that gives a text, which no
/// threshold can take as its value: its document keeps the workbook open until the office reports the
/// document closed, which a run that ends at once never sees.
QByteArray iconSetWorkbook()
{
    const QString main = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    const QString relationships
        = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    QString rows;
    for (int r = 1; r <= 10; ++r)
        rows += QStringLiteral("<row r=\"%1\"><c r=\"A%1\"><v>%2</v></c></row>").arg(r).arg(r * 10);
    rows += QStringLiteral("<row r=\"12\"><c r=\"A12\"><v>60</v></c></row>");
    const QString sheet = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><worksheet xmlns=\"%1\">"
        "<sheetData>%2</sheetData><conditionalFormatting sqref=\"A1:A10\">"
        "<cfRule type=\"iconSet\" priority=\"1\"><iconSet iconSet=\"3Arrows\">"
        "<cfvo type=\"num\" val=\"0\"/><cfvo type=\"num\" val=\"40\"/>"
        "<cfvo type=\"num\" val=\"&quot;x&quot;&amp;$A$12\"/></iconSet></cfRule></conditionalFormatting>"
        "</worksheet>")
                              .arg(main, rows);
    const QString workbook = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                            "<workbook xmlns=\"%1\" xmlns:r=\"%2\"><sheets>"
                                            "<sheet name=\"Lights\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                                            "</workbook>")
                                 .arg(main, relationships);
    const QString rels
        = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                         "relationships\"><Relationship Id=\"rId1\" Type=\"%1/%2\" "
                         "Target=\"%3\"/></Relationships>");
    const QString types
        = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                         "<Default Extension=\"rels\" "
                         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                         "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                         "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
                         "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>");
    return ZipWriter::archive({
        { QStringLiteral("[Content_Types].xml"), types.toUtf8() },
        { QStringLiteral("_rels/.rels"),
            rels.arg(relationships, QStringLiteral("officeDocument"), QStringLiteral("xl/workbook.xml"))
                .toUtf8() },
        { QStringLiteral("xl/workbook.xml"), workbook.toUtf8() },
        { QStringLiteral("xl/_rels/workbook.xml.rels"),
            rels.arg(relationships, QStringLiteral("worksheet"), QStringLiteral("worksheets/sheet1.xml"))
                .toUtf8() },
        { QStringLiteral("xl/worksheets/sheet1.xml"), sheet.toUtf8() },
    });
}

/// Kills the office with SIGKILL as the n-th workbook is about to be opened.
class KillingReader : public WorkbookReader
{
public:
    KillingReader(WorkbookReader& real, HeadlessOffice& office, int at, qint64& killed)
        : m_real(real)
        , m_office(office)
        , m_at(at)
        , m_killed(killed)
    { }

    std::shared_ptr<Workbook> open(const QString& path) override
    {
        if (++m_opens == m_at) {
            const qint64 pid = m_office.officePid();
            if (killOffice(pid)) {
                m_killed = pid;
            }
        }
        return m_real.open(path);
    }
    bool isExcelRunning() override { return m_real.isExcelRunning(); }

private:
    WorkbookReader& m_real;
    HeadlessOffice& m_office;
    int m_at;
    qint64& m_killed;
    int m_opens = 0;
};

/// The batch program's real office, with the workbooks read through a KillingReader.
class KillingBatchOffice : public MergeOffice
{
public:
    KillingBatchOffice(const QString& keeper, int at, qint64& killed)
        : m_real(keeper)
        , m_reader(m_real.reader(), m_real, at, killed)
    { }
    OfficeSuite& office() override { return m_real.office(); }
    WorkbookReader& reader() override { return m_reader; }
    void store(CalcDocument& document, const QString& path) override { m_real.store(document, path); }
    void close(CalcDocument& document) override { m_real.close(document); }
    std::optional<NotKept> keep(int seconds) override { return m_real.keep(seconds); }

private:
    HeadlessOffice m_real;
    KillingReader m_reader;
};

} // namespace

// mergeloft-batch --keep-office against a real headless office: the office left idle after a run, used
// by the next, ended on time by the watcher (never while a run uses it) or by --stop-office, and
// replaced when it was started otherwise or is dead. Each test has an office profile of its own and
// leaves no office and no watcher behind.
class TestKeptOffice : public QObject
{
    Q_OBJECT

private:
    std::optional<OfficeFixture> m_office;
    QString m_profile;
    QString m_err;

    QString path(const QString& name) const { return m_office->path(name); }
    QString keeper() const
    {
        return QFileInfo(QStringLiteral(MERGELOFT_BATCH)).absolutePath() + QLatin1Char('/')
            + OfficeKeeper::programName();
    }
    OfficeProcess office() const { return OfficeProcess(QString(), m_profile, true); }
    std::optional<KeptOffice::State> state() const { return KeptOffice::read(m_profile); }

    /// Starts the program on this test's profile.
    void startBatch(QProcess& process, const QStringList& arguments,
        const BatchProcess::Environment& environment = {}) const
    {
        BatchProcess::start(process, arguments, m_profile, path(QString()), environment);
    }

    /// Runs the program on this test's profile; returns the exit status.
    int batch(const QStringList& arguments, const BatchProcess::Environment& environment = {})
    {
        const BatchProcess::Result run
            = BatchProcess::run(arguments, m_profile, path(QString()), environment);
        m_err = run.err;
        return run.exitCode;
    }

    QString summary(int sheets, const QString& output) const
    {
        return QStringLiteral("mergeloft-batch: %1 sheet%2 merged from 1 of 1 workbook into %3\n")
            .arg(sheets)
            .arg(sheets == 1 ? QString() : QStringLiteral("s"))
            .arg(output);
    }

    /// The live watchers of this test's profile.
    QList<qint64> watchers() const
    {
        QList<qint64> found;
        DIR* proc = ::opendir("/proc");
        while (const dirent* entry = proc ? ::readdir(proc) : nullptr) {
            bool number = false;
            const qint64 pid = QString::fromLatin1(entry->d_name).toLongLong(&number);
            if (!number)
                continue;
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!commandLine.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> arguments = commandLine.readAll().split('\0');
            const QByteArray status = stat.readAll();
            const bool zombie = status.mid(status.lastIndexOf(')') + 2, 1) == "Z";
            if (!zombie && arguments.size() >= 2 && arguments[0].endsWith("/mergeloft-office-keeper")
                && arguments.mid(1).contains(m_profile.toUtf8()))
                found << pid;
        }
        if (proc)
            ::closedir(proc);
        return found;
    }

    /// The documents the office of this test's profile holds open; it must be running.
    QStringList openInKeptOffice() const
    {
        OfficeOptions options;
        options.profileDir = m_profile;
        options.headless = true;
        OfficeBackend probe(options);
        return SpreadsheetKit(probe).openDocumentUrls();
    }

    QStringList sheetsOf(const QString& file)
    {
        const auto document = m_office->kit().open(path(file));
        return document->sheetNames();
    }

private slots:
    void initTestCase()
    {
        m_office.emplace();
        m_office->start();
        m_office->kit().createWorkbook(SampleWorkbooks::mixed(), path(QStringLiteral("mixed.xlsx")));
        QFile lights(path(QStringLiteral("lights.xlsx")));
        QVERIFY(lights.open(QIODevice::WriteOnly));
        QVERIFY(lights.write(iconSetWorkbook()) > 0);
        for (int i = 1; i <= 3; ++i) {
            SheetSpec sheet;
            sheet.name = QStringLiteral("P%1").arg(i);
            sheet.cells = { CellSpec { 0, 0, double(i), false, QString() } };
            m_office->kit().createWorkbook(
                WorkbookSpec { { sheet }, QString() }, path(QStringLiteral("part%1.xlsx").arg(i)));
        }
    }

    void init()
    {
        m_profile = path(QStringLiteral("profile-%1-%2")
                             .arg(QString::fromLatin1(QTest::currentTestFunction()),
                                 QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
    }

    // Whatever a test left: its office and its watcher.
    void cleanup()
    {
        for (const qint64 pid : watchers())
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        office().signalAll(SIGKILL);
        QTRY_VERIFY(office().processes().isEmpty());
        QTRY_VERIFY(watchers().isEmpty());
    }

    void cleanupTestCase() { m_office.reset(); }

    // Kept idle, with nothing open (the icon set's workbook included); used by the next run, whose
    // --keep-office moves the deadline on; stopped by a run without it, and the watcher goes too.
    void keptIdleUsedAgainAndStopped()
    {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(batch({ QStringLiteral("--keep-office=600"), QStringLiteral("--output=first.ods"),
                     QStringLiteral("lights.xlsx") }),
            0);
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(m_err, summary(1, QStringLiteral("first.ods")));
        const qint64 pid = office().mainPid();
        QVERIFY(pid > 0);
        const std::optional<KeptOffice::State> first = state();
        QVERIFY(first);
        QCOMPARE(first->officePid, pid);
        QVERIFY(!first->inUse);
        QVERIFY(first->headless);
        QCOMPARE(first->soffice, OfficeProcess::locate(qEnvironmentVariable("MERGELOFT_SOFFICE")));
        QVERIFY(first->deadline >= before + 600000 && first->deadline <= after + 600000);
        QTRY_COMPARE(watchers().size(), 1);
        const QList<qint64> watcher = watchers();
        QCOMPARE(openInKeptOffice(), QStringList());
        QCOMPARE(sheetsOf(QStringLiteral("first.ods")), QStringList { QStringLiteral("Lights") });

        QCOMPARE(batch({ QStringLiteral("--keep-office=900"), QStringLiteral("--output=second.ods"),
                     QStringLiteral("mixed.xlsx") }),
            0);
        QCOMPARE(m_err, summary(3, QStringLiteral("second.ods")));
        QCOMPARE(office().mainPid(), pid);
        const std::optional<KeptOffice::State> second = state();
        QVERIFY(second);
        QCOMPARE(second->officePid, pid);
        QVERIFY(!second->inUse);
        QVERIFY(second->deadline >= first->deadline + 300000);
        QCOMPARE(watchers(), watcher);
        QCOMPARE(openInKeptOffice(), QStringList());
        QCOMPARE(sheetsOf(QStringLiteral("second.ods")),
            (QStringList { QStringLiteral("Data"), QStringLiteral("Gre"), QStringLiteral("Last") }));

        QCOMPARE(batch({ QStringLiteral("--output=third.ods"), QStringLiteral("lights.xlsx") }), 0);
        QCOMPARE(m_err, summary(1, QStringLiteral("third.ods")));
        QVERIFY(office().processes().isEmpty());
        QCOMPARE(state(), std::nullopt);
        QTRY_VERIFY(watchers().isEmpty());
        QCOMPARE(sheetsOf(QStringLiteral("third.ods")), QStringList { QStringLiteral("Lights") });
    }

    // A short keep: the watcher ends the office soon after its time and goes itself.
    void watcherEndsItOnTime()
    {
        QCOMPARE(batch({ QStringLiteral("--keep-office=2"), QStringLiteral("--output=short.ods"),
                     QStringLiteral("part1.xlsx") }),
            0);
        QTRY_COMPARE(watchers().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(office().processes().isEmpty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(watchers().isEmpty(), 10000);
        QCOMPARE(state(), std::nullopt);
    }

    // An office holding more memory than the watcher allows is replaced by a fresh one, which the next run
    // takes over; it is renewed once after each run that kept it, not again and again.
    void watcherRenewsAnOfficeHoldingMuchMemory()
    {
        QCOMPARE(batch({ QStringLiteral("--keep-office=600"), QStringLiteral("--output=large.ods"),
                     QStringLiteral("part1.xlsx") }),
            0);
        const qint64 first = office().mainPid();
        QVERIFY(first > 0);
        QTRY_COMPARE(watchers().size(), 1);
        // In place of the run's watcher, one that finds any office too large.
        ::kill(static_cast<pid_t>(watchers().first()), SIGKILL);
        QTRY_VERIFY(watchers().isEmpty());
        QVERIFY(QProcess::startDetached(keeper(), { QStringLiteral("--renew-above=1"), m_profile }));
        QTRY_VERIFY_WITH_TIMEOUT(state() && state()->officePid != first, 30000);
        const qint64 fresh = state()->officePid;
        QVERIFY(!office().isMainProcess(first));
        QCOMPARE(office().mainPid(), fresh);
        QVERIFY(!state()->inUse);
        QTest::qWait(2500);
        QCOMPARE(state()->officePid, fresh);
        QCOMPARE(office().mainPid(), fresh);

        QCOMPARE(batch({ QStringLiteral("--keep-office=600"), QStringLiteral("--output=after.ods"),
                     QStringLiteral("part2.xlsx") }),
            0);
        QCOMPARE(m_err, summary(1, QStringLiteral("after.ods")));
        QCOMPARE(sheetsOf(QStringLiteral("after.ods")), QStringList { QStringLiteral("P2") });
        // Kept again by a run, it is renewed again.
        QTRY_VERIFY_WITH_TIMEOUT(state() && state()->officePid != fresh, 30000);
        QVERIFY(!office().isMainProcess(fresh));
        QCOMPARE(watchers().size(), 1);
    }

    // A run that finds the watcher holding the profile (ending or renewing the office) waits for it rather
    // than take a temporary profile, and keeps its office as asked. Here the watcher ends an office that
    // does not answer its SIGTERM, which keeps the profile for about five seconds.
    void runWaitsForTheWatcher()
    {
        QCOMPARE(batch({ QStringLiteral("--keep-office=2"), QStringLiteral("--output=before.ods"),
                     QStringLiteral("part1.xlsx") }),
            0);
        const qint64 stopped = office().mainPid();
        QVERIFY(stopped > 0);
        QCOMPARE(::kill(static_cast<pid_t>(stopped), SIGSTOP), 0);
        QTRY_VERIFY_WITH_TIMEOUT(OfficeKeeper::heldByWatcher(m_profile), 10000);
        QProcess run;
        startBatch(run,
            { QStringLiteral("--keep-office=600"), QStringLiteral("--output=waited.ods"),
                QStringLiteral("part2.xlsx") });
        QVERIFY(run.waitForFinished(300000));
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(run.readAllStandardError()), summary(1, QStringLiteral("waited.ods")));
        QCOMPARE(sheetsOf(QStringLiteral("waited.ods")), QStringList { QStringLiteral("P2") });
        QVERIFY(!office().isMainProcess(stopped));
        QVERIFY(state());
        QVERIFY(!state()->inUse);
        QVERIFY(state()->officePid != stopped);
        QCOMPARE(state()->officePid, office().mainPid());
    }

    // While a run holds the profile, the watcher leaves the office alone however late it is, and a run
    // that starts then takes an office of its own, which it cannot keep; once the profile is free the
    // watcher ends the kept office.
    void watcherWaitsForTheRunUsingIt()
    {
        QCOMPARE(batch({ QStringLiteral("--keep-office=3"), QStringLiteral("--output=held.ods"),
                     QStringLiteral("part1.xlsx") }),
            0);
        const qint64 pid = office().mainPid();
        QVERIFY(pid > 0);
        QLockFile run(OfficeKeeper::profileLock(m_profile));
        QVERIFY(run.tryLock(0));
        QCOMPARE(batch({ QStringLiteral("--keep-office=600"), QStringLiteral("--output=beside.ods"),
                     QStringLiteral("part2.xlsx") }),
            0);
        QCOMPARE(m_err,
            QStringLiteral(
                "mergeloft-batch: the office is in use by another run; this run's office is not kept\n")
                + summary(1, QStringLiteral("beside.ods")));
        QCOMPARE(sheetsOf(QStringLiteral("beside.ods")), QStringList { QStringLiteral("P2") });
        // Well past the deadline: the watcher looks every second.
        QTest::qWait(3000);
        QCOMPARE(office().mainPid(), pid);
        QCOMPARE(watchers().size(), 1);
        QCOMPARE(state()->officePid, pid);
        run.unlock();
        QTRY_VERIFY_WITH_TIMEOUT(office().processes().isEmpty(), 30000);
        QTRY_VERIFY(watchers().isEmpty());
        QCOMPARE(state(), std::nullopt);
    }

    // --stop-office ends the kept office at once, but not while a run uses it; with none, it says so.
    void stopOffice()
    {
        QCOMPARE(batch({ QStringLiteral("--keep-office=600"), QStringLiteral("--output=stop.ods"),
                     QStringLiteral("part1.xlsx") }),
            0);
        const qint64 pid = office().mainPid();
        QVERIFY(pid > 0);
        {
            QLockFile run(OfficeKeeper::profileLock(m_profile));
            QVERIFY(run.tryLock(0));
            QCOMPARE(batch({ QStringLiteral("--stop-office") }), 1);
            QCOMPARE(
                m_err, QStringLiteral("mergeloft-batch: the office is in use by a run; it was not ended\n"));
            QCOMPARE(office().mainPid(), pid);
            QVERIFY(state());
        }
        QCOMPARE(batch({ QStringLiteral("--stop-office") }), 0);
        QCOMPARE(m_err, QStringLiteral("mergeloft-batch: the kept office was ended\n"));
        QVERIFY(office().processes().isEmpty());
        QCOMPARE(state(), std::nullopt);
        QTRY_VERIFY(watchers().isEmpty());
        QCOMPARE(batch({ QStringLiteral("--stop-office"), QStringLiteral("--quiet") }), 0);
        QCOMPARE(m_err, QString());
        QCOMPARE(batch({ QStringLiteral("--stop-office") }), 0);
        QCOMPARE(m_err, QStringLiteral("mergeloft-batch: no office was running\n"));
    }

    // An office started from another soffice, or not headless, is not used: the run ends it and keeps
    // its own.
    void otherOfficeOptionsStartAnother_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("headless");
        QTest::newRow("another soffice")
            << QStringLiteral("MERGELOFT_SOFFICE") << QStringLiteral("WRAPPER") << true;
        QTest::newRow("not headless")
            << QStringLiteral("MERGELOFT_OFFICE_HEADLESS") << QStringLiteral("0") << false;
    }
    void otherOfficeOptionsStartAnother()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        const QString soffice = OfficeProcess::locate(qEnvironmentVariable("MERGELOFT_SOFFICE"));
        const QString wrapper = m_profile + QStringLiteral("-soffice");
        QFile script(wrapper);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nexec '%1' \"$@\"\n").arg(soffice).toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        if (value == QLatin1String("WRAPPER"))
            value = wrapper;

        QCOMPARE(batch({ QStringLiteral("--keep-office=600"), QStringLiteral("--output=before.ods"),
                     QStringLiteral("part1.xlsx") }),
            0);
        const qint64 first = office().mainPid();
        QVERIFY(first > 0);
        // The office draws on no screen when it is not headless either.
        QCOMPARE(batch({ QStringLiteral("--keep-office=600"), QStringLiteral("--output=after.ods"),
                           QStringLiteral("part2.xlsx") },
                     { { variable, value }, { QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("svp") } }),
            0);
        QCOMPARE(m_err, summary(1, QStringLiteral("after.ods")));
        QCOMPARE(sheetsOf(QStringLiteral("after.ods")), QStringList { QStringLiteral("P2") });
        const qint64 second = office().mainPid();
        QVERIFY(second > 0);
        QVERIFY(second != first);
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(first)));
        const std::optional<KeptOffice::State> kept = state();
        QVERIFY(kept);
        QCOMPARE(kept->officePid, second);
        QCOMPARE(kept->soffice, variable == QLatin1String("MERGELOFT_SOFFICE") ? wrapper : soffice);
        QTEST(kept->headless, "headless");
        QCOMPARE(watchers().size(), 1);
    }

    // A kept office killed between runs: the next run trusts nothing of it, starts its own and keeps that.
    // One stopped between runs takes the connection but never answers: the call watchdog ends it, and the
    // run merges in a new office as after any loss.
    void deadKeptOfficeIsReplaced_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("lines");
        QTest::newRow("killed") << int(SIGKILL) << 0 << QString();
        QTest::newRow("stopped") << int(SIGSTOP) << 1
                                 << QStringLiteral(
                                        "mergeloft-batch: The office stopped answering for 3 seconds and "
                                        "was ended.\nmergeloft-batch: a new office merges again from %1\n");
    }
    void deadKeptOfficeIsReplaced()
    {
        QFETCH(int, signal);
        QFETCH(QString, lines);
        QCOMPARE(batch({ QStringLiteral("--keep-office=600"), QStringLiteral("--output=before.ods"),
                     QStringLiteral("part1.xlsx") }),
            0);
        const qint64 first = office().mainPid();
        QVERIFY(first > 0);
        if (signal == SIGKILL) {
            QVERIFY(office().signalAll(SIGKILL) > 0);
            QTRY_VERIFY(office().processes().isEmpty());
        } else {
            QCOMPARE(::kill(static_cast<pid_t>(first), signal), 0);
        }
        const QString workbook = path(QStringLiteral("mixed.xlsx"));
        QTEST(batch({ QStringLiteral("--keep-office=600"), QStringLiteral("--output=after.ods"), workbook },
                  { { QStringLiteral("MERGELOFT_OFFICE_TIMEOUT_MS"), QStringLiteral("3000") } }),
            "status");
        QCOMPARE(m_err,
            (lines.isEmpty() ? QString() : lines.arg(workbook)) + summary(3, QStringLiteral("after.ods")));
        QCOMPARE(sheetsOf(QStringLiteral("after.ods")),
            (QStringList { QStringLiteral("Data"), QStringLiteral("Gre"), QStringLiteral("Last") }));
        const qint64 second = office().mainPid();
        QVERIFY(second > 0 && second != first);
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(first)));
        QCOMPARE(state()->officePid, second);
        QVERIFY(!state()->inUse);
        QTRY_COMPARE(watchers().size(), 1);
    }

    // A run that used the kept office and died before leaving it idle: the watcher ends the office once
    // the run's lock is gone, without waiting for the deadline.
    void officeLeftInUseIsEnded()
    {
        QCOMPARE(batch({ QStringLiteral("--keep-office=600"), QStringLiteral("--output=used.ods"),
                     QStringLiteral("part1.xlsx") }),
            0);
        QTRY_COMPARE(watchers().size(), 1);
        std::optional<KeptOffice::State> used = state();
        QVERIFY(used);
        used->inUse = true;
        QVERIFY(KeptOffice::write(m_profile, *used));
        QTRY_VERIFY_WITH_TIMEOUT(office().processes().isEmpty(), 30000);
        QTRY_VERIFY(watchers().isEmpty());
        QCOMPARE(state(), std::nullopt);
    }

    // The office a run reuses dies in the middle of the merge: the run starts a new one as ever, merges
    // everything, and keeps the new one.
    void reusedOfficeLostMidMergeIsReplaced()
    {
        QCOMPARE(batch({ QStringLiteral("--keep-office=600"), QStringLiteral("--output=before.ods"),
                     QStringLiteral("part1.xlsx") }),
            0);
        const qint64 kept = office().mainPid();
        QVERIFY(kept > 0);
        qputenv("MERGELOFT_OFFICE_PROFILE", m_profile.toUtf8());
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        BatchConsole console { outStream, errStream, false };
        qint64 killed = 0;
        const int status
            = BatchProgram::run({ QStringLiteral("--keep-office=600"),
                                    QStringLiteral("--output=") + path(QStringLiteral("three.ods")),
                                    path(QStringLiteral("part1.xlsx")), path(QStringLiteral("part2.xlsx")),
                                    path(QStringLiteral("part3.xlsx")) },
                console, [&]() -> std::unique_ptr<MergeOffice> {
                    return std::make_unique<KillingBatchOffice>(keeper(), 2, killed);
                });
        qputenv("MERGELOFT_OFFICE_PROFILE", m_office->options().profileDir.toUtf8());
        QCOMPARE(killed, kept);
        QCOMPARE(status, 1);
        QVERIFY2(err.contains(QStringLiteral("mergeloft-batch: a new office merges again from %1")
                                  .arg(path(QStringLiteral("part1.xlsx")))),
            qPrintable(err));
        QCOMPARE(sheetsOf(QStringLiteral("three.ods")),
            (QStringList { QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3") }));
        const qint64 replacement = office().mainPid();
        QVERIFY(replacement > 0 && replacement != kept);
        QCOMPARE(state()->officePid, replacement);
        QVERIFY(!state()->inUse);
        QTRY_COMPARE(watchers().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestKeptOffice)
#include "TestKeptOffice.moc"
