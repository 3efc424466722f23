#pragma once

#include <memory>
#include <optional>
#include <QString>

// What the import asks of the side that reads workbooks. On Linux the office suite reads them; the
// names follow the spreadsheet object model the run is written against (instances, workbooks,
// worksheets, 1-based indices).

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
    /// Cells.Copy: puts the whole worksheet on the run's clipboard (never the user's system clipboard).
    virtual void copyCells() = 0;
    /// The facts asked; those not asked may stay unknown.
    virtual WorksheetFacts facts(const WorksheetFacts::Questions& asked) = 0;

    bool isHidden() { return facts(WorksheetFacts::Questions { true, false }).hidden.value(); }
    bool isEmpty() { return facts(WorksheetFacts::Questions { false, true }).empty.value(); }
};

class Workbook
{
public:
    virtual ~Workbook() = default;
    /// Worksheets.count (chart sheets are not worksheets).
    virtual int worksheetCount() = 0;
    /// Worksheets.Item(index), 1-based, in tab order.
    virtual std::shared_ptr<Worksheet> worksheet(int index) = 0;
};

/// One reader instance with the workbook it opened.
class ExcelInstance
{
public:
    virtual ~ExcelInstance() = default;
    virtual int workbookCount() = 0;
    /// Workbooks(index), 1-based.
    virtual std::shared_ptr<Workbook> workbook(int index) = 0;
    /// Closes exactly the document this instance opened, without saving.
    virtual void quit() = 0;
};

/**
 * @brief Opens workbooks read-only, with macros and external links never run or fetched.
 */
class WorkbookReader
{
public:
    virtual ~WorkbookReader() = default;
    /// A new instance with the workbook opened; throws Failure naming the file when it cannot be opened.
    virtual std::shared_ptr<ExcelInstance> openWorkbookInNewExcel(const QString& path) = 0;
    /// Whether the user has Excel running (under a Windows compatibility layer on Linux).
    virtual bool isExcelRunning() = 0;
};
