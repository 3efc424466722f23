#pragma once

class CalcDocument;
class OfficeSuite;
class QString;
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
    virtual WorkbookReader& reader() = 0;
    /// Stores the document at the path in the format its extension names; throws Failure.
    virtual void store(CalcDocument& document, const QString& path) = 0;
    /// Closes the document without saving; throws Failure.
    virtual void close(CalcDocument& document) = 0;
    /// Stacks the sheets of its documents into one; none where the office cannot.
    virtual SheetStacker* stacker() { return nullptr; }
};
