#include "base/EventLoop.h"
#include "batch/BatchProgram.h"
#include "filelist/MemoryFileList.h"
#include "import/ImportRun.h"
#include "import/ImportSession.h"
#include "import/KeptOffice.h"
#include "import/uno/DocumentContent.h"
#include "import/uno/HeadlessOffice.h"
#include "import/uno/process/OfficeProcess.h"
#include "import/uno/ReadingPool.h"
#include "import/ZipArchive.h"
#include "mock/FakeWindowState.h"
#include "mock/ScriptedDialogs.h"
#include "office/BatchProcess.h"
#include "office/ChartWorkbooks.h"
#include "office/OfficeFixture.h"
#include "office/SampleWorkbooks.h"

#include <atomic>
#include <csignal>
#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <thread>

namespace {

/// The batch program's real office, telling at its end how many workbooks its pool carried; with a part
/// size, the slices are cut into parts of that many workbooks instead of the pool's own.
class WatchedOffice : public MergeOffice
{
public:
    WatchedOffice(int& carried, int partSize)
        : m_carried(carried)
        , m_partSize(partSize)
    { }
    ~WatchedOffice() override { m_carried = m_real.workbooksReadAhead(); }

    OfficeSuite& office() override { return m_real.office(); }
    WorkbookReader& reader() override { return m_real.reader(); }
    void store(CalcDocument& document, const QString& path) override { m_real.store(document, path); }
    void close(CalcDocument& document) override { m_real.close(document); }
    SheetStacker* stacker() override { return m_real.stacker(); }
    int readAhead(const QList<ReadAhead::Slice>& slices, bool kept, ReadAhead::Questions questions) override
    {
        if (m_partSize == 0)
            return m_real.readAhead(slices, kept, questions);
        QList<ReadAhead::Slice> recut;
        for (const ReadAhead::Slice& slice : slices) {
            QStringList paths;
            for (const QStringList& part : slice)
                paths << part;
            ReadAhead::Slice parts;
            for (qsizetype start = 0; start < paths.size(); start += m_partSize)
                parts << paths.mid(start, m_partSize);
            recut << parts;
        }
        return m_real.readAhead(recut, kept, questions);
    }

private:
    HeadlessOffice m_real;
    int& m_carried;
    const int m_partSize;
};

SheetSpec sheet(const QString& name, double value, const QString& comment = QString())
{
    SheetSpec made;
    made.name = name;
    made.cells = { CellSpec { 0, 0, name, true, comment }, CellSpec { 1, 0, value, false, QString() } };
    return made;
}

/// The charts of a stored document by part name, with the names of every part.
QMap<QString, QByteArray> charts(const QString& path)
{
    QMap<QString, QByteArray> parts;
    const std::optional<ZipArchive> archive = ZipArchive::open(path);
    if (!archive)
        return parts;
    for (const QString& name : archive->names()) {
        const bool wanted = name.startsWith(QLatin1String("Object ")) && name.endsWith(QLatin1String(".xml"));
        parts.insert(name, wanted ? archive->read(name, 64 << 20).value_or(QByteArray()) : QByteArray());
    }
    return parts;
}

/**
 * What a document shows, sheet by sheet in order: its name, and of its first rows and columns every
 * cell's formula or constant, text, boldness and comment, the sizes and the hidden ones. The same
 * document written twice may differ in how it writes that down, not in this.
 */
QStringList shown(DocumentContent& document)
{
    QStringList lines;
    for (const QString& sheet : document.sheetNames()) {
        lines << QStringLiteral("sheet %1").arg(sheet);
        for (int column = 0; column < 8; ++column) {
            lines << QStringLiteral("column %1: %2%3")
                         .arg(column)
                         .arg(document.columnWidth(sheet, column))
                         .arg(document.isColumnHidden(sheet, column) ? QStringLiteral(" hidden") : QString());
        }
        for (int row = 0; row < 24; ++row) {
            lines << QStringLiteral("row %1: %2%3")
                         .arg(row)
                         .arg(document.rowHeight(sheet, row))
                         .arg(document.isRowHidden(sheet, row) ? QStringLiteral(" hidden") : QString());
            for (int column = 0; column < 8; ++column) {
                const CellContent cell = document.cell(sheet, row, column);
                if (cell.formula.isEmpty() && cell.comment.isEmpty())
                    continue;
                lines << QStringLiteral("%1,%2: %3 | %4 | %5%6 | %7")
                             .arg(row)
                             .arg(column)
                             .arg(cell.formula, cell.string)
                             .arg(cell.value)
                             .arg(cell.bold ? QStringLiteral(" bold") : QString(), cell.comment);
            }
        }
    }
    return lines;
}

} // namespace

