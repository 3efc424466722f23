#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The file formats the office stores documents in, by file extension: one table for the batch program's
// --output and for the office's store and export calls.
namespace DocumentFormats {

/// The most sheets a Calc document holds.
constexpr int OfficeSheetMaximum = 10000;

struct Format
{
    /// Lower case, without the dot.
    QString extension;
    /// The office's name for the filter that writes it.
    QString officeFilter;
    /// Whether a merged document may be saved in it (the rest serve writing workbooks for samples and tests).
    bool mergeOutput = false;
    /// For a text format that a stacked sheet may be written in: the field separator; none otherwise.
    QChar stackedTextSeparator {};
    /// The most rows and columns a sheet holds in this format (text: as many as a Calc sheet).
    int rowLimit = 1048576;
    int columnLimit = 16384;
    /// Whether sheet names are fitted to Excel's rules first (at most 31 characters, some refused).
    bool excelSheetNames = false;
};

/// Every format, the merge outputs first in the order the help lists them.
const QList<Format>& all();

/// The format of an extension (without the dot, any letter case); null for none.
const Format* withExtension(const QString& extension);

/// The format a path's extension (any letter case) names; null for none.
const Format* formatFor(const QString& path);

/// The extensions a merged document may be saved under ("ods", "xlsx", "xls").
QStringList mergeOutputExtensions();

/// The extensions a stacked sheet may also be written as text under ("csv", "tsv").
QStringList stackedTextExtensions();

/// The field separator of the text format a path's extension (any letter case) names; none when it names
/// no such format.
QChar stackedTextSeparator(const QString& path);

/// The office filter that writes a stacked sheet as text with @p separator between fields; empty for none.
QString stackedTextFilter(QChar separator);

/// The office filter for a path's extension (any letter case); empty for an unknown one.
QString officeFilterFor(const QString& path);

} // namespace DocumentFormats
