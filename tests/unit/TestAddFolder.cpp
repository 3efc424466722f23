/*
 * Tests folder walking from its small parts, such as attributes, name checks and patterns, up to
 * the complete walk that fills a list. The walk tests hand ListSubfolders a collection holding
 * only the start folder and compare the same collection afterwards; several then run
 * AddFilesFromFolderTree on the same tree to see that the files follow from the folders. Three
 * trees are made once in initTestCase and shared. The file-system lookup in AddFolder is global
 * state: tests replace it through seeAsVirtual, and cleanup resets it. Some cases need a kernel
 * mount or a user other than root, and skip or start themselves again when these are missing.
 */
#include "base/ErrorReport.h"
#include "base/EventLoop.h"
#include "base/Failure.h"
#include "base/Locations.h"
#include "base/Procedure.h"
#include "filelist/AddFolder.h"
#include "filelist/ListPaths.h"
#include "filelist/MemoryFileList.h"
#include "mock/ScriptedDialogs.h"
#include "mock/TempTree.h"

#include <linux/magic.h>
#include <QProcess>
#include <QtTest>
#include <unistd.h>

namespace {

/// A list of texts from UTF-8 literals.
QStringList L(std::initializer_list<const char*> texts)
{
    QStringList result;
    for (const char* text : texts)
        result.append(QString::fromUtf8(text));
    return result;
}

const QString WalkLocation = Locations::folderWalk();
// Given to each Procedure, so a step that fails while files are added is reported under the
// command that started the walk.
const QString CallerLocation = Locations::addAllInFolder();

/// The collection entries for folders relative to the tree's root ("" is the root itself).
QStringList entries(const TempTree& tree, const QStringList& relative)
{
    QStringList result;
    for (const QString& r : relative)
        result.append(AddFolder::FolderEntry(tree.path(r)));
    return result;
}

QStringList paths(const TempTree& tree, const QStringList& relative)
{
    QStringList result;
    for (const QString& r : relative)
        result.append(tree.path(r));
    return result;
}

/// Makes the walk see every folder at or under `virtualFolder` (links followed) as on a file system of the
/// given statfs() type, and all others as on ext4.
void seeAsVirtual(const QString& virtualFolder, qint64 type)
{
    // The lookup stays in AddFolder after this function returns, so the lambda holds copies of
    // both values; cleanup() removes it after the test.
    AddFolder::SetFileSystemTypeLookup(
        [virtualFolder, type](const QByteArray& path) -> std::optional<qint64> {
            // Links are resolved first, so a folder reached through a link counts by its target.
            // The virtualFolder text is compared as given and must therefore contain no links
            // itself.
            const QString canonical = QFileInfo(QFile::decodeName(path)).canonicalFilePath();
            // A missing path or dangling link has no canonical form, so the lookup gives no type
            // for it.
            if (canonical.isEmpty())
                return std::nullopt;
            // The added '/' keeps a sibling such as /t/virtual2 from counting as inside
            // /t/virtual.
            const bool inside
                = canonical == virtualFolder || canonical.startsWith(virtualFolder + QLatin1Char('/'));
            return inside ? type : qint64(EXT4_SUPER_MAGIC);
        });
}

/// The file system the mount table gives the mount point, empty when nothing is mounted there.
QByteArray mountedAt(const QByteArray& mountPoint)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    // An unreadable table gives the same answer as no mount, which makes the tests that need /proc
    // and /sys skip.
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QByteArray found;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        // The fifth field is the mount point. The number of optional fields after it varies, so
        // the type is found as the first word behind " - ": a line ending in "/proc rw - proc proc
        // rw" gives proc.
        if (fields.size() > 4 && fields.at(4) == mountPoint && line.contains(" - "))
            found = line.mid(line.indexOf(" - ") + 3).split(' ').first(); // the last mount there counts
    }
    return found;
}

/// Runs the current test function again as an unprivileged user, for cases that root cannot see.
/// Returns false (after QSKIP) when that is not possible here.
void runAsUnprivilegedUser()
{
    QProcess child;
    // Complaints from setpriv and the child's test output share one channel, so readAll() below
    // gets both for the message.
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The inherited TMPDIR may be a folder that only root can write to, and the child has to
    // create its own trees.
    environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    child.setProcessEnvironment(environment);
    // The child gets the name of the current test function, so it runs only that one, after its
    // own initTestCase. As user 65534 it fails the geteuid() check for root and does the test
    // directly instead of starting another child.
    child.start(QStringLiteral("setpriv"),
        { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
            QCoreApplication::applicationFilePath(), QString::fromLatin1(QTest::currentTestFunction()) });
    if (!child.waitForStarted())
        QSKIP("running as root and setpriv is not available");
    QVERIFY(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    // By shell convention 126 and 127 mean that a program could not be run. Like a message from
    // setpriv itself, they point to the environment and not to the tested code, so the test is
    // skipped.
    if (output.startsWith(QLatin1String("setpriv:")) || child.exitCode() == 126 || child.exitCode() == 127)
        QSKIP(qPrintable(QStringLiteral("running as root and cannot drop privileges: ") + output));
    // Qt Test exits with the number of failures, so 0 means that the child passed; a crash shows
    // in the exit status instead.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
}

} // namespace

