/*
 * Works the list of the real main window with buttons, keys and mouse, and compares the order of
 * its entries, the selection, the scrolling and the pointer. Each test, and each data row, gets a
 * new window from init, fills the list with short made-up paths and sends its events through the
 * helpers for pressing, moving and releasing. These share the last mouse point, so a release lands
 * where the pointer was last put. Positions count from 1, and 0 stands for no entry.
 */
#include "base/EventLoop.h"
#include "base/Failure.h"
#include "filelist/DragReorder.h"
#include "import/CalcApi.h"
#include "import/ExcelApi.h"
#include "mock/ScriptedDialogs.h"
#include "mock/TempSettings.h"
#include "window/Form1.h"
#include "window/ListView1.h"

#include <QCursor>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

namespace {

// The list commands never reach the office or a workbook.
class NoOffice : public OfficeSuite, public WorkbookReader
{
public:
    // Throws instead of returning nothing, so a list command that did reach for the office would
    // not go unnoticed.
    std::shared_ptr<CalcOffice> connect() override { throw Failure(QStringLiteral("no office")); }
    bool isInstalled() override { return true; }
    // Drops the callback without calling it: the window gets no news of a warm-up.
    void warmUp(WarmUpDone) override { }
    std::shared_ptr<Workbook> open(const QString& path) override
    {
        throw Failure(QStringLiteral("cannot open ") + path);
    }
    bool isExcelRunning() override { return false; }
};

// Makes one path of each letter, in order: "ab" gives /w/a.xls and /w/b.xls, and an empty string
// gives an empty list. This lets the tests write the order of a list as a word.
QStringList paths(const char* letters)
{
    QStringList result;
    for (const char* c = letters; *c; ++c)
        result.append(QStringLiteral("/w/") + QLatin1Char(*c) + QStringLiteral(".xls"));
    return result;
}

// Numbers are padded to two digits, so 1 gives /w/01.xls and 40 gives /w/40.xls.
QStringList numbered(int count)
{
    QStringList result;
    for (int i = 1; i <= count; ++i)
        result.append(QStringLiteral("/w/%1.xls").arg(i, 2, 10, QLatin1Char('0')));
    return result;
}

} // namespace

class TestListCommandsWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addFiles_data();
    void addFiles();
    void moveButtons_data();
    void moveButtons();
    void movedEntryIsScrolledIntoView();
    void removeKeys_data();
    void removeKeys();
    void doubleClickRemovesTheEntry();
    void clearList();
    void busyWindowLeavesTheListAlone();

    void drag_data();
    void drag();
    void rightButtonDragsToo();
    void releaseBelowTheEntries();
    void dragPointerWithAndWithoutIcon_data();
    void dragPointerWithAndWithoutIcon();
    void movesOverTheListResetThePointer();
    void exchangeScrollsByScreenHeight_data();
    void exchangeScrollsByScreenHeight();
    void dragItemDeletedMeanwhile();

private:
    void fill(const QStringList& texts);
    QStringList texts() const;
    QPushButton* button(const char* name) const;
    QPoint rowCentre(int position) const;
    void press(int position, Qt::MouseButton button = Qt::LeftButton);
    void pressAt(const QPoint& point, Qt::MouseButton button = Qt::LeftButton);
    void moveTo(const QPoint& point, Qt::MouseButtons buttons);
    void release(Qt::MouseButton button = Qt::LeftButton);
    void doubleClick(int position);
    bool rowInView(int position) const;

    // New for each data row, so an icon copied in for one row is not found in the next.
    std::unique_ptr<QTemporaryDir> m_programFolder;
    std::unique_ptr<TempSettings> m_settings;
    NoOffice m_office;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<Form1> m_form;
    ListView1* m_list = nullptr;
    // Set by pressAt and moveTo, read by release; a release without either before it would use a
    // stale point.
    QPoint m_lastPoint;
};

