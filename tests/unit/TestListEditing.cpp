#include "base/ErrorReport.h"
#include "base/Failure.h"
#include "filelist/ListEditing.h"
#include "filelist/MemoryFileList.h"
#include "mock/FakeWindowState.h"
#include "mock/ScriptedDialogs.h"

#include <QSet>
#include <QtTest>

namespace {

// Lets one table cover both directions; runCommand turns the value into the call.
enum class Command
{
    MoveUp,
    MoveDown
};

/// A list whose chosen operations fail, as a list control in trouble would.
class FailingList : public MemoryFileList
{
public:
    using MemoryFileList::MemoryFileList;
    // Each override calls fail() before the base class, so a failing operation changes neither the
    // entries nor what the list remembers about selection and scrolling.
    void insert(int position, const QString& text) override
    {
        fail(QStringLiteral("insert"));
        MemoryFileList::insert(position, text);
    }
    void remove(int position) override
    {
        fail(QStringLiteral("remove"));
        MemoryFileList::remove(position);
    }
    void select(int position) override
    {
        fail(QStringLiteral("select"));
        MemoryFileList::select(position);
    }
    void makeVisible(int position) override
    {
        fail(QStringLiteral("makeVisible"));
        MemoryFileList::makeVisible(position);
    }
    void clear() override
    {
        fail(QStringLiteral("clear"));
        MemoryFileList::clear();
    }
    // Names of the operations that throw, spelled as the overrides pass them to fail(). While it
    // is empty the list behaves like its base class. The name also begins the failure's text, as
    // in "insert failed".
    QSet<QString> failing;

private:
    void fail(const QString& operation) const
    {
        if (failing.contains(operation))
            throw Failure(operation + QStringLiteral(" failed"));
    }
};

// Here "a" is at position 1 and "d" at position 4.
const QStringList Abcd { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d") };

// Makes one entry of each letter: "acbd" gives the four entries a, c, b and d. An empty string
// gives an empty list.
QStringList entries(const char* letters)
{
    QStringList result;
    for (const char* c = letters; *c; ++c)
        result.append(QString(QLatin1Char(*c)));
    return result;
}

// Takes the list by its base type, so the virtual calls reach FailingList's overrides when such a
// list is passed.
void runCommand(Command command, FileList& list, const WindowState& window, Dialogs& dialogs)
{
    if (command == Command::MoveUp)
        ListEditing::moveUp(list, window, dialogs);
    else
        ListEditing::moveDown(list, window, dialogs);
}

} // namespace

// Needed for Command as a table column. It stands at global scope, outside the unnamed namespace,
// because the macro specializes a Qt template.
Q_DECLARE_METATYPE(Command)

class TestListEditing : public QObject
{
    Q_OBJECT

private slots:
    void move_data();
    void move();
    void movedEntryIsANewEntry();
    void moveFailuresAreReportedAndTheCommandGoesOn_data();
    void moveFailuresAreReportedAndTheCommandGoesOn();

    void clearList_data();
    void clearList();
    void clearFailureIsReported();

    void removeSelected_data();
    void removeSelected();
};

void TestListEditing::move_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("selectedAfter");
    // The last position scrolled to; 0 means that makeVisible was not reached.
    QTest::addColumn<int>("madeVisible");
    // How often the list was given the focus, which separates a command that stopped at once from
    // one that found nothing to move.
    QTest::addColumn<int>("focus");

