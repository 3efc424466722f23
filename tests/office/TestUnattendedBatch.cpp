#include "batch/BatchOutput.h"
#include "import/KeptOffice.h"
#include "import/uno/DocumentContent.h"
#include "import/uno/process/OfficeProcess.h"
#include "office/BatchProcess.h"
#include "office/OfficeFixture.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <optional>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QJsonObject readReport(const QString& path)
{
    return QJsonDocument::fromJson(readAll(path)).object();
}

/// The office processes started on a profile.
QList<qint64> officeOf(const QString& profile)
{
    return OfficeProcess(QString(), profile, true).processes();
}

/// The field of /proc/PID/stat after the command name: 0 the state, 1 the parent.
QByteArray statField(qint64 pid, int field)
{
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(field);
}

/// Whether any process of the office has the guardian for its parent.
bool guarded(const QList<qint64>& office)
{
    for (const qint64 pid : office) {
        const qint64 parent = statField(pid, 1).toLongLong();
        if (readAll(QStringLiteral("/proc/%1/comm").arg(parent)).trimmed() == "mergeloft-guard")
            return true;
    }
    return false;
}

/// Sets or clears the immutable attribute, which stops even the superuser's writes; false where the file
/// system or the process may not.
bool setImmutable(const QString& path, bool immutable)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

/// A small file system of its own, mounted for one test and gone with it.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(QString folder)
        : m_folder(std::move(folder))
    {
        QDir().mkpath(m_folder);
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0, "size=256k") == 0;
        m_error = errno;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    QString why() const { return QString::fromLocal8Bit(std::strerror(m_error)); }
    /// Fills it up but for a few kilobytes, fewer than any workbook takes.
    bool fill() const
    {
        QFile filler(m_folder + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) { }
        filler.close();
        return QFileInfo(filler).size() > 0;
    }
    bool makeReadOnly() const
    {
        return ::mount(
                   nullptr, QFile::encodeName(m_folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr)
            == 0;
    }

private:
    QString m_folder;
    bool m_mounted = false;
    int m_error = 0;
};

} // namespace

// mergeloft-batch as a script runs it, against a real headless office: run again over the folder it
// writes into, saving onto a full or protected file system, and killed while it merges.
class TestUnattendedBatch : public QObject
{
    Q_OBJECT

private:
    std::optional<OfficeFixture> m_office;
    QString m_profile;

    QString path(const QString& name) const { return m_office->path(name); }

    BatchProcess::Result batch(const QStringList& arguments) const
    {
        return BatchProcess::run(arguments, m_profile, path(QString()));
    }

    void workbook(const QString& name, const QString& sheetName, double value)
    {
        SheetSpec sheet;
        sheet.name = sheetName;
        sheet.rows
            = { { QStringLiteral("Region"), QStringLiteral("Amount") }, { QStringLiteral("North"), value } };
        m_office->kit().createWorkbook(WorkbookSpec { { sheet }, QString() }, path(name));
    }

