/*
 * Feeds DragReorder the mouse events of a list control and checks the texts, the selection and the
 * pointer afterwards. A drag is a press, a selection, an item click, moves and a release, in that
 * order; a move onto an entry with another text exchanges that text with the dragged one and takes
 * the selection along. Fixture supplies an in-memory list, a fake window and recording hooks. The
 * tests build their own objects, so nothing carries over from row to row.
 */
#include "filelist/DragReorder.h"
#include "filelist/ListEditing.h"
#include "filelist/MemoryFileList.h"
#include "mock/FakeWindowState.h"
#include "mock/ScriptedDialogs.h"

#include <QtTest>

namespace {

/// One entry per character.
QStringList entries(const char* texts)
{
    QStringList result;
    for (const char* c = texts; *c; ++c)
        result.append(QString(QLatin1Char(*c)));
    return result;
}

const QStringList Five = entries("12345");

/// The middle of the row at a position, in the list's coordinates.
QPoint row(int position)
{
    // Positions count from 1, so position 3 is 2 * RowHeight + RowHeight / 2 down; the middle
    // keeps clear of the borders between rows.
    return { 20, (position - 1) * MemoryFileList::RowHeight + MemoryFileList::RowHeight / 2 };
}

/// The list, the window and the drag with every hook recorded and a pointer height the test sets.
struct Fixture
{
    explicit Fixture(const QStringList& texts = Five, const QString& programFolder = QString())
        : list(texts)
        , drag(list, window,
              { [this](const QString& file) { dragPointers.append(file); }, [this] { ++arrows; },
                  [this] { return screenY; } },
              programFolder)
    { }

    /// A press on an entry as the list control reports it: the press, the selection, the item click.
    void pressOn(int position)
    {
        // itemClick takes no position, so the entry must be selected before it; the press comes
        // first because a click alone starts no exchanges.
        drag.mouseDown();
        list.select(position);
        drag.itemClick();
    }
    void moveOver(const QList<int>& positions)
    {
        for (int position : positions)
            drag.mouseMove(row(position));
    }

    MemoryFileList list;
    FakeWindowState window;
    QStringList dragPointers;
    int arrows = 0;
    // Between the scroll limits that scrolling() checks (304 and 365), so a test that leaves it
    // alone does not scroll.
    int screenY = 330;
    // Declared last: the list, the window and the values the hooks write to exist before it and
    // outlive it.
    DragReorder drag;
};

} // namespace

class TestDragReorder : public QObject
{
    Q_OBJECT

private slots:
    void drag_data();
    void drag();
    void releaseBelowTheEntriesKeepsTheLastExchange();
    void pressWithoutItemClickGoesOnWithTheDragItem();
    void movesWithoutPressOnlyResetThePointer_data();
    void movesWithoutPressOnlyResetThePointer();
    void dragIgnoresTheBusyState();
    void scrolling_data();
    void scrolling();
    void pointerIconIsReadAtEveryPickUp();
    void dragItemThatLeftTheListEndsHarmlessly_data();
    void dragItemThatLeftTheListEndsHarmlessly();
    void missingHooksDoNotStopTheDrag();
};

void TestDragReorder::drag_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("pressed");
    QTest::addColumn<QList<int>>("moves");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("selected");

    // Step by step: 12345, over 4 gives 12435, the second 4 does nothing, over 5 gives 12453.
    QTest::newRow("slow 3 to 5") << Five << 3 << QList<int> { 3, 4, 4, 5 } << entries("12453") << 5;
    // Without a stop on 4, entries 3 and 5 exchange directly and 4 stays in the middle.
    QTest::newRow("jump 3 to 5") << Five << 3 << QList<int> { 5 } << entries("12543") << 5;
    QTest::newRow("slow 4 to 1") << Five << 4 << QList<int> { 3, 2, 1 } << entries("41235") << 1;
    QTest::newRow("there and back") << Five << 2 << QList<int> { 3, 4, 3, 2 } << entries("12345") << 2;
    QTest::newRow("staying on the pressed entry") << Five << 3 << QList<int> { 3, 3, 3 } << Five << 3;
    // Over 2 the texts become baac; entry 3 then holds the same a, so the selection stays on 2.
    QTest::newRow("an equal text exchanges nothing")
        << entries("abac") << 1 << QList<int> { 2, 3 } << entries("baac") << 2;
}