// Qt Test pairs each _data slot with its test by name. It calls initTestCase once at the start and
// cleanup after each data row, not just after each function.
class TestAddFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void attributes_data();
    void attributes();
    void attributesOfMissingPathFail();
    void virtualFileSystemNames_data();
    void virtualFileSystemNames();
    void foldersOnVirtualFileSystemsAreSystemFolders_data();
    void foldersOnVirtualFileSystemsAreSystemFolders();
    void walkSkipsSystemFolders_data();
    void walkSkipsSystemFolders();
    void kernelFoldersAreSystemFolders_data();
    void kernelFoldersAreSystemFolders();
    void walkOfTheRootLeavesOutKernelFolders();
    void isFolderAndIsExistingFile_data();
    void isFolderAndIsExistingFile();
    void hasUnusableChars_data();
    void hasUnusableChars();
    void matchesPattern_data();
    void matchesPattern();
    void listFilesInFolder_data();
    void listFilesInFolder();

    void getSubDirectories_data();
    void getSubDirectories();
    void yieldsOncePerFolderExpandedSubFolderReadAndFolderKept_data();
    void yieldsOncePerFolderExpandedSubFolderReadAndFolderKept();
    void symbolicLinkLoopsEnd_data();
    void symbolicLinkLoopsEnd();
    void pathsOf260CharactersAreNotExpanded();
    void unreadableFoldersAreRemovedWithTheirFiles();
    void vanishedFolderIsRemovedWithoutReport();

    void addFilesFromFolderTree_data();
    void addFilesFromFolderTree();
    void failingStepIsReportedAndTheWalkGoesOn();
    void rootGivesSingleSeparatorPaths();

    void cleanup();

private:
    // One entry of each kind, with different modes and names, for the tests that look at single
    // paths.
    TempTree m_kinds;
    // A single folder for the listing tests, holding names that must be left out as well as names
    // to be found.
    TempTree m_listing;
    // A nested tree for complete walks; its order of folders decides the order of the expected
    // files.
    TempTree m_files;
};

void TestAddFolder::initTestCase()
{
    QVERIFY(m_kinds.isValid() && m_listing.isValid() && m_files.isValid());

    QVERIFY(m_kinds.folder(QStringLiteral("folder")));
    QVERIFY(m_kinds.folder(QStringLiteral(".hiddenFolder")));
    QVERIFY(m_kinds.folder(QStringLiteral("readOnlyFolder")));
    // The read-only flag is expected even when the tests run as root, for whom an access() check
    // would still allow writing.
    QVERIFY(m_kinds.setMode(QStringLiteral("readOnlyFolder"), 0555));
    QVERIFY(m_kinds.file(QStringLiteral("file.xlsx")));
    QVERIFY(m_kinds.file(QStringLiteral(".dot.xlsx")));
    QVERIFY(m_kinds.file(QStringLiteral(".readOnlyDot.xlsx")));
    QVERIFY(m_kinds.setMode(QStringLiteral(".readOnlyDot.xlsx"), 0444));
    QVERIFY(m_kinds.file(QStringLiteral("readOnly.xlsx")));
    QVERIFY(m_kinds.setMode(QStringLiteral("readOnly.xlsx"), 0444));
    QVERIFY(m_kinds.link(QStringLiteral("linkToFolder"), m_kinds.path(QStringLiteral("folder"))));
    QVERIFY(m_kinds.link(QStringLiteral("linkToFile"), m_kinds.path(QStringLiteral("file.xlsx"))));
    // The target is never created, so the link exists but nothing can be reached through it.
    QVERIFY(m_kinds.link(QStringLiteral("dangling"), m_kinds.path(QStringLiteral("nothing"))));
    QVERIFY(m_kinds.fifo(QStringLiteral("pipe.xlsx")));

    for (const char* name :
        { "Book1.xls", "Book2.XLSX", "Macro.xlsm", "Notes.txt", "README", ".hidden.xlsx", "b.txt", "B.txt" })
        QVERIFY(m_listing.file(QString::fromLatin1(name)));
    QVERIFY(m_listing.folder(QStringLiteral("Sub.xlsx")));
    QVERIFY(m_listing.link(QStringLiteral("FolderLink.xlsx"), m_listing.path(QStringLiteral("Sub.xlsx"))));
    QVERIFY(m_listing.link(QStringLiteral("FileLink.xlsx"), m_listing.path(QStringLiteral("Book1.xls"))));
    QVERIFY(m_listing.fifo(QStringLiteral("Pipe.xlsx")));
    QVERIFY(m_listing.file(QByteArray("\xff\xfe.xlsx")));

    // The names that start with ~ are in no expected result of the full walk, so their omission is
    // tested along with the order.
    for (const char* name : { "Book1.xls", "Notes.txt", "~$Book1.xlsx", ".dot.xlsx", ".readOnlyDot.xlsx",
             "README", "readOnly.xlsx", "A/a.xlsx", "A/A1/deep.xlsm", "B/b.XLSX", "B/~temp.xls" })
        QVERIFY(m_files.file(QString::fromLatin1(name)));
    QVERIFY(m_files.setMode(QStringLiteral(".readOnlyDot.xlsx"), 0444));
    QVERIFY(m_files.setMode(QStringLiteral("readOnly.xlsx"), 0444));
    // This folder and the next have unusable names, so the files in them must be left out although
    // their own names are fine.
    QVERIFY(m_files.file(QStringLiteral("bad\x01name/hidden.xlsx")));
    QVERIFY(m_files.file(QByteArray("\xff\xfe/raw.xlsx")));
}

void TestAddFolder::cleanup()
{
    // Needed after every row, failed ones included: otherwise a lookup set by one test would
    // decide the folder types seen by the next.
    AddFolder::SetFileSystemTypeLookup(nullptr);
}

// The expected numbers are sums of flags: 16 for a folder, 32 for a file, 1 without write
// permission, 2 for a dot name and 1024 for a link. The read-only dot-file is 32 + 2 + 1 = 35, the
// link to a folder 1024 + 16 = 1040.
void TestAddFolder::attributes_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<int>("expected");

    QTest::newRow("folder") << "folder" << 16;
    QTest::newRow("folder given with a trailing separator") << "folder/" << 16;
    QTest::newRow("dot-folder") << ".hiddenFolder" << 18;
    QTest::newRow("folder without write permission") << "readOnlyFolder" << 17;
    QTest::newRow("regular file") << "file.xlsx" << 32;
    QTest::newRow("dot-file") << ".dot.xlsx" << 34;
    QTest::newRow("read-only dot-file") << ".readOnlyDot.xlsx" << 35;
    QTest::newRow("read-only file") << "readOnly.xlsx" << 33;
    QTest::newRow("link to a folder") << "linkToFolder" << 1040;
    // With a trailing slash the system follows the link even in lstat(), so this row checks that
    // the link is still recognized.
    QTest::newRow("link to a folder with a trailing separator") << "linkToFolder/" << 1040;
    QTest::newRow("link to a file") << "linkToFile" << 1056;
}

