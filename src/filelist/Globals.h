#pragma once

#include <QString>

// Where the program file lies.
namespace Globals {

/// The folder that holds the program file, without a trailing separator.
QString ProgramFolder();
/// Points the program folder elsewhere (tests); an empty text restores the real one.
void SetProgramFolder(const QString& folder);

} // namespace Globals