void TestDragReorder::drag()
{
    QFETCH(QStringList, before);
    QFETCH(int, pressed);
    QFETCH(QList<int>, moves);
    QFETCH(QStringList, after);
    QFETCH(int, selected);

    Fixture f(before);
    f.pressOn(pressed);
    f.moveOver(moves);
    f.drag.mouseUp();

    QCOMPARE(f.list.texts(), after);
    QCOMPARE(f.list.selected(), selected);
    // The drag item follows the exchanges: it is the id of the entry that now holds the dragged
    // text.
    QCOMPARE(f.drag.dragItem(), f.list.entryId(selected));
    QVERIFY(!f.drag.mouseIsDown());
    QCOMPARE(f.arrows, 1);
    // Only texts travel: every entry keeps its place.
    QCOMPARE(f.list.count(), before.size());
}

void TestDragReorder::releaseBelowTheEntriesKeepsTheLastExchange()
{
    Fixture f;
    f.pressOn(3);
    f.moveOver({ 4 });
    // Lies below five rows as long as RowHeight is at most 40. Neither this move nor the one after
    // the release may change the list.
    f.drag.mouseMove(QPoint(20, 200));
    f.drag.mouseUp();
    f.drag.mouseMove(QPoint(20, 200));

    QCOMPARE(f.list.texts(), entries("12435"));
    QCOMPARE(f.list.selected(), 4);
}

void TestDragReorder::pressWithoutItemClickGoesOnWithTheDragItem()
{
    // A right-button press, or one below the entries, reaches no item click: the earlier pick-up stands.
    Fixture f;
    f.pressOn(2);
    f.drag.mouseUp();
    f.drag.mouseDown();
    // Entry 2 is still the drag item, so 2 and 4 exchange: 12345 becomes 14325.
    f.moveOver({ 4 });

    QVERIFY(f.drag.mouseIsDown());
    QCOMPARE(f.list.texts(), entries("14325"));
    QCOMPARE(f.list.selected(), 4);
    // The drag pointer is loaded at the item click, so the second press adds none.
    QCOMPARE(f.dragPointers.size(), 1);
}

void TestDragReorder::movesWithoutPressOnlyResetThePointer_data()
{
    QTest::addColumn<int>("pointer");
    QTest::addColumn<int>("expected");

    QTest::newRow("hand") << int(WindowState::HandPointer) << int(WindowState::DefaultPointer);
    QTest::newRow("default") << int(WindowState::DefaultPointer) << int(WindowState::DefaultPointer);
    QTest::newRow("busy") << int(WindowState::BusyPointer) << int(WindowState::BusyPointer);
}

void TestDragReorder::movesWithoutPressOnlyResetThePointer()
{
    QFETCH(int, pointer);
    QFETCH(int, expected);

    Fixture f;
    f.list.select(3);
    // Picks up entry 3 with no button down, so the moves below must not exchange texts.
    f.drag.itemClick();
    f.window.setMousePointer(pointer);
    f.moveOver({ 4, 5 });

    QCOMPARE(f.window.mousePointer(), expected);
    QCOMPARE(f.list.texts(), Five);
    QCOMPARE(f.list.selected(), 3);
}

void TestDragReorder::dragIgnoresTheBusyState()
{
    Fixture f;
    f.window.setMousePointer(WindowState::BusyPointer);
    f.pressOn(1);
    f.moveOver({ 2 });

    QCOMPARE(f.list.texts(), entries("21345"));
    QCOMPARE(f.window.mousePointer(), int(WindowState::BusyPointer));
}

