#pragma once

#include "import/CalcApi.h"

#include <QHash>
#include <QList>
#include <QString>

// Links from one imported sheet to another worksheet of its workbook, as the office writes them in a
// formula: 'file:///folder/Book.xlsx'#$Data.B2 (quotes in the URL doubled, the sheet name in quotes when
// it needs them). A range across sheets names the link at both ends.
namespace SheetLinks {

/// The sheet name as a formula writes it in quotes: 'It''s'.
QString quoted(const QString& sheetName);

/**
 * Whether a link's URL names the file at the path (relative to the current folder). A formula shows the
 * URL decoded except for characters such as "%" and "#" ('file:///data/bü %25.xlsx'), the document's list
 * of links fully encoded; both are understood.
 */
bool urlNamesFile(const QString& url, const QString& path);

/// Whether the formula links to a file: a quoted URL followed by "#" outside its text literals.
bool hasLink(const QString& formula);

/**
 * @brief Rewrites the links to worksheets of one workbook file into references to sheets of the document.
 *
 * A link to a worksheet that the workbook group imported becomes a reference to that sheet ($'New'.B2);
 * a link to any other worksheet or file stays, and so does a range unless both of its ends can be
 * rewritten. Text in string literals is never touched.
 */
class Rewriter
{
public:
    /// @p sheets: the group imported from one workbook (the path of the first one names it).
    explicit Rewriter(const QList<SheetOrigin>& sheets);

    /// A quick test: whether the formula may hold a link to the workbook at all.
    bool mayApply(const QString& formula) const;
    /// The formula with its links rewritten; the same text when none applies.
    QString rewrite(const QString& formula) const;

private:
    struct Link
    {
        qsizetype begin = 0;
        /// Where the sheet name ends (at the "." before the cell address).
        qsizetype end = 0;
        QString url;
        QString sheet;
    };
    static bool parseLink(const QString& formula, qsizetype at, Link& link);
    /// The new sheet name for a link, or the empty text when the link stays.
    QString target(const Link& link) const;

    QString m_path;
    QHash<QString, QString> m_renamed;
    mutable QHash<QString, bool> m_namesFile;
};

} // namespace SheetLinks