// mergeloft-batch with several offices (--jobs): the document and the report are the ones a single office
// makes, whatever the other offices could carry, and whatever becomes of them.
class TestPooledMerge : public QObject
{
    Q_OBJECT

private:
    std::optional<OfficeFixture> m_office;
    QStringList m_inputs;

    QString path(const QString& name) const { return m_office->path(name); }

    struct Run
    {
        int status = -1;
        QString err;
        int carried = 0;
    };

    /// Runs the program in this process on the inputs with an office pool of @p jobs on a profile of its own,
    /// the others reading parts of @p partSize workbooks (0: the pool's own parts).
    Run merge(const QStringList& options, int jobs, const QString& profile, int partSize = 0)
    {
        QStringList arguments = options;
        arguments << QStringLiteral("--jobs=%1").arg(jobs) << m_inputs;
        qputenv("MERGELOFT_OFFICE_PROFILE", path(profile).toUtf8());
        Run run;
        QString out;
        QTextStream outStream(&out);
        QTextStream errStream(&run.err);
        BatchConsole console { outStream, errStream, false };
        run.status = BatchProgram::run(arguments, console, [&]() -> std::unique_ptr<MergeOffice> {
            return std::make_unique<WatchedOffice>(run.carried, partSize);
        });
        qunsetenv("MERGELOFT_OFFICE_PROFILE");
        return run;
    }

    /// What the window's run over the inputs made in the fixture's office: each document as shown(), the
    /// messages it showed, and how many workbooks its reading offices carried.
    struct WindowRun
    {
        QList<QStringList> documents;
        QStringList messages;
        int carried = 0;
    };
    /// The window's run with its office alone, or with @p pool reading ahead (three offices in all).
    WindowRun windowRun(ReadingPool* pool)
    {
        EventLoop::resetAbandoned();
        MemoryFileList list;
        for (const QString& input : std::as_const(m_inputs))
            list.append(input);
        FakeWindowState window;
        ScriptedDialogs dialogs;
        ImportSession session;
        OfficeBackend& backend = m_office->backend();
        const int before = m_office->kit().openDocumentCount();
        RunOptions options;
        options.readingOffices = pool;
        options.readingJobs = 3;
        ImportRun run(list, window, dialogs, backend.office(), backend.reader(), session, options);
        run.run();
        WindowRun result;
        for (const ImportRun::CreatedDocument& created : run.createdDocuments()) {
            result.documents << shown(*m_office->kit().read(*created.document));
            m_office->kit().close(*created.document);
        }
        // Nothing of the reading stays open in the run's office.
        if (m_office->kit().openDocumentCount() != before)
            result.messages << QStringLiteral("documents left open");
        for (const ScriptedDialogs::Shown& message : dialogs.shown())
            result.messages << message.title + QStringLiteral(": ") + message.text;
        result.carried = pool ? pool->workbooksReadAhead() : 0;
        return result;
    }
    /// The window's run with its office alone, made once.
    const WindowRun& windowAlone()
    {
        if (!m_windowAlone)
            m_windowAlone = windowRun(nullptr);
        return *m_windowAlone;
    }
    std::optional<WindowRun> m_windowAlone;

