/*
 * Runs the whole AddAllInFolder command against scripted dialogs, temporary settings and a real
 * temporary folder tree, then checks the list, the stored settings, the pointer changes and the
 * dialogs shown. The tree is built once in initTestCase and the test functions add nothing to it,
 * so they do not depend on each other's order. Each function makes its own list, settings and
 * window; where it runs the command twice, it keeps them so that the second run meets what the
 * first left behind. Failures come from a list that throws, from settings that cannot be written
 * and from an event loop abandoned in mid-walk.
 */
#include "base/ErrorReport.h"
#include "base/EventLoop.h"
#include "base/Failure.h"
#include "filelist/AddAllInFolder.h"
#include "filelist/MemoryFileList.h"
#include "mock/FakeWindowState.h"
#include "mock/ScriptedDialogs.h"
#include "mock/TempSettings.h"
#include "mock/TempTree.h"

#include <QtTest>

namespace {

// Where the report says the command lives, as the user sees it (and sends to support).
const QString Location = QStringLiteral("in Tallowmere2021/08/31.Form1.PushButton4_Click ");
const QString Prompt = QStringLiteral(
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc files, etc.)");
// Passed as the default by stored(), so a key that was never written differs from one that holds
// an empty text.
const QString Absent = QStringLiteral("<absent>");

QStringList L(std::initializer_list<const char*> texts)
{
    QStringList result;
    for (const char* text : texts)
        result.append(QString::fromUtf8(text));
    return result;
}

QString stored(Settings& settings, const char* key)
{
    return settings.read(
        Settings::applicationName(), Settings::sectionName(), QString::fromLatin1(key), Absent);
}

/// A list that refuses every entry, as a control out of memory would.
class RefusingList : public MemoryFileList
{
public:
    // Throws before anything is stored, so the list stays empty and each matching file costs one
    // report.
    void append(const QString&) override { throw Failure(QStringLiteral("Out of memory"), 7); }
};

} // namespace

class TestAddAllInFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void run_data();
    void run();
    void promptsOnFirstUse();
    void nextUseProposesThePreviousAnswerAndFolder();
    void sameFolderTwiceAddsEveryFileTwice();
    void failuresInTheWalkAreReportedAndThePointerIsReset();
    void failingSettingsWritesAreReportedAndTheCommandGoesOn();
    void closingTheWindowDuringTheWalkAbandonsTheCommand();

private:
    // Shared by the test functions; a file added to it changes the lists expected by those that
    // walk its root.
    TempTree m_tree;
};

void TestAddAllInFolder::initTestCase()
{
    QVERIFY(m_tree.isValid());
    // The name ~$Book1.xlsx is in no expected list, not even the one for "*", so the rows also
    // check that it is left out.
    for (const char* file : { "Book1.xls", "Notes.txt", "~$Book1.xlsx", "Sub/Book2.XLSX",
             "Sub/Deeper/Macro.xlsm", "Other/Report.txt" })
        QVERIFY(m_tree.file(QString::fromLatin1(file)));
}

void TestAddAllInFolder::run_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("pickFolder");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("folderStored");
    // The values given to the pointer, in order: none when the command stops before the walk, 11
    // and then 0 when it walks.
    QTest::addColumn<QList<int>>("pointers");

    QTest::newRow("input box cancelled") << "" << false << QStringList() << Absent << false << QList<int> {};
    // The answer is stored before the folder is asked for, so "xl*" stays although the picker is
    // cancelled.
    QTest::newRow("folder picker cancelled")
        << "xl*" << false << QStringList() << "xl*" << false << QList<int> {};
    QTest::newRow("xl*") << "xl*" << true << L({ "Book1.xls", "Sub/Book2.XLSX", "Sub/Deeper/Macro.xlsm" })
                         << "xl*" << true << QList<int> { 11, 0 };
    QTest::newRow("* takes every file")
        << "*" << true
        << L({ "Book1.xls", "Notes.txt", "Other/Report.txt", "Sub/Book2.XLSX", "Sub/Deeper/Macro.xlsm" })
        << "*" << true << QList<int> { 11, 0 };
    QTest::newRow("txt") << "txt" << true << L({ "Notes.txt", "Other/Report.txt" }) << "txt" << true
                         << QList<int> { 11, 0 };
    // The answer goes into the pattern as typed: "*..xls" matches nothing.
    QTest::newRow("answer with a leading dot")
        << ".xls" << true << QStringList() << ".xls" << true << QList<int> { 11, 0 };
}

