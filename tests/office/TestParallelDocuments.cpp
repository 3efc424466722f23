#include "batch/BatchProgram.h"
#include "import/ExcelApi.h"
#include "import/uno/HeadlessOffice.h"
#include "import/ZipArchive.h"
#include "mock/ZipWriter.h"
#include "office/OfficeFixture.h"

#include <csignal>
#include <mutex>
#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTextStream>
#include <QThread>

namespace {

/// A reader that kills its office as it opens its workbook number @p at, then opens it all the same.
class KillingReader : public WorkbookReader
{
public:
    KillingReader(HeadlessOffice& office, int at, std::atomic_bool& killed)
        : m_office(office)
        , m_at(at)
        , m_killed(killed)
    { }

    std::shared_ptr<Workbook> open(const QString& path) override
    {
        if (++m_opens == m_at) {
            const qint64 pid = m_office.officePid();
            if (killOffice(pid)) {
                m_killed = true;
            }
        }
        return m_office.reader().open(path);
    }
    bool isExcelRunning() override { return m_office.reader().isExcelRunning(); }

private:
    HeadlessOffice& m_office;
    int m_at;
    std::atomic_bool& m_killed;
    int m_opens = 0;
};

/// The batch program's office at a place of its pool; with a kill, its office dies as it opens its second
/// workbook.
class BuildingOffice : public MergeOffice
{
public:
    BuildingOffice(int place, std::atomic_bool* killed)
        : m_real(QString(), place)
    {
        if (killed)
            m_killing.emplace(m_real, 2, *killed);
    }
    OfficeSuite& office() override { return m_real.office(); }
    WorkbookReader& reader() override
    {
        return m_killing ? static_cast<WorkbookReader&>(*m_killing) : m_real.reader();
    }
    void store(CalcDocument& document, const QString& path) override { m_real.store(document, path); }
    void close(CalcDocument& document) override { m_real.close(document); }

private:
    HeadlessOffice m_real;
    std::optional<KillingReader> m_killing;
};

SheetSpec sheet(const QString& name, double value, bool hidden = false)
{
    SheetSpec made;
    made.name = name;
    made.cells = { CellSpec { 0, 0, name, false, QString() }, CellSpec { 1, 0, value, false, QString() } };
    made.hidden = hidden;
    return made;
}

/// Each part of a stored .ods that holds its sheets, cells and styles.
QByteArray parts(const QString& path)
{
    const std::optional<ZipArchive> archive = ZipArchive::open(path);
    if (!archive)
        return {};
    return archive->read(QStringLiteral("content.xml"), 64 << 20).value_or(QByteArray()) + "\n--\n"
        + archive->read(QStringLiteral("styles.xml"), 64 << 20).value_or(QByteArray());
}

} // namespace

// mergeloft-batch with offices that build whole documents at once: the files, their sheets and cells, the
// report and the exit status are those of one office, where the workbooks' files tell where the documents
// begin, where one says otherwise than the office finds, and where an office building one is lost.
class TestParallelDocuments : public QObject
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
        QList<int> places;
    };

    /// Merges the inputs into FOLDER/out.ods with FOLDER/report.json, with @p jobs offices on a profile of
    /// the folder's, @p sheets sheets to a document; with @p killAt, the builder at that place loses its
    /// office as it opens its second workbook.
    Run merge(
        const QString& folder, int jobs, int killAt = 0, std::atomic_bool* killed = nullptr, int sheets = 4)
    {
        QDir().mkpath(path(folder));
        const QStringList arguments = QStringList { QStringLiteral("--sheets-per-document=%1").arg(sheets),
            QStringLiteral("--jobs=%1").arg(jobs),
            QStringLiteral("--output=") + path(folder + QStringLiteral("/out.ods")),
            QStringLiteral("--report=") + path(folder + QStringLiteral("/report.json")) }
            + m_inputs;
        qputenv("MERGELOFT_OFFICE_PROFILE", path(folder + QStringLiteral("-profile")).toUtf8());
        Run run;
        std::mutex mutex;
        QString out;
        QTextStream outStream(&out);
        QTextStream errStream(&run.err);
        BatchConsole console { outStream, errStream, false };
        run.status = BatchProgram::run(
            arguments, console, [] { return std::make_unique<BuildingOffice>(1, nullptr); }, {},
            [&](int place, int) -> std::unique_ptr<MergeOffice> {
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    run.places << place;
                }
                return std::make_unique<BuildingOffice>(place, place == killAt ? killed : nullptr);
            });
        qunsetenv("MERGELOFT_OFFICE_PROFILE");
        std::sort(run.places.begin(), run.places.end());
        return run;
    }

    /// The folder's files, by name, as their parts (documents) or with the folder's name made @p as
    /// (the report).
    QMap<QString, QByteArray> files(const QString& folder, const QString& as = QStringLiteral("one")) const
    {
        QMap<QString, QByteArray> result;
        for (const QString& name : QDir(path(folder)).entryList(QDir::Files | QDir::Hidden)) {
            const QString file = path(folder + QLatin1Char('/') + name);
            if (name.endsWith(QLatin1String(".ods"))) {
                result.insert(name, parts(file));
                continue;
            }
            QFile text(file);
            if (text.open(QIODevice::ReadOnly))
                result.insert(name, text.readAll().replace(path(folder).toUtf8(), path(as).toUtf8()));
        }
        return result;
    }

    void compareWithOne(const Run& run, const QString& folder)
    {
        compareWith(run, folder, m_one, QStringLiteral("one"));
    }

    void compareWith(const Run& run, const QString& folder, const Run& one, const QString& oneFolder)
    {
        QCOMPARE(run.status, one.status);
        QCOMPARE(QString(run.err).replace(path(folder), path(oneFolder)), one.err);
        const QMap<QString, QByteArray> expected = files(oneFolder, oneFolder);
        const QMap<QString, QByteArray> made = files(folder, oneFolder);
        // Nothing stored under a temporary name stays behind.
        QCOMPARE(made.keys(), expected.keys());
        for (auto file = expected.cbegin(); file != expected.cend(); ++file)
            QVERIFY2(made.value(file.key()) == file.value(), qPrintable(file.key()));
    }

    Run m_one;