    QStringList filesIn(const QString& folder) const
    {
        return QDir(path(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

private slots:
    void initTestCase()
    {
        m_office.emplace();
        m_office->start();
        workbook(QStringLiteral("jan.xlsx"), QStringLiteral("Sales"), 10);
        workbook(QStringLiteral("feb.xlsx"), QStringLiteral("Sales"), 20);
    }

    void init()
    {
        m_profile = path(QStringLiteral("profile-%1-%2")
                             .arg(QString::fromLatin1(QTest::currentTestFunction()),
                                 QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
    }

    // Whatever a test left running on its profiles.
    void cleanup()
    {
        for (const QString& profile : { m_profile, m_profile + QStringLiteral("-2") })
            OfficeProcess(QString(), profile, true).signalAll(SIGKILL);
    }

    void cleanupTestCase() { m_office.reset(); }

    // The same command twice: the second run leaves out what the first wrote into the folder it walks,
    // and gives the same result.
    void runAgainOverItsOwnOutput_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a document") << QStringList {} << QStringLiteral("all.xlsx")
                                    << QStringLiteral("all.xlsx")
                                    << QStringLiteral("it is the output of this run");
        QTest::newRow("stacked sheets as text")
            << QStringList { QStringLiteral("--stack=by-name") } << QStringLiteral("months.csv")
            << QStringLiteral("months-Sales.csv")
            << QStringLiteral("this run saves its stacked sheets under such names");
    }

    void runAgainOverItsOwnOutput()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, output);
        QFETCH(QString, written);
        QFETCH(QString, reason);
        const QString folder
            = QStringLiteral("reports-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        QVERIFY(QDir().mkpath(path(folder)));
        QVERIFY(QFile::copy(path(QStringLiteral("jan.xlsx")), path(folder + QStringLiteral("/jan.xlsx"))));
        QVERIFY(QFile::copy(path(QStringLiteral("feb.xlsx")), path(folder + QStringLiteral("/feb.xlsx"))));
        // The output named relative to the working folder, the folder to walk through "./".
        const QStringList arguments = options
            << QStringLiteral("--output=") + folder + QLatin1Char('/') + output
            << QStringLiteral("--report=report.json") << QStringLiteral("./") + folder;
        const BatchProcess::Result first = batch(arguments);
        QCOMPARE(first.exitCode, 0);
        QVERIFY2(!first.err.contains(QLatin1String("not merged")), qPrintable(first.err));
        // A document is compared by its sheets (its package holds the time it was written), a text byte for
        // byte.
        const auto content = [&] {
            const QString file = path(folder + QLatin1Char('/') + written);
            return file.endsWith(QLatin1String(".csv"))
                ? QString::fromUtf8(readAll(file))
                : m_office->kit().open(file)->sheetNames().join(QLatin1Char(','));
        };
        const QString result = content();
        QVERIFY2(result.count(QLatin1String("Sales")) == 2 || result.count(QLatin1String("North")) == 2,
            qPrintable(result));

        const BatchProcess::Result second = batch(arguments);
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(content(), result);
        const QStringList lines = second.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.first().startsWith(QLatin1String("mergeloft-batch: ./") + folder)
                && lines.first().endsWith(
                    QLatin1Char('/') + written + QStringLiteral(": not merged: ") + reason),
            qPrintable(second.err));
        QVERIFY2(
            lines.last().contains(QLatin1String(" from 2 of 2 workbooks into ")), qPrintable(second.err));
        const QJsonArray excluded
            = readReport(path(QStringLiteral("report.json")))[QStringLiteral("excluded")].toArray();
        QCOMPARE(excluded.size(), 1);
        QCOMPARE(QFileInfo(excluded[0][QStringLiteral("path")].toString()).fileName(), written);
        QCOMPARE(excluded[0][QStringLiteral("reason")].toString(),
            written == output ? QStringLiteral("output") : QStringLiteral("sheet-output"));
    }

    // A save that fails on a full file system says so, keeps the older file and counts as a save.
    void fullFileSystem()
    {
        SmallFileSystem small(path(QStringLiteral("small")));
        if (!small.mounted())
            QSKIP(qPrintable(
                QStringLiteral("a small file system cannot be mounted here (%1): it takes the superuser")
                    .arg(small.why())));
        QFile older(path(QStringLiteral("small/out.ods")));
        QVERIFY(older.open(QIODevice::WriteOnly) && older.write("older result") > 0);
        older.close();
        QVERIFY(small.fill());
        const BatchProcess::Result run
            = batch({ QStringLiteral("--output=small/out.ods"), QStringLiteral("--report=report-full.json"),
                QStringLiteral("jan.xlsx"), QStringLiteral("feb.xlsx") });
        QCOMPARE(run.exitCode, 2);
        const QString line = QStringLiteral("small/out.ods: cannot be saved: no space left on the device");
        QCOMPARE(run.err,
            QStringLiteral(
                "mergeloft-batch: %1\nmergeloft-batch: 2 sheets merged from 2 of 2 workbooks, nothing "
                "saved; 1 save failed\n")
                .arg(line));
        QCOMPARE(readAll(path(QStringLiteral("small/out.ods"))), QByteArray("older result"));
        QCOMPARE(filesIn(QStringLiteral("small")).join(QLatin1Char(' ')),
            (QStringList { QStringLiteral("filler"), QStringLiteral("out.ods") }).join(QLatin1Char(' ')));
        const QJsonObject report = readReport(path(QStringLiteral("report-full.json")));
        QCOMPARE(report[QStringLiteral("unsaved")].toArray(),
            (QJsonArray { QJsonObject { { QStringLiteral("output"), QStringLiteral("small/out.ods") },
                { QStringLiteral("problem"), QStringLiteral("no-space") },
                { QStringLiteral("message"), line } } }));
        for (const QJsonValue input : report[QStringLiteral("inputs")].toArray())
            QCOMPARE(input[QStringLiteral("status")].toString(), QStringLiteral("merged"));

        // Mounted read-only, the folder says so.
        QVERIFY(small.makeReadOnly());
        QCOMPARE(BatchOutput::diagnose(path(QStringLiteral("small")), 0),
            BatchOutput::WriteProblem::ReadOnlyFileSystem);
    }

    // A file that may not be replaced (immutable: the superuser cannot either) is kept, and the line says
    // why.
    void outputMayNotBeReplaced()
    {
        QFile older(path(QStringLiteral("locked.xlsx")));
        QVERIFY(older.open(QIODevice::WriteOnly) && older.write("older result") > 0);
        older.close();
        if (!setImmutable(older.fileName(), true))
            QSKIP("files cannot be made immutable here (no such attribute on this file system, or no right)");
        const BatchProcess::Result run
            = batch({ QStringLiteral("--output=locked.xlsx"), QStringLiteral("jan.xlsx") });
        QVERIFY(setImmutable(older.fileName(), false));
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err,
            QStringLiteral(
                "mergeloft-batch: locked.xlsx: cannot be saved: permission denied\nmergeloft-batch: 1 sheet "
                "merged from 1 of 1 workbook, nothing saved; 1 save failed\n"));
        QCOMPARE(readAll(older.fileName()), QByteArray("older result"));
        for (const QString& name : QDir(path(QString())).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(!name.contains(QLatin1String(".part.")), qPrintable(name));
    }

    // Killed while it merges, the program leaves no office behind: none of its pool's either.
    void killedRunLeavesNoOffice_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::newRow("one office") << 1;
        QTest::newRow("a pool of two") << 2;
    }

    void killedRunLeavesNoOffice()
    {
        QFETCH(int, jobs);
        // The program waits on the pipe's open for as long as nothing writes to it: killed there for sure.
        const QString pipe = path(QStringLiteral("waits-%1.xlsx").arg(jobs));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        QProcess process;
        BatchProcess::start(process,
            { QStringLiteral("--jobs=%1").arg(jobs), QStringLiteral("--output=killed.ods"),
                QStringLiteral("jan.xlsx"), pipe, QStringLiteral("feb.xlsx") },
            m_profile, path(QString()));
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(OfficeProcess(QString(), m_profile, true).mainPid() > 0, 60000);
        QCOMPARE(process.state(), QProcess::Running);
        QVERIFY(::kill(static_cast<pid_t>(process.processId()), SIGKILL) == 0);
        QVERIFY(process.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(officeOf(m_profile).isEmpty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(officeOf(m_profile + QStringLiteral("-2")).isEmpty(), 60000);
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("killed.ods"))));
    }

