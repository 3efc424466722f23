/*
 * Tidies separators by text alone, without touching the disk, and tests paths against the disk and
 * the list. Membership compares exact text, so differently spelled paths to one file count as
 * different.
 */
#include "filelist/ListPaths.h"

#include "filelist/FileList.h"

#include <QFileInfo>

namespace {

// Each pair becomes one separator and scanning resumes after it, so "a//b" gives "a/b" but "a///b"
// gives "a//b".
QString collapsePairs(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        result.append(text[i]);
        if (text[i] == QLatin1Char('/') && i + 1 < text.size() && text[i + 1] == QLatin1Char('/'))
            ++i;
    }
    return result;
}

} // namespace

namespace ListPaths {

bool IsInList(const FileList& list, const QString& path)
{
    bool found = false;
    const int n = list.count();
    for (int position = 1; position <= n; ++position) {
        if (list.text(position) == path)
            found = true;
    }
    return found;
}

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.lastModified().isValid();
}

// "///a//b" skips three separators, then collapses the rest, giving "/a/b"; an empty path stays
// empty.
QString NormalizePath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return collapsePairs(path);
    qsizetype k = 0;
    while (k < path.size() && path[k] == QLatin1Char('/'))
        ++k;
    // Linux has no network prefix: the leading run stands for the root and becomes a single separator.
    return QLatin1Char('/') + collapsePairs(QStringView(path).mid(k));
}

} // namespace ListPaths
