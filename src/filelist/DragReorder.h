#pragma once

#include "filelist/FileList.h"

#include <functional>
#include <QPoint>
#include <QString>

class WindowState;

/**
 * @brief Reordering the list by pressing on an entry and moving over the others.
 *
 * The list control forwards its item click, mouse down, mouse move and mouse up here.
 */
class DragReorder
{
public:
    struct Hooks
    {
        /// Shows the drag pointer read from this icon file (the file may be missing).
        std::function<void(const QString& iconFile)> showDragPointer;
        /// Puts the list's arrow pointer back.
        std::function<void()> showArrowPointer;
        /// The pointer's vertical position on the screen, in pixels.
        std::function<int()> screenY;
    };

    /// The drag pointer's icon file is looked for in the program folder.
    DragReorder(FileList& list, WindowState& window, Hooks hooks, const QString& programFolder);

    void itemClick();
    void mouseDown();
    void mouseMove(const QPoint& position);
    void mouseUp();

    bool mouseIsDown() const { return m_mouseIsDown; }
    FileList::EntryId dragItem() const { return m_dragItem; }

private:
    FileList& m_list;
    WindowState& m_window;
    Hooks m_hooks;
    QString m_programFolder;
    bool m_mouseIsDown = false;
    FileList::EntryId m_dragItem = FileList::NoEntry;
    FileList::EntryId m_hoverItem = FileList::NoEntry;
};