void TestListCommandsWindow::init()
{
    EventLoop::resetAbandoned();
    m_programFolder = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<TempSettings>();
    m_dialogs = std::make_unique<ScriptedDialogs>();
    m_dialogs->setAppTitle(QStringLiteral("Mergeloft Window Test"));
    m_form = std::make_unique<Form1>(
        Form1::Services { *m_dialogs, m_settings->settings(), m_office, m_office, m_programFolder->path() });
    m_list = m_form->findChild<ListView1*>(QStringLiteral("ListView1"));
    QVERIFY(m_list);
    m_form->show();
    // Keyboard focus needs an active window, and several tests check or use the focus of the list.
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestListCommandsWindow::cleanup()
{
    // Fails the test when a scripted answer was not used or a dialog came up that nobody had
    // scripted.
    QVERIFY2(m_dialogs->done(), qPrintable(m_dialogs->unexpected().join(QLatin1Char('\n'))));
    m_form.reset();
}

void TestListCommandsWindow::fill(const QStringList& texts)
{
    for (const QString& text : texts)
        m_list->append(text);
}

QStringList TestListCommandsWindow::texts() const
{
    QStringList result;
    for (int i = 1; i <= m_list->count(); ++i)
        result.append(m_list->text(i));
    return result;
}

QPushButton* TestListCommandsWindow::button(const char* name) const
{
    auto* b = m_form->findChild<QPushButton*>(QLatin1String(name));
    Q_ASSERT(b);
    return b;
}

QPoint TestListCommandsWindow::rowCentre(int position) const
{
    // The tree counts its items from 0. The rectangle is in viewport coordinates and depends on
    // the scrolling, so a point must be fetched again after the list has scrolled.
    const QRect rect = m_list->visualItemRect(m_list->topLevelItem(position - 1));
    return { 20, rect.center().y() };
}

bool TestListCommandsWindow::rowInView(int position) const
{
    // The whole row has to fit: one cut off at the edge counts as out of view.
    return m_list->viewport()->rect().contains(m_list->visualItemRect(m_list->topLevelItem(position - 1)));
}

void TestListCommandsWindow::press(int position, Qt::MouseButton button)
{
    pressAt(rowCentre(position), button);
}

void TestListCommandsWindow::pressAt(const QPoint& point, Qt::MouseButton button)
{
    m_lastPoint = point;
    QTest::mousePress(m_list->viewport(), button, {}, point);
}

// QTest::mouseMove cannot hold a button, so the move goes in as the platform would deliver it.
void TestListCommandsWindow::moveTo(const QPoint& point, Qt::MouseButtons buttons)
{
    m_lastPoint = point;
    QWidget* viewport = m_list->viewport();
    // The button argument is empty because a move changes no button; the held ones go in the
    // buttons argument, which tells a drag from a plain move.
    QMouseEvent event(
        QEvent::MouseMove, point, viewport->mapToGlobal(point), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

void TestListCommandsWindow::release(Qt::MouseButton button)
{
    QTest::mouseRelease(m_list->viewport(), button, {}, m_lastPoint);
}

// As the platform delivers it: press, release, double-click, release.
void TestListCommandsWindow::doubleClick(int position)
{
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, rowCentre(position));
    QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, rowCentre(position));
    // The row is looked up again, since the double-click may have removed the entry and brought
    // the next one up into its place.
    QTest::mouseRelease(m_list->viewport(), Qt::LeftButton, {}, rowCentre(position));
}

void TestListCommandsWindow::addFiles_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QStringList>("after");

    // An empty choice is what a cancelled dialog gives.
    QTest::newRow("cancel") << paths("a") << QStringList() << paths("a");
    QTest::newRow("one file") << paths("a") << paths("b") << paths("ab");
    // The entries keep the order of the choice and are not sorted.
    QTest::newRow("three files") << QStringList() << paths("cab") << paths("cab");
    QTest::newRow("several in /") << QStringList()
                                  << QStringList { QStringLiteral("/a.xls"), QStringLiteral("/b.xls") }
                                  << QStringList { QStringLiteral("/a.xls"), QStringLiteral("/b.xls") };
    // A file that is already in the list is added a second time.
    QTest::newRow("already listed") << paths("ab") << paths("a") << paths("aba");
}

void TestListCommandsWindow::addFiles()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, after);

    fill(before);
    m_dialogs->answerOpenFiles(chosen);
    QTest::mouseClick(button("PushButton1"), Qt::LeftButton);

    QCOMPARE(texts(), after);
    QCOMPARE(m_dialogs->shown().size(), 1);
    QCOMPARE(
        m_dialogs->shown().first().title, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
    QCOMPARE(m_dialogs->shown().first().proposed, QStringLiteral("Excel Files (*.xl*)"));
}

