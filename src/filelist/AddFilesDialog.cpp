/*
 * Turns the files chosen in the open dialog into list entries by way of one text. The paths are
 * first packed into a single string, a lone path as it is or several as a shared folder and
 * NUL-separated names, and the command then splits that string and rebuilds a full path for each
 * name. The steps run in a fixed sequence under traps, so a failing step is reported and the next
 * one still runs. A selection that is too large instead sets a flag which ends the command.
 */
#include "filelist/AddFilesDialog.h"

#include "base/Dialogs.h"
#include "base/Failure.h"
#include "base/Locations.h"
#include "base/Procedure.h"
#include "filelist/FileList.h"
#include "filelist/ListPaths.h"

namespace {

constexpr qsizetype SelectionCapacity = 30000;
constexpr QChar Separator = QLatin1Char('/');
constexpr QChar Nul = QChar(0);

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(Separator);
    if (slash < 0)
        return {};
    // The root stays "/" here, because left(0) would give the empty text that stands for no folder
    // at all.
    return slash == 0 ? QString(Separator) : path.left(slash);
}

bool isInside(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return true;
    if (folder == Separator)
        return path.startsWith(Separator);
    // The added separator keeps "/ab/x.xls" from counting as inside "/a".
    return path.startsWith(folder + Separator);
}

// The dialog returns files of one folder; should it ever mix folders, names become relative to the
// folder they share, so rebuilding folder + "/" + name still gives each full path.
QString sharedFolder(const QStringList& paths)
{
    QString folder = folderOf(paths.first());
    for (const QString& path : paths) {
        // Climbs one level at a time: "/a/b/x" and "/a/c/y" shorten "/a/b" to "/a". The root must
        // turn into the empty text by hand, since folderOf("/") is "/" again and the loop would
        // not end.
        while (!isInside(path, folder))
            folder = folder == Separator ? QString() : folderOf(folder);
    }
    return folder;
}

void tooManyFiles(Dialogs& dialogs)
{
    dialogs.message(QStringLiteral("You've selected too many files to add.") + QStringLiteral("\r\r")
            + QStringLiteral("Please try adding via the \"Add All\" button."),
        dialogs.appTitle(), Dialogs::Buttons::Ok, Dialogs::Icon::None);
}

} // namespace

namespace AddFilesDialog {

QString selectionText(const QStringList& paths)
{
    QString text;
    if (paths.size() == 1) {
        text = paths.first();
    } else if (paths.size() > 1) {
        text = sharedFolder(paths);
        // The skip covers the folder and its separator: "/a/b" gives 5, so "/a/b/x.xls" leaves
        // "x.xls". The root already is its own separator, hence 1.
        const qsizetype skip = text.isEmpty() ? 0 : (text == Separator ? 1 : text.size() + 1);
        for (const QString& path : paths)
            text += Nul + path.mid(skip);
    }
    // The count includes the folder and every NUL; exactly 30000 characters still pass.
    if (text.size() > SelectionCapacity)
        throw Failure(QStringLiteral("The selection does not fit into the file dialog's buffer"),
            ErrorNumber::SelectionTooLarge);
    return text;
}

void run(FileList& list, Dialogs& dialogs)
{
    Procedure procedure(dialogs, Locations::addFiles());
    bool ended = false;
    // Every failure is trapped; a selection that does not fit ends the command with a notice of its own.
    auto trapped = [&](int line, const std::exception& failure) {
        const auto* own = dynamic_cast<const Failure*>(&failure);
        if (own && own->number() == ErrorNumber::SelectionTooLarge) {
            tooManyFiles(dialogs);
            ended = true;
        } else {
            procedure.report(line, failure);
        }
    };
    auto step = [&](int line, auto&& action) {
        try {
            action();
        } catch (const std::exception& failure) {
            trapped(line, failure);
        }
    };
    // A condition that fails counts as true, so a failure in the emptiness test below ends the
    // command.
    auto test = [&](int line, auto&& condition) {
        try {
            return condition();
        } catch (const std::exception& failure) {
            trapped(line, failure);
            return true;
        }
    };

    QString fileName;
    QString title;
    QString filter;
    step(104, [&] { fileName.clear(); });
    // [106] Multiple selection is what the dialog seam always offers; no flags to set.
    step(108, [&] { title = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"); });
    step(110, [&] { filter = QStringLiteral("Excel Files (*.xl*)"); });
    step(112, [&] { fileName = AddFilesDialog::selectionText(dialogs.openFiles(title, filter)); });
    if (ended || test(114, [&] { return fileName.isEmpty(); }))
        return;

    QStringList parts;
    step(116, [&] { parts = fileName.split(Nul); });
    if (ended || parts.isEmpty())
        return;
    // The first part is the folder or the only path, so "/a", "x.xls" and "y.xls" give n = 2.
    const qsizetype n = parts.size() - 1;
    if (test(118, [&] { return n == 0; })) {
        QString path;
        step(120, [&] { path = parts.at(0); });
        step(122, [&] { list.append(path); });
        return;
    }
    // [126] [128] [134] Each name in the dialog's order.
    for (qsizetype i = 1; i <= n && !ended; ++i) {
        QString path;
        step(136, [&] { path = parts.at(0) + Separator + parts.at(i); });
        step(138, [&] { path = ListPaths::NormalizePath(path); });
        step(140, [&] { list.append(path); });
        // [142] Next name.
    }
}

} // namespace AddFilesDialog