void TestAddFolder::attributes()
{
    QFETCH(QString, relative);
    QFETCH(int, expected);
    QCOMPARE(AddFolder::Attributes(m_kinds.path(relative)), expected);
}

// A missing path is a failure here, whereas IsFolder and IsExistingFile answer false for one.
// QFAIL is reached only if nothing was thrown.
void TestAddFolder::attributesOfMissingPathFail()
{
    try {
        AddFolder::Attributes(m_kinds.path(QStringLiteral("missing.xlsx")));
        QFAIL("no failure for a missing path");
    } catch (const Failure& failure) {
        QCOMPARE(failure.number(), ErrorNumber::PathNotFound);
    }
}

void TestAddFolder::virtualFileSystemNames_data()
{
    QTest::addColumn<qint64>("type");
    QTest::addColumn<QString>("name");
    // The kernel's own constants where its header has them.
    QTest::newRow("proc") << qint64(PROC_SUPER_MAGIC) << "proc";
    QTest::newRow("sysfs") << qint64(SYSFS_MAGIC) << "sysfs";
    // Both file systems report the same statfs() type, so this name alone does not make a folder
    // virtual; the mount table has to confirm it, as the tmpfs row of the next test shows.
    QTest::newRow("devtmpfs reports tmpfs") << qint64(TMPFS_MAGIC) << "devtmpfs";
    QTest::newRow("devpts") << qint64(DEVPTS_SUPER_MAGIC) << "devpts";
    QTest::newRow("cgroup") << qint64(CGROUP_SUPER_MAGIC) << "cgroup";
    QTest::newRow("cgroup2") << qint64(CGROUP2_SUPER_MAGIC) << "cgroup2";
    QTest::newRow("debugfs") << qint64(DEBUGFS_MAGIC) << "debugfs";
    QTest::newRow("tracefs") << qint64(TRACEFS_MAGIC) << "tracefs";
    QTest::newRow("securityfs") << qint64(SECURITYFS_MAGIC) << "securityfs";
    QTest::newRow("pstore") << qint64(PSTOREFS_MAGIC) << "pstore";
    QTest::newRow("bpf") << qint64(BPF_FS_MAGIC) << "bpf";
    QTest::newRow("hugetlbfs") << qint64(HUGETLBFS_MAGIC) << "hugetlbfs";
    QTest::newRow("binfmt_misc") << qint64(BINFMTFS_MAGIC) << "binfmt_misc";
    QTest::newRow("efivarfs") << qint64(EFIVARFS_MAGIC) << "efivarfs";
    QTest::newRow("nsfs") << qint64(NSFS_MAGIC) << "nsfs";
    QTest::newRow("autofs") << qint64(AUTOFS_SUPER_MAGIC) << "autofs";
    // Not in the kernel's exported header: its sources' values.
    QTest::newRow("configfs") << qint64(0x62656570) << "configfs";
    QTest::newRow("fusectl") << qint64(0x65735543) << "fusectl";
    QTest::newRow("mqueue") << qint64(0x19800202) << "mqueue";
    // An empty name marks a file system whose folders are treated as ordinary ones.
    QTest::newRow("ext4 is real") << qint64(EXT4_SUPER_MAGIC) << "";
    QTest::newRow("a FUSE mount is real") << qint64(FUSE_SUPER_MAGIC) << "";
    QTest::newRow("ramfs is real") << qint64(RAMFS_MAGIC) << "";
}

void TestAddFolder::virtualFileSystemNames()
{
    QFETCH(qint64, type);
    QFETCH(QString, name);
    QCOMPARE(AddFolder::VirtualFileSystemName(type), name);
}

// A virtual folder is expected as 22, its 16 plus 6, whatever its name and mode: the read-only
// dot-folder gives 22 as well, not 23. Through a link it is 1024 + 22 = 1046. A file there keeps
// its plain 32.
void TestAddFolder::foldersOnVirtualFileSystemsAreSystemFolders_data()
{
    QTest::addColumn<qint64>("type");
    QTest::addColumn<QString>("relative");
    QTest::addColumn<int>("expected");

    for (const qint64 type : { qint64(PROC_SUPER_MAGIC), qint64(AUTOFS_SUPER_MAGIC), qint64(0x19800202) }) {
        const QByteArray name = AddFolder::VirtualFileSystemName(type).toLatin1();
        QTest::addRow("%s: folder", name.constData()) << type << "virtual" << 22;
        QTest::addRow("%s: folder given with a trailing separator", name.constData())
            << type << "virtual/" << 22;
        QTest::addRow("%s: read-only dot-folder", name.constData()) << type << "virtual/.readOnly" << 22;
        QTest::addRow("%s: through a link", name.constData()) << type << "link" << 1046;
        QTest::addRow("%s: file", name.constData()) << type << "virtual/file.xlsx" << 32;
        QTest::addRow("%s: folder elsewhere", name.constData()) << type << "real" << 16;
    }
    // A tmpfs folder is a devtmpfs one only by the mount table, which knows this one as something else.
    QTest::newRow("tmpfs type, not devtmpfs") << qint64(TMPFS_MAGIC) << "virtual" << 16;
    QTest::newRow("ext4") << qint64(EXT4_SUPER_MAGIC) << "virtual" << 16;
}