void TestListCommandsWindow::moveButtons_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<bool>("listFocused");

    const QString up = QStringLiteral("PushButton5");
    const QString down = QStringLiteral("PushButton6");
    // The last column tells whether the list takes the focus from the button: it does even when
    // nothing can move, but not when the list is empty.
    QTest::newRow("up, empty list") << up << QStringList() << 0 << QStringList() << 0 << false;
    QTest::newRow("down, empty list") << down << QStringList() << 0 << QStringList() << 0 << false;
    QTest::newRow("up, first") << up << paths("abc") << 1 << paths("abc") << 1 << true;
    QTest::newRow("down, last") << down << paths("abc") << 3 << paths("abc") << 3 << true;
    QTest::newRow("up, two entries") << up << paths("ab") << 2 << paths("ba") << 1 << true;
    // Entry 3 of a b c d changes places with entry 4, giving a b d c, and the selection goes along
    // to 4.
    QTest::newRow("down, before last") << down << paths("abcd") << 3 << paths("abdc") << 4 << true;
    QTest::newRow("down, nothing selected") << down << paths("abc") << 0 << paths("abc") << 0 << true;
}

void TestListCommandsWindow::moveButtons()
{
    QFETCH(QString, buttonName);
    QFETCH(QStringList, before);
    QFETCH(int, selected);
    QFETCH(QStringList, after);
    QFETCH(int, selectedAfter);
    QFETCH(bool, listFocused);

    fill(before);
    if (selected > 0)
        m_list->select(selected);
    QTest::mouseClick(button(buttonName.toLatin1().constData()), Qt::LeftButton);

    QCOMPARE(texts(), after);
    QCOMPARE(m_list->selected(), selectedAfter);
    // Counted separately, because an exchange could leave the old row selected beside the new one.
    QCOMPARE(m_list->selectedItems().size(), selectedAfter > 0 ? 1 : 0);
    QCOMPARE(m_list->hasFocus(), listFocused);
}

void TestListCommandsWindow::movedEntryIsScrolledIntoView()
{
    fill(numbered(40));
    m_list->select(40);
    // Puts the selected entry far out of view; the check below makes sure that row 39 really has
    // to be scrolled to.
    m_list->scrollToTop();
    QVERIFY(!rowInView(39));

    QTest::mouseClick(button("PushButton5"), Qt::LeftButton);

    QCOMPARE(m_list->text(39), QStringLiteral("/w/40.xls"));
    QCOMPARE(m_list->selected(), 39);
    QVERIFY(rowInView(39));
}

void TestListCommandsWindow::removeKeys_data()
{
    // Keys and modifiers travel as int and are cast back in the test.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("Delete") << int(Qt::Key_Delete) << int(Qt::NoModifier) << paths("ac");
    QTest::newRow("Shift+Delete") << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << paths("ac");
    QTest::newRow("Ctrl+Delete") << int(Qt::Key_Delete) << int(Qt::ControlModifier) << paths("ac");
    // The counter-example: Backspace leaves the list as it is.
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier) << paths("abc");
}

void TestListCommandsWindow::removeKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QStringList, after);

    fill(paths("abc"));
    m_list->select(2);
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(texts(), after);
}

void TestListCommandsWindow::doubleClickRemovesTheEntry()
{
    fill(paths("abc"));
    // Entry 1 is selected beforehand, so removing by the old selection would give b c instead of a
    // c.
    m_list->select(1);
    doubleClick(2);

    QCOMPARE(texts(), paths("ac"));
}

void TestListCommandsWindow::clearList()
{
    fill(paths("abc"));
    // Leaves a pick-up behind for entry 2, which clearing the list has to forget.
    press(2);
    release();
    QTest::mouseClick(button("PushButton10"), Qt::LeftButton);
    QCOMPARE(m_list->count(), 0);
    QVERIFY(m_dialogs->shown().isEmpty());

    // Refilled: the old pick-up names nothing, so a press below the entries drags nothing.
    fill(paths("abc"));
    // Two pixels above the lower edge, well below three entries. Were the old pick-up still in
    // force, the moves to entries 1 and 3 would reorder the list.
    pressAt(QPoint(20, m_list->viewport()->height() - 2));
    moveTo(rowCentre(1), Qt::LeftButton);
    moveTo(rowCentre(3), Qt::LeftButton);
    release();
    QCOMPARE(texts(), paths("abc"));
}

