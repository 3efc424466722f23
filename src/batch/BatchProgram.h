#pragma once

#include "import/KeptOffice.h"

#include <functional>
#include <memory>
#include <QStringList>

class MergeOffice;
class QTextStream;

/// Where the batch program talks to its caller.
struct BatchConsole
{
    QTextStream& out;
    QTextStream& err;
    /// Progress is shown only on a terminal.
    bool errIsTerminal = false;
};

// mergeloft-batch: the import run of the window, from the command line, with its results saved.
namespace BatchProgram {

constexpr int Success = 0;
/// Documents were saved, but some step failed.
constexpr int SomeFailed = 1;
/// The command line cannot be run, or nothing could be saved.
constexpr int NothingDone = 2;

/// Starts another office for the merge, at @p place (2 on) of its pool: one that builds documents of its
/// own beside the first, the offices that read ahead for it from @p readers on.
using StartBuilder = std::function<std::unique_ptr<MergeOffice>(int place, int readers)>;

/**
 * @brief Runs the program on its arguments (without the program name); returns the exit status.
 *
 * The office is started (through @p startOffice) only for a command line that can be run; with
 * --keep-office it is kept at the end of a run that was not interrupted. --stop-office only calls
 * @p stopKeptOffice (without one there is never a kept office). Once the event loop has been abandoned
 * (an interrupting signal), the run stops and nothing more is saved. Where the workbooks fill several
 * documents and the merge has more than one office, offices started by @p startBuilder build some of
 * them at the same time; the result is the same as with one office.
 */
int run(const QStringList& arguments, BatchConsole& console,
    const std::function<std::unique_ptr<MergeOffice>()>& startOffice,
    const std::function<KeptOffice::Stop()>& stopKeptOffice = {}, const StartBuilder& startBuilder = {});

} // namespace BatchProgram