// Nothing is mounted here: the tree is an ordinary temporary one, and only the replaced lookup
// makes its folder "virtual" appear to have the given type.
void TestAddFolder::foldersOnVirtualFileSystemsAreSystemFolders()
{
    QFETCH(qint64, type);
    QFETCH(QString, relative);
    QFETCH(int, expected);
    TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("virtual/.readOnly")));
    QVERIFY(tree.setMode(QStringLiteral("virtual/.readOnly"), 0555));
    QVERIFY(tree.file(QStringLiteral("virtual/file.xlsx")));
    QVERIFY(tree.folder(QStringLiteral("real")));
    QVERIFY(tree.link(QStringLiteral("link"), tree.path(QStringLiteral("virtual"))));
    seeAsVirtual(tree.path(QStringLiteral("virtual")), type);
    QCOMPARE(AddFolder::Attributes(tree.path(relative)), expected);
}

void TestAddFolder::walkSkipsSystemFolders_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");

    // V is left out together with W below it, and so are A/toV and toW, the links that lead to
    // them.
    QTest::newRow("under the start") << "" << L({ "", "A", "A/A1" })
                                     << L({ "top.xlsx", "A/a.xlsx", "A/A1/deep.xlsx" });
    // Chosen or dropped itself: its own files are listed, nothing under it.
    QTest::newRow("the start itself") << "A/A1/V" << L({ "A/A1/V" }) << L({ "A/A1/V/v.xlsx" });
}

void TestAddFolder::walkSkipsSystemFolders()
{
    QFETCH(QString, start);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    TempTree tree;
    for (const char* name : { "top.xlsx", "A/a.xlsx", "A/A1/deep.xlsx", "A/A1/V/v.xlsx", "A/A1/V/W/w.xlsx" })
        QVERIFY(tree.file(QString::fromLatin1(name)));
    QVERIFY(tree.link(QStringLiteral("A/toV"), tree.path(QStringLiteral("A/A1/V"))));
    QVERIFY(tree.link(QStringLiteral("toW"), tree.path(QStringLiteral("A/A1/V/W"))));
    seeAsVirtual(tree.path(QStringLiteral("A/A1/V")), PROC_SUPER_MAGIC);

    ScriptedDialogs dialogs;
    QStringList collection { AddFolder::FolderEntry(tree.path(start)) };
    AddFolder::ListSubfolders(collection, true, dialogs);
    QCOMPARE(collection, entries(tree, folders));

    Procedure steps(dialogs, CallerLocation);
    MemoryFileList list;
    AddFolder::AddFilesFromFolderTree(list, tree.path(start), QStringLiteral("*.xlsx"), steps);
    QCOMPARE(list.texts(), paths(tree, files));
    // System folders are left out silently, so a dialog of any kind is a failure here.
    QVERIFY2(dialogs.shown().isEmpty(), qPrintable(dialogs.messages().join(QLatin1Char('\n'))));
}

void TestAddFolder::kernelFoldersAreSystemFolders_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("mountPoint");
    QTest::addColumn<int>("expected");
    QTest::newRow("/proc") << "/proc" << QByteArray("/proc") << 22;
    QTest::newRow("/proc/self, a link") << "/proc/self" << QByteArray("/proc") << 1046;
    QTest::newRow("/sys/class, chosen itself") << "/sys/class" << QByteArray("/sys") << 22;
    QTest::newRow("/dev") << "/dev" << QByteArray("/dev") << 22;
    QTest::newRow("/dev/pts") << "/dev/pts" << QByteArray("/dev/pts") << 22;
    QTest::newRow("the system's temporary folder") << QDir::tempPath() << QByteArray() << 16;
}

void TestAddFolder::kernelFoldersAreSystemFolders()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, mountPoint);
    QFETCH(int, expected);
    // Containers may mount something else at these places, so a row whose mount is none of the
    // four kernel types is skipped and does not fail.
    if (!mountPoint.isEmpty()) {
        const QByteArray mounted = mountedAt(mountPoint);
        if (!QList<QByteArray> { "proc", "sysfs", "devtmpfs", "devpts" }.contains(mounted))
            QSKIP(qPrintable(QStringLiteral("%1 is not a kernel file system here (%2)")
                                 .arg(QString::fromLatin1(mountPoint), QString::fromLatin1(mounted))));
    } else if (QList<QByteArray> { "tmpfs", "devtmpfs" }.contains(mountedAt(QFile::encodeName(path)))) {
        expected = 16; // a tmpfs of its own is no devtmpfs either
    }
    QCOMPARE(AddFolder::Attributes(path), expected);
}

// Reads one level only, so the real system is not walked in full. The entries start with two
// separators because the entry for "/" is itself "//".
void TestAddFolder::walkOfTheRootLeavesOutKernelFolders()
{
    if (mountedAt("/proc") != "proc" || mountedAt("/sys") != "sysfs")
        QSKIP("/proc and /sys are not the kernel's here");
    ScriptedDialogs dialogs;
    QStringList collection { AddFolder::FolderEntry(QStringLiteral("/")) };
    AddFolder::ListSubfolders(collection, false, dialogs);
    QVERIFY(collection.contains(QStringLiteral("//usr/")));
    QVERIFY(!collection.contains(QStringLiteral("//proc/")));
    QVERIFY(!collection.contains(QStringLiteral("//sys/")));
    // Where /dev is no devtmpfs, for example a tmpfs in a container, it must stay in the
    // collection; the comparison covers both cases.
    QCOMPARE(collection.contains(QStringLiteral("//dev/")), mountedAt("/dev") != "devtmpfs");
}

