#include "Globals.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
QString g_programFolder;
}

namespace Globals {

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.lastModified().isValid();
}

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