    // A kept office is let go by its guardian, and outlives the run that kept it.
    void keptOfficeOutlivesTheRun()
    {
        const BatchProcess::Result run = batch({ QStringLiteral("--keep-office=600"),
            QStringLiteral("--output=kept.ods"), QStringLiteral("jan.xlsx") });
        QCOMPARE(run.exitCode, 0);
        const std::optional<KeptOffice::State> state = KeptOffice::read(m_profile);
        QVERIFY(state);
        // While a guardian is the office's parent, it may still end it: wait until it has gone.
        QTRY_VERIFY_WITH_TIMEOUT(!guarded(officeOf(m_profile)), 60000);
        QVERIFY(OfficeProcess(QString(), m_profile, true).isMainProcess(state->officePid));
        QCOMPARE(OfficeProcess(QString(), m_profile, true).mainPid(), state->officePid);
        // Its guardian gone, the office lives on until it is ended as any kept office is.
        QCOMPARE(batch({ QStringLiteral("--stop-office") }).exitCode, 0);
        QVERIFY(officeOf(m_profile).isEmpty());
    }

    // The window's office may hold the user's documents: no guardian ends it with the program. The batch
    // program's has one.
    void onlyTheBatchOfficeIsGuarded()
    {
        OfficeOptions options;
        options.profileDir = m_profile;
        options.headless = true;
        OfficeBackend window(options);
        SpreadsheetKit(window).openDocumentUrls();
        QVERIFY(!officeOf(m_profile).isEmpty());
        QVERIFY(!guarded(officeOf(m_profile)));

        options.profileDir = m_profile + QStringLiteral("-2");
        options.endsWithProgram = true;
        std::optional<OfficeBackend> batch;
        batch.emplace(options);
        SpreadsheetKit(*batch).openDocumentUrls();
        QVERIFY(guarded(officeOf(options.profileDir)));
        // Gone with its last user, whatever that user did about it.
        batch.reset();
        QTRY_VERIFY_WITH_TIMEOUT(officeOf(options.profileDir).isEmpty(), 60000);
        QVERIFY(!officeOf(m_profile).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUnattendedBatch)
#include "TestUnattendedBatch.moc"