    const auto up = Command::MoveUp;
    const auto down = Command::MoveDown;
    QTest::newRow("up, empty list: not even the focus")
        << up << QStringList() << 0 << false << QStringList() << 0 << 0 << 0;
    QTest::newRow("down, empty list: not even the focus")
        << down << QStringList() << 0 << false << QStringList() << 0 << 0 << 0;
    // At either end, or without a selection, nothing moves and nothing is scrolled to, but the
    // list still gets the focus.
    QTest::newRow("up, first entry") << up << Abcd << 1 << false << Abcd << 1 << 0 << 1;
    QTest::newRow("down, last entry") << down << Abcd << 4 << false << Abcd << 4 << 0 << 1;
    QTest::newRow("up, nothing selected") << up << Abcd << 0 << false << Abcd << 0 << 0 << 1;
    QTest::newRow("down, nothing selected") << down << Abcd << 0 << false << Abcd << 0 << 0 << 1;
    QTest::newRow("up, second of two") << up << entries("ab") << 2 << false << entries("ba") << 1 << 1 << 1;
    QTest::newRow("down, first of two")
        << down << entries("ab") << 1 << false << entries("ba") << 2 << 2 << 1;
    // "c" is inserted again at 2, which pushes the original from 3 to 4, where it is then removed:
    // a c b c d becomes a c b d.
    QTest::newRow("up, middle") << up << Abcd << 3 << false << entries("acbd") << 2 << 2 << 1;
    // "b" is inserted again at 4, behind its neighbour, and the original at 2 is removed: a b c b
    // d becomes a c b d, which leaves the copy at 3.
    QTest::newRow("down, middle") << down << Abcd << 2 << false << entries("acbd") << 3 << 3 << 1;
    // The copy goes in at 5, one past the last entry, so the insertion has to accept appending.
    QTest::newRow("down, entry before last") << down << Abcd << 3 << false << entries("abdc") << 4 << 4 << 1;
    QTest::newRow("up, last entry") << up << Abcd << 4 << false << entries("abdc") << 3 << 3 << 1;
    // The texts look the same before and after; only the selection going from 2 to 1 shows the
    // move.
    QTest::newRow("up, equal neighbours")
        << up << entries("aab") << 2 << false << entries("aab") << 1 << 1 << 1;
    // While the pointer is busy the command does nothing at all, not even set the focus.
    QTest::newRow("up, busy") << up << Abcd << 3 << true << Abcd << 3 << 0 << 0;
    QTest::newRow("down, busy") << down << Abcd << 2 << true << Abcd << 2 << 0 << 0;
}

void TestListEditing::move()
{
    QFETCH(Command, command);
    QFETCH(QStringList, before);
    QFETCH(int, selected);
    QFETCH(bool, busy);
    QFETCH(QStringList, after);
    QFETCH(int, selectedAfter);
    QFETCH(int, madeVisible);
    QFETCH(int, focus);

    MemoryFileList list(before);
    // 0 in the table means that nothing is selected, so select() is left out instead of being
    // called with a position no entry has.
    if (selected > 0)
        list.select(selected);
    FakeWindowState window;
    window.setMousePointer(busy ? WindowState::BusyPointer : WindowState::HandPointer);
    ScriptedDialogs dialogs;

    runCommand(command, list, window, dialogs);

    QCOMPARE(list.texts(), after);
    QCOMPARE(list.selected(), selectedAfter);
    QCOMPARE(list.lastMadeVisible(), madeVisible);
    QCOMPARE(list.focusCount(), focus);
    QVERIFY(dialogs.shown().isEmpty());
    // A command leaves the pointer as it found it, busy or not.
    QCOMPARE(window.mousePointer(), busy ? WindowState::BusyPointer : WindowState::HandPointer);
}

// A move inserts a copy and removes the original, so an id taken before the move no longer finds
// the entry: positionOf gives 0. The neighbour keeps its id and slides from 3 to 2, while the text
// "b" is now at 3 under another id. Code holding ids across a move must look them up again.
void TestListEditing::movedEntryIsANewEntry()
{
    MemoryFileList list(Abcd);
    list.select(2);
    const FileList::EntryId moved = list.entryId(2);
    const FileList::EntryId neighbour = list.entryId(3);
    FakeWindowState window;
    ScriptedDialogs dialogs;

    ListEditing::moveDown(list, window, dialogs);

    QCOMPARE(list.positionOf(moved), 0);
    QCOMPARE(list.positionOf(neighbour), 2);
    QCOMPARE(list.text(3), QStringLiteral("b"));
}

void TestListEditing::moveFailuresAreReportedAndTheCommandGoesOn_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("failing");
    // The number the report quotes for the failing step. A failing insert or remove gives the same
    // one in both directions.
    QTest::addColumn<int>("line");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("madeVisible");

    // A failed insertion leaves the list alone: removing the original then would lose the entry.
    QTest::newRow("up, insert") << Command::MoveUp << QStringLiteral("insert") << 108 << Abcd << 2;
    QTest::newRow("down, insert") << Command::MoveDown << QStringLiteral("insert") << 108 << Abcd << 4;
    // The copy of "c" is already at 2 when removing the original at 4 fails, so the entry is there
    // twice. Nothing is lost, and the list still scrolls to the copy.
    QTest::newRow("up, remove") << Command::MoveUp << QStringLiteral("remove") << 110 << entries("acbcd")
                                << 2;
    // Going down, the copy is at 5 and the original stays at 3.
    QTest::newRow("down, remove") << Command::MoveDown << QStringLiteral("remove") << 110 << entries("abcdc")
                                  << 4;
    // The move itself is complete by then; scrolling to 2 still happens although selecting failed.
    QTest::newRow("up, select") << Command::MoveUp << QStringLiteral("select") << 112 << entries("acbd") << 2;
    // Stays 0 because the override throws before the base class can note the position.
    QTest::newRow("down, make visible")
        << Command::MoveDown << QStringLiteral("makeVisible") << 114 << entries("abdc") << 0;
}

