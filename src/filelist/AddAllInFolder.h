#pragma once

class Dialogs;
class FileList;
class Settings;
class WindowState;

// "Add All Excel(s) In Folder": asks for an extension and a folder, then adds the folder's tree.
namespace AddAllInFolder {

/// Runs the command with its numbered steps; failures are reported, never thrown. Closing the window
/// during the folder walk unwinds it with Abandoned.
void run(FileList& list, Dialogs& dialogs, Settings& settings, WindowState& window);

} // namespace AddAllInFolder
