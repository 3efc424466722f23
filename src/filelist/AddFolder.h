#pragma once

#include <functional>
#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>

class Dialogs;
class FileList;
class Procedure;

// The folder walk: turns a chosen or dropped folder into the files that go into the list.
namespace AddFolder {

/// Attribute flags as the walk sees them. On Linux: ReadOnly when the permission bits deny the user
/// writing, Hidden for a name starting with ".", Folder for a directory (also through a link), Archive
/// for every regular file, ReparsePoint for a symbolic link. A folder on one of the kernel's virtual file
/// systems (see VirtualFileSystemName) is a system folder: exactly Folder, System and Hidden, with
/// ReparsePoint when reached through a link, whatever else is true of it.
namespace Attribute {
constexpr int ReadOnly = 1;
constexpr int Hidden = 2;
constexpr int System = 4;
constexpr int Folder = 16;
constexpr int Archive = 32;
constexpr int ReparsePoint = 1024;
} // namespace Attribute

/// The attribute value of a path; throws Failure 76 when the path is missing, 70 when access is refused.
int Attributes(const QString& path);

/// The statfs() f_type of the file system holding the folder at a path (links followed); nullopt when
/// it cannot be told.
using FileSystemTypeLookup = std::function<std::optional<qint64>(const QByteArray& path)>;
/// Puts a lookup in the place of statfs() (for tests); an empty one puts statfs() back.
void SetFileSystemTypeLookup(FileSystemTypeLookup lookup);

/**
 * The name of the kernel's virtual file system ("proc", "sysfs", "autofs"…) of this statfs() type, empty
 * for any other. devtmpfs reports the type of tmpfs: that type is named "devtmpfs" here, and a folder of
 * that type is a system folder only where the mount table says its file system is devtmpfs.
 */
QString VirtualFileSystemName(qint64 type);

/// True when the path is a folder (a link to a folder counts); false when it is not or cannot be read.
bool IsFolder(const QString& path);

/// True when the path names a regular file that the system lets us open (no read or write access is
/// asked for); false for a folder, a missing path or a refused open. Never blocks, never fails.
bool IsExistingFile(const QString& path);

/// True when a name holds a character below 32, from 127 to 159, or "?", or cannot be encoded.
bool HasUnusableChars(const QString& name);
/// The same test for a name as the file system stores it: a name that is not valid UTF-8 is unusable.
bool HasUnusableChars(const QByteArray& fileSystemName);

/// Wildcard match of one file name: "*" any run, "?" one character, case-insensitive; a "." may also
/// match the end of the name, so "*.*" matches every name, with or without a dot.
bool MatchesPattern(const QString& name, const QString& pattern);

/**
 * @brief The names (not paths) of the files in one folder that match a wildcard pattern.
 *
 * Hidden files are included, folders never returned, only names that IsExistingFile accepts. Names
 * are sorted case-insensitively, then ordinally. A missing folder gives no names; any other failure to
 * read the folder throws Failure (70 when access is refused).
 */
QStringList ListFilesInFolder(const QString& folder, const QString& pattern);

/**
 * @brief Extends a collection of folder paths (each ending with "/") by their sub-folders, level by level.
 *
 * With the recursive flag, a collection holding R ends as R followed by every folder under R in
 * breadth-first order. Folders whose sub-folders cannot be read (permission denied, vanished) are
 * removed from the collection. Yields to the event loop once per folder expanded, per sub-folder read
 * and per folder kept; other failures are shown with this routine's own error report.
 */
void ListSubfolders(QStringList& folders, bool recursive, Dialogs& dialogs);

/**
 * @brief Walks one folder tree and appends every qualifying file to the list.
 *
 * Names starting with "~" and files whose attribute value is exactly 34 are left out; every path goes
 * through ListPaths::NormalizePath. Each step runs under `steps` with its number (116 to 136), so a failure
 * is reported by the caller's error report and the walk goes on.
 */
void AddFilesFromFolderTree(FileList& list, const QString& folder, const QString& pattern, Procedure& steps);

/// The collection entry a walk starts from: the folder followed by one "/" ("/" gives "//").
QString FolderEntry(const QString& folder);
/// The collection entry of a sub-folder named `name` of the entry `parent`.
QString SubFolderEntry(const QString& parent, const QString& name);
/// The path of a file named `name` in the folder of a collection entry (not yet normalised).
QString FilePathIn(const QString& folderEntry, const QString& name);

} // namespace AddFolder