void TestAddAllInFolder::run()
{
    QFETCH(QString, answer);
    QFETCH(bool, pickFolder);
    QFETCH(QStringList, expected);
    QFETCH(QString, extension);
    QFETCH(bool, folderStored);
    QFETCH(QList<int>, pointers);

    ScriptedDialogs dialogs;
    dialogs.answerInput(answer);
    // An empty answer must end the command before the picker, so no folder is scripted for it; an
    // empty folder stands for a cancelled picker.
    if (!answer.isEmpty())
        dialogs.answerFolder(pickFolder ? m_tree.root() : QString());
    TempSettings settings;
    FakeWindowState window;
    MemoryFileList list;

    AddAllInFolder::run(list, dialogs, settings.settings(), window);

    QStringList paths;
    for (const QString& relative : expected)
        paths.append(m_tree.path(relative));
    QCOMPARE(list.texts(), paths);
    QCOMPARE(stored(settings.settings(), "Extension"), extension);
    QCOMPARE(stored(settings.settings(), "LastFolder"), folderStored ? m_tree.root() : Absent);
    QCOMPARE(window.pointerHistory, pointers);
    QVERIFY2(dialogs.done(), qPrintable(dialogs.unexpected().join(QLatin1Char('\n'))));
    QVERIFY(dialogs.messages().isEmpty());
}

void TestAddAllInFolder::promptsOnFirstUse()
{
    ScriptedDialogs dialogs;
    dialogs.setAppTitle(QStringLiteral("Mergeloft Test"));
    dialogs.answerInput(QStringLiteral("xl*")).answerFolder(QString());
    TempSettings settings;
    FakeWindowState window;
    MemoryFileList list;
    AddAllInFolder::run(list, dialogs, settings.settings(), window);

    // Checked first because a failing QCOMPARE returns from the function, which keeps at(0) and
    // at(1) below in range.
    QCOMPARE(dialogs.shown().size(), 2);
    const ScriptedDialogs::Shown input = dialogs.shown().at(0);
    QCOMPARE(input.kind, ScriptedDialogs::Kind::Input);
    QCOMPARE(input.text, Prompt);
    QCOMPARE(input.title, QStringLiteral("Mergeloft Test"));
    QCOMPARE(input.proposed, QStringLiteral("xl*"));
    const ScriptedDialogs::Shown picker = dialogs.shown().at(1);
    QCOMPARE(picker.kind, ScriptedDialogs::Kind::Folder);
    QCOMPARE(picker.title, QStringLiteral("Please select folder:"));
    QCOMPARE(picker.proposed, QString());
}

// Two scripts share one settings object: the first run stores "txt" and Other, the second is
// offered both, answers "csv" and cancels the picker, so the list keeps only the first run's file.
void TestAddAllInFolder::nextUseProposesThePreviousAnswerAndFolder()
{
    TempSettings settings;
    FakeWindowState window;
    MemoryFileList list;
    ScriptedDialogs first;
    first.answerInput(QStringLiteral("txt")).answerFolder(m_tree.path(QStringLiteral("Other")));
    AddAllInFolder::run(list, first, settings.settings(), window);

    ScriptedDialogs second;
    second.answerInput(QStringLiteral("csv")).answerFolder(QString());
    AddAllInFolder::run(list, second, settings.settings(), window);
    QCOMPARE(second.shown().at(0).proposed, QStringLiteral("txt"));
    QCOMPARE(second.shown().at(1).proposed, m_tree.path(QStringLiteral("Other")));
    // A cancelled picker keeps the folder chosen before, while the new answer is stored.
    QCOMPARE(settings.settings().get(Settings::LastFolder), m_tree.path(QStringLiteral("Other")));
    QCOMPARE(settings.settings().get(Settings::Extension), QStringLiteral("csv"));
    QCOMPARE(list.texts(), QStringList { m_tree.path(QStringLiteral("Other/Report.txt")) });
}

