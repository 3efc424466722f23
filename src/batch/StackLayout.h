#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

// Where each worksheet's columns and rows go when every worksheet is stacked under one header row.
namespace StackLayout {

/// A worksheet as read for stacking. Columns count from 0 (column A).
struct Input
{
    /// The header row's displayed texts.
    QStringList headers;
    /// Whether each column holds data below the header row; may be longer or shorter than headers.
    QList<bool> dataColumns;
};

/// Consecutive input columns going to consecutive output columns, so they can be moved as one block.
struct ColumnRun
{
    int input = 0;
    /// Output column 0 is "Source".
    int output = 0;
    int count = 0;

    bool operator==(const ColumnRun&) const = default;
};

struct Columns
{
    /// The output header row: "Source", then every header in the order first met.
    QStringList names;
    /// For each input, its columns' runs in input order.
    QList<QList<ColumnRun>> runs;
};

/**
 * Matches the inputs' headers: trimmed, runs of white space (no-break spaces too) as one, case ignored,
 * the first text met, trimmed, naming the output column. The
 * n-th column of one text within an input goes under the n-th output column of that text; a header
 * "Source" goes under "Source 2" (then "Source 3"...); an empty header over data is named by its column
 * letter ("Column C"); an empty header over no data is left out.
 */
Columns columns(const QList<Input>& inputs);

/// The output columns (not "Source") that no column of the input goes to, in order.
QList<int> lacking(const Columns& columns, int input);

/// How many of the input's columns go to an output column that a column of another input goes to too.
int shared(const Columns& columns, int input);

/// Cuts the output columns at the limit; returns the names of the columns cut off.
QStringList limitColumns(Columns& columns, int limit);

/// "A", "Z", "AA"... for a column from 0.
QString columnLetters(int column);

/// Rows of one input copied as one block into one output sheet.
struct RowBlock
{
    int input = 0;
    /// The output sheet, from 0 ("Stacked", "Stacked2"...).
    int sheet = 0;
    /// From 0, the header row being row 0.
    int outputRow = 0;
    /// From 0, counted from the input's first row below its header.
    int inputRow = 0;
    int rows = 0;

    bool operator==(const RowBlock&) const = default;
};

/**
 * Places the inputs' data rows one after another below the header row of output sheets that hold at
 * most @p rowLimit rows (the header included); a sheet that is full continues in the next.
 */
QList<RowBlock> rows(const QList<int>& dataRows, int rowLimit);

/// The output sheets' names: "Stacked", "Stacked2"...
QString sheetName(int sheet);

/// Inputs stacked into output sheets of their own: the name those sheets take, the inputs in order.
struct Group
{
    QString name;
    QList<int> inputs;

    bool operator==(const Group&) const = default;
};

/**
 * One group per worksheet name, the names compared trimmed and case ignored, in the order the names are
 * first met; a group is named by the first spelling met, trimmed (untrimmed when nothing is left).
 */
QList<Group> groupsByName(const QStringList& worksheetNames);

/**
 * The output sheets' names for groups that fill so many sheets each, in order: a group's first sheet takes
 * its name, the ones it continues in get 2, 3... after it. A name that one before took (case ignored, as
 * the office compares) gets the next free number instead.
 */
QStringList sheetNames(const QList<std::pair<QString, int>>& groupSheets);

} // namespace StackLayout