void TestListEditing::moveFailuresAreReportedAndTheCommandGoesOn()
{
    QFETCH(Command, command);
    QFETCH(QString, failing);
    QFETCH(int, line);
    QFETCH(QStringList, after);
    QFETCH(int, madeVisible);

    FailingList list(Abcd);
    list.select(3);
    list.failing.insert(failing);
    FakeWindowState window;
    ScriptedDialogs dialogs;
    dialogs.answerMessage();

    runCommand(command, list, window, dialogs);

    const QString location = command == Command::MoveUp
        ? QStringLiteral("in Tallowmere2021/08/31.Form1.PushButton5_Click ")
        : QStringLiteral("in Tallowmere2021/08/31.Form1.PushButton6_Click ");
    QVERIFY2(dialogs.done(), qPrintable(dialogs.unexpected().join(QLatin1Char('\n'))));
    QCOMPARE(dialogs.messages(),
        QStringList { ErrorReport::compose(failing + QStringLiteral(" failed"), location, line) });
    QCOMPARE(list.texts(), after);
    QCOMPARE(list.lastMadeVisible(), madeVisible);
    QCOMPARE(list.focusCount(), 1);
}

void TestListEditing::clearList_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("full list") << Abcd << false << QStringList();
    QTest::newRow("empty list") << QStringList() << false << QStringList();
    // As with the moves, a busy pointer keeps the command from touching the list.
    QTest::newRow("busy") << Abcd << true << Abcd;
}

void TestListEditing::clearList()
{
    QFETCH(QStringList, before);
    QFETCH(bool, busy);
    QFETCH(QStringList, after);

    MemoryFileList list(before);
    FakeWindowState window;
    if (busy)
        window.setMousePointer(WindowState::BusyPointer);
    ScriptedDialogs dialogs;

    ListEditing::clearList(list, window, dialogs);

    QCOMPARE(list.texts(), after);
    QVERIFY(dialogs.shown().isEmpty());
}

void TestListEditing::clearFailureIsReported()
{
    FailingList list(Abcd);
    list.failing.insert(QStringLiteral("clear"));
    FakeWindowState window;
    ScriptedDialogs dialogs;
    dialogs.answerMessage();

    ListEditing::clearList(list, window, dialogs);

    QVERIFY2(dialogs.done(), qPrintable(dialogs.unexpected().join(QLatin1Char('\n'))));
    QCOMPARE(dialogs.messages(),
        QStringList { ErrorReport::compose(QStringLiteral("clear failed"),
            QStringLiteral("in Tallowmere2021/08/31.Form1.PushButton10_Click "), 100) });
}

void TestListEditing::removeSelected_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("middle") << Abcd << 2 << false << entries("acd");
    QTest::newRow("last") << Abcd << 4 << false << entries("abc");
    QTest::newRow("only entry") << entries("a") << 1 << false << QStringList();
    // Without a selection nothing is removed; no first or last entry is taken instead.
    QTest::newRow("nothing selected") << Abcd << 0 << false << Abcd;
    QTest::newRow("empty list") << QStringList() << 0 << false << QStringList();
    QTest::newRow("busy") << Abcd << 2 << true << Abcd;
}

void TestListEditing::removeSelected()
{
    QFETCH(QStringList, before);
    QFETCH(int, selected);
    QFETCH(bool, busy);
    QFETCH(QStringList, after);

    MemoryFileList list(before);
    if (selected > 0)
        list.select(selected);
    FakeWindowState window;
    if (busy)
        window.setMousePointer(WindowState::BusyPointer);

    // Takes no dialogs, unlike the other commands, so the resulting texts are all there is to
    // compare.
    ListEditing::removeSelected(list, window);

    QCOMPARE(list.texts(), after);
}

QTEST_GUILESS_MAIN(TestListEditing)
#include "TestListEditing.moc"