void TestListCommandsWindow::busyWindowLeavesTheListAlone()
{
    fill(paths("abcd"));
    // Entry 2 of four can move either way, so both move buttons would change the list if the
    // window were not busy.
    m_list->select(2);
    m_form->setMousePointer(WindowState::BusyPointer);

    QTest::mouseClick(button("PushButton5"), Qt::LeftButton);
    QTest::mouseClick(button("PushButton6"), Qt::LeftButton);
    QTest::mouseClick(button("PushButton10"), Qt::LeftButton);
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_Delete);
    doubleClick(3);
    // In an idle window this move would put the default pointer back; here the busy pointer has to
    // survive it.
    moveTo(rowCentre(1), Qt::NoButton);

    QCOMPARE(texts(), paths("abcd"));
    QCOMPARE(m_form->mousePointer(), int(WindowState::BusyPointer));

    // Adding files does not look at the busy state.
    m_dialogs->answerOpenFiles(paths("e"));
    QTest::mouseClick(button("PushButton1"), Qt::LeftButton);
    QCOMPARE(texts(), paths("abcde"));
}

void TestListCommandsWindow::drag_data()
{
    QTest::addColumn<int>("pressed");
    QTest::addColumn<QList<int>>("moves");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("selected");

    // A drag exchanges the carried entry with each entry it reaches: 12345 becomes 12435 at 4 and
    // 12453 at 5.
    QTest::newRow("slow 3 to 5") << 3 << QList<int> { 3, 4, 5 } << paths("12453") << 5;
    // With no stop at 4 there is a single exchange of entries 3 and 5, so 12345 becomes 12543 and
    // not 12453.
    QTest::newRow("jump 3 to 5") << 3 << QList<int> { 5 } << paths("12543") << 5;
    // Upward it goes 12354, 12534, 15234.
    QTest::newRow("slow 5 to 2") << 5 << QList<int> { 4, 3, 2 } << paths("15234") << 2;
    QTest::newRow("staying on the pressed entry") << 3 << QList<int> { 3, 3 } << paths("12345") << 3;
}

void TestListCommandsWindow::drag()
{
    QFETCH(int, pressed);
    QFETCH(QList<int>, moves);
    QFETCH(QStringList, after);
    QFETCH(int, selected);

    fill(paths("12345"));
    press(pressed);
    for (int position : moves)
        moveTo(rowCentre(position), Qt::LeftButton);
    release();

    QCOMPARE(texts(), after);
    QCOMPARE(m_list->selected(), selected);
    QCOMPARE(m_list->count(), 5);
    // A drag that stayed open would let later moves go on exchanging entries.
    QVERIFY(!m_form->dragReorder().mouseIsDown());
}

void TestListCommandsWindow::rightButtonDragsToo()
{
    fill(paths("12345"));
    press(2, Qt::RightButton);
    QVERIFY(m_form->dragReorder().mouseIsDown());
    moveTo(rowCentre(3), Qt::RightButton);
    moveTo(rowCentre(4), Qt::RightButton);
    release(Qt::RightButton);

    // Entry 2 passes 3 and then 4: 13245, then 13425.
    QCOMPARE(texts(), paths("13425"));
    QVERIFY(!m_form->dragReorder().mouseIsDown());
}

void TestListCommandsWindow::releaseBelowTheEntries()
{
    fill(paths("12345"));
    const QPoint below(20, m_list->viewport()->height() - 2);
    // Makes sure the point really lies under the last entry; in a lower window it could hit one.
    QCOMPARE(m_list->entryAt(below), 0);
    press(3);
    moveTo(rowCentre(4), Qt::LeftButton);
    moveTo(below, Qt::LeftButton);
    release();
    // A move with no button held, after the release. Had the drag not ended, it would carry the
    // entry on to the top.
    moveTo(rowCentre(1), Qt::NoButton);

    // The exchange with entry 4 stands, and neither the empty area nor the later move adds
    // another.
    QCOMPARE(texts(), paths("12435"));
}

void TestListCommandsWindow::dragPointerWithAndWithoutIcon_data()
{
    QTest::addColumn<bool>("iconPresent");
    QTest::newRow("drag.ico beside the program") << true;
    QTest::newRow("no drag.ico") << false;
}