void TestAddFolder::isFolderAndIsExistingFile_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("file");

    QTest::newRow("folder") << "folder" << true << false;
    QTest::newRow("file") << "file.xlsx" << false << true;
    QTest::newRow("read-only file") << "readOnly.xlsx" << false << true;
    QTest::newRow("missing") << "missing.xlsx" << false << false;
    QTest::newRow("link to a folder") << "linkToFolder" << true << false;
    QTest::newRow("link to a file") << "linkToFile" << false << true;
    // Both functions judge a link by its target, so one without a target is neither a folder nor a
    // file.
    QTest::newRow("dangling link") << "dangling" << false << false;
    // Opening a pipe for reading would wait for a writer; the test must neither block nor accept it.
    QTest::newRow("pipe") << "pipe.xlsx" << false << false;
    QTest::newRow("file given as a folder") << "file.xlsx/" << false << false;
}

void TestAddFolder::isFolderAndIsExistingFile()
{
    QFETCH(QString, relative);
    QFETCH(bool, folder);
    QFETCH(bool, file);
    QCOMPARE(AddFolder::IsFolder(m_kinds.path(relative)), folder);
    QCOMPARE(AddFolder::IsExistingFile(m_kinds.path(relative)), file);
    // An empty path must give false, not a failure and not an answer about the current folder.
    QVERIFY(!AddFolder::IsFolder(QString()));
    QVERIFY(!AddFolder::IsExistingFile(QString()));
}

// The limits are tested from both sides: 31 and 32, 126 and 127, 159 and 160. Codes above 127 take
// two bytes in UTF-8, so code 133 is written as C2 85.
void TestAddFolder::hasUnusableChars_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("expected");

    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("plain") << QByteArray("Data 2021") << false;
    // These characters contain bytes such as 95 that would be control codes if taken alone, so the
    // check has to decode before it compares.
    QTest::newRow("accents and other scripts")
        << QByteArray("D\xc3\xa4t\xc3\xa4 \xe6\x95\xb0\xe6\x8d\xae \xf0\x9f\x93\x8a") << false;
    QTest::newRow("tab") << QByteArray("a\tb") << true;
    QTest::newRow("code 31") << QByteArray("a\x1f") << true;
    QTest::newRow("code 32") << QByteArray("a b") << false;
    QTest::newRow("code 126") << QByteArray("a~") << false;
    QTest::newRow("code 127") << QByteArray("a\x7f") << true;
    QTest::newRow("code 133") << QByteArray("a\xc2\x85") << true;
    QTest::newRow("code 159") << QByteArray("a\xc2\x9f") << true;
    QTest::newRow("code 160") << QByteArray("a\xc2\xa0") << false;
    QTest::newRow("question mark") << QByteArray("what?") << true;
    // Byte E9 announces a three-byte character, but the name ends there; in the next row E6 95
    // lacks its third byte.
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9") << true;
    QTest::newRow("cut-off sequence") << QByteArray("\xe6\x95") << true;
}

void TestAddFolder::hasUnusableChars()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, expected);
    QCOMPARE(AddFolder::HasUnusableChars(name), expected);
    // Being stateless, the decoder reports a sequence cut off at the end as an error at once and
    // does not wait for more bytes. The overload for text is compared only when decoding worked,
    // since the text would otherwise hold replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(name);
    if (!decoder.hasError())
        QCOMPARE(AddFolder::HasUnusableChars(text), expected);
}

void TestAddFolder::matchesPattern_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("expected");

    QTest::newRow("xls") << "Book1.xls"
                         << "*.xl*" << true;
    QTest::newRow("upper-case XLSX") << "Book2.XLSX"
                                     << "*.xl*" << true;
    QTest::newRow("xlsm") << "Macro.xlsm"
                          << "*.xl*" << true;
    QTest::newRow("txt") << "Notes.txt"
                         << "*.xl*" << false;
    QTest::newRow("every name") << "Notes.txt"
                                << "*.*" << true;
    // Under plain wildcard rules "*.*" would demand a dot; here it has to take every name.
    QTest::newRow("name without a dot, *.*") << "README"
                                             << "*.*" << true;
    QTest::newRow("name without a dot, *.xl*") << "README"
                                               << "*.xl*" << false;
    QTest::newRow("dot-file") << ".hidden"
                              << "*.*" << true;
    QTest::newRow("extension only") << "xls"
                                    << "*.xls" << false;
    QTest::newRow("last of several dots") << "a.b.xls"
                                          << "*.xls" << true;
    // The extension has to match as a whole: a test of its first three letters would accept
    // a.xlsx.
    QTest::newRow("extension is not a prefix") << "a.xlsx"
                                               << "*.xls" << false;
    QTest::newRow("upper-case pattern") << "book1.xls"
                                        << "*.XLS" << true;
    QTest::newRow("question mark, one character") << "Book1.xls"
                                                  << "Book?.xls" << true;
    QTest::newRow("question mark, two characters") << "Book10.xls"
                                                   << "Book?.xls" << false;
    // U+00C4 and U+00E4 are the same letter in two cases; folding only ASCII letters would miss
    // the match.
    QTest::newRow("case folding beyond ASCII")
        << QStringLiteral("\u00c4rger.TXT") << QStringLiteral("\u00e4*.txt") << true;
    QTest::newRow("every file, typed *") << "Notes"
                                         << "*" << true;
}

void TestAddFolder::matchesPattern()
{
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    QFETCH(bool, expected);
    QCOMPARE(AddFolder::MatchesPattern(name, pattern), expected);
}

