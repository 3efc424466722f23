/*
 * Answers with the stored override while it is non-empty, otherwise asks Qt, which needs an
 * existing QCoreApplication.
 */
#include "filelist/Globals.h"

#include <QCoreApplication>

namespace {
QString g_programFolder;
}

namespace Globals {

QString ProgramFolder()
{
    if (!g_programFolder.isEmpty())
        return g_programFolder;
    return QCoreApplication::applicationDirPath();
}

void SetProgramFolder(const QString& folder)
{
    g_programFolder = folder;
}

} // namespace Globals