void TestAddAllInFolder::sameFolderTwiceAddsEveryFileTwice()
{
    TempSettings settings;
    FakeWindowState window;
    MemoryFileList list;
    for (int i = 0; i < 2; ++i) {
        ScriptedDialogs dialogs;
        dialogs.answerInput(QStringLiteral("*")).answerFolder(m_tree.path(QStringLiteral("Sub")));
        AddAllInFolder::run(list, dialogs, settings.settings(), window);
    }
    const QString book = m_tree.path(QStringLiteral("Sub/Book2.XLSX"));
    const QString macro = m_tree.path(QStringLiteral("Sub/Deeper/Macro.xlsm"));
    // The second run appends after the first without dropping duplicates. The extra parentheses
    // keep the preprocessor from splitting the braced list at its commas.
    QCOMPARE(list.texts(), (QStringList { book, macro, book, macro }));
}

// Sub holds two matching files, Book2.XLSX and Deeper/Macro.xlsm, hence two message answers and
// two equal reports.
void TestAddAllInFolder::failuresInTheWalkAreReportedAndThePointerIsReset()
{
    ScriptedDialogs dialogs;
    dialogs.answerInput(QStringLiteral("xl*")).answerFolder(m_tree.path(QStringLiteral("Sub")));
    dialogs.answerMessage().answerMessage();
    TempSettings settings;
    FakeWindowState window;
    RefusingList list;
    AddAllInFolder::run(list, dialogs, settings.settings(), window);

    // One report per refused file: the walk goes on inside its loop after each.
    const QString report = ErrorReport::compose(QStringLiteral("Out of memory"), Location, 134);
    QCOMPARE(dialogs.messages(), (QStringList { report, report }));
    QCOMPARE(window.pointerHistory, (QList<int> { 11, 0 }));
    QCOMPARE(window.mousePointer(), 0);
    QVERIFY(dialogs.done());
}

void TestAddAllInFolder::failingSettingsWritesAreReportedAndTheCommandGoesOn()
{
    // A settings folder that cannot be created, because a file stands where it would go.
    TempTree blocked;
    QVERIFY(blocked.file(QStringLiteral("file")));
    // A path below a regular file cannot be created even by root, unlike one below a
    // write-protected folder.
    Settings settings(blocked.path(QStringLiteral("file/settings")));

    ScriptedDialogs dialogs;
    // The script follows the order of events: input, report for the extension, picker, report for
    // the folder. The walk still runs afterwards and adds Report.txt.
    dialogs.answerInput(QStringLiteral("txt")).answerMessage();
    dialogs.answerFolder(m_tree.path(QStringLiteral("Other"))).answerMessage();
    FakeWindowState window;
    MemoryFileList list;
    AddAllInFolder::run(list, dialogs, settings, window);

    QCOMPARE(dialogs.messages().size(), 2);
    QVERIFY(dialogs.messages().at(0).contains(Location + QStringLiteral("at line 104\r\r")));
    QVERIFY(dialogs.messages().at(1).contains(Location + QStringLiteral("at line 334\r\r")));
    QCOMPARE(list.texts(), QStringList { m_tree.path(QStringLiteral("Other/Report.txt")) });
    QCOMPARE(window.pointerHistory, (QList<int> { 11, 0 }));
    QVERIFY(dialogs.done());
}

void TestAddAllInFolder::closingTheWindowDuringTheWalkAbandonsTheCommand()
{
    ScriptedDialogs dialogs;
    dialogs.answerInput(QStringLiteral("*")).answerFolder(m_tree.root());
    TempSettings settings;
    FakeWindowState window;
    MemoryFileList list;
    // Posted now, handled at the walk's first yield: the window closes in the middle of the walk.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { EventLoop::abandon(); }, Qt::QueuedConnection);
    bool abandoned = false;
    try {
        AddAllInFolder::run(list, dialogs, settings.settings(), window);
    } catch (const Abandoned&) {
        abandoned = true;
    }
    // The abandoned state belongs to EventLoop and not to this test, so it is cleared before the
    // checks, which return from the function when they fail; the flag carries the result past this
    // call.
    EventLoop::resetAbandoned();
    QVERIFY(abandoned);
    QCOMPARE(list.count(), 0);
    QVERIFY(dialogs.messages().isEmpty());
}

// Needs no display, since it creates only a QCoreApplication. The .moc include that follows is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAddAllInFolder)
#include "TestAddAllInFolder.moc"
