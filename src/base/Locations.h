#pragma once

#include <QString>
#include <span>

/**
 * @brief Where each procedure that shows the error report lives, as the report quotes it.
 *
 * Every text ends with a blank, so the report goes straight on with "at line ". The texts are shown to
 * the user and sent to support on screenshots: they stay exactly as they are.
 */
namespace Locations {

/// The main window's load step.
QString loadStep();
/// "Add Excel File(s)": the open-files dialog.
QString addFiles();
/// "Add All Excel(s) In Folder"; the batch program's folder walk with a pattern reports here too.
QString addAllInFolder();
/// The folder walk's own steps, under whichever command walks.
QString folderWalk();
/// "Move Up".
QString moveUp();
/// "Move Down".
QString moveDown();
/// "Clear List".
QString clearList();
/// "Load Sample/Example Files".
QString loadSamples();
/// "Start Importing To Calc": the import run, in the window and in the batch program.
QString importRun();
/// Files and folders dropped onto the list.
QString dropFiles();
/// The batch program saving its merged documents.
QString batchSave();

/// One named entry of the table.
struct Entry
{
    const char* name;
    QString (*text)();
};

/// Every entry, in the order declared above.
std::span<const Entry> all();

} // namespace Locations