    /// The report's JSON with one output's name put in place of the other's.
    QJsonDocument report(const QString& file, const QString& output, const QString& in) const
    {
        QFile json(path(file));
        if (!json.open(QIODevice::ReadOnly))
            return {};
        QByteArray text = json.readAll();
        text.replace(path(output).toUtf8(), path(in).toUtf8());
        return QJsonDocument::fromJson(text);
    }

private slots:
    void initTestCase()
    {
        m_office.emplace();
        m_office->start();
        SpreadsheetKit& kit = m_office->kit();
        // Six workbooks whose sheets share a name: the clash numbers run on across the slices.
        for (int i = 1; i <= 6; ++i) {
            const QString book = path(QStringLiteral("book%1.xlsx").arg(i));
            kit.createWorkbook(WorkbookSpec { { sheet(QStringLiteral("First"), i) }, QString() }, book);
            m_inputs << book;
        }
        kit.createWorkbook(SampleWorkbooks::mixed(), path(QStringLiteral("mixed.xlsx")));
        kit.createWorkbook(
            WorkbookSpec {
                { sheet(QStringLiteral("Noted"), 7, QStringLiteral("Checked by Ann")) }, QString() },
            path(QStringLiteral("noted.xlsx")));
        QFile charted(path(QStringLiteral("charted.xlsx")));
        QVERIFY(charted.open(QIODevice::WriteOnly));
        charted.write(ChartWorkbooks::workbookWithChartSheets(
            { { QStringLiteral("Notes"), false }, { QStringLiteral("Sales chart"), false } }));
        charted.close();
        // A formula across worksheets: no other office can carry it, the first one merges it itself.
        SheetSpec data = sheet(QStringLiteral("Data"), 5);
        SheetSpec summary = sheet(QStringLiteral("Summary"), 0);
        summary.cells << CellSpec { 2, 0, QStringLiteral("=$Data.A2*2"), false, QString() };
        kit.createWorkbook(
            WorkbookSpec { { data, summary }, QString() }, path(QStringLiteral("report.xlsx")));
        SheetSpec hidden = sheet(QStringLiteral("Hidden"), 9);
        hidden.hidden = true;
        SheetSpec blank;
        blank.name = QStringLiteral("Blank");
        kit.createWorkbook(WorkbookSpec { { sheet(QStringLiteral("Shown"), 8), hidden, blank }, QString() },
            path(QStringLiteral("hidden.xlsx")));
        for (const char* name : { "mixed.xlsx", "noted.xlsx", "charted.xlsx", "report.xlsx", "hidden.xlsx" })
            m_inputs << path(QString::fromLatin1(name));
        m_inputs << path(QStringLiteral("missing.xlsx"));
    }

    void cleanupTestCase() { m_office.reset(); }

