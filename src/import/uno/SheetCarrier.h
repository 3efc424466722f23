#pragma once

#include "import/ReadAhead.h"

#include <atomic>
#include <QString>
#include <QStringList>

class OfficeConnection;

// Reading workbooks ahead of a merge, in an office of its own: their worksheets copied into one document
// (the carrier), stored as a file that the merging office opens once instead of every workbook.
namespace SheetCarrier {

/**
 * Copies the worksheets of the workbooks at @p paths, in order, into a new document stored at @p file, as
 * an import does (formats, comments, drawings; links to other files as the values they kept). A workbook
 * that cannot be carried unchanged is left out for the merging office to open itself: one this office
 * cannot open, one whose worksheets refer to one another (another import would turn those links into
 * errors), and one that depends on its own file (RunClipboard::needsItsWorkbook()). Stops before the next
 * workbook once @p stop is set. Of each worksheet it finds out only what the merge will ask (@p questions).
 * Never throws: an office lost or a carrier that cannot be stored carries nothing.
 */
ReadAhead::Carrier build(OfficeConnection& connection, const QStringList& paths, const QString& file,
    ReadAhead::Questions questions, const std::atomic_bool& stop);

} // namespace SheetCarrier
