#pragma once

#include "import/CalcApi.h"
#include "import/ReadAhead.h"

#include <optional>
#include <QList>
#include <QString>
#include <QStringList>

class ContentsSheetWriter;
class SheetStacker;
class WorkbookReader;

/**
 * @brief The office as the batch program uses it: what the import run needs, and saving and closing
 * the documents it made.
 */
class MergeOffice
{
public:
    virtual ~MergeOffice() = default;

    virtual OfficeSuite& office() = 0;
    /// Whether an office to merge with is installed.
    virtual bool isInstalled() { return office().isInstalled(); }
    virtual WorkbookReader& reader() = 0;
    /// Stores the document at the path in the format its extension names; throws Failure.
    virtual void store(CalcDocument& document, const QString& path) = 0;
    /// Closes the document without saving; throws Failure.
    virtual void close(CalcDocument& document) = 0;
    /// Stacks the sheets of its documents into one; none where the office cannot.
    virtual SheetStacker* stacker() { return nullptr; }
    /// Measures sheets and writes contents sheets; none where the office cannot.
    virtual ContentsSheetWriter* contents() { return nullptr; }
    /**
     * Has one more office for each slice read its workbooks ahead, all at once, while the merge goes on:
     * the reader then takes their worksheets from what was read instead of opening them, part by part as
     * each is read, and opens whatever was not read itself. With @p kept, keep() will be asked to keep
     * those offices too; without, each ends as soon as it has read its slice. The reader asks a worksheet
     * read ahead only the @p questions given here. Returns how many offices were started.
     */
    virtual int readAhead(const QList<ReadAhead::Slice>& slices, bool kept, ReadAhead::Questions questions)
    {
        static_cast<void>(slices);
        static_cast<void>(kept);
        static_cast<void>(questions);
        return 0;
    }
    /// Why keep() did not keep an office.
    struct NotKept
    {
        enum class Reason
        {
            /// This office cannot be kept at all.
            CannotBeKept,
            /// Another run uses the office on this profile: this run's office is not kept.
            InUse,
            /// The office refused to stay idle; the detail is why.
            Refused,
            /// What the kept office is cannot be written; the detail is the profile folder.
            StateNotWritten,
            /// The program that ends a kept office on time does not start; the detail is that program.
            WatcherNotStarted
        };
        Reason reason = Reason::CannotBeKept;
        QString detail;
    };

    /**
     * Once the run is done: leaves the office running, idle, for a later run to use, and has it ended
     * @p seconds from now. Returns why it could not be kept (it is then shut down as it would be without),
     * nothing when it was kept or no office was running.
     */
    virtual std::optional<NotKept> keep(int seconds)
    {
        static_cast<void>(seconds);
        return NotKept { NotKept::Reason::CannotBeKept, {} };
    }
};
