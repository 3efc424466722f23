#include "DropFiles.h"
// Placeholder: implemented with the folder walk.
void DropFiles::drop(FileList&, const QStringList&, Dialogs&) {}
