/*
 * Walks a folder tree and appends the matching files to the list. The start folder becomes a
 * collection entry ending in "/", the collection grows by its sub-folders level by level, and only
 * then are the files of each entry listed, filtered and appended. System call errors become
 * Failure objects whose numbers decide whether a folder is quietly dropped or the error is
 * reported. Attribute values are compared as exact sums, so the flags set in one place must match
 * the constants tested in another. The file-system type lookup is shared by the whole process.
 */
#include "filelist/AddFolder.h"

#include "base/EventLoop.h"
#include "base/Failure.h"
#include "base/Locations.h"
#include "base/Procedure.h"
#include "filelist/FileList.h"
#include "filelist/ListPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <QFile>
#include <QStringDecoder>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace {

// Compared with >=, so 259 characters is the longest length accepted. The limit is applied to
// whole folder entries, with their trailing "/", and separately to single names.
constexpr qsizetype MaxPath = 260;
// The sum is 16 + 4 + 2 = 22, and 1046 with the link flag below.
constexpr int ProtectedFolder
    = AddFolder::Attribute::Folder | AddFolder::Attribute::System | AddFolder::Attribute::Hidden;
constexpr int ProtectedLink = ProtectedFolder | AddFolder::Attribute::ReparsePoint;

Failure errnoFailure(int error, const QString& path)
{
    // The numbers matter to ListSubfolders: the first two groups make it drop the folder without a
    // message, while 75 is reported.
    switch (error) {
    case EACCES:
    case EPERM:
        return Failure(QStringLiteral("Permission denied: ") + path, ErrorNumber::PermissionDenied);
    case ENOENT:
    case ENOTDIR:
        return Failure(QStringLiteral("Path not found: ") + path, ErrorNumber::PathNotFound);
    default:
        return Failure(QStringLiteral("Path/File access error (")
                + QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral("): ") + path,
            75);
    }
}

struct DirCloser
{
    // unique_ptr does not call its deleter for a null pointer, so a failed opendir() never reaches
    // closedir().
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

DirHandle openFolder(const QString& folder)
{
    DirHandle dir(::opendir(QFile::encodeName(folder).constData()));
    if (!dir)
        throw errnoFailure(errno, folder);
    return dir;
}

/// The next entry other than "." and ".."; nullptr at the end. Throws when the listing breaks off.
dirent* nextEntry(DIR* dir, const QString& folder)
{
    for (;;) {
        // readdir() returns null both at the end and on an error, and leaves errno alone at the
        // end. Only clearing it before each call tells the two apart.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                throw errnoFailure(errno, folder);
            return nullptr;
        }
        // The entry belongs to the directory stream and may be overwritten by the next read, so
        // callers copy the name before asking for another.
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            return entry;
    }
}

