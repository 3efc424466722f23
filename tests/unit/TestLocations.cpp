#include "base/Locations.h"
#include "filelist/AddAllInFolder.h"
#include "filelist/AddFilesDialog.h"
#include "filelist/AddFolder.h"
#include "filelist/DropFiles.h"
#include "filelist/ListEditing.h"
#include "filelist/MemoryFileList.h"
#include "filelist/SampleFiles.h"
#include "import/ImportRun.h"
#include "import/ImportSession.h"
#include "mock/FakeOffice.h"
#include "mock/FakeWindowState.h"
#include "mock/ScriptedDialogs.h"
#include "mock/TempSettings.h"
#include "mock/TempTree.h"

#include <algorithm>
#include <fcntl.h>
#include <QSet>
#include <QtTest>
#include <sys/resource.h>
#include <unistd.h>

namespace {

/// A list that refuses every change, as a list control out of memory would.
class RefusingList : public MemoryFileList
{
public:
    void append(const QString&) override { throw Failure(QStringLiteral("Out of memory"), 7); }
    void insert(int, const QString&) override { throw Failure(QStringLiteral("Out of memory"), 7); }
    void clear() override { throw Failure(QStringLiteral("Out of memory"), 7); }
    /// Two entries, the second selected: each can move.
    void fill()
    {
        MemoryFileList::append(QStringLiteral("/a.xlsx"));
        MemoryFileList::append(QStringLiteral("/b.xlsx"));
        MemoryFileList::select(2);
    }
};

/// What a command met, with the files it works on.
struct Scene
{
    TempTree tree;
    TempSettings settings;
    ScriptedDialogs dialogs;
    FakeWindowState window;
    RefusingList list;

    QString workbook()
    {
        const QString path = tree.path(QStringLiteral("a.xlsx"));
        return tree.file(QStringLiteral("a.xlsx"), "x") ? path : QString();
    }
};

QString addFiles(Scene& scene)
{
    scene.dialogs.answerOpenFiles({ scene.workbook() });
    AddFilesDialog::run(scene.list, scene.dialogs);
    return {};
}

QString addAllInFolder(Scene& scene)
{
    scene.workbook();
    scene.dialogs.answerInput(QStringLiteral("xlsx")).answerFolder(scene.tree.root());
    AddAllInFolder::run(scene.list, scene.dialogs, scene.settings.settings(), scene.window);
    return {};
}

/// The walk cannot open a folder while the process has no file descriptor left.
QString folderWalk(Scene& scene)
{
    if (!scene.tree.folder(QStringLiteral("A")))
        return QStringLiteral("cannot make the folder");
    QStringList collection { AddFolder::FolderEntry(scene.tree.root()) };
    rlimit before {};
    if (::getrlimit(RLIMIT_NOFILE, &before) != 0)
        return QStringLiteral("cannot read the descriptor limit");
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowestFree < 0)
        return QStringLiteral("cannot open /dev/null");
    ::close(lowestFree);
    rlimit none = before;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    if (::setrlimit(RLIMIT_NOFILE, &none) != 0)
        return QStringLiteral("cannot lower the descriptor limit");
    AddFolder::ListSubfolders(collection, false, scene.dialogs);
    ::setrlimit(RLIMIT_NOFILE, &before);
    return {};
}

QString moveUp(Scene& scene)
{
    scene.list.fill();
    ListEditing::moveUp(scene.list, scene.window, scene.dialogs);
    return {};
}

QString moveDown(Scene& scene)
{
    scene.list.fill();
    scene.list.select(1);
    ListEditing::moveDown(scene.list, scene.window, scene.dialogs);
    return {};
}

QString clearList(Scene& scene)
{
    ListEditing::clearList(scene.list, scene.window, scene.dialogs);
    return {};
}

QString loadSamples(Scene& scene)
{
    scene.settings.settings().set(
        Settings::Snapshot, SampleFiles::Scramble(scene.workbook(), SampleFiles::ScrambleKey()));
    SampleFiles::run(scene.list, scene.settings.settings(), scene.dialogs, scene.tree.root());
    return {};
}

QString importRun(Scene& scene)
{
    MemoryFileList files;
    files.append(scene.tree.path(QStringLiteral("missing.xlsx")));
    FakeOffice office;
    ImportSession session;
    ImportRun run(files, scene.window, scene.dialogs, office, office, session);
    run.run();
    return {};
}

QString dropFiles(Scene& scene)
{
    DropFiles::drop(scene.list, { scene.workbook() }, scene.dialogs);
    return {};
}

/// One location as its error report must quote it; the texts are written out here and nowhere else. The
/// command, where this layer has one, meets a real failure: what its report quotes is what is checked
/// (it returns why it could not set the failure up, if it could not).
struct Pinned
{
    const char* name;
    QString (*location)();
    const char* text;
    QString (*command)(Scene&);
};