    // Three offices, the first merging three workbooks itself: each of the other two carries what it can of
    // its slice (all five of the next, and two of the last four: not the one with a formula across
    // worksheets, not the missing one). The document (its sheets, names, order, cells, formula, comment,
    // chart and styles), the report and the exit status are the single office's, whether an office
    // delivers its slice in one carrier or in one for every workbook (some then holding nothing).
    void poolMakesTheSameDocument_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("partSize");
        // The reading offices find out only what the merge asks: whether a worksheet is hidden, or empty.
        QTest::newRow("ods, hidden skipped")
            << QStringLiteral("ods") << QStringList { QStringLiteral("--skip-hidden") } << 0;
        QTest::newRow("ods, empty skipped")
            << QStringLiteral("ods") << QStringList { QStringLiteral("--skip-empty") } << 0;
        QTest::newRow("ods, file and sheet names, window order")
            << QStringLiteral("ods")
            << QStringList { QStringLiteral("--naming=file-sheet"), QStringLiteral("--order=window") } << 0;
        QTest::newRow("ods, a part for every workbook") << QStringLiteral("ods") << QStringList {} << 1;
    }
    void poolMakesTheSameDocument()
    {
        QFETCH(QString, extension);
        QFETCH(QStringList, options);
        QFETCH(int, partSize);
        const QString one = QStringLiteral("one.") + extension;
        const QString pooled = QStringLiteral("pooled.") + extension;
        const Run single = merge(options
                + QStringList { QStringLiteral("--output=") + path(one),
                    QStringLiteral("--report=") + path(QStringLiteral("one.json")) },
            1, QStringLiteral("single-profile"));
        const Run pool = merge(options
                + QStringList { QStringLiteral("--output=") + path(pooled),
                    QStringLiteral("--report=") + path(QStringLiteral("pooled.json")) },
            3, QStringLiteral("pool-profile"), partSize);
        QCOMPARE(single.carried, 0);
        QCOMPARE(pool.carried, 7);
        QCOMPARE(pool.status, single.status);
        QCOMPARE(pool.status, 1);
        QCOMPARE(pool.err, QString(single.err).replace(path(one), path(pooled)));

        const QMap<QString, QByteArray> expected = charts(path(one));
        QVERIFY(expected.contains(QStringLiteral("Object 1/content.xml")));
        QCOMPARE(charts(path(pooled)), expected);
        const auto alone = m_office->kit().open(path(one));
        const QStringList expectedShown = shown(*alone);
        alone->close();
        const auto document = m_office->kit().open(path(pooled));
        QCOMPARE(shown(*document), expectedShown);
        // What that holds: the clash numbering across the slices, the formula across sheets, the comment.
        const QStringList names = document->sheetNames();
        QCOMPARE(names.size(),
            17 - options.count(QStringLiteral("--skip-hidden"))
                - options.count(QStringLiteral("--skip-empty")));
        const QString summary = names.filter(QStringLiteral("Summary")).value(0);
        QCOMPARE(document->cell(summary, 2, 0).value, 10.0);
        QVERIFY(
            document->cell(summary, 2, 0).formula.contains(names.filter(QStringLiteral("Data")).value(0)));
        QCOMPARE(document->cell(names.filter(QStringLiteral("Noted")).value(0), 0, 0).comment,
            QStringLiteral("Checked by Ann"));
        if (!options.contains(QStringLiteral("--naming=file-sheet")))
            QCOMPARE(names.mid(0, 6),
                (QStringList { QStringLiteral("First"), QStringLiteral("First2"), QStringLiteral("First3"),
                    QStringLiteral("First4"), QStringLiteral("First5"), QStringLiteral("First6") }));
        document->close();
        QCOMPARE(
            report(QStringLiteral("pooled.json"), pooled, one), report(QStringLiteral("one.json"), one, one));
    }

    // --keep-office keeps every office of the pool, each idle on a profile of its own; --stop-office ends
    // them all.
    void poolKeptAndStopped()
    {
        const QString profile = QDir::cleanPath(path(QStringLiteral("kept-profile")));
        const QStringList members { profile, profile + QStringLiteral("-2") };
        const BatchProcess::Result kept
            = BatchProcess::run(QStringList { QStringLiteral("--jobs=2"), QStringLiteral("--keep-office=120"),
                                    QStringLiteral("--output=") + path(QStringLiteral("kept.ods")) }
                    + m_inputs,
                profile, path(QString()));
        QCOMPARE(kept.exitCode, 1);
        for (const QString& member : members) {
            const std::optional<KeptOffice::State> state = KeptOffice::read(member);
            QVERIFY2(state, qPrintable(member));
            QVERIFY2(
                OfficeProcess(QString(), member, true).isMainProcess(state->officePid), qPrintable(member));
        }
        const BatchProcess::Result stopped
            = BatchProcess::run({ QStringLiteral("--stop-office") }, profile, path(QString()));
        QCOMPARE(stopped.exitCode, 0);
        QVERIFY2(stopped.err.contains(QLatin1String("the kept office was ended")), qPrintable(stopped.err));
        for (const QString& member : members)
            QTRY_VERIFY_WITH_TIMEOUT(OfficeProcess(QString(), member, true).processes().isEmpty(), 20000);
    }

    // An office of the pool killed as it starts, while the first one merges: the first office merges the
    // workbooks it was to read, and the document is the single office's all the same.
    void officeOfPoolKilledMidMerge()
    {
        // The second office of the pool, found by the pipe its profile names, killed as soon as it runs.
        const OfficeProcess second(
            QString(), QDir::cleanPath(path(QStringLiteral("killed-profile"))) + QStringLiteral("-2"), true);
        std::atomic_bool killed = false;
        std::atomic_bool merged = false;
        std::thread killer([&] {
            while (!merged && !killed) {
                for (const qint64 pid : second.processes())
                    killed = ::kill(static_cast<pid_t>(pid), SIGKILL) == 0 || killed;
                QThread::msleep(10);
            }
        });
        const Run pool = merge({ QStringLiteral("--output=") + path(QStringLiteral("killed.ods")) }, 2,
            QStringLiteral("killed-profile"));
        merged = true;
        killer.join();
        QVERIFY(killed);
        const Run single = merge({ QStringLiteral("--output=") + path(QStringLiteral("alone.ods")) }, 1,
            QStringLiteral("alone-profile"));
        QCOMPARE(pool.status, single.status);
        QCOMPARE(charts(path(QStringLiteral("killed.ods"))), charts(path(QStringLiteral("alone.ods"))));
        const auto alone = m_office->kit().open(path(QStringLiteral("alone.ods")));
        const QStringList expected = shown(*alone);
        alone->close();
        const auto document = m_office->kit().open(path(QStringLiteral("killed.ods")));
        QCOMPARE(document->sheetNames().size(), 17);
        QCOMPARE(shown(*document), expected);
        document->close();
    }

    // The window's run with two offices reading ahead for its own: the same documents (sheets, names,
    // order, cells, formula, comment), the same messages (the missing workbook's report, "Done."), its
    // documents in its own office, and the reading offices ended with the run, their carriers closed.
    void windowRunPooled()
    {
        const WindowRun& alone = windowAlone();
        QCOMPARE(alone.carried, 0);
        QCOMPARE(alone.documents.size(), 1);
        QCOMPARE(alone.documents.first().filter(QRegularExpression(QStringLiteral("^sheet "))).size(), 17);
        QVERIFY(alone.messages.last().endsWith(QLatin1String("Done.")));
        QVERIFY(alone.messages.filter(QStringLiteral("missing.xlsx")).size() >= 1);
        const QString profile = QDir::cleanPath(path(QStringLiteral("window-profile")));
        ReadingPool pool(m_office->backend(), profile);
        // Twice with one pool: the second run reads ahead as the first did.
        for (int round = 0; round < 2; ++round) {
            const WindowRun pooled = windowRun(&pool);
            QCOMPARE(pooled.carried, 7);
            QCOMPARE(pooled.messages, alone.messages);
            QCOMPARE(pooled.documents, alone.documents);
            for (const int place : { 2, 3 }) {
                const OfficeProcess reading(QString(), ReadingPool::memberProfile(profile, place), true);
                QTRY_VERIFY_WITH_TIMEOUT(reading.processes().isEmpty(), 20000);
            }
        }
    }

    // A reading office killed whenever it runs, or once it has delivered a carrier and reads the next:
    // the window's office opens what it did not deliver, and the documents are those of the office alone.
    void windowRunReadingOfficeKilled_data()
    {
        QTest::addColumn<bool>("reading");
        QTest::newRow("whenever it runs") << false;
        QTest::newRow("while it reads") << true;
    }
    void windowRunReadingOfficeKilled()
    {
        QFETCH(bool, reading);
        const WindowRun& alone = windowAlone();
        const QString profile
            = QDir::cleanPath(path(QStringLiteral("window-killed-%1")
                                       .arg(reading ? QStringLiteral("reading") : QStringLiteral("start"))));
        const OfficeProcess second(QString(), ReadingPool::memberProfile(profile, 2), true);
        // The carriers go to a folder of the test's: the second office's second one tells its first was
        // delivered.
        const QString carriers = path(QStringLiteral("carriers-%1").arg(reading));
        QVERIFY(QDir().mkpath(carriers));
        const std::optional<QByteArray> temporary
            = qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;
        qputenv("TMPDIR", carriers.toUtf8());
        const auto secondCarrierStored = [&] {
            for (const QString& folder : QDir(carriers).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                if (QFileInfo::exists(
                        carriers + QLatin1Char('/') + folder + QStringLiteral("/office-2-part-2.ods")))
                    return true;
            }
            return false;
        };
        std::atomic_bool killed = false;
        std::atomic_bool merged = false;
        std::thread killer([&] {
            while (!merged && !(reading && killed)) {
                if (!reading || secondCarrierStored()) {
                    for (const qint64 pid : second.processes())
                        killed = ::kill(static_cast<pid_t>(pid), SIGKILL) == 0 || killed;
                }
                QThread::msleep(10);
            }
        });
        ReadingPool pool(m_office->backend(), profile);
        const WindowRun pooled = windowRun(&pool);
        merged = true;
        killer.join();
        if (temporary)
            qputenv("TMPDIR", *temporary);
        else
            qunsetenv("TMPDIR");
        QVERIFY(killed);
        // The other reading office carries two of the last four; the killed one its first carriers, or none.
        if (reading)
            QVERIFY2(pooled.carried > 2 && pooled.carried < 7, qPrintable(QString::number(pooled.carried)));
        else
            QCOMPARE(pooled.carried, 2);
        QCOMPARE(pooled.messages, alone.messages);
        QCOMPARE(pooled.documents, alone.documents);
    }
};

QTEST_GUILESS_MAIN(TestPooledMerge)
#include "TestPooledMerge.moc"