void TestAddFolder::listFilesInFolder_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("trailingSeparator");
    QTest::addColumn<QStringList>("expected");

    // Missing on purpose are Sub.xlsx, FolderLink.xlsx, Pipe.xlsx and the name that is not UTF-8,
    // although the extension of each would match.
    const QStringList excel = L({ ".hidden.xlsx", "Book1.xls", "Book2.XLSX", "FileLink.xlsx", "Macro.xlsm" });
    QTest::newRow("*.xl*") << "*.xl*" << false << excel;
    QTest::newRow("*.xl*, folder with separator") << "*.xl*" << true << excel;
    // The order ignores case and then goes by code, so B.txt (66) precedes b.txt (98). Both
    // precede Book1.xls because '.' sorts before 'o'.
    QTest::newRow("*.*") << "*.*" << false
                         << L({ ".hidden.xlsx", "B.txt", "b.txt", "Book1.xls", "Book2.XLSX", "FileLink.xlsx",
                                "Macro.xlsm", "Notes.txt", "README" });
    QTest::newRow("*.txt") << "*.txt" << false << L({ "B.txt", "b.txt", "Notes.txt" });
    QTest::newRow("Book?.xls") << "Book?.xls" << false << L({ "Book1.xls" });
    QTest::newRow("nothing matches") << "*.doc" << false << QStringList {};
}

void TestAddFolder::listFilesInFolder()
{
    QFETCH(QString, pattern);
    QFETCH(bool, trailingSeparator);
    QFETCH(QStringList, expected);
    const QString folder = m_listing.root() + (trailingSeparator ? QStringLiteral("/") : QString());
    QCOMPARE(AddFolder::ListFilesInFolder(folder, pattern), expected);
    QCOMPARE(AddFolder::ListFilesInFolder(m_listing.path(QStringLiteral("missing")), pattern), QStringList());
}

void TestAddFolder::getSubDirectories_data()
{
    QTest::addColumn<QByteArrayList>("folders");
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no sub-folders") << QByteArrayList {} << true << L({ "" });
    // All folders of one level come before those of the next, so A/A1 follows B.
    QTest::newRow("breadth first") << QByteArrayList { "A/A1", "B" } << true << L({ "", "A", "B", "A/A1" });
    QTest::newRow("grouped by parent") << QByteArrayList { "A/A1/X", "A/A2", "B/B1" } << true
                                       << L({ "", "A", "B", "A/A1", "A/A2", "B/B1", "A/A1/X" });
    QTest::newRow("one level") << QByteArrayList { "A/A1", "B" } << false << L({ "", "A", "B" });
    // A and a are equal when case is ignored, so the code decides and A (65) comes before a (97);
    // C still comes after b.
    QTest::newRow("sorted without regard to case, then by code")
        << QByteArrayList { "b", "C", "a", "A" } << true << L({ "", "A", "a", "b", "C" });
    QTest::newRow("dot-folders are walked")
        << QByteArrayList { ".git/objects" } << true << L({ "", ".git", ".git/objects" });
    // An unusable name takes the folder out with all that lies below it, while its sibling Good is
    // still found.
    QTest::newRow("not UTF-8, with its subtree")
        << QByteArrayList { "caf\xe9/inner", "Good" } << true << L({ "", "Good" });
    QTest::newRow("control character, with its subtree")
        << QByteArrayList { "bad\x01name/inner", "Good" } << true << L({ "", "Good" });
    QTest::newRow("C1 control character")
        << QByteArrayList { "bad\xc2\x85name", "Good" } << true << L({ "", "Good" });
    QTest::newRow("question mark") << QByteArrayList { "what?", "Good" } << true << L({ "", "Good" });
    QTest::newRow("other scripts are fine")
        << QByteArrayList { "\xe6\x95\xb0\xe6\x8d\xae/Z\xc3\xbcrich" } << true
        << L({ "", "\xe6\x95\xb0\xe6\x8d\xae", "\xe6\x95\xb0\xe6\x8d\xae/Z\xc3\xbcrich" });
}

void TestAddFolder::getSubDirectories()
{
    QFETCH(QByteArrayList, folders);
    QFETCH(bool, recursive);
    QFETCH(QStringList, expected);
    TempTree tree;
    for (const QByteArray& folder : folders)
        QVERIFY(tree.folder(folder));
    QVERIFY(tree.file(QStringLiteral("A.xlsx"))); // files are no sub-folders

    ScriptedDialogs dialogs;
    QStringList collection { AddFolder::FolderEntry(tree.root()) };
    AddFolder::ListSubfolders(collection, recursive, dialogs);
    QCOMPARE(collection, entries(tree, expected));
    QVERIFY2(dialogs.shown().isEmpty(), qPrintable(dialogs.messages().join(QLatin1Char('\n'))));
}

void TestAddFolder::yieldsOncePerFolderExpandedSubFolderReadAndFolderKept_data()
{
    QTest::addColumn<bool>("recursive");
    // The recursive row adds up as 1 + 2, then 2 + 1, then 1, 1 and 3, which makes 11; the other
    // one is 1 + 2 + 2 = 5.
    QTest::addColumn<unsigned long long>("expected");
    // R expanded, A and B read; A and B expanded, A1 read; A1 expanded; A1 kept one level up; A, B, A1 kept.
    QTest::newRow("recursive") << true << 11ULL;
    // R expanded, A and B read and kept.
    QTest::newRow("one level") << false << 5ULL;
}

void TestAddFolder::yieldsOncePerFolderExpandedSubFolderReadAndFolderKept()
{
    QFETCH(bool, recursive);
    QFETCH(unsigned long long, expected);
    TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("A/A1")) && tree.folder(QStringLiteral("B")));
    ScriptedDialogs dialogs;
    QStringList collection { AddFolder::FolderEntry(tree.root()) };
    // The counter is not reset between tests, so only the difference is compared.
    const unsigned long long before = EventLoop::yieldCount();
    AddFolder::ListSubfolders(collection, recursive, dialogs);
    QCOMPARE(EventLoop::yieldCount() - before, expected);
}