private slots:
    void initTestCase()
    {
        m_office.emplace();
        m_office->start();
        SpreadsheetKit& kit = m_office->kit();
        const auto book = [&](const QString& name, const QList<SheetSpec>& sheets) {
            kit.createWorkbook(WorkbookSpec { sheets, QString() }, path(name));
            m_inputs << path(name);
        };
        // Three worksheets to a document. Its own documents' names clash and are numbered anew in each.
        book(QStringLiteral("a1.xlsx"), { sheet(QStringLiteral("First"), 1) });
        book(QStringLiteral("a2.xlsx"), { sheet(QStringLiteral("First"), 2) });
        // Cut between the first document and the second.
        book(QStringLiteral("two.xlsx"),
            { sheet(QStringLiteral("Left"), 3), sheet(QStringLiteral("Right"), 4) });
        book(QStringLiteral("hidden.xlsx"),
            { sheet(QStringLiteral("Shown"), 5), sheet(QStringLiteral("Put away"), 6, true) });
        // Its package lists two worksheets, but without its content types the office cannot read it: the
        // third document holds other worksheets than the files said, and the fourth begins elsewhere.
        kit.createWorkbook(
            WorkbookSpec {
                { sheet(QStringLiteral("First"), 7), sheet(QStringLiteral("Second"), 8) }, QString() },
            path(QStringLiteral("whole.xlsx")));
        const std::optional<ZipArchive> whole = ZipArchive::open(path(QStringLiteral("whole.xlsx")));
        QVERIFY(whole);
        QList<ZipWriter::Member> members;
        for (const QString& name : whole->names()) {
            if (name != QLatin1String("[Content_Types].xml") && name != QLatin1String("_rels/.rels"))
                members << ZipWriter::Member { name, whole->read(name, 64 << 20).value_or(QByteArray()),
                    true };
        }
        QFile untyped(path(QStringLiteral("untyped.xlsx")));
        QVERIFY(untyped.open(QIODevice::WriteOnly));
        untyped.write(ZipWriter::archive(members));
        untyped.close();
        m_inputs << untyped.fileName();
        for (int i = 3; i <= 8; ++i)
            book(QStringLiteral("a%1.xlsx").arg(i), { sheet(QStringLiteral("First"), 10 + i) });
        m_one = merge(QStringLiteral("one"), 1);
        QCOMPARE(m_one.status, 1);
        QVERIFY(m_one.places.isEmpty());
        QCOMPARE(files(QStringLiteral("one")).keys(),
            QStringLiteral("out-2.ods out-3.ods out-4.ods out.ods report.json").split(QLatin1Char(' ')));
        QVERIFY2(m_one.err.contains(QLatin1String("untyped.xlsx: cannot be read")), qPrintable(m_one.err));
    }

    void cleanupTestCase() { m_office.reset(); }

    // Three offices build the first three documents at once, the third from where the files said and
    // the office found too, though it holds other worksheets than the files said; the fourth begins
    // where none was built, and is made the ordinary way.
    void sameAsOneOffice()
    {
        const Run run = merge(QStringLiteral("three"), 3);
        QCOMPARE(run.places, (QList<int> { 2, 3 }));
        compareWithOne(run, QStringLiteral("three"));
    }

    // Two uneven documents (five workbooks and six, as the files tell) with offices to spare: each is
    // built by an office of its own, with one reading ahead for it. The second begins elsewhere than the
    // files said (the first cannot read one of its workbooks), so the merge makes it again itself.
    void unevenDocumentsWithReaders()
    {
        const Run one = merge(QStringLiteral("uneven-one"), 1, 0, nullptr, 9);
        QCOMPARE(files(QStringLiteral("uneven-one"), QStringLiteral("uneven-one")).keys(),
            QStringLiteral("out-2.ods out.ods report.json").split(QLatin1Char(' ')));
        const Run run = merge(QStringLiteral("uneven"), 4, 0, nullptr, 9);
        // The second builder at its place, its reader after it.
        QCOMPARE(run.places, (QList<int> { 3 }));
        compareWith(run, QStringLiteral("uneven"), one, QStringLiteral("uneven-one"));
    }

    // The office of a builder is lost while it builds: the merge makes that document itself.
    void builderLost()
    {
        std::atomic_bool killed = false;
        const Run run = merge(QStringLiteral("lost"), 3, 2, &killed);
        QVERIFY(killed);
        compareWithOne(run, QStringLiteral("lost"));
    }
};

QTEST_GUILESS_MAIN(TestParallelDocuments)
#include "TestParallelDocuments.moc"
