#include "base/EventLoop.h"
#include "batch/BatchProgram.h"
#include "filelist/MemoryFileList.h"
#include "import/ImportRun.h"
#include "import/ImportSession.h"
#include "import/KeptOffice.h"
#include "import/OfficePool.h"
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
#include "office/OpenpyxlRows.h"
#include "office/SampleWorkbooks.h"

#include <atomic>
#include <csignal>
#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QXmlStreamReader>
#include <stdexcept>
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

/// Writes the report of xlsxwriter-report.py at @p path; empty when done, else what went wrong.
QString writeXlsxWriterReport(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral(XLSXWRITER_REPORT_SCRIPT), path });
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit
        || python.exitCode() != 0)
        return QStringLiteral("xlsxwriter-report.py: %1 %2")
            .arg(python.errorString(), QString::fromLocal8Bit(python.readAllStandardError()));
    return {};
}

/// The sheets of an .ods package's content.xml, in order, each with where and how large its drawing
/// objects (charts, pictures) are and the cell they end in.
QList<QPair<QString, QStringList>> sheetFrames(const QByteArray& content)
{
    const QString table = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
    const QString draw = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
    const QString svg = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");
    QList<QPair<QString, QStringList>> sheets;
    QXmlStreamReader xml(content);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.namespaceUri() == table && xml.name() == u"table") {
            sheets.append({ attributes.value(table, QStringLiteral("name")).toString(), {} });
        } else if (!sheets.isEmpty() && xml.namespaceUri() == draw && xml.name() == u"frame") {
            QStringList frame;
            for (const char* name : { "x", "y", "width", "height" })
                frame << attributes.value(svg, QString::fromLatin1(name)).toString();
            for (const char* name : { "end-cell-address", "end-x", "end-y" })
                frame << attributes.value(table, QString::fromLatin1(name)).toString();
            sheets.last().second << frame.join(QLatin1Char(' '));
        }
    }
    return sheets;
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
        return merge(options, jobs, profile, partSize, m_inputs);
    }
    /// The same on @p inputs; without --jobs when @p jobs is 0.
    Run merge(
        const QStringList& options, int jobs, const QString& profile, int partSize, const QStringList& inputs)
    {
        QStringList arguments = options;
        if (jobs > 0)
            arguments << QStringLiteral("--jobs=%1").arg(jobs);
        arguments << inputs;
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

    // Without --jobs, a short list of workbooks with charts is read ahead by as many offices as the pool
    // plans for them on this machine (none on one or two cores), which tells them by their packages; the
    // document is the one office's, every chart in it.
    void chartedListPooledByDefault()
    {
        QVERIFY(OfficePool::holdsChart(path(QStringLiteral("charted.xlsx"))));
        QVERIFY(!OfficePool::holdsChart(path(QStringLiteral("book1.xlsx"))));
        QVERIFY(!OfficePool::holdsChart(path(QStringLiteral("noted.xlsx"))));
        QStringList inputs;
        QFile charted(path(QStringLiteral("charted.xlsx")));
        QVERIFY(charted.open(QIODevice::ReadOnly));
        const QByteArray bytes = charted.readAll();
        for (int i = 1; i <= 26; ++i) {
            inputs << path(QStringLiteral("charted-%1.xlsx").arg(i));
            QFile copy(inputs.last());
            QVERIFY(copy.open(QIODevice::WriteOnly));
            QCOMPARE(copy.write(bytes), bytes.size());
        }
        qsizetype planned = 0;
        for (const ReadAhead::Slice& slice : OfficePool::plan(inputs, std::nullopt,
                 QThread::idealThreadCount(), OfficePool::availableMemory(), OfficePool::holdsChart)) {
            for (const QStringList& part : slice)
                planned += part.size();
        }
        // 26 of them weigh as 104 plain workbooks: a second office from four cores on, where 26 plain ones
        // had none.
        if (QThread::idealThreadCount() >= 4
            && OfficePool::availableMemory() >= 2 * OfficePool::OfficePeakBytes)
            QVERIFY(planned > 0);
        const Run single = merge({ QStringLiteral("--output=") + path(QStringLiteral("charted-one.ods")) }, 1,
            QStringLiteral("charted-single"), 0, inputs);
        const Run pooled
            = merge({ QStringLiteral("--output=") + path(QStringLiteral("charted-default.ods")) }, 0,
                QStringLiteral("charted-default"), 0, inputs);
        QCOMPARE(single.status, 0);
        QCOMPARE(pooled.status, 0);
        QCOMPARE(single.carried, 0);
        QCOMPARE(pooled.carried, static_cast<int>(planned));
        const QMap<QString, QByteArray> expected = charts(path(QStringLiteral("charted-one.ods")));
        QCOMPARE(
            expected.keys().filter(QRegularExpression(QStringLiteral("^Object \\d+/content.xml$"))).size(),
            26);
        QCOMPARE(charts(path(QStringLiteral("charted-default.ods"))), expected);
        const auto alone = m_office->kit().open(path(QStringLiteral("charted-one.ods")));
        const QStringList expectedShown = shown(*alone);
        alone->close();
        const auto document = m_office->kit().open(path(QStringLiteral("charted-default.ods")));
        QCOMPARE(shown(*document), expectedShown);
        QCOMPARE(document->sheetNames().size(), 52);
        document->close();
    }

    // Workbooks written by openpyxl and XlsxWriter give every row 15 points, which the office works out anew
    // as the height of a row marked optimal when it opens a carrier, and bring all of Excel's built-in number
    // formats: carried, their rows (hidden ones too) and the charts over them have the sizes a single office
    // gives them, and the document's styles are the single office's.
    void scriptWrittenRowsPooled()
    {
        const QString openpyxl = path(QStringLiteral("openpyxl-rows.xlsx"));
        const QString written = OpenpyxlRows::write(openpyxl);
        QVERIFY2(written.isEmpty(), qPrintable(written));
        const QString report = path(QStringLiteral("xlsxwriter-report.xlsx"));
        const QString reported = writeXlsxWriterReport(report);
        QVERIFY2(reported.isEmpty(), qPrintable(reported));
        // The first office merges the first workbook itself, each of the others carries one of the scripts'.
        const QStringList inputs { path(QStringLiteral("book1.xlsx")), openpyxl, report };
        const Run single = merge({ QStringLiteral("--output=") + path(QStringLiteral("scripts-one.ods")) }, 1,
            QStringLiteral("scripts-single"), 0, inputs);
        const Run pool = merge({ QStringLiteral("--output=") + path(QStringLiteral("scripts-pooled.ods")) },
            3, QStringLiteral("scripts-pool"), 0, inputs);
        QCOMPARE(single.status, 0);
        QCOMPARE(pool.status, 0);
        QCOMPARE(pool.carried, 2);

        const QByteArray expected
            = zipMember(path(QStringLiteral("scripts-one.ods")), QStringLiteral("content.xml"));
        const QByteArray actual
            = zipMember(path(QStringLiteral("scripts-pooled.ods")), QStringLiteral("content.xml"));
        const QList<QPair<QString, QStringList>> frames = sheetFrames(expected);
        QStringList sheets;
        for (const auto& [sheet, sheetFrames] : frames)
            sheets << sheet;
        QCOMPARE(sheets,
            (QStringList { QStringLiteral("First"), QStringLiteral("Data"), QStringLiteral("Charted"),
                QStringLiteral("Noted"), QStringLiteral("Report") }));
        QCOMPARE(sheetFrames(actual), frames);
        QCOMPARE(frames[2].second.size(), 1);
        QCOMPARE(frames[4].second.size(), 1);
        for (const QString& sheet : std::as_const(sheets)) {
            const OpenpyxlRows::StoredRows one = OpenpyxlRows::StoredRows::fromOds(expected, sheet);
            const OpenpyxlRows::StoredRows pooled = OpenpyxlRows::StoredRows::fromOds(actual, sheet);
            QVERIFY2(one.found() && pooled.found(), qPrintable(sheet));
            for (int row = 0; row < 48; ++row) {
                const QString at = QStringLiteral("%1 row %2").arg(sheet).arg(row + 1);
                QVERIFY2(pooled.height(row) == one.height(row),
                    qPrintable(QStringLiteral("%1: %2, not %3")
                                   .arg(at)
                                   .arg(pooled.height(row))
                                   .arg(one.height(row))));
                QVERIFY2(pooled.hidden(row) == one.hidden(row), qPrintable(at));
            }
        }
        // The styles, number formats among them: the ones the single office's document holds, each once.
        const QByteArray styles
            = zipMember(path(QStringLiteral("scripts-one.ods")), QStringLiteral("styles.xml"));
        QVERIFY(styles.contains("number:currency-style"));
        QCOMPARE(zipMember(path(QStringLiteral("scripts-pooled.ods")), QStringLiteral("styles.xml")), styles);
        // What that holds: the writers' own heights, a hidden row of each.
        const OpenpyxlRows::StoredRows data
            = OpenpyxlRows::StoredRows::fromOds(actual, QStringLiteral("Data"));
        QVERIFY(OpenpyxlRows::near(data.height(1), OpenpyxlRows::WritersHeight));
        QVERIFY(data.hidden(5));
        const OpenpyxlRows::StoredRows reportRows
            = OpenpyxlRows::StoredRows::fromOds(actual, QStringLiteral("Report"));
        QVERIFY(OpenpyxlRows::near(reportRows.height(3), OpenpyxlRows::WritersHeight));
        QVERIFY(reportRows.hidden(5));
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

    void windowRunReadingOfficeFails_data()
    {
        QTest::addColumn<bool>("asAnOffice");
        QTest::newRow("it cannot be started") << true;
        QTest::newRow("it fails otherwise") << false;
    }
    // Reading offices that cannot be started leave their workbooks to the window's office, which makes the
    // documents it makes alone. A failure of another kind is not lost on the way: the run reports it for
    // every workbook they were to read, as it reports a workbook its own office fails on, and goes on.
    void windowRunReadingOfficeFails()
    {
        QFETCH(bool, asAnOffice);
        const WindowRun& alone = windowAlone();
        ReadingPool pool(m_office->backend(), QDir::cleanPath(path(QStringLiteral("window-failing"))),
            [&](int) -> std::unique_ptr<ReadingPool::Member> {
                if (asAnOffice)
                    throw Failure(QStringLiteral("The office did not accept a connection."));
                throw std::runtime_error("out of memory");
            });
        const WindowRun pooled = windowRun(&pool);
        QCOMPARE(pooled.carried, 0);
        if (asAnOffice) {
            QCOMPARE(pooled.messages, alone.messages);
            QCOMPARE(pooled.documents, alone.documents);
            return;
        }
        qsizetype readAhead = 0;
        for (const ReadAhead::Slice& slice : OfficePool::plan(m_inputs, 3, QThread::idealThreadCount(),
                 OfficePool::availableMemory(), OfficePool::holdsChart)) {
            for (const QStringList& part : slice)
                readAhead += part.size();
        }
        QVERIFY(readAhead > 0);
        QCOMPARE(pooled.messages.filter(QStringLiteral("out of memory")).size(), readAhead);
        QVERIFY(pooled.messages.last().endsWith(QLatin1String("Done.")));
        QCOMPARE(pooled.documents.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPooledMerge)
#include "TestPooledMerge.moc"
