#pragma once

class Dialogs;
class FileList;
class WindowState;

// Move Up, Move Down, Clear List, and removal by Delete key or double-click. All do nothing while busy.
namespace ListEditing {

void moveUp(FileList& list, const WindowState& window, Dialogs& dialogs);
void moveDown(FileList& list, const WindowState& window, Dialogs& dialogs);
void clearList(FileList& list, const WindowState& window, Dialogs& dialogs);
/// Delete key (any shift state) or double-click: removes the selected entry; traps nothing.
void removeSelected(FileList& list, const WindowState& window);

} // namespace ListEditing
