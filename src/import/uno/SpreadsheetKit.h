#pragma once

#include <memory>
#include <QList>
#include <QMap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

class CalcDocument;
class DocumentContent;
class OfficeBackend;

/// One cell of a workbook description. Rows and columns count from 0.
struct CellSpec
{
    int row = 0;
    int column = 0;
    /// A number (double), a text (QString), or a formula: a text starting with '='.
    QVariant value;
    bool bold = false;
    /// A comment attached to the cell, none when empty.
    QString comment;
};

/// One sheet of a workbook description. Sizes are in 1/100 mm.
struct SheetSpec
{
    QString name;
    /// A block of values from A1, row by row (numbers and texts), written in a single call.
    QList<QVariantList> rows;
    /// Single cells, written after the block.
    QList<CellSpec> cells;
    QMap<int, int> columnWidths;
    QMap<int, int> rowHeights;
    /// Merged ranges; x is the column, y the row.
    QList<QRect> merged;
    QList<int> hiddenColumns;
    /// Hidden in its workbook (a workbook keeps at least one sheet shown).
    bool hidden = false;
};

struct WorkbookSpec
{
    QList<SheetSpec> sheets;
    /// Stores the workbook encrypted when not empty.
    QString password;
};

namespace OfficeDocuments {
class Detection;
}

/**
 * @brief Makes, stores and reads back spreadsheet documents through the office.
 *
 * Shared by the tests, the sample generators, the benchmarks and batch saving. The format of a stored
 * file follows its extension: .xlsx, .xls, .ods or .csv (the first sheet only).
 */
class SpreadsheetKit
{
public:
    explicit SpreadsheetKit(OfficeBackend& backend);
    ~SpreadsheetKit();
    SpreadsheetKit(const SpreadsheetKit&) = delete;
    SpreadsheetKit& operator=(const SpreadsheetKit&) = delete;

    /// Builds the described workbook in a hidden document, stores it at path and closes it.
    void createWorkbook(const WorkbookSpec& layout, const QString& path);

    /// Stores a document of the office at path, replacing any file there; the document stays open.
    void store(CalcDocument& document, const QString& path);
    /// Closes a document of the office without saving it.
    void close(CalcDocument& document);
    void storeAndClose(CalcDocument& document, const QString& path);

    /// Opens a stored file hidden and editable, as a user has a document open; close() closes it.
    std::shared_ptr<CalcDocument> openDocument(const QString& path);
    /// Opens a stored file hidden and read-only for reading; the result closes it when destroyed.
    std::unique_ptr<DocumentContent> open(const QString& path);
    /// Reads a document of the office; the result leaves it open.
    std::unique_ptr<DocumentContent> read(CalcDocument& document);

    /// The name of the sheet a document's window shows.
    QString shownSheet(CalcDocument& document);

    /// How many documents the office holds open, hidden ones included.
    int openDocumentCount();
    /// The locations of the open documents (empty for documents never stored).
    QStringList openDocumentUrls();
    /// Closes the open document loaded from path, hidden ones included, as closing its window would;
    /// Failure when none is open.
    void closeOpenDocument(const QString& path);

private:
    OfficeBackend& m_backend;
    std::unique_ptr<OfficeDocuments::Detection> m_detection;
};
