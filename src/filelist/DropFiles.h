#pragma once

#include <QStringList>

class Dialogs;
class FileList;

// Files and folders dropped onto the list from the desktop.
namespace DropFiles {

/// Appends dropped files as supplied and walks each dropped folder with "*.*", in drop order.
/// A failure outside the folder walk is shown with the error report.
void drop(FileList& list, const QStringList& paths, Dialogs& dialogs);

} // namespace DropFiles
