#pragma once

#include <QString>
#include <QStringList>

class Dialogs;
class FileList;

// "Add Excel File(s)": the file-open dialog and the paths it appends.
namespace AddFilesDialog {

/// Runs the command with its numbered steps; failures are reported, never thrown.
void run(FileList& list, Dialogs& dialogs);

/// The dialog's selection text: one path as chosen, or the folder then NUL + name for each file.
/// Throws Failure 20476 when it does not fit into the dialog's 30000-character capacity.
QString selectionText(const QStringList& paths);

} // namespace AddFilesDialog
