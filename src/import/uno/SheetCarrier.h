#pragma once

#include "import/ReadAhead.h"

#include <atomic>
#include <functional>
#include <QList>
#include <QString>
#include <QStringList>

class OfficeConnection;

// Reading workbooks ahead of a merge, in an office of its own: their worksheets copied into one document
// (the carrier), stored as a file that the merging office opens once instead of every workbook.
namespace SheetCarrier {

/// One carrier to fill: the workbooks it is to hold, in order, and the file it is stored as.
struct Part
{
    QStringList paths;
    QString file;
};

/**
 * For each part in turn, copies the worksheets of its workbooks, in order, into a new document stored at
 * the part's file, as an import does (formats, comments, drawings; links to other files as the values they
 * kept), and hands it to @p delivered with the part's index as soon as it is stored. A workbook that
 * cannot be carried unchanged is left out for the merging office to open itself: one this office cannot
 * open, one whose worksheets refer to one another (another import would turn those links into errors),
 * and one that depends on its own file (SheetTransfer::needsItsWorkbook()). Of each worksheet it finds out
 * only what the merge will ask (@p questions). Once @p stop is set it reads no further workbook.
 *
 * The parts are delivered in order, each once; one that holds nothing or cannot be stored as an empty
 * carrier. Returns without delivering the rest once @p stop is set, and throws without delivering them
 * what ended the reading (OfficeLost, the Failure of a carrier document that cannot be opened): the caller
 * delivers those, with the failure.
 */
void build(OfficeConnection& connection, const QList<Part>& parts, ReadAhead::Questions questions,
    const std::atomic_bool& stop, const std::function<void(qsizetype, ReadAhead::Carrier)>& delivered);

} // namespace SheetCarrier