bool namesInOrder(const QString& a, const QString& b)
{
    // Names equal but for case fall back to the ordinal order, so "A.xls" comes before "a.xls" and
    // the result does not depend on the order of the directory.
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

bool isRoot(const QString& path)
{
    // Several slashes count as the root too, because the entry for "/" is "//". The empty path is
    // excluded by hand, as all_of is true for an empty range.
    return !path.isEmpty()
        && std::all_of(path.cbegin(), path.cend(), [](QChar c) { return c == QLatin1Char('/'); });
}

bool isProtected(int attributes)
{
    // Whole values are compared, not single flags: an ordinary hidden folder has 16 + 2 = 18 and
    // is still walked.
    return attributes == ProtectedLink || attributes == ProtectedFolder;
}

bool inGroup(gid_t group)
{
    // The first call asks for the number of groups, the second fetches them; an error gives an
    // empty list. The result is kept for the life of the process.
    static const QList<gid_t> groups = [] {
        QList<gid_t> list(std::max(0, ::getgroups(0, nullptr)));
        if (!list.isEmpty())
            list.resize(std::max(0, ::getgroups(int(list.size()), list.data())));
        return list;
    }();
    // getgroups() need not include the effective group, so it is compared separately.
    static const gid_t primary = ::getegid();
    return group == primary || groups.contains(group);
}

// The permission bits decide, as a read-only flag would: root's power to write anyway does not count.
bool writableByUser(const struct stat& info)
{
    static const uid_t user = ::geteuid();
    // The first class that applies decides alone, as in the kernel's own check: an owner with mode
    // 0466 is denied writing although group and others have the bit.
    if (info.st_uid == user)
        return info.st_mode & S_IWUSR;
    if (inGroup(info.st_gid))
        return info.st_mode & S_IWGRP;
    return info.st_mode & S_IWOTH;
}

struct VirtualFileSystem
{
    qint64 type;
    const char* name;
};

// The statfs() types of the kernel's virtual file systems. Walking them would read the kernel's state as
// folders (/proc, /sys, /dev); autofs is among them so that walking "/" sets off no automount.
constexpr VirtualFileSystem VirtualFileSystems[] = {
    { 0x9fa0, "proc" },
    { 0x62656572, "sysfs" },
    { 0x01021994, "devtmpfs" }, // tmpfs's type too: told apart by the mount table
    { 0x1cd1, "devpts" },
    { 0x27e0eb, "cgroup" },
    { 0x63677270, "cgroup2" },
    { 0x64626720, "debugfs" },
    { 0x74726163, "tracefs" },
    { 0x73636673, "securityfs" },
    { 0x6165676c, "pstore" },
    { 0xcafe4a11, "bpf" },
    { 0x62656570, "configfs" },
    { 0x65735543, "fusectl" },
    { 0x19800202, "mqueue" },
    { 0x958458f6, "hugetlbfs" },
    { 0x42494e4d, "binfmt_misc" },
    { 0xde5e81e4, "efivarfs" },
    { 0x6e736673, "nsfs" },
    { 0x0187, "autofs" },
};

AddFolder::FileSystemTypeLookup& fileSystemTypeLookup()
{
    // Returned by reference so that the setter and the reader work on the same object.
    static AddFolder::FileSystemTypeLookup lookup;
    return lookup;
}

std::optional<qint64> fileSystemType(const QByteArray& path)
{
    if (const auto& lookup = fileSystemTypeLookup())
        return lookup(path);
    struct statfs info;
    if (::statfs(path.constData(), &info) != 0)
        return std::nullopt;
    return qint64(info.f_type);
}

/// The file-system name the mount table gives the device (its " - " field in /proc/self/mountinfo).
QByteArray mountedFileSystem(dev_t device)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // The id has the form of the table's third field. In "25 30 0:6 / /dev rw shared:2 - devtmpfs
    // udev rw" that is "0:6", and the text after " - " starts with "devtmpfs".
    const QByteArray id = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    // The kernel's files tell no size: read until the end rather than asking for it.
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields before the separator varies, so the name is found from the
        // separator and not by a fixed index.
        const qsizetype separator = line.indexOf(" - ");
        if (fields.size() > 2 && fields.at(2) == id && separator >= 0)
            return line.mid(separator + 3).split(' ').first();
    }
    return {};
}

bool onVirtualFileSystem(const QByteArray& folder, dev_t device)
{
    // When the type cannot be told, the folder is treated as an ordinary one.
    const std::optional<qint64> type = fileSystemType(folder);
    if (!type)
        return false;
    const QString name = AddFolder::VirtualFileSystemName(*type);
    // An ordinary tmpfs folder arrives here with the same type, so the mount table is read for
    // this one name only.
    if (name == QLatin1String("devtmpfs"))
        return mountedFileSystem(device) == "devtmpfs";
    return !name.isEmpty();
}

struct FolderLookup
{
    bool root = false;
    int attributes = 0;
};

FolderLookup lookUp(const QString& folder)
{
    // Attributes may throw, in which case the caller's optional stays empty and the folder is not
    // expanded.
    return { isRoot(folder), AddFolder::Attributes(folder) };
}

struct SubFolder
{
    // The raw bytes are kept beside the decoded name because the UTF-8 check needs them. Device
    // and inode are filled in for links only and describe the target.
    QByteArray fileSystemName;
    QString name;
    bool link = false;
    dev_t device = 0;
    ino_t inode = 0;
};

/// The sub-folders of a folder (links to folders included), sorted by name.
QList<SubFolder> readSubFolders(const QString& folder)
{
    DirHandle dir = openFolder(folder);
    // The descriptor belongs to the directory stream and is closed with it, so it must not be
    // closed here.
    const int fd = ::dirfd(dir.get());
    QList<SubFolder> subFolders;
    while (dirent* entry = nextEntry(dir.get(), folder)) {
        const unsigned char type = entry->d_type;
        // Some file systems report no type, so DT_UNKNOWN has to pass and be settled by fstatat().
        // Entries known to be directories need no further call.
        if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN)
            continue;
        SubFolder sub;
        if (type != DT_DIR) {
            struct stat info;
            // An entry that vanished since it was read is skipped without a message.
            if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISLNK(info.st_mode)) {
                // A link that leads nowhere or to a file is no sub-folder.
                if (::fstatat(fd, entry->d_name, &info, 0) != 0 || !S_ISDIR(info.st_mode))
                    continue;
                sub.link = true;
                sub.device = info.st_dev;
                sub.inode = info.st_ino;
            } else if (!S_ISDIR(info.st_mode)) {
                continue;
            }
        }
        sub.fileSystemName = QByteArray(entry->d_name);
        sub.name = QFile::decodeName(sub.fileSystemName);
        subFolders.append(std::move(sub));
    }
    std::sort(subFolders.begin(), subFolders.end(),
        [](const SubFolder& a, const SubFolder& b) { return namesInOrder(a.name, b.name); });
    return subFolders;
}

