#pragma once

#include "import/uno/process/OfficeConnection.h"

#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <memory>

/**
 * New Calc documents the user never sees, for work done aside (a staging area, a scratch sheet, a
 * workbook being written). Whoever opens one closes it (OfficeConnection::closeDocument()). Both call into
 * the office directly: run them inside a connection call.
 */
namespace HiddenCalc {

/// A new empty hidden Calc document in the office of @p context.
css::uno::Reference<css::sheet::XSpreadsheetDocument> open(
    const css::uno::Reference<css::uno::XComponentContext>& context);

/// The same in the connection's live session; OfficeLost when that is no longer the one @p life belongs to.
css::uno::Reference<css::sheet::XSpreadsheetDocument> open(
    OfficeConnection& connection, const std::shared_ptr<BridgeLife>& life);

} // namespace HiddenCalc
