#pragma once

#include "base/NamingOption.h"
#include "import/OfficeLosses.h"
#include "import/ReadAhead.h"

#include <optional>

class ReadingOffices;

/**
 * @brief How an import run goes, given to it when it is made. The defaults are the window's run.
 */
struct RunOptions
{
    /// The order in which worksheets are taken and where their sheets go.
    enum class Order
    {
        /// The window's: each workbook's worksheets from its last to its first, each new sheet put in
        /// front, so the last workbook's sheets come first.
        Window,
        /// As listed: each workbook's worksheets from its first, each new sheet put at the end.
        Listed
    };

    /// Where a run stood: the workbook (1-based list position) and the worksheet it goes on from.
    struct Position
    {
        int fileIndex = 1;
        /// 0: the workbook's first worksheet in the run's order; otherwise the worksheet the document
        /// before could not take.
        int sheetIndex = 0;
    };

    static constexpr int DefaultSheetLimit = 256;

    /// The sheet count at which a document is continued in a new one (its initial sheets count too).
    int sheetLimit = DefaultSheetLimit;
    /// The run ends once it completed this many documents, where it would have begun the next (the
    /// documentComplete hook still tells where); 0: no such end.
    int documentLimit = 0;
    Order order = Order::Window;
    /// How every sheet of the run is named; none: as the window's option buttons say when each worksheet
    /// is named (they may be changed while the run yields).
    std::optional<NamingOption> naming;
    /**
     * When the office is lost, every document of the run was in it: the run starts a new office, up to
     * this many times, and makes its documents again from where it began; a workbook the office is lost
     * on twice is left out. 0: the run ends with the loss, which ImportRun::loss() tells (the batch
     * program recovers by itself, document by document).
     */
    int newOffices = OfficeLosses::DefaultNewOffices;
    /**
     * Each run has these offices read the listed workbooks ahead for the run's office, which then takes
     * their worksheets from what they carried: as many as the pool's default gives for the list
     * (OfficePool::plan()), or readingJobs with the run's office. None: the run's office opens every
     * workbook.
     */
    ReadingOffices* readingOffices = nullptr;
    std::optional<int> readingJobs;
    /// What the takeWorksheet hook asks of a worksheet besides its name: an office reading ahead finds out
    /// only that. The window asks nothing.
    ReadAhead::Questions questions { false, false };
    /// Where the first run starts instead of the list's first workbook; later runs start from the first.
    std::optional<Position> start;
};
