#include "ListEditing.h"
// Placeholder: implemented with the list commands.
void ListEditing::moveUp(FileList&, const WindowState&, Dialogs&) {}
void ListEditing::moveDown(FileList&, const WindowState&, Dialogs&) {}
void ListEditing::clearList(FileList&, const WindowState&, Dialogs&) {}
void ListEditing::removeSelected(FileList&, const WindowState&) {}
