/*
 * Works out the contents table of a merged or stacked document as plain data, without calling the
 * office. A merge gets a line per sheet, matched to its origin by sheet name; a stack gets a line
 * per block, its rows first corrected for the rows removed from its output sheet. Both shorten
 * workbook paths against the given folders. Row runs count from 0 and become numbers from 1 when a
 * line is built.
 */
#include "import/ContentsSheet.h"

#include <algorithm>
#include <QDir>
#include <QFileInfo>

namespace Contents {

namespace {

/// The rows two runs share.
int overlap(const RowRun& a, int first, int end)
{
    // Runs that do not meet give a negative difference, raised to 0. Rows 5 to 7 against the range
    // 6 up to 10 give 8 - 6 = 2.
    return std::max(0, std::min(a.first + a.count, end) - std::max(a.first, first));
}

QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

QString sheetName()
{
    return QStringLiteral("Contents");
}

QString workbookShown(const QString& path, const QStringList& givenFolders)
{
    const QString file = cleanAbsolute(path);
    QString shown = path;
    qsizetype deepest = -1;
    for (const QString& folder : givenFolders) {
        const QString root = cleanAbsolute(folder);
        // The closing slash keeps the folder "/data" from matching "/database/a.xlsx"; a root such
        // as "/" already has one.
        const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
        // The longest matching root wins whatever the order: with "/data" and "/data/2024" given,
        // "/data/2024/jan/a.xlsx" shows as "jan/a.xlsx".
        if (file.startsWith(prefix) && root.size() > deepest) {
            shown = file.mid(prefix.size());
            deepest = root.size();
        }
    }
    return shown;
}

Table forMerge(const QStringList& sheets, const QList<SheetExtent>& extents,
    const QList<SheetOrigin>& origins, const QStringList& givenFolders)
{
    Table table { { QStringLiteral("Sheet"), QStringLiteral("Workbook"), QStringLiteral("Worksheet"),
                      QStringLiteral("Rows"), QStringLiteral("Columns") },
        {} };
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        const auto origin = std::find_if(origins.cbegin(), origins.cend(),
            [&](const SheetOrigin& candidate) { return candidate.sheetName == sheets[i]; });
        // value() gives an extent of 0 x 0 when there are fewer extents than sheets.
        const SheetExtent extent = extents.value(i);
        const bool known = origin != origins.cend();
        table.lines << Line { sheets[i],
            { known ? workbookShown(origin->path, givenFolders) : QString(),
                known ? origin->sourceName : QString(), extent.rows, extent.columns } };
    }
    return table;
}

RowRun afterRemoval(const RowRun& rows, const QList<RowRun>& removed)
{
    RowRun kept = rows;
    for (const RowRun& run : removed) {
        // Both overlaps are measured against the original rows, not the shrinking copy, because
        // removed runs are numbered as before removal. Rows 10 to 14 with rows 3 to 4 and row 12
        // removed end up with first 8 and count 4.
        kept.first -= overlap(run, 0, rows.first);
        kept.count -= overlap(run, rows.first, rows.first + rows.count);
    }
    return kept;
}

Table forStack(const QList<StackedBlock>& blocks, const QStringList& outputSheets,
    const QList<QList<RowRun>>& removed, const QStringList& givenFolders)
{
    Table table { { QStringLiteral("Sheet"), QStringLiteral("Workbook"), QStringLiteral("Worksheet"),
                      QStringLiteral("Rows"), QStringLiteral("First row"), QStringLiteral("Last row") },
        {} };
    for (const StackedBlock& block : blocks) {
        const RowRun rows = afterRemoval(block.rows, removed.value(block.sheet));
        // With no rows left, the first and last cells stay empty; otherwise first 8 and count 4
        // show as rows 9 to 12.
        const bool any = rows.count > 0;
        table.lines << Line { outputSheets.value(block.sheet),
            { workbookShown(block.origin.path, givenFolders), block.origin.sourceName, rows.count,
                any ? QVariant(rows.first + 1) : QVariant(),
                any ? QVariant(rows.first + rows.count) : QVariant() } };
    }
    return table;
}

QString linkTo(const QString& sheet)
{
    QString quoted = sheet;
    // An apostrophe would end the quoted name early, so the sheet Jan's links as #'Jan''s'.A1.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("#'%1'.A1").arg(quoted);
}

} // namespace Contents
