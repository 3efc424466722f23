#include "filelist/DropFiles.h"

#include "base/Locations.h"
#include "base/Procedure.h"
#include "filelist/AddFolder.h"
#include "filelist/FileList.h"

#include <QFileInfo>

namespace DropFiles {

void drop(FileList& list, const QStringList& paths, Dialogs& dialogs)
{
    Procedure procedure(dialogs, Locations::dropFiles());
    for (const QString& path : paths) {
        // A path that is not there is no folder: it is appended like any file.
        if (procedure.test(100, [&] {
                return QFileInfo::exists(path)
                    && (AddFolder::Attributes(path) & AddFolder::Attribute::Folder);
            }))
            procedure.step(102,
                [&] { AddFolder::AddFilesFromFolderTree(list, path, QStringLiteral("*.*"), procedure); });
        else
            procedure.step(104, [&] { list.append(path); });
    }
}

} // namespace DropFiles
