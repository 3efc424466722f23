#pragma once

#include <memory>
#include <QRect>
#include <QString>
#include <QStringList>

/// What a cell holds, as read back from the office.
struct CellContent
{
    /// The formula with its leading '=', or the constant as entered.
    QString formula;
    double value = 0;
    /// The text the cell shows.
    QString string;
    bool bold = false;
    QString comment;
};

/**
 * @brief Read access to a spreadsheet document of the office, for checking what was made or imported, and
 * the edits a user makes that can be undone.
 *
 * Sheets are addressed by name, rows and columns from 0, sizes in 1/100 mm. Every reading throws Failure
 * (or OfficeLost) when the office cannot answer.
 */
class DocumentContent
{
public:
    class Private;
    explicit DocumentContent(std::unique_ptr<Private> d);
    /// Closes the document when this content opened it.
    ~DocumentContent();
    DocumentContent(const DocumentContent&) = delete;
    DocumentContent& operator=(const DocumentContent&) = delete;

    QStringList sheetNames();
    CellContent cell(const QString& sheet, int row, int column);
    int columnWidth(const QString& sheet, int column);
    bool isColumnHidden(const QString& sheet, int column);
    int rowHeight(const QString& sheet, int row);
    bool isRowHidden(const QString& sheet, int row);
    /// The targets of the hyperlinks in a cell's text, in order, as the office holds them.
    QStringList links(const QString& sheet, int row, int column);
    /// Stores the document at path in the format its extension names, replacing any file there.
    void storeTo(const QString& path);
    /// The merged range starting at the cell (x column, y row); an empty rectangle when none starts there.
    QRect mergedRange(const QString& sheet, int row, int column);

    /// Enters a number in a cell, as a step that can be undone when the document records undo steps.
    void setValue(const QString& sheet, int row, int column, double value);
    /// Whether the document records undo steps.
    bool undoEnabled();
    /// Whether a step can be undone now.
    bool canUndo();
    /// Undoes the latest step.
    void undo();

    /// Closes the document now when this content opened it.
    void close();

private:
    std::unique_ptr<Private> m_d;
};
