/*
 * Opens hidden Calc documents through the office's desktop, from a context or from a session
 * checked against the caller's.
 */
#include "import/uno/HiddenCalc.h"

#include "import/uno/UnoConvert.h"

#include <com/sun/star/frame/Desktop.hpp>

namespace HiddenCalc {

css::uno::Reference<css::sheet::XSpreadsheetDocument> open(
    const css::uno::Reference<css::uno::XComponentContext>& context)
{
    return css::uno::Reference<css::sheet::XSpreadsheetDocument>(
        css::frame::Desktop::create(context)->loadComponentFromURL(rtl::OUString("private:factory/scalc"),
            rtl::OUString("_blank"), 0, UnoConvert::properties({ { "Hidden", css::uno::Any(true) } })),
        css::uno::UNO_QUERY_THROW);
}

css::uno::Reference<css::sheet::XSpreadsheetDocument> open(
    OfficeConnection& connection, const std::shared_ptr<BridgeLife>& life)
{
    const OfficeConnection::Session session = connection.session();
    // A new session has another life; a document opened in it would not belong with the objects
    // the caller holds from the old one.
    if (session.life != life)
        throw OfficeLost(OfficeConnection::lostMessage());
    return open(session.context);
}

} // namespace HiddenCalc
