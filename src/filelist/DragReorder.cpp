#include "filelist/DragReorder.h"

#include "base/WindowState.h"

namespace {
// Absolute screen heights in pixels: above the first or below the second, an exchange also scrolls.
constexpr int ScrollUpBelow = 305;
constexpr int ScrollDownAbove = 364;
} // namespace

DragReorder::DragReorder(FileList& list, WindowState& window, Hooks hooks, const QString& programFolder)
    : m_list(list)
    , m_window(window)
    , m_hooks(std::move(hooks))
    , m_programFolder(programFolder)
{ }

void DragReorder::itemClick()
{
    // Read again at every pick-up, so a replaced icon file shows at once.
    if (m_hooks.showDragPointer)
        m_hooks.showDragPointer(m_programFolder + QStringLiteral("/drag.ico"));
    m_dragItem = m_list.entryId(m_list.selected());
}

void DragReorder::mouseDown()
{
    m_mouseIsDown = true;
}

void DragReorder::mouseMove(const QPoint& position)
{
    if (!m_window.isBusy())
        m_window.setMousePointer(WindowState::DefaultPointer);
    if (!m_mouseIsDown)
        return;

    const int hover = m_list.entryAt(position);
    m_hoverItem = m_list.entryId(hover);
    // An entry that has left the list (removed, moved by a command, cleared) no longer carries anything.
    const int drag = m_list.positionOf(m_dragItem);
    if (m_hoverItem != FileList::NoEntry && drag > 0 && m_list.text(drag) != m_list.text(hover)) {
        const QString carried = m_list.text(drag);
        m_list.setText(drag, m_list.text(hover));
        m_list.setText(hover, carried);
        m_list.select(hover);
        m_dragItem = m_hoverItem;

        const int y = m_hooks.screenY ? m_hooks.screenY() : ScrollUpBelow;
        if (y < ScrollUpBelow) {
            if (hover > 1)
                m_list.makeVisible(hover - 1);
        } else if (y > ScrollDownAbove) {
            if (m_list.count() >= hover + 1)
                m_list.makeVisible(hover + 1);
        }
    }
    m_hoverItem = FileList::NoEntry;
}

void DragReorder::mouseUp()
{
    m_mouseIsDown = false;
    if (m_hooks.showArrowPointer)
        m_hooks.showArrowPointer();
}
