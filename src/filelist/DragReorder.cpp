#include "DragReorder.h"
// Placeholder: implemented with the list commands.
DragReorder::DragReorder(FileList& list, WindowState& window, Hooks hooks) : m_list(list), m_window(window), m_hooks(std::move(hooks)) {}
void DragReorder::itemClick() {}
void DragReorder::mouseDown() {}
void DragReorder::mouseMove(const QPoint&) {}
void DragReorder::mouseUp() {}
