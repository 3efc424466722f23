/*
 * Asks for an extension and then a folder, and adds the matching files of that folder's tree to
 * the list. Each prompt starts from the stored setting, and each answer is stored before the next
 * stage, so an extension is kept even when no folder is chosen.
 */
#include "filelist/AddAllInFolder.h"

#include "base/Dialogs.h"
#include "base/Locations.h"
#include "base/Procedure.h"
#include "base/Settings.h"
#include "base/WindowState.h"
#include "filelist/AddFolder.h"

namespace AddAllInFolder {

void run(FileList& list, Dialogs& dialogs, Settings& settings, WindowState& window)
{
    Procedure procedure(dialogs, Locations::addAllInFolder());
    QString answer;
    procedure.step(100, [&] {
        answer = dialogs.inputBox(
            QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                           "files, doc for all doc files, etc.)"),
            dialogs.appTitle(), settings.get(Settings::Extension));
    });
    // Leaving here keeps an empty answer from replacing the stored extension.
    if (procedure.test(102, [&] { return answer.isEmpty(); }))
        return;
    procedure.step(104, [&] { settings.set(Settings::Extension, answer); });
    QString folder;
    procedure.step(106, [&] {
        folder = dialogs.browseForFolder(
            QStringLiteral("Please select folder:"), settings.get(Settings::LastFolder));
    });
    if (procedure.test(108, [&] { return folder.isEmpty(); }))
        return;
    QString lastFolder;
    procedure.step(333, [&] { lastFolder = folder; });
    procedure.step(334, [&] { settings.set(Settings::LastFolder, lastFolder); });
    // Set only after both prompts, so the early returns have no pointer to restore.
    procedure.step(114, [&] { window.setMousePointer(WindowState::BusyPointer); });
    // The answer txt becomes the pattern *.txt, and * becomes *.*.
    AddFolder::AddFilesFromFolderTree(list, folder, QStringLiteral("*.") + answer, procedure);
    procedure.step(138, [&] { window.setMousePointer(WindowState::DefaultPointer); });
}

} // namespace AddAllInFolder