void TestListCommandsWindow::dragPointerWithAndWithoutIcon()
{
    QFETCH(bool, iconPresent);
    if (iconPresent) {
        const QString icon = QFINDTESTDATA("../../resources/drag.ico");
        QVERIFY(!icon.isEmpty());
        // The window exists by now, so the icon has to be looked for when a drag begins and not at
        // start-up.
        QVERIFY(QFile::copy(icon, m_programFolder->filePath(QStringLiteral("drag.ico"))));
    }
    fill(paths("123"));
    press(1);
    QVERIFY(m_list->showsDragPointer());
    // An icon file gives a bitmap cursor; without one the closed hand takes its place.
    QCOMPARE(m_list->viewport()->cursor().shape(), iconPresent ? Qt::BitmapCursor : Qt::ClosedHandCursor);
    moveTo(rowCentre(2), Qt::LeftButton);
    release();

    QCOMPARE(texts(), paths("213"));
    QVERIFY(!m_list->showsDragPointer());
    QCOMPARE(m_list->viewport()->cursor().shape(), Qt::ArrowCursor);
}

void TestListCommandsWindow::movesOverTheListResetThePointer()
{
    fill(paths("123"));
    // The test sets this pointer itself, with no drag going on, so the plain move below must be
    // what resets it.
    m_form->setMousePointer(WindowState::HandPointer);
    moveTo(rowCentre(2), Qt::NoButton);

    QCOMPARE(m_form->mousePointer(), int(WindowState::DefaultPointer));
    QCOMPARE(texts(), paths("123"));
}

void TestListCommandsWindow::exchangeScrollsByScreenHeight_data()
{
    QTest::addColumn<int>("screenY");
    QTest::addColumn<int>("scrolled");

    // The rows stand for three bands of the screen: high up scrolls up, the middle leaves the view
    // alone, further down scrolls down.
    QTest::newRow("300: one up") << 300 << -1;
    QTest::newRow("330: none") << 330 << 0;
    QTest::newRow("400: one down") << 400 << 1;
}

void TestListCommandsWindow::exchangeScrollsByScreenHeight()
{
    QFETCH(int, screenY);
    QFETCH(int, scrolled);

    fill(numbered(40));
    // Index 19 is entry 20. Starting in the middle leaves room to scroll both ways; at either end
    // a missing scroll could not be told from a refused one.
    m_list->scrollToItem(m_list->topLevelItem(19), QAbstractItemView::PositionAtTop);
    const int top = m_list->verticalScrollBar()->value();
    QVERIFY(top > 0);
    const int first = m_list->entryAt(QPoint(20, 2));
    int last = first;
    // Finds the last entry that is wholly in view, whatever the height of the window and its rows.
    while (last < 40 && rowInView(last + 1))
        ++last;

    // Drag inside the view, away from its edges; an exchange at the top or bottom row moves the view.
    const bool upward = scrolled <= 0;
    // Drags between neighbours, so there is just one exchange and at most one scroll. With 20 as
    // the first row, the upward drag goes from 21 to 20.
    const int from = upward ? first + 1 : last - 1;
    const int to = upward ? first : last;
    press(from);
    // The scrolling goes by the pointer's height on the screen, not by the place in the list, so
    // the real pointer is moved. This comes after the press and before the move that causes the
    // exchange.
    QCursor::setPos(QPoint(QCursor::pos().x(), screenY));
    // Some platforms ignore a request to place the pointer; the result would then depend on where
    // it happens to be.
    if (QCursor::pos().y() != screenY)
        QSKIP("The platform does not let the test place the pointer");
    moveTo(rowCentre(to), Qt::LeftButton);
    release();

    // The list made by numbered counts from 0, so from - 1 is the text the dragged entry had at
    // the start.
    QCOMPARE(m_list->text(to), numbered(40).at(from - 1));
    const int value = m_list->verticalScrollBar()->value();
    // Up and down are checked by direction alone, as the size of a step in scroll bar units
    // depends on the view.
    if (scrolled < 0)
        QVERIFY(value < top);
    else if (scrolled > 0)
        QVERIFY(value > top);
    else
        QCOMPARE(value, top);
}

void TestListCommandsWindow::dragItemDeletedMeanwhile()
{
    fill(paths("12345"));
    // Selects entry 3 and leaves it as the last one picked up; the Delete key then removes that
    // same entry.
    press(3);
    release();
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_Delete);
    QCOMPARE(texts(), paths("1245"));

    // Hits no entry, so no new pick-up replaces the one whose entry is gone. The moves over
    // entries 1 and 4 must neither fail nor exchange anything.
    pressAt(QPoint(20, m_list->viewport()->height() - 2));
    moveTo(rowCentre(1), Qt::LeftButton);
    moveTo(rowCentre(4), Qt::LeftButton);
    release();

    QCOMPARE(texts(), paths("1245"));
}

QTEST_MAIN(TestListCommandsWindow)
#include "TestListCommandsWindow.moc"