void TestDragReorder::scrolling_data()
{
    QTest::addColumn<int>("pressed");
    QTest::addColumn<int>("hovered");
    QTest::addColumn<int>("screenY");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("madeVisible");

    // With screenY up to 304 the entry before the hovered one is shown, from 365 the entry after
    // it; 0 stands for none.
    QTest::newRow("high, entry 4: entry 3 into view") << 5 << 4 << 300 << 5 << 3;
    QTest::newRow("low, entry 4 of 4: nothing below") << 3 << 4 << 400 << 4 << 0;
    QTest::newRow("low, entry 3 of 5: entry 4 into view") << 2 << 3 << 400 << 5 << 4;
    QTest::newRow("high, entry 1: nothing above") << 2 << 1 << 300 << 5 << 0;
    QTest::newRow("304 scrolls") << 5 << 4 << 304 << 5 << 3;
    QTest::newRow("305 does not") << 5 << 4 << 305 << 5 << 0;
    QTest::newRow("364 does not") << 2 << 3 << 364 << 5 << 0;
    QTest::newRow("365 scrolls") << 2 << 3 << 365 << 5 << 4;
    QTest::newRow("no exchange, no scroll") << 3 << 3 << 300 << 5 << 0;
}

void TestDragReorder::scrolling()
{
    QFETCH(int, pressed);
    QFETCH(int, hovered);
    QFETCH(int, screenY);
    QFETCH(int, count);
    QFETCH(int, madeVisible);

    Fixture f(Five.mid(0, count));
    f.screenY = screenY;
    f.pressOn(pressed);
    f.moveOver({ hovered });

    QCOMPARE(f.list.lastMadeVisible(), madeVisible);
    // Held still high on the screen, the list does not go on scrolling.
    f.moveOver({ hovered });
    QCOMPARE(f.list.lastMadeVisible(), madeVisible);
}

void TestDragReorder::pointerIconIsReadAtEveryPickUp()
{
    Fixture f(Five, QStringLiteral("/opt/mergeloft"));
    f.pressOn(1);
    f.drag.mouseUp();
    f.pressOn(2);

    QCOMPARE(f.dragPointers,
        (QStringList {
            QStringLiteral("/opt/mergeloft/drag.ico"), QStringLiteral("/opt/mergeloft/drag.ico") }));
    // One release so far: the second press is still held.
    QCOMPARE(f.arrows, 1);
}

void TestDragReorder::dragItemThatLeftTheListEndsHarmlessly_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("removed") << QStringLiteral("removed");
    QTest::newRow("moved by Move Up") << QStringLiteral("moved");
    QTest::newRow("cleared and refilled") << QStringLiteral("cleared");
}

void TestDragReorder::dragItemThatLeftTheListEndsHarmlessly()
{
    QFETCH(QString, how);

    Fixture f;
    f.pressOn(3);
    f.drag.mouseUp();
    ScriptedDialogs dialogs;
    QStringList expected;
    if (how == QLatin1String("removed")) {
        // The press left entry 3 selected, so that is the one the command works on.
        ListEditing::removeSelected(f.list, f.window);
        expected = entries("1245");
    } else if (how == QLatin1String("moved")) {
        ListEditing::moveUp(f.list, f.window, dialogs);
        expected = entries("13245");
    } else {
        ListEditing::clearList(f.list, f.window, dialogs);
        // The texts are the same as before, so only the entry ids can tell that the dragged entry
        // is gone.
        for (const QString& text : Five)
            f.list.append(text);
        expected = Five;
    }
    QVERIFY(dialogs.shown().isEmpty());

    // A press that reaches no item click, then moves over the entries.
    f.drag.mouseDown();
    f.moveOver({ 1, 2, 3, 4 });

    QCOMPARE(f.list.texts(), expected);
}

void TestDragReorder::missingHooksDoNotStopTheDrag()
{
    MemoryFileList list(Five);
    FakeWindowState window;
    // Empty braces leave the hooks unset; the drag must still exchange 1 and 2.
    DragReorder drag(list, window, {}, QString());
    drag.mouseDown();
    list.select(1);
    drag.itemClick();
    drag.mouseMove(row(2));
    drag.mouseUp();

    QCOMPARE(list.texts(), entries("21345"));
}

QTEST_GUILESS_MAIN(TestDragReorder)
#include "TestDragReorder.moc"
