#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The file formats the office stores documents in, by file extension: one table for the batch program's
// --output and for the office's store and export calls.
namespace DocumentFormats {

struct Format
{
    /// Lower case, without the dot.
    QString extension;
    /// The office's name for the filter that writes it.
    QString officeFilter;
    /// Whether a merged document may be saved in it (the rest serve writing workbooks for samples and tests).
    bool mergeOutput = false;
};

/// Every format, the merge outputs first in the order the help lists them.
const QList<Format>& all();

/// The extensions a merged document may be saved under ("ods", "xlsx", "xls").
QStringList mergeOutputExtensions();

/// The office filter for a path's extension (any letter case); empty for an unknown one.
QString officeFilterFor(const QString& path);

} // namespace DocumentFormats