/// The folders passed through on the way to `folder`, from the root down to the folder itself.
QList<std::pair<dev_t, ino_t>> foldersOnPath(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    QList<std::pair<dev_t, ino_t>> passed;
    struct stat info;
    // The loop below skips every prefix that ends in "/", so the root has to be added here.
    if (path.startsWith('/') && ::stat("/", &info) == 0)
        passed.append({ info.st_dev, info.st_ino });
    for (qsizetype end = 1; end <= path.size(); ++end) {
        // Only prefixes that end a component pass: "/a/b/" gives "/a" and "/a/b", and doubled or
        // trailing slashes add nothing.
        if ((end < path.size() && path.at(end) != '/') || path.at(end - 1) == '/')
            continue;
        if (::stat(path.left(end).constData(), &info) == 0)
            passed.append({ info.st_dev, info.st_ino });
    }
    return passed;
}

/// Reads the sub-folders of one folder into `found`; `line` follows the step being executed.
void collectSubFolders(const QString& folder, QStringList& found, int& line)
{
    // The number is written through the reference before each step, so the caller's handler can
    // report the step that was running when an exception left this function.
    line = 118;
    // The listing is complete and the directory closed before the loop first yields to the event
    // loop.
    const QList<SubFolder> subFolders = readSubFolders(folder);
    // Worked out at the first link only, once per folder, since most of its cost is a stat() for
    // each level of the path.
    std::optional<QList<std::pair<dev_t, ino_t>>> passed;
    for (const SubFolder& sub : subFolders) {
        line = 120;
        EventLoop::yield();
        line = 122;
        const QString& name = sub.name;
        line = 124;
        if (name.size() >= MaxPath)
            continue;
        line = 126;
        if (AddFolder::HasUnusableChars(sub.fileSystemName))
            continue;
        line = 128;
        if (name.contains(QLatin1Char('?')))
            continue;
        line = 130;
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        // A link back to a folder on its own path would be walked again at every level of the loop.
        if (sub.link) {
            if (!passed)
                passed = foldersOnPath(folder);
            // With "/a/b/up" leading to "/a", the target's device and inode are among those passed
            // through, so the link is left out. A link to a folder elsewhere is followed.
            if (passed->contains(std::pair { sub.device, sub.inode }))
                continue;
        }
        line = 132;
        found.append(AddFolder::SubFolderEntry(folder, name));
    }
    line = 136;
}

} // namespace

namespace AddFolder {

int Attributes(const QString& path)
{
    QString trimmed = path;
    // A trailing separator would make the lookup follow a link instead of describing it.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QByteArray name = QFile::encodeName(trimmed);
    struct stat info;
    // lstat() describes the link itself, which is the only way to notice it.
    if (::lstat(name.constData(), &info) != 0)
        throw errnoFailure(errno, path);
    int attributes = 0;
    if (S_ISLNK(info.st_mode)) {
        attributes |= Attribute::ReparsePoint;
        struct stat target;
        // From here type, owner and permission bits are those of the target. A link that leads
        // nowhere keeps its own data and so gets neither Folder nor Archive.
        if (::stat(name.constData(), &target) == 0)
            info = target;
    }
    // Returning early keeps Hidden and ReadOnly from being worked out from name and bits, so the
    // value is exactly 22 or 1046 as isProtected expects.
    if (S_ISDIR(info.st_mode) && onVirtualFileSystem(name, info.st_dev))
        return Attribute::Folder | Attribute::System | Attribute::Hidden
            | (attributes & Attribute::ReparsePoint);
    if (S_ISDIR(info.st_mode))
        attributes |= Attribute::Folder;
    else if (S_ISREG(info.st_mode))
        attributes |= Attribute::Archive;
    // The name tested is the link's own, not the target's. Without a slash lastIndexOf gives -1
    // and the whole text is tested; for "/" nothing is left and the flag stays off.
    if (trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1).startsWith(QLatin1Char('.')))
        attributes |= Attribute::Hidden;
    if (!writableByUser(info))
        attributes |= Attribute::ReadOnly;
    return attributes;
}

