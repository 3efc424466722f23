/*
 * Shows the file list as a single column of top-level rows and offers it by positions that start
 * at 1, with 0 meaning none. Mouse, key and drop events become signals, and the receiver decides
 * what happens to the list. Each row carries a number from a running counter, by which it can be
 * found again after its position has shifted. Reading, changing or selecting a row that does not
 * exist throws failure 35600, while the lookups answer 0 or NoEntry instead.
 */
#include "window/ListView1.h"

#include "base/Failure.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>

namespace {
// Roles from Qt::UserRole up are free for a program's own data, so the number travels with the row
// and is not displayed.
constexpr int IdRole = Qt::UserRole + 1;

Failure outOfBounds()
{
    return Failure(QStringLiteral("Index out of bounds"), 35600);
}
} // namespace

ListView1::ListView1(QWidget* parent)
    : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Files may be dropped from outside, but Qt starts no drag of its own for the rows.
    setDragDropMode(QAbstractItemView::DropOnly);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A stretched last column would take the width of the view and override the width set by the
    // load step.
    header()->setStretchLastSection(false);
    setColumnCount(1);
    // The column and its caption come with the load step.
    setHeaderLabels({ QString() });
}

QTreeWidgetItem* ListView1::itemAtPosition(int position) const
{
    // With three rows, positions 1 to 3 map to rows 0 to 2, while 0 and 4 give null.
    if (position < 1 || position > topLevelItemCount())
        return nullptr;
    return topLevelItem(position - 1);
}

QTreeWidgetItem* ListView1::newItem(const QString& text)
{
    auto* item = new QTreeWidgetItem(QStringList { text });
    // The counter only goes up, so the number of a removed row is not given to a later one.
    // setText keeps the row's number.
    item->setData(0, IdRole, QVariant::fromValue<quint64>(m_nextId++));
    return item;
}

int ListView1::count() const
{
    return topLevelItemCount();
}

QString ListView1::text(int position) const
{
    const auto* item = itemAtPosition(position);
    if (!item)
        throw outOfBounds();
    return item->text(0);
}

void ListView1::setText(int position, const QString& text)
{
    auto* item = itemAtPosition(position);
    if (!item)
        throw outOfBounds();
    item->setText(0, text);
}

void ListView1::append(const QString& text)
{
    addTopLevelItem(newItem(text));
}

void ListView1::insert(int position, const QString& text)
{
    // One position past the end is allowed and appends: with three rows 4 is valid and 5 throws.
    if (position < 1 || position > topLevelItemCount() + 1)
        throw outOfBounds();
    insertTopLevelItem(position - 1, newItem(text));
}

void ListView1::remove(int position)
{
    if (!itemAtPosition(position))
        throw outOfBounds();
    // Taking the item out hands its ownership to the caller, so it has to be deleted here.
    delete takeTopLevelItem(position - 1);
}

void ListView1::clear()
{
    QTreeWidget::clear();
}

int ListView1::selected() const
{
    const auto items = selectedItems();
    return items.isEmpty() ? 0 : indexOfTopLevelItem(items.first()) + 1;
}

void ListView1::select(int position)
{
    auto* item = itemAtPosition(position);
    if (!item)
        throw outOfBounds();
    setCurrentItem(item);
    item->setSelected(true);
}

void ListView1::makeVisible(int position)
{
    auto* item = itemAtPosition(position);
    if (!item)
        throw outOfBounds();
    scrollToItem(item);
}

int ListView1::entryAt(const QPoint& point) const
{
    // The point is in viewport coordinates, as the mouseMoved signal delivers it. Empty space
    // below the rows gives 0.
    auto* item = itemAt(point);
    return item ? indexOfTopLevelItem(item) + 1 : 0;
}

void ListView1::focus()
{
    setFocus(Qt::OtherFocusReason);
}

FileList::EntryId ListView1::entryId(int position) const
{
    const auto* item = itemAtPosition(position);
    return item ? item->data(0, IdRole).value<quint64>() : NoEntry;
}

int ListView1::positionOf(EntryId id) const
{
    if (id == NoEntry)
        return 0;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->data(0, IdRole).value<quint64>() == id)
            return i + 1;
    }
    return 0;
}

void ListView1::showDragPointer(const QString& iconFile)
{
    const QPixmap picture(iconFile);
    // A picture that cannot be loaded is replaced by the closed hand, so a drag is still visible.
    if (picture.isNull())
        viewport()->setCursor(Qt::ClosedHandCursor);
    else
        viewport()->setCursor(QCursor(picture));
    m_dragPointer = true;
}

void ListView1::showArrowPointer()
{
    viewport()->setCursor(Qt::ArrowCursor);
    m_dragPointer = false;
}

QStringList ListView1::localPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        // Web addresses are skipped, so a mixed drop keeps just its local files.
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

void ListView1::mousePressEvent(QMouseEvent* event)
{
    // Sent before the base class changes the selection, so a receiver still sees the old one.
    // itemClick follows with the new selection in place, and only when a row was hit.
    emit mouseDown();
    QTreeWidget::mousePressEvent(event);
    if (itemAt(event->position().toPoint()))
        emit itemClick();
}

void ListView1::mouseMoveEvent(QMouseEvent* event)
{
    // The base class would drag-select while a button is held; the reorder logic owns that gesture.
    emit mouseMoved(event->position().toPoint());
}

void ListView1::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeWidget::mouseReleaseEvent(event);
    emit mouseUp();
}

void ListView1::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers the second press of a double click here and not to mousePressEvent, so mouseDown
    // is sent once for the pair but mouseUp twice.
    QTreeWidget::mouseDoubleClickEvent(event);
    emit doubleClick();
}

void ListView1::keyPressEvent(QKeyEvent* event)
{
    // The key is consumed even when no row is selected.
    if (event->key() == Qt::Key_Delete) {
        emit deleteKey();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void ListView1::dragEnterEvent(QDragEnterEvent* event)
{
    if (localPaths(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void ListView1::dragMoveEvent(QDragMoveEvent* event)
{
    // Answered by the same test as on entering, because the base class would judge the drag by its
    // own model.
    if (localPaths(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void ListView1::dropEvent(QDropEvent* event)
{
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    // The drag is accepted before the signal goes out, so the answer does not depend on what the
    // receiver does with the paths.
    event->acceptProposedAction();
    emit filesDropped(paths);
}
