#pragma once

#include <optional>
#include <QList>
#include <QString>
#include <QStringList>

class CalcDocument;

/// A sheet of a document as read for stacking its rows under one header. Rows and columns count from 0.
struct StackSheetContent
{
    /// The header row: the one asked for, the one found (import/HeaderRow.h), or the first row holding
    /// anything when none was found; -1 when the sheet holds nothing.
    int headerRow = -1;
    enum class Header
    {
        Found,
        /// No header could be told apart: the first row holding anything was taken.
        FirstRow,
        Given
    };
    Header header = Header::Found;
    /// A row above the header row holding anything: its cells as shown, from column A.
    struct RowAbove
    {
        int row = 0;
        QStringList cells;
    };
    QList<RowAbove> rowsAbove;
    /// The header row's texts as shown, from column A.
    QStringList headers;
    /// Whether each column, from A, holds anything below the header row.
    QList<bool> dataColumns;
    /// The rows from the one below the header to the last one holding anything.
    int dataRows = 0;
    /// Of those, the rows holding anything.
    int filledRows = 0;
};

/// Cells of a sheet copied into an output sheet of the same document.
struct StackCopy
{
    QString sheet;
    int column = 0;
    int row = 0;
    int columns = 0;
    int rows = 0;
    /// The output sheet (an index into StackPlan::sheets) and the cell the block starts at there.
    int toSheet = 0;
    int toColumn = 0;
    int toRow = 0;
};

/// One text written into a column of an output sheet, row after row.
struct StackText
{
    int sheet = 0;
    int column = 0;
    int row = 0;
    int rows = 0;
    QString text;
};

/// Rows of an output sheet, from 0 (the header row being row 0).
struct StackRowRun
{
    int first = 0;
    int count = 0;

    bool operator==(const StackRowRun&) const = default;
};

/// What stacking writes into a document.
struct StackPlan
{
    /// The output sheets, made at the end of the document, each starting with its header row.
    QStringList sheets;
    /// Each output sheet's header row, in the order of sheets.
    QList<QStringList> headers;
    QList<StackCopy> copies;
    QList<StackText> texts;
};

/**
 * @brief Stacking sheets of a document into output sheets, in the office, block by block.
 */
class SheetStacker
{
public:
    virtual ~SheetStacker() = default;

    /**
     * Replaces the sheet's formulas by their results (an error by the text it shows), keeping the cells'
     * formats, and reads its header row, the rows above it and its extent. The header is the row
     * @p headerRow (from 0) or, without one, the row HeaderRow::find finds. Throws Failure; OfficeLost
     * when the office is lost.
     */
    virtual StackSheetContent prepare(
        CalcDocument& document, const QString& sheet, std::optional<int> headerRow)
        = 0;

    /**
     * Makes the plan's sheets with their header rows, copies the blocks (contents, formats and styles),
     * writes the texts, removes from the output sheets every row below the header that holds nothing
     * outside column A, and removes every other sheet of the document. Returns, for each output sheet, the
     * runs of rows it removed, top down, numbered as before the removal. Throws Failure.
     */
    virtual QList<QList<StackRowRun>> stack(CalcDocument& document, const StackPlan& plan) = 0;

    /**
     * Writes output sheets that stack() made to @p path as UTF-8 text, one after another under the first
     * one's header row: fields separated by @p separator and quoted with '"' where they hold it, a quote or
     * a line break; numbers as shown but without thousands separators; dates as "2024-01-31" and
     * "2024-01-31 13:45:00". On the way it changes the sheets' number formats and removes the header row
     * of every sheet after the first, so the document is not to be stored after. Throws Failure.
     */
    virtual void writeText(
        CalcDocument& document, const QStringList& sheets, const QString& path, QChar separator)
        = 0;
};
