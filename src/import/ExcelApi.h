#pragma once

#include <memory>
#include <optional>
#include <QString>

// What the import asks of the side that reads workbooks: open one, learn its worksheets, copy one for
// the run's document to place, close it. On Linux the office suite reads them.

/// What a reader learns of a worksheet besides its name and cells: one record, whether its own office
/// finds it out or one that read the workbook ahead did.
struct WorksheetFacts
{
    /// Which facts to find out: each costs the office calls for every worksheet.
    struct Questions
    {
        bool hidden = true;
        bool empty = true;
    };

    /// Whether the worksheet is hidden in its workbook.
    std::optional<bool> hidden;
    /// Whether it holds no cell content, no comment and no drawing (a chart or a picture is a drawing).
    std::optional<bool> empty;

    /// Whether every fact asked is known.
    bool answers(const Questions& asked) const
    {
        return (!asked.hidden || hidden.has_value()) && (!asked.empty || empty.has_value());
    }
};

class Worksheet
{
public:
    virtual ~Worksheet() = default;
    virtual QString name() = 0;
    /// Copies the whole worksheet for SheetView::placeCopiedWorksheet() (never onto the user's clipboard).
    virtual void copyCells() = 0;
    /// The facts asked; those not asked may stay unknown.
    virtual WorksheetFacts facts(const WorksheetFacts::Questions& asked) = 0;

    bool isHidden() { return facts(WorksheetFacts::Questions { true, false }).hidden.value(); }
    bool isEmpty() { return facts(WorksheetFacts::Questions { false, true }).empty.value(); }
};

/// A workbook the reader opened, read-only and hidden.
class Workbook
{
public:
    virtual ~Workbook() = default;
    /// How many worksheets it has (chart sheets are not worksheets).
    virtual int worksheetCount() = 0;
    /// The worksheet at @p index, from 1, in tab order; error 9 when there is none, or once closed.
    virtual std::shared_ptr<Worksheet> worksheet(int index) = 0;
    /// Closes exactly the document opened for it, without saving; every other document stays open.
    virtual void close() = 0;
};

/**
 * @brief Opens workbooks read-only, with macros and external links never run or fetched.
 */
class WorkbookReader
{
public:
    virtual ~WorkbookReader() = default;
    /// Opens the workbook at @p path; throws Failure naming the file when it cannot be opened.
    virtual std::shared_ptr<Workbook> open(const QString& path) = 0;
    /// Whether the user has Excel running (under a Windows compatibility layer on Linux).
    virtual bool isExcelRunning() = 0;
};
