#pragma once

#include <QStringList>

class Dialogs;
class FileList;

// Files and folders dropped onto the list from the desktop.
namespace DropFiles {

/// Appends dropped files as supplied and walks each dropped folder with "*.*", in drop order.
/// Failures are shown with the error report at Locations::dropFiles():
/// 100 the folder test, 102 the walk (its own steps report 116 to 136), 104 the append of a file.
void drop(FileList& list, const QStringList& paths, Dialogs& dialogs);

} // namespace DropFiles
