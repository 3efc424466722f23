#pragma once

#include "import/uno/process/OfficeConnection.h"

#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <memory>
#include <optional>
#include <QString>
#include <rtl/ustring.hxx>

class KeptLinkValues;

// Worksheets copied from one of the office's documents into another, as staging, the reading offices and
// the threshold values do it. Every function calls into the office directly: run it inside a connection
// call.
namespace SheetCopies {

/// A new hidden Calc document that worksheets are copied into, with undo off (nothing done in it is ever
/// undone), its sheets and its links to other files; the objects are kept until it is closed.
struct Scratch
{
    css::uno::Reference<css::sheet::XSpreadsheetDocument> document;
    css::uno::Reference<css::sheet::XSpreadsheets2> sheets;
    /// The links to files that copies brought with them; null when the office has none to give.
    css::uno::Reference<css::container::XNameAccess> links;
};

/// Opens one in the office of @p context; whoever opens it closes it (OfficeConnection::closeDocument()).
Scratch openScratch(
    OfficeConnection& connection, const css::uno::Reference<css::uno::XComponentContext>& context);
/// The same in the connection's live session; OfficeLost when that is no longer the one @p life belongs to.
Scratch openScratch(OfficeConnection& connection, const std::shared_ptr<BridgeLife>& life);

/**
 * Copies the worksheet @p sheetName of @p source to the end of @p scratch, named "@p prefix N" with N
 * the next number of @p counter, with the values its links to other files kept, and returns the copy's
 * name. A copy that still links to a file (hasLinks()) is removed again and gives nothing, the counter
 * left as it was.
 */
std::optional<rtl::OUString> copyAside(OfficeConnection& connection, const Scratch& scratch,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source, const rtl::OUString& sheetName,
    const QString& prefix, int& counter, KeptLinkValues& keptValues);

/**
 * Whether a sheet copied into a document of its own still links to a file (to its workbook, when it
 * referred to another worksheet of it): such a copy cannot be imported once more, which turns its links
 * into errors. @p documentLinks are the copy's document's links to files.
 */
bool hasLinks(const css::uno::Reference<css::container::XNameAccess>& documentLinks,
    const css::uno::Reference<css::container::XNamed>& copy);

} // namespace SheetCopies