void SetFileSystemTypeLookup(FileSystemTypeLookup lookup)
{
    fileSystemTypeLookup() = std::move(lookup);
}

QString VirtualFileSystemName(qint64 type)
{
    for (const VirtualFileSystem& system : VirtualFileSystems) {
        if (system.type == type)
            return QString::fromLatin1(system.name);
    }
    return {};
}

bool IsFolder(const QString& path)
{
    struct stat info;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0
        && S_ISDIR(info.st_mode);
}

bool IsExistingFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    // O_PATH asks for no access at all and never blocks, not even on a pipe or a device.
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Asking the descriptor and not the path again makes sure the type is that of the very file
    // that was opened.
    struct stat info;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

bool HasUnusableChars(const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // A character outside the basic plane takes two code units; both are passed over together,
        // and a surrogate without its partner is refused below.
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return true;
        const char16_t code = c.unicode();
        if (code < 32 || (code >= 127 && code <= 159) || code == u'?')
            return true;
    }
    return false;
}

bool HasUnusableChars(const QByteArray& fileSystemName)
{
    // Stateless makes a sequence cut off at the end of the name an error; otherwise the decoder
    // would hold it back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = decoder.decode(fileSystemName);
    return decoder.hasError() || HasUnusableChars(name);
}

bool MatchesPattern(const QString& name, const QString& pattern)
{
    // Working on whole code points lets "?" match one character even where UTF-16 needs two units
    // for it.
    const QList<uint> text = name.toUcs4();
    const QList<uint> wildcard = pattern.toUcs4();
    const auto same
        = [](char32_t a, char32_t b) { return a == b || QChar::toCaseFolded(a) == QChar::toCaseFolded(b); };
    qsizetype t = 0;
    qsizetype w = 0;
    // Position of the latest "*" in the pattern, or -1; `resume` is where in the name the text
    // after that star was last tried.
    qsizetype star = -1;
    qsizetype resume = 0;
    while (t < text.size()) {
        if (w < wildcard.size() && wildcard[w] == u'*') {
            star = w++;
            resume = t;
        } else if (w < wildcard.size() && (wildcard[w] == u'?' || same(wildcard[w], text[t]))) {
            ++w;
            ++t;
        } else if (star >= 0) {
            // On a mismatch the latest star takes in one more character and the rest of the
            // pattern is tried again. For "a.xlsx" and "*.xl*", "." fails against "a", the star
            // takes the "a", and ".xl" then matches.
            w = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Past the end of the name a "." matches nothing, so "*.*" also takes names without a dot.
    while (w < wildcard.size() && (wildcard[w] == u'*' || wildcard[w] == u'.'))
        ++w;
    // "README" against "*.*" stops after the first star, and the "." and last "*" are skipped, so
    // it matches. Against "*.xls" the "x" remains and it does not.
    return w == wildcard.size();
}

QStringList ListFilesInFolder(const QString& folder, const QString& pattern)
{
    QString path = folder;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    DirHandle dir(::opendir(QFile::encodeName(path).constData()));
    if (!dir) {
        // A folder that vanished after the walk collected it simply has no files.
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        throw errnoFailure(errno, path);
    }
    QStringList names;
    while (dirent* entry = nextEntry(dir.get(), path)) {
        // Only entries known to be folders are dropped here; links and entries of unknown type are
        // settled by IsExistingFile.
        if (entry->d_type == DT_DIR)
            continue;
        const QByteArray fileSystemName(entry->d_name);
        const QString name = QFile::decodeName(fileSystemName);
        // A name that is not valid UTF-8 cannot be written as a path that leads back to the file.
        if (QFile::encodeName(name) != fileSystemName)
            continue;
        // The pattern is tested first, so that only matching names cost an open().
        if (MatchesPattern(name, pattern) && IsExistingFile(path + name))
            names.append(name);
    }
    std::sort(names.begin(), names.end(), namesInOrder);
    return names;
}

void ListSubfolders(QStringList& folders, bool recursive, Dialogs& dialogs)
{
    Procedure procedure(dialogs, Locations::folderWalk());
    // [100] The system calls below need no file-system object.
    QStringList found; // [104]
    // This pass expands one level into `found`. If "/a/" holds b and c, and b holds d, the
    // recursive call turns b, c into b, c, d, and appending that to a gives breadth-first order.
    for (qsizetype i = 0; i < folders.size(); ++i) { // [106]
        // A copy, because removing the entry below would invalidate a reference into the list.
        const QString folder = folders.at(i);
        if (procedure.test(108, [&] { return !IsFolder(folder); }))
            continue;
        // The entry is not expanded but stays in the collection, so its own files are still
        // listed.
        if (procedure.test(110, [&] { return folder.size() >= MaxPath; }))
            continue;
        std::optional<FolderLookup> lookup;
        procedure.step(112, [&] { lookup = lookUp(folder); });
        procedure.step(114, [] { EventLoop::yield(); });
        // Without the lookup (reported above) there is nothing to expand.
        if (!lookup)
            continue;
        // Stops the walk from entering a protected folder such as "/proc". The entry itself stays;
        // for a sub-folder the test in the caller's last loop leaves it out.
        if (procedure.test(116, [&] { return !lookup->root && isProtected(lookup->attributes); }))
            continue;
        int line = 118;
        try {
            collectSubFolders(folder, found, line);
        } catch (const Failure& failure) {
            if (failure.number() == ErrorNumber::PermissionDenied
                || failure.number() == ErrorNumber::PathNotFound) {
                // [140] to [148]: a folder that cannot be read is left out, with its own files.
                const qsizetype at = folders.indexOf(folder);
                if (at >= 0) {
                    // The entries behind the removed one move up, so the index steps back and the
                    // loop's increment lands on the next unread entry: removing 2 at i = 2 gives
                    // 1, then 2 again.
                    folders.removeAt(at);
                    if (at <= i)
                        --i;
                }
            } else {
                procedure.report(line, failure);
            }
        } catch (const std::exception& failure) {
            procedure.report(line, failure);
        }
    }
    // A level without sub-folders ends the recursion, whose depth therefore follows the depth of
    // the tree.
    if (recursive && !found.isEmpty())
        procedure.step(150, [&] { ListSubfolders(found, true, dialogs); });
    for (const QString& folder : std::as_const(found)) { // [152]
        // The deeper levels were walked in the meantime, so a folder may be gone by now.
        if (procedure.test(154, [&] { return !IsFolder(folder); }))
            continue;
        procedure.step(156, [] { EventLoop::yield(); });
        if (procedure.test(158, [&] {
                const FolderLookup lookup = lookUp(folder);
                return lookup.root || !isProtected(lookup.attributes);
            }))
            procedure.step(160, [&] { folders.append(folder); });
    }
}

void AddFilesFromFolderTree(FileList& list, const QString& folder, const QString& pattern, Procedure& steps)
{
    QStringList folders;
    // If this step fails the collection stays empty and the remaining steps have nothing to do.
    steps.step(116, [&] { folders = QStringList { FolderEntry(folder) }; });
    steps.step(118, [&] { ListSubfolders(folders, true, steps.dialogs()); });
    for (const QString& entry : std::as_const(folders)) { // [120]
        QString current;
        // Takes off the entry's own separator: "/a/" becomes "/a" and "//" becomes "/".
        steps.step(122, [&] { current = entry.chopped(1); });
        QStringList names;
        steps.step(124, [&] { names = ListFilesInFolder(current, pattern); });
        for (const QString& name : std::as_const(names)) { // [126]
            // Leaves out names such as "~$book.xlsx".
            if (steps.test(128, [&] { return name.startsWith(QLatin1Char('~')); }))
                continue;
            QString path;
            steps.step(130, [&] { path = FilePathIn(entry, name); });
            // The file may have vanished since it was listed, and Attributes throws for a missing
            // path, so existence is tested first. The excluded value is 32 + 2 = 34, a writable
            // file whose name starts with "."; a read-only one has 35 and is added.
            if (steps.test(134, [&] {
                    return IsExistingFile(path)
                        && Attributes(path) != (Attribute::Archive | Attribute::Hidden);
                }))
                steps.step(134, [&] { list.append(ListPaths::NormalizePath(path)); });
        } // [136]
    }
}

QString FolderEntry(const QString& folder)
{
    return folder + QLatin1Char('/');
}

QString SubFolderEntry(const QString& parent, const QString& name)
{
    // Relies on the parent ending in "/": "/a/" and "b" give "/a/b/", and the root entry "//"
    // gives "//b/".
    return parent + name + QLatin1Char('/');
}

QString FilePathIn(const QString& folderEntry, const QString& name)
{
    // The root entry "//" and "x.xls" give "//x.xls", which the caller passes through
    // NormalizePath before it enters the list.
    return folderEntry.chopped(1) + QLatin1Char('/') + name;
}

} // namespace AddFolder
