#pragma once

#include "import/uno/process/OfficeConnection.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/uno/Any.hxx>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <map>
#include <memory>
#include <optional>
#include <QString>
#include <rtl/ustring.hxx>
#include <vector>

// The office's documents seen whole: loading one without a window of its own, and listing every one it
// holds, with a window or without. Every function is called inside a connection call (InsideCall.h).
namespace OfficeDocuments {

/// What the office's type detection makes of a file: the filter that loads it and the kind of document
/// (its service name) the filter loads into. Both empty when no filter recognises the file; aborted when
/// the detection gave up on a question no one answered (the password of an encrypted file).
struct Detected
{
    rtl::OUString filter;
    rtl::OUString documentService;
    bool aborted = false;
};

/**
 * Detects files' types the way the office's own loader does, looking into their content. The office's
 * detection and filter services are taken once per office, and what a type and a filter stand for is
 * remembered: detecting one more workbook is one call into the office instead of seven.
 */
class Detection
{
public:
    /**
     * Gives nothing for a file no filter recognises (an encrypted package too, as no one is there to give
     * the password).
     */
    Detected detect(
        const css::uno::Reference<css::uno::XComponentContext>& context, const rtl::OUString& url);

private:
    /// Takes the services of the office @p context belongs to, dropping what another office told.
    void use(const css::uno::Reference<css::uno::XComponentContext>& context);
    rtl::OUString preferredFilter(const rtl::OUString& type);
    /// Nothing for a filter the office does not have.
    std::optional<rtl::OUString> documentService(const rtl::OUString& filter);

    css::uno::Reference<css::uno::XComponentContext> m_context;
    css::uno::Reference<css::document::XTypeDetection> m_detection;
    css::uno::Reference<css::container::XNameAccess> m_filters;
    std::map<rtl::OUString, rtl::OUString> m_preferredFilters;
    std::map<rtl::OUString, std::optional<rtl::OUString>> m_documentServices;
};

/**
 * Loads the document at \p url into a new model of \p detected's kind, through \p detected's filter, with
 * \p arguments added to the load (read-only, no macros and so on): no frame, no view, no window. The
 * document is the caller's to close.
 */
css::uno::Reference<css::lang::XComponent> loadWithoutWindow(
    const css::uno::Reference<css::uno::XComponentContext>& context, const rtl::OUString& url,
    const Detected& detected, const css::uno::Sequence<css::beans::PropertyValue>& arguments);

/**
 * A new empty hidden Calc document in the office of @p context, for work done aside (a staging area, a
 * scratch sheet, a workbook being written). Whoever opens one closes it (OfficeConnection::closeDocument()).
 */
css::uno::Reference<css::sheet::XSpreadsheetDocument> openHiddenCalc(
    const css::uno::Reference<css::uno::XComponentContext>& context);

/// The same in the connection's live session; OfficeLost when that is no longer the one @p life belongs to.
/// Called inside a connection call too (InsideCall.h): it calls into the office directly.
css::uno::Reference<css::sheet::XSpreadsheetDocument> openHiddenCalc(
    OfficeConnection& connection, const std::shared_ptr<BridgeLife>& life);

/// Stores @p document at @p path in the format its extension names (DocumentFormats), replacing any file
/// there, encrypted when @p password is given. Failure for an extension no format has.
void storeToFile(
    const css::uno::Reference<css::uno::XInterface>& document, const QString& path, const QString& password);

/// Every component the office holds: the desktop's documents and windows without one, and documents
/// loaded without a window.
std::vector<css::uno::Any> openComponents(const css::uno::Reference<css::uno::XComponentContext>& context);

} // namespace OfficeDocuments
