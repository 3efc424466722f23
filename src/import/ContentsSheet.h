#pragma once

#include "import/CalcApi.h"
#include "import/SheetStacking.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// The sheet "Contents" a merged document may start with: a line per sheet (or per stacked worksheet) with a
// link to the sheet, where it came from and how big it is.
namespace Contents {

/// The name the contents sheet takes in every document.
QString sheetName();

/// How far a sheet holds anything: the rows and columns from A1 to its last filled cell; 0 x 0 when empty.
struct SheetExtent
{
    int rows = 0;
    int columns = 0;

    bool operator==(const SheetExtent&) const = default;
};

/// One line of the contents: the sheet its first cell links to (and shows), then the other cells, each a
/// number (int) or a text; an empty QVariant leaves its cell empty.
struct Line
{
    QString sheet;
    QVariantList cells;

    bool operator==(const Line&) const = default;
};

/// What a contents sheet holds below its header row.
struct Table
{
    QStringList headers;
    QList<Line> lines;
};

/**
 * The workbook as the contents shows it: relative to the given folder it was found in (the innermost, when
 * given folders nest), with "/" between folders; a workbook found in no given folder as it was listed.
 */
QString workbookShown(const QString& path, const QStringList& givenFolders);

/**
 * The contents of a merged document: a line per sheet in @p sheets (the document's sheets in order, the
 * contents sheet left out), with the workbook and worksheet of the origin whose sheet it is and its extent
 * (@p extents, in the order of @p sheets). A sheet no origin names gets empty workbook and worksheet cells.
 */
Table forMerge(const QStringList& sheets, const QList<SheetExtent>& extents,
    const QList<SheetOrigin>& origins, const QStringList& givenFolders);

using RowRun = StackRowRun;

/// A worksheet's rows as stacking placed them in an output sheet, before the rows holding nothing were
/// removed; a worksheet that gave no rows has one with count 0 in its group's first sheet.
struct StackedBlock
{
    SheetOrigin origin;
    /// The output sheet, an index into the stacked sheets' names.
    int sheet = 0;
    RowRun rows;
};

/// Where a run of rows went once the @p removed runs of its sheet (sorted, disjoint, numbered as before
/// removal) were taken out: its first row moves up by the rows removed above it, and it loses the rows
/// removed from inside it.
RowRun afterRemoval(const RowRun& rows, const QList<RowRun>& removed);

/**
 * The contents of a stacked document: a line per block in order, linking to its output sheet, with the
 * workbook, the worksheet, the rows it holds and the first and last of them as the office numbers rows
 * (from 1, the header being 1); no first or last for a worksheet that gave no rows. @p removed holds each
 * output sheet's removed runs.
 */
Table forStack(const QList<StackedBlock>& blocks, const QStringList& outputSheets,
    const QList<QList<RowRun>>& removed, const QStringList& givenFolders);

/// The internal link the office follows to a sheet's first cell: "#'Name'.A1", an apostrophe doubled.
QString linkTo(const QString& sheet);

} // namespace Contents

/**
 * @brief The office side of a contents sheet: measuring the document's sheets and writing the sheet.
 */
class ContentsSheetWriter
{
public:
    virtual ~ContentsSheetWriter() = default;

    /// Each sheet's extent, in the order given. Throws Failure; OfficeLost when the office is lost.
    virtual QList<Contents::SheetExtent> extents(CalcDocument& document, const QStringList& sheets) = 0;

    /**
     * Writes the table into the sheet @p sheet, made when the document has none, and puts it first: the
     * header row, then each line, its first cell a link (Contents::linkTo()) showing the sheet's name.
     * Throws Failure; OfficeLost when the office is lost.
     */
    virtual void write(CalcDocument& document, const QString& sheet, const Contents::Table& table) = 0;
};
