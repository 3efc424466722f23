#pragma once

#include "filelist/FileList.h"

#include <QStringList>
#include <QTreeWidget>

/**
 * The file list control: a one-column details list whose entries are the file list itself.
 *
 * It forwards the mouse, key and drop events that the list commands handle as signals.
 */
class ListView1 : public QTreeWidget, public FileList
{
    Q_OBJECT

public:
    explicit ListView1(QWidget* parent = nullptr);

    int count() const override;
    QString text(int position) const override;
    void setText(int position, const QString& text) override;
    void append(const QString& text) override;
    void insert(int position, const QString& text) override;
    void remove(int position) override;
    void clear() override;
    int selected() const override;
    void select(int position) override;
    void makeVisible(int position) override;
    int entryAt(const QPoint& point) const override;
    void focus() override;
    EntryId entryId(int position) const override;
    int positionOf(EntryId id) const override;

    /// The list's own pointer: the drag icon while an entry is picked up, the arrow otherwise.
    void showDragPointer(const QString& iconFile);
    void showArrowPointer();
    bool showsDragPointer() const { return m_dragPointer; }

    /// The local paths a drag carries; empty when it carries no files.
    static QStringList localPaths(const QMimeData* data);

signals:
    void itemClick();
    void mouseDown();
    void mouseMoved(const QPoint& position);
    void mouseUp();
    void deleteKey();
    void doubleClick();
    void filesDropped(const QStringList& paths);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QTreeWidgetItem* itemAtPosition(int position) const;
    QTreeWidgetItem* newItem(const QString& text);

    EntryId m_nextId = 1;
    bool m_dragPointer = false;
};
