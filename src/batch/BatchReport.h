#pragma once

#include "base/Failure.h"
#include "batch/BatchOutput.h"
#include "import/SheetStacking.h"

#include <optional>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

/**
 * @brief What became of each workbook and worksheet of a merge: the lines on standard error, the summary
 * line and the JSON report for scripts.
 *
 * Workbooks are known by their position in the merge's list (from 1), worksheets by their position in
 * their workbook. A workbook merged again after the office was lost reports each problem once.
 */
class BatchReport
{
public:
    enum class Status
    {
        Merged,
        Partial,
        Failed,
        Skipped
    };

    /// The workbooks in the order they are processed, as the program read their paths.
    explicit BatchReport(QStringList paths);

    /**
     * A problem with a workbook (position 0: with none) and, where worksheet is not 0, one of its
     * worksheets. Returns the line for standard error ("PATH: WORKSHEET: what happened", without the
     * program's name), or an empty text when the same problem was recorded before. The report's message
     * also keeps `where` it happened, for support.
     */
    QString problem(int position, int worksheet, const QString& worksheetName, const Failure& failure,
        const QString& where = QString());
    /// A problem tied to no workbook (saving, the office, an interruption).
    void message(const QString& text);

    void sheetSkipped(int position, int worksheet, const QString& name);
    /// A worksheet that went into a document: saved as `sheet` in `output`, or lost with its document
    /// when `output` is empty.
    void sheetInDocument(
        int position, int worksheet, const QString& name, const QString& sheet, const QString& output);
    /// A worksheet that went into a document that could not be saved to `output`: it was read and merged,
    /// and counts so for its workbook; the save counts as failed.
    void sheetUnsaved(
        int position, int worksheet, const QString& name, const QString& sheet, const QString& output);
    /// A document or text file that could not be saved, why, and the line that said so.
    void saveFailed(const QString& output, BatchOutput::WriteProblem problem, const QString& text);
    /// A file found in a walked folder that was not merged: one this run writes, or one its saves left.
    void excluded(const QString& path, BatchOutput::OwnFile file);
    /// How many rows a stacked worksheet gave.
    void sheetRows(int position, int worksheet, const QString& name, int rows);

    /// How a stacked worksheet was read, and where its columns went.
    struct Stacking
    {
        /// The header row, from 0; -1 when the worksheet holds nothing.
        int headerRow = -1;
        StackSheetContent::Header header = StackSheetContent::Header::Found;
        /// Rows from 0.
        QList<StackSheetContent::RowAbove> rowsAbove;
        /// One of its columns and the stacked column it went to, or a stacked column it lacks (its own
        /// column and header empty).
        struct Column
        {
            QString column;
            QString header;
            QString stackedColumn;
            QString stackedHeader;
        };
        QList<Column> columns;
        QList<Column> missing;
    };
    void sheetStacking(int position, int worksheet, const QString& name, Stacking stacking);
    void outputSaved(const QString& path);
    /// --contents: the report has a list of contents sheets, even an empty one.
    void listContents() { m_contentsListed = true; }
    /// A contents sheet saved in a document, with so many lines; no worksheet merged.
    void contentsSheet(const QString& output, const QString& sheet, int lines);

    Status status(int position) const;
    /// "12 sheets merged from 4 of 5 workbooks into out.xlsx; 1 workbook failed", and "; 1 save failed"
    /// after it when a save failed.
    QString summary() const;
    /// The report as UTF-8 JSON, with the program's exit status.
    QByteArray json(int exitStatus) const;

    /// What the failure says for a line that leads with @p path: without that path where the failure names
    /// it (Failure::names()); the reader's failures are worded by their kind.
    static QString withoutPath(const Failure& failure, const QString& path);

private:
    struct Sheet
    {
        QString name;
        enum class State
        {
            Merged,
            Skipped,
            Failed,
            /// Merged into a document whose save failed.
            Unsaved
        } state
            = State::Failed;
        QString sheet;
        QString output;
        /// Stacked: the rows it gave; -1 otherwise.
        int rows = -1;
        std::optional<Stacking> stacking;
    };
    /// A problem as recorded for its workbook: its worksheet (0: none) and what was said of it.
    struct Recorded
    {
        int worksheet = 0;
        QString worksheetName;
        Failure::Kind kind = Failure::Kind::Other;
        QString reason;
        /// What the failure says without the workbook's path; empty when its kind words it.
        QString said;

        bool operator==(const Recorded&) const = default;
    };
    struct Input
    {
        QString path;
        /// Worksheet position → what became of it.
        QMap<int, Sheet> sheets;
        QList<Recorded> recorded;
        /// The messages as the report gives them: with where each happened.
        QStringList reported;
        /// A problem of the workbook as a whole, not of one of its worksheets.
        bool workbookProblem = false;
    };

    Sheet& sheet(int position, int worksheet, const QString& name);

    struct FailedSave
    {
        QString output;
        BatchOutput::WriteProblem problem;
        QString message;
    };

    QList<Input> m_inputs;
    QStringList m_messages;
    QStringList m_outputs;
    struct ContentsSheet
    {
        QString output;
        QString sheet;
        int lines = 0;
    };
    bool m_contentsListed = false;
    QList<ContentsSheet> m_contents;
    QList<FailedSave> m_failedSaves;
    QList<std::pair<QString, BatchOutput::OwnFile>> m_excluded;
};
