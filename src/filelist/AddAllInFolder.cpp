#include "AddAllInFolder.h"
// Placeholder: implemented with the folder walk.
void AddAllInFolder::run(FileList&, Dialogs&, Settings&, WindowState&) {}