void TestAddFolder::symbolicLinkLoopsEnd_data()
{
    QTest::addColumn<QStringList>("links"); // "link name=target relative to the root" ("/" for the root)
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("link to the start folder") << L({ "A/loop=" }) << L({ "", "A", "B" });
    QTest::newRow("link to its own folder") << L({ "A/self=A" }) << L({ "", "A", "B" });
    QTest::newRow("two links to the start folder") << L({ "A/up=", "B/up=" }) << L({ "", "A", "B" });
    // A link is dropped when it leads to a folder on its own path. B is not on the path of A/toB,
    // so that link is listed, but A/toB/toA would lead back to A and is left out.
    QTest::newRow("links crossing between siblings")
        << L({ "A/toB=B", "B/toA=A" }) << L({ "", "A", "B", "A/toB", "B/toA" });
    // The root lies above the start folder, so following this link would walk the whole system and
    // come back to the tree.
    QTest::newRow("link to the file-system root") << L({ "A/root=/" }) << L({ "", "A", "B" });
}

void TestAddFolder::symbolicLinkLoopsEnd()
{
    QFETCH(QStringList, links);
    QFETCH(QStringList, expected);
    TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("A")) && tree.folder(QStringLiteral("B")));
    QVERIFY(tree.file(QStringLiteral("A/a.xlsx")) && tree.file(QStringLiteral("B/b.xlsx")));
    for (const QString& link : links) {
        const QString name = link.section(QLatin1Char('='), 0, 0);
        const QString target = link.section(QLatin1Char('='), 1);
        QVERIFY(tree.link(name, target == QLatin1String("/") ? target : tree.path(target)));
    }

    ScriptedDialogs dialogs;
    QStringList collection { AddFolder::FolderEntry(tree.root()) };
    AddFolder::ListSubfolders(collection, true, dialogs);
    QCOMPARE(collection, entries(tree, expected));

    MemoryFileList list;
    Procedure steps(dialogs, CallerLocation);
    AddFolder::AddFilesFromFolderTree(list, tree.root(), QStringLiteral("*.*"), steps);
    // The file must appear once under its direct path, however many links lead to its folder. A
    // copy found through a link, such as B/toA/a.xlsx, has a different path and is not counted.
    QCOMPARE(list.texts().count(tree.path(QStringLiteral("A/a.xlsx"))), 1);
    QVERIFY(dialogs.shown().isEmpty());
}

void TestAddFolder::pathsOf260CharactersAreNotExpanded()
{
    TempTree tree;
    // Names of 90 letters stay below the usual limit of 255 bytes for a single name, while three
    // of them together are sure to bring the path over 260.
    const QString a(90, QLatin1Char('a'));
    const QString b(90, QLatin1Char('b'));
    const QString c(90, QLatin1Char('c'));
    const QString chain = a + QLatin1Char('/') + b + QLatin1Char('/') + c;
    QVERIFY(tree.file(chain + QStringLiteral("/kept.xlsx")));
    QVERIFY(tree.file(chain + QStringLiteral("/d/beyond.xlsx")));
    const QString deepest = AddFolder::FolderEntry(tree.path(chain));
    // The length of the temporary root counts too. The entry for the second folder adds 90 + 1 +
    // 90 letters and separators plus two more separators, 183 in all, so the root may have at most
    // 76 characters.
    QVERIFY2(
        deepest.size() >= 260 && AddFolder::FolderEntry(tree.path(a + QLatin1Char('/') + b)).size() < 260,
        "the temporary folder's path is too long for this test");

    ScriptedDialogs dialogs;
    QStringList collection { AddFolder::FolderEntry(tree.root()) };
    AddFolder::ListSubfolders(collection, true, dialogs);
    QCOMPARE(collection, entries(tree, { QString(), a, a + QLatin1Char('/') + b, chain }));

    // The folder too long to expand is still listed; what lies under it is not reached.
    MemoryFileList list;
    Procedure steps(dialogs, CallerLocation);
    AddFolder::AddFilesFromFolderTree(list, tree.root(), QStringLiteral("*.*"), steps);
    QCOMPARE(list.texts(), paths(tree, { chain + QStringLiteral("/kept.xlsx") }));
}

void TestAddFolder::unreadableFoldersAreRemovedWithTheirFiles()
{
    if (::geteuid() == 0) {
        runAsUnprivilegedUser();
        // Also reached after a skip or failure in the helper, because QSKIP and QVERIFY return
        // only from the function they stand in.
        return;
    }
    TempTree tree;
    for (const char* file : { "r.xlsx", "A/a.xlsx", "A/A1/a1.xlsx", "B/b.xlsx", "C/c.xlsx", "D/d.xlsx" })
        QVERIFY(tree.file(QString::fromLatin1(file)));
    // A and C alternate with the readable B and D, so a walk that lost its place when removing an
    // entry would miss one of the neighbours.
    QVERIFY(tree.setMode(QStringLiteral("A"), 0));
    QVERIFY(tree.setMode(QStringLiteral("C"), 0));

    ScriptedDialogs dialogs;
    QStringList collection { AddFolder::FolderEntry(tree.root()) };
    AddFolder::ListSubfolders(collection, true, dialogs);
    QCOMPARE(collection, entries(tree, L({ "", "B", "D" })));

    MemoryFileList list;
    Procedure steps(dialogs, CallerLocation);
    AddFolder::AddFilesFromFolderTree(list, tree.root(), QStringLiteral("*.*"), steps);
    QCOMPARE(list.texts(), paths(tree, L({ "r.xlsx", "B/b.xlsx", "D/d.xlsx" })));

    // An unreadable start folder leaves nothing to walk.
    QStringList start { AddFolder::FolderEntry(tree.path(QStringLiteral("A"))) };
    AddFolder::ListSubfolders(start, true, dialogs);
    QCOMPARE(start, QStringList());
    QVERIFY2(dialogs.shown().isEmpty(), qPrintable(dialogs.messages().join(QLatin1Char('\n'))));
}

