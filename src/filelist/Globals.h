#pragma once

#include <QString>

// Small text and file helpers shared by the list commands.
namespace Globals {

/// A path exists when the file system can report its last-modified time; any failure means it does not.
bool FileExists(const QString& path);

/// The folder that holds the program file, without a trailing separator.
QString ProgramFolder();
/// Points the program folder elsewhere (tests); an empty text restores the real one.
void SetProgramFolder(const QString& folder);

} // namespace Globals
