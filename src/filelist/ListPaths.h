#pragma once

#include <QString>

class FileList;

// Path normalisation and the membership test shared by every way of adding to the list.
namespace ListPaths {

/// True when at least one entry's text equals the path (ordinal, case-sensitive; every entry visited).
bool IsInList(const FileList& list, const QString& path);

/// A path exists when the file system can report its last-modified time; any failure means it does not.
bool FileExists(const QString& path);

/// Collapses doubled separators pairwise from left to right; a leading run of separators becomes one "/".
QString NormalizePath(const QString& path);

} // namespace ListPaths
