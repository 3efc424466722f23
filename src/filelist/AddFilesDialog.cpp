#include "AddFilesDialog.h"
// Placeholder: implemented with the list commands.
void AddFilesDialog::run(FileList&, Dialogs&) {}
QString AddFilesDialog::selectionText(const QStringList&) { return {}; }