// The window's load step runs in the window, and the batch program prints its reports without their
// location: those two are checked by their entries alone.
const Pinned Table[] = {
    { "loadStep", Locations::loadStep, "in Tallowmere2021/08/31.Form1.Form_Load ", nullptr },
    { "addFiles", Locations::addFiles, "in Tallowmere2021/08/31.Form1.PushButton1_Click ", addFiles },
    { "addAllInFolder", Locations::addAllInFolder, "in Tallowmere2021/08/31.Form1.PushButton4_Click ",
        addAllInFolder },
    { "folderWalk", Locations::folderWalk, "in Quintrell2021/08/31.AddFolder.GetSubDirectories2016 ",
        folderWalk },
    { "moveUp", Locations::moveUp, "in Tallowmere2021/08/31.Form1.PushButton5_Click ", moveUp },
    { "moveDown", Locations::moveDown, "in Tallowmere2021/08/31.Form1.PushButton6_Click ", moveDown },
    { "clearList", Locations::clearList, "in Tallowmere2021/08/31.Form1.PushButton10_Click ", clearList },
    { "loadSamples", Locations::loadSamples, "in Tallowmere2021/08/31.Form1.PushButton11_Click ",
        loadSamples },
    { "importRun", Locations::importRun, "in Tallowmere2021/08/31.Form1.PushButton2_Click ", importRun },
    { "dropFiles", Locations::dropFiles, "in Tallowmere2021/08/31.Form1.ListView1_OLEDragDrop ", dropFiles },
    { "batchSave", Locations::batchSave, "in mergeloft-batch.SaveDocuments ", nullptr },
};

const Pinned* pinned(const char* name)
{
    for (const Pinned& row : Table) {
        if (qstrcmp(row.name, name) == 0)
            return &row;
    }
    return nullptr;
}

} // namespace

// Where each procedure lives, as the error report quotes it: what the user sends to support on a
// screenshot, so every text stays exactly as it is.
class TestLocations : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void reported_data();
    void reported();
    void everyListedEntryIsPinned();
};

void TestLocations::text_data()
{
    QTest::addColumn<QString>("named");
    QTest::addColumn<QByteArray>("expected");

    for (const Pinned& row : Table)
        QTest::newRow(row.name) << row.location() << QByteArray(row.text);
}

// The named entry and the listing's entry of the same name both give the text, byte for byte.
void TestLocations::text()
{
    QFETCH(QString, named);
    QFETCH(QByteArray, expected);

    QCOMPARE(named.toUtf8(), expected);

    const char* name = QTest::currentDataTag();
    const std::span<const Locations::Entry> entries = Locations::all();
    const auto listed = std::find_if(entries.begin(), entries.end(),
        [&](const Locations::Entry& entry) { return qstrcmp(entry.name, name) == 0; });
    QVERIFY2(listed != entries.end(), name);
    QCOMPARE(listed->text().toUtf8(), expected);
}

void TestLocations::reported_data()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(std::size(Table)); ++i) {
        if (Table[i].command)
            QTest::newRow(Table[i].name) << i;
    }
}

// The command, failing for real, shows an error report that quotes its location byte for byte.
void TestLocations::reported()
{
    QFETCH(int, row);
    const Pinned& entry = Table[row];
    Scene scene;
    const QString notSetUp = entry.command(scene);
    QVERIFY2(notSetUp.isEmpty(), qPrintable(notSetUp));

    QStringList reports;
    for (const ScriptedDialogs::Shown& shown : scene.dialogs.shown()) {
        if (shown.title == QLatin1String("Application Error"))
            reports << shown.text;
    }
    QVERIFY2(!reports.isEmpty(), qPrintable(scene.dialogs.messages().join(QLatin1Char('\n'))));
    const QString& report = reports.first();
    const qsizetype from = report.indexOf(QStringLiteral("\r\n")) + 2;
    const qsizetype to = report.indexOf(QStringLiteral("at line "), from);
    QVERIFY2(from >= 2 && to > from, qPrintable(report));
    QCOMPARE(report.mid(from, to - from).toUtf8(), QByteArray(entry.text));
}

// An entry added to the table without its text written out above would go unchecked; a name listed twice
// would hide another entry.
void TestLocations::everyListedEntryIsPinned()
{
    QSet<QByteArray> names;
    for (const Locations::Entry& entry : Locations::all()) {
        QVERIFY2(!names.contains(entry.name), entry.name);
        names.insert(entry.name);
        const Pinned* row = pinned(entry.name);
        QVERIFY2(row, entry.name);
        QCOMPARE(entry.text().toUtf8(), QByteArray(row->text));
    }
}

QTEST_GUILESS_MAIN(TestLocations)
#include "TestLocations.moc"
