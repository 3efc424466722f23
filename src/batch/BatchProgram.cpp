#include "BatchProgram.h"

#include "AddFolder.h"
#include "BatchDialogs.h"
#include "BatchFileList.h"
#include "BatchOffice.h"
#include "BatchOptions.h"
#include "BatchOutput.h"
#include "BatchWindowState.h"
#include "CalcApi.h"
#include "DropFiles.h"
#include "EventLoop.h"
#include "Failure.h"
#include "ImportRun.h"
#include "Procedure.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace BatchProgram {

namespace {

const QString SaveLocation = QStringLiteral("in mergeloft-batch.SaveDocuments ");
const QString AddAllLocation = QStringLiteral("in Tallowmere2021/08/31.Form1.PushButton4_Click ");

/// Files as given; folders walked like a dropped folder, or like "Add All Excel(s) In Folder" with a pattern.
void addPaths(FileList& list, const BatchOptions& options, Dialogs& dialogs)
{
    if (options.pattern.isEmpty()) {
        DropFiles::drop(list, options.paths, dialogs);
        return;
    }
    Procedure procedure(dialogs, AddAllLocation);
    for (const QString& path : options.paths) {
        if (QFileInfo(path).isDir())
            AddFolder::AddFilesFromFolderTree(list, path, options.pattern, procedure);
        else
            list.append(path);
    }
}

/// Saves every document that took a sheet and closes them all, counting the saved ones. An interrupting
/// signal is noticed between documents (Abandoned).
void saveDocuments(const ImportRun& run, const BatchOptions& options, BatchOffice& office,
    BatchDialogs& dialogs, BatchWindowState& window, int& saved)
{
    Procedure procedure(dialogs, SaveLocation);
    int number = 0;
    for (const ImportRun::CreatedDocument& created : run.createdDocuments()) {
        EventLoop::yield();
        CalcDocument& document = *created.document;
        const bool tookSheets = std::any_of(created.workbooks.cbegin(), created.workbooks.cend(),
            [](const QList<SheetOrigin>& sheets) { return !sheets.isEmpty(); });
        // A document that holds nothing imported would replace an older result with a blank sheet.
        if (tookSheets) {
            const QString path = BatchOutput::documentPath(options.output, ++number);
            window.progressLine(QStringLiteral("Saving: ") + QDir::toNativeSeparators(path));
            if (procedure.step(10, [&] {
                    BatchOutput::writeReplacing(
                        path, [&](const QString& temporary) { office.store(document, temporary); });
                }))
                ++saved;
        }
        procedure.step(12, [&] { office.close(document); });
    }
}

} // namespace

int run(const QStringList& arguments, BatchConsole& console,
    const std::function<std::unique_ptr<BatchOffice>()>& startOffice)
{
    BatchOptions options;
    try {
        options = BatchOptions::parse(arguments);
    } catch (const UsageError& error) {
        console.err << "mergeloft-batch: " << error.message() << '\n';
        console.err.flush();
        return NothingDone;
    }
    if (options.help) {
        console.out << BatchOptions::usage();
        console.out.flush();
        return Success;
    }

    const std::unique_ptr<BatchOffice> office = startOffice();
    if (!office->office().isInstalled()) {
        console.err << "mergeloft-batch: no LibreOffice installation was found\n";
        console.err.flush();
        return NothingDone;
    }
    BatchDialogs dialogs(console.err);
    BatchWindowState window(options.naming, !options.quiet && console.errIsTerminal ? &console.err : nullptr);
    BatchFileList list;
    ImportRun run(list, window, dialogs, office->office(), office->reader());
    run.setSheetLimit(options.sheetsPerDocument);
    int saved = 0;
    try {
        addPaths(list, options, dialogs);
        run.PushButton2_Click();
        saveDocuments(run, options, *office, dialogs, window, saved);
    } catch (const Abandoned&) {
        // Interrupted: what was made so far is dropped; the office shuts down with it.
    }
    if (EventLoop::isAbandoned()) {
        console.err << "mergeloft-batch: interrupted\n";
        console.err.flush();
        return saved == 0 ? NothingDone : SomeFailed;
    }
    if (saved == 0)
        return NothingDone;
    return dialogs.failures() == 0 ? Success : SomeFailed;
}

} // namespace BatchProgram
