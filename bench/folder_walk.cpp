// Times the folder walk behind "Add All Excel(s) In Folder" on a generated tree, next to a plain
// recursive listing of the same tree.
//
//   folder_walk [folders [files-per-folder]]     (default 10000 folders, 10 files each)

#include "base/Dialogs.h"
#include "base/EventLoop.h"
#include "base/Procedure.h"
#include "filelist/AddFolder.h"
#include "filelist/FileList.h"

#include <algorithm>
#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

/// Appends only; enough for the walk.
class CountingList : public FileList
{
public:
    // Positions start at 1 throughout the interface, so the last valid one equals count() and each
    // accessor subtracts 1 to index m_texts.
    int count() const override { return int(m_texts.size()); }
    QString text(int position) const override { return m_texts.at(position - 1); }
    void setText(int position, const QString& text) override { m_texts[position - 1] = text; }
    void append(const QString& text) override { m_texts.append(text); }
    void insert(int position, const QString& text) override { m_texts.insert(position - 1, text); }
    void remove(int position) override { m_texts.removeAt(position - 1); }
    void clear() override { m_texts.clear(); }
    int selected() const override { return 0; }
    void select(int) override { }
    void makeVisible(int) override { }
    int entryAt(const QPoint&) const override { return 0; }
    void focus() override { }
    // An id is simply the position, so it names the same entry only while nothing is inserted or
    // removed before it. Appending leaves earlier ids intact.
    EntryId entryId(int position) const override { return EntryId(position); }
    int positionOf(EntryId id) const override { return int(id); }

private:
    QStringList m_texts;
};

/// Counts what would have been shown; a benchmark run must show nothing.
class SilentDialogs : public Dialogs
{
public:
    // Answers Ok at once instead of waiting for anyone. The text goes to stderr, which keeps the
    // figures on stdout clean.
    Answer message(const QString& text, const QString&, Buttons, Icon) override
    {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(text));
        ++messages;
        return Answer::Ok;
    }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFiles(const QString&, const QString&) override { return {}; }
    QString browseForFolder(const QString&, const QString&) override { return {}; }
    void openUrl(const QUrl&) override { }
    int messages = 0;
};

/// Folder i (from 1) lies in folder (i - 1) / 10, folder 0 being the root: ten sub-folders per folder.
QString folderPath(const QString& root, int index)
{
    QStringList names;
    // Climbs from the folder to the root, prepending each name. Index 123 goes 123, 12, 1, 0 and
    // gives "Folder 1/Folder 12/Folder 123"; index 0 skips the loop and gives the root itself.
    for (int i = index; i > 0; i = (i - 1) / 10)
        names.prepend(QStringLiteral("Folder %1").arg(i));
    return names.isEmpty() ? root : root + QLatin1Char('/') + names.join(QLatin1Char('/'));
}

bool makeTree(const QString& root, int folders, int filesPerFolder)
{
    // Per folder: mostly workbooks, a text file, and every tenth name a lock file that is never added.
    for (int i = 0; i < folders; ++i) {
        // Index 0 is the root, which must exist already, so `folders` counts it too. A parent's
        // index is lower than its children's, so ascending order has made it by the time mkdir,
        // which creates a single level, needs it.
        const QString folder = folderPath(root, i);
        if (i > 0 && !QDir().mkdir(folder))
            return false;
        for (int f = 0; f < filesPerFolder; ++f) {
            QString name;
            // With 10 files a folder gets Book0.xlsx, Book1.xls and so on to Book7.xls, then
            // Notes8.txt and ~$Book9.xlsx.
            if (f % 10 == 9)
                name = QStringLiteral("~$Book%1.xlsx").arg(f);
            else if (f % 10 == 8)
                name = QStringLiteral("Notes%1.txt").arg(f);
            else
                name = QStringLiteral("Book%1.%2")
                           .arg(f)
                           .arg(f % 2 ? QStringLiteral("xls") : QStringLiteral("xlsx"));
            // Opening for writing creates an empty file, and the destructor closes it before the
            // next one. Only names matter here, not contents.
            QFile file(folder + QLatin1Char('/') + name);
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
    }
    return true;
}

struct Figures
{
    qint64 milliseconds;
    qsizetype files;
    // Stays 0 for the plain listing, which doesn't use the event loop.
    unsigned long long yields;
};

Figures walk(const QString& root, const QString& pattern)
{
    SilentDialogs dialogs;
    Procedure steps(dialogs, QStringLiteral("in folder_walk "));
    CountingList list;
    // The counter runs on across walks, so the difference from this value is what belongs to this
    // one.
    const unsigned long long yieldsBefore = EventLoop::yieldCount();
    QElapsedTimer timer;
    timer.start();
    AddFolder::AddFilesFromFolderTree(list, root, pattern, steps);
    // Braced initializers are evaluated left to right, so the clock is read before the entries and
    // yields are counted.
    return { timer.elapsed(), list.count(), EventLoop::yieldCount() - yieldsBefore };
}

Figures plainListing(const QString& root, const QString& nameFilter)
{
    QElapsedTimer timer;
    timer.start();
    qsizetype files = 0;
    // The name filter applies to files, while sub-folders are entered whatever their names. Lock
    // files matching the filter are counted here, so this total can exceed the walk's.
    QDirIterator it(root, { nameFilter }, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
    }
    return { timer.elapsed(), files, 0 };
}

// Takes a copy because sorting reorders it. The list must not be empty; for an even count the
// upper of the two middle values is returned.
qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Text that is not a number becomes 0, which the check below rejects for the folder count.
    const int folders = arguments.size() > 1 ? arguments.at(1).toInt() : 10000;
    const int filesPerFolder = arguments.size() > 2 ? arguments.at(2).toInt() : 10;
    constexpr int Runs = 3;

    // Removes the whole generated tree when main returns, on the error paths as well.
    QTemporaryDir dir;
    if (!dir.isValid() || folders < 1 || filesPerFolder < 0)
        return 2;
    const QString root = dir.path() + QStringLiteral("/tree");
    QDir().mkdir(root);
    QElapsedTimer timer;
    timer.start();
    if (!makeTree(root, folders, filesPerFolder)) {
        std::fprintf(stderr, "could not build the tree under %s\n", qPrintable(root));
        return 2;
    }
    std::printf("tree: %d folders, %d files (built in %lld ms)\n", folders, folders * filesPerFolder,
        static_cast<long long>(timer.elapsed()));

    for (const QString& pattern : { QStringLiteral("*.xl*"), QStringLiteral("*.*") }) {
        QList<qint64> walkTimes;
        QList<qint64> listingTimes;
        Figures walked {};
        Figures listed {};
        // Both contestants take turns on the same tree, so a slow spell is less likely to hit just
        // one. Times are collected over the runs, but the file and yield figures printed are the
        // last run's.
        for (int run = 0; run < Runs; ++run) {
            walked = walk(root, pattern);
            walkTimes.append(walked.milliseconds);
            // As a Qt wildcard "*.*" matches only names with a dot; "*" lists every file.
            listed = plainListing(root, pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
            listingTimes.append(listed.milliseconds);
        }
        std::printf("pattern %-6s walk: %lld ms (median of %d), %lld files added, %llu yields\n",
            qPrintable(pattern), static_cast<long long>(median(walkTimes)), Runs,
            static_cast<long long>(walked.files), walked.yields);
        std::printf("pattern %-6s plain recursive listing: %lld ms (median of %d), %lld files\n",
            qPrintable(pattern), static_cast<long long>(median(listingTimes)), Runs,
            static_cast<long long>(listed.files));
    }
    return 0;
}
