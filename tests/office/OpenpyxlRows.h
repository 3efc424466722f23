#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

/**
 * The workbook of rows openpyxl writes (openpyxl-rows.py), as a script writes one: every row of its sheets
 * 15 points high unless it says otherwise, far below the content too. What a merge of it must give each
 * row: within the content, a chart's rows and a comment's, the workbook's own height; below them, the
 * office's standard height.
 */
namespace OpenpyxlRows {

/// Row heights, 1/100 mm: the writer's 15 points, and the height the office gives an empty row.
inline constexpr int WritersHeight = 529;
inline constexpr int StandardHeight = 452;
inline constexpr int LastRow = 1048575;

/// Writes the workbook at @p path with /usr/bin/python3; empty when done, else what went wrong.
QString write(const QString& path);

struct Row
{
    QString sheet;
    int row = 0;
    /// The height the row must have, 0 when not checked.
    int height = 0;
    bool hidden = false;
};

/// The rows a merge is checked at, @p customHeight being what the office read for the workbook's 40 points.
QList<Row> expected(int customHeight);

/// Whether a height read back is the one expected, give or take the office's rounding to twips.
bool near(int height, int expected);

/**
 * The rows of a sheet as a stored file writes them. Opening a file, an office works out again the height
 * of each row marked optimal (in an .xlsx unless the sheet's default height is its own), so the file itself
 * says what the merged document held.
 */
class StoredRows
{
public:
    /// From an .ods package's content.xml; rows past the last one written have the office's default.
    static StoredRows fromOds(const QByteArray& content, const QString& sheet);
    /// From an .xlsx package's worksheet part; rows not written have the sheet's default height.
    static StoredRows fromXlsx(const QByteArray& worksheet);

    bool found() const { return m_found; }
    int height(int row) const;
    bool hidden(int row) const;

private:
    struct Run
    {
        int first = 0;
        int count = 0;
        int height = 0;
        bool hidden = false;
    };
    const Run* at(int row) const;

    bool m_found = false;
    int m_defaultHeight = StandardHeight;
    QList<Run> m_runs;
};

} // namespace OpenpyxlRows