void TestAddFolder::vanishedFolderIsRemovedWithoutReport()
{
    TempTree tree;
    // R lies inside the tree, so it can be renamed while the tree's own root stays where it is.
    QVERIFY(tree.file(QStringLiteral("R/A/a.xlsx")) && tree.file(QStringLiteral("R/r.xlsx")));
    const QString root = tree.path(QStringLiteral("R"));
    // The first yield comes after the start folder was looked up and before its sub-folders are read.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { QDir().rename(root, tree.path(QStringLiteral("elsewhere"))); },
        Qt::QueuedConnection);

    ScriptedDialogs dialogs;
    QStringList collection { AddFolder::FolderEntry(root) };
    // The queued rename is handled inside this call, while the locals it refers to still exist. R
    // is then gone, its entry is removed and the collection ends up empty.
    AddFolder::ListSubfolders(collection, true, dialogs);
    QCOMPARE(collection, QStringList());
    QVERIFY(dialogs.shown().isEmpty());
}

void TestAddFolder::addFilesFromFolderTree_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("expected");

    // The files follow the breadth-first order of the folders, start, A, B, A/A1, which is why
    // B/b.XLSX comes before A/A1/deep.xlsm.
    const QStringList excel
        = L({ ".readOnlyDot.xlsx", "Book1.xls", "readOnly.xlsx", "A/a.xlsx", "B/b.XLSX", "A/A1/deep.xlsm" });
    QTest::newRow("*.xl*") << ""
                           << "*.xl*" << excel;
    QTest::newRow("*.xl*, start folder with separator") << "/"
                                                        << "*.xl*" << excel;
    QTest::newRow("*.*") << ""
                         << "*.*"
                         << L({ ".readOnlyDot.xlsx", "Book1.xls", "Notes.txt", "README", "readOnly.xlsx",
                                "A/a.xlsx", "B/b.XLSX", "A/A1/deep.xlsm" });
    QTest::newRow("sub-folder only") << "/A"
                                     << "*.*" << L({ "A/a.xlsx", "A/A1/deep.xlsm" });
}

void TestAddFolder::addFilesFromFolderTree()
{
    QFETCH(QString, start);
    QFETCH(QString, pattern);
    QFETCH(QStringList, expected);
    ScriptedDialogs dialogs;
    Procedure steps(dialogs, CallerLocation);
    // One entry is present beforehand, so the test also shows that the walk appends to the list
    // and does not replace its contents.
    MemoryFileList list { QStringList { QStringLiteral("/already/there.xlsx") } };
    AddFolder::AddFilesFromFolderTree(list, m_files.root() + start, pattern, steps);
    QCOMPARE(list.texts(), QStringList { QStringLiteral("/already/there.xlsx") } + paths(m_files, expected));
    QVERIFY2(dialogs.shown().isEmpty(), qPrintable(dialogs.messages().join(QLatin1Char('\n'))));
}

void TestAddFolder::failingStepIsReportedAndTheWalkGoesOn()
{
    // A list that refuses one entry: the failure is reported with the caller's step and the walk goes on.
    class RefusingList : public MemoryFileList
    {
    public:
        void append(const QString& text) override
        {
            // In the folder walked here only A/a.xlsx ends this way, so one report is expected,
            // and A/A1/deep.xlsm, which comes after it, must still be added.
            if (text.endsWith(QLatin1String("a.xlsx")))
                throw Failure(QStringLiteral("Out of memory"), 7);
            MemoryFileList::append(text);
        }
    };
    ScriptedDialogs dialogs;
    dialogs.answerMessage();
    Procedure steps(dialogs, CallerLocation);
    RefusingList list;
    AddFolder::AddFilesFromFolderTree(
        list, m_files.root() + QStringLiteral("/A"), QStringLiteral("*.*"), steps);
    QCOMPARE(list.texts(), paths(m_files, L({ "A/A1/deep.xlsm" })));
    QCOMPARE(dialogs.messages(),
        QStringList { ErrorReport::compose(QStringLiteral("Out of memory"), CallerLocation, 134) });
    QVERIFY(dialogs.done());
}

void TestAddFolder::rootGivesSingleSeparatorPaths()
{
    const QString rootEntry = AddFolder::FolderEntry(QStringLiteral("/"));
    // The root gets a closing separator like other folders, which gives "//". Paths built on it
    // begin with two separators, and NormalizePath reduces them to one.
    QCOMPARE(rootEntry, QStringLiteral("//"));
    QVERIFY(AddFolder::IsFolder(rootEntry));
    QCOMPARE(ListPaths::NormalizePath(AddFolder::FilePathIn(rootEntry, QStringLiteral("Book1.xls"))),
        QStringLiteral("/Book1.xls"));
    // The next entry is built on this one, so the surplus separator is carried down from //Data/
    // to //Data/2021/.
    const QString dataEntry = AddFolder::SubFolderEntry(rootEntry, QStringLiteral("Data"));
    QCOMPARE(ListPaths::NormalizePath(AddFolder::FilePathIn(dataEntry, QStringLiteral("Book2.xls"))),
        QStringLiteral("/Data/Book2.xls"));
    const QString deeperEntry = AddFolder::SubFolderEntry(dataEntry, QStringLiteral("2021"));
    QCOMPARE(ListPaths::NormalizePath(AddFolder::FilePathIn(deeperEntry, QStringLiteral("Book3.xls"))),
        QStringLiteral("/Data/2021/Book3.xls"));
    // An ordinary start folder needs no repair.
    const QString plainEntry = AddFolder::FolderEntry(QStringLiteral("/home/user/Data"));
    QCOMPARE(AddFolder::FilePathIn(plainEntry, QStringLiteral("Book1.xls")),
        QStringLiteral("/home/user/Data/Book1.xls"));
}

// This is also the entry point of the child started by runAsUnprivilegedUser, which passes the
// name of one test function as its argument.
QTEST_GUILESS_MAIN(TestAddFolder)
#include "TestAddFolder.moc"
