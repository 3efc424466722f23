/*
 * Handles whole documents in the office: it finds the filter and document service for a file,
 * loads it without a window, opens hidden Calc documents, lists what is open and stores to files.
 * Detection::detect() supplies the filter and service that loadWithoutWindow() needs, so it has to
 * run first. A Detection keeps the services and lookups of one office context and starts afresh
 * when it is given another. detect() and the free functions of the namespace call the office
 * directly and assert that they run inside a connection call.
 */
#include "import/uno/OfficeDocuments.h"

#include "base/Failure.h"
#include "import/DocumentFormats.h"
#include "import/uno/process/InsideCall.h"
#include "import/uno/UnoConvert.h"

#include <algorithm>
#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/theGlobalEventBroadcaster.hpp>
#include <com/sun/star/frame/XLoadable.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/uno/XInterface.hpp>
#include <QDir>

namespace {

// A missing property, or one that holds no string, gives an empty string; should a name occur
// twice, the later string wins.
rtl::OUString stringProperty(
    const css::uno::Sequence<css::beans::PropertyValue>& properties, const char* name)
{
    rtl::OUString value;
    for (const css::beans::PropertyValue& property : properties) {
        if (property.Name.equalsAscii(name))
            property.Value >>= value;
    }
    return value;
}

// The result may be empty when the office has no such service. The callers query it with
// UNO_QUERY_THROW, which turns that into an exception.
css::uno::Reference<css::uno::XInterface> service(
    const css::uno::Reference<css::uno::XComponentContext>& context, const char* name)
{
    return context->getServiceManager()->createInstanceWithContext(
        rtl::OUString::createFromAscii(name), context);
}

void append(
    std::vector<css::uno::Any>& found, const css::uno::Reference<css::container::XEnumerationAccess>& all)
{
    // A source that is empty or yields no enumeration adds nothing and is no error.
    const css::uno::Reference<css::container::XEnumeration> open
        = all.is() ? all->createEnumeration() : nullptr;
    while (open.is() && open->hasMoreElements()) {
        const css::uno::Any component = open->nextElement();
        // XInterface is what defines identity in UNO, so a document handed out through two
        // different interfaces still counts once.
        const css::uno::Reference<css::uno::XInterface> identity(component, css::uno::UNO_QUERY);
        const bool known = std::any_of(found.begin(), found.end(), [&](const css::uno::Any& seen) {
            return css::uno::Reference<css::uno::XInterface>(seen, css::uno::UNO_QUERY) == identity;
        });
        if (!known)
            found.push_back(component);
    }
}

css::uno::Sequence<css::beans::PropertyValue> storeArguments(const QString& path, const QString& password)
{
    // The extension alone decides the filter. An unknown one fails here, before the office is
    // asked to write anything.
    const QString filter = DocumentFormats::officeFilterFor(path);
    if (filter.isEmpty())
        throw Failure(
            QStringLiteral("Cannot store %1: unknown file type.").arg(QDir::toNativeSeparators(path)))
            .naming(path, QStringLiteral("Cannot store: unknown file type."));
    auto arguments = UnoConvert::properties({
        { "FilterName", css::uno::Any(UnoConvert::toUno(filter)) },
        { "Overwrite", css::uno::Any(true) },
    });
    // Grows the sequence by one and fills the new last slot, so the filter name and the overwrite
    // flag stay in front.
    const auto add = [&](const char* name, const css::uno::Any& value) {
        arguments.realloc(arguments.getLength() + 1);
        arguments.getArray()[arguments.getLength() - 1] = css::beans::PropertyValue(
            rtl::OUString::createFromAscii(name), -1, value, css::beans::PropertyState_DIRECT_VALUE);
    };
    // Compared without regard to case, so Data.CSV gets the options too; other extensions are
    // stored without any.
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        add("FilterOptions", css::uno::Any(rtl::OUString("44,34,76,1")));
    // The password travels in one of two forms: Book.xlsx takes the encryption data, Book.ods the
    // plain Password argument. An empty password adds neither, and the file is stored unencrypted.
    if (!password.isEmpty() && path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) {
        // The OOXML export encrypts only with the password handed over as encryption data.
        css::uno::Sequence<css::beans::NamedValue> encryption(2);
        encryption.getArray()[0] = css::beans::NamedValue(
            rtl::OUString("OOXPassword"), css::uno::Any(UnoConvert::toUno(password)));
        encryption.getArray()[1]
            = css::beans::NamedValue(rtl::OUString("CryptoType"), css::uno::Any(rtl::OUString("Standard")));
        add("EncryptionData", css::uno::Any(encryption));
    } else if (!password.isEmpty()) {
        add("Password", css::uno::Any(UnoConvert::toUno(password)));
    }
    return arguments;
}

} // namespace

namespace OfficeDocuments {

// The filter and service come back empty when no type was recognised, when no filter was found for
// it, or when the filter factory does not know the filter. The aborted flag is filled in these
// cases too, so the caller can tell an aborted detection from an unknown file.
Detected Detection::detect(
    const css::uno::Reference<css::uno::XComponentContext>& context, const rtl::OUString& url)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    use(context);
    // The descriptor goes both ways: the office adds what it found to the properties passed in, so
    // it is read again after the query.
    css::uno::Sequence<css::beans::PropertyValue> descriptor(1);
    descriptor.getArray()[0] = css::beans::PropertyValue(
        rtl::OUString("URL"), 0, css::uno::Any(url), css::beans::PropertyState_DIRECT_VALUE);
    // With true the office may look into the file's content and not just at its name.
    const rtl::OUString type = m_detection->queryTypeByDescriptor(descriptor, true);
    Detected detected;
    for (const css::beans::PropertyValue& property : std::as_const(descriptor)) {
        if (property.Name == "Aborted")
            property.Value >>= detected.aborted;
    }
    if (type.isEmpty())
        return detected;
    detected.filter = stringProperty(descriptor, "FilterName");
    // A type whose deep detection named no filter is loaded by the type's preferred one, as the loader does.
    if (detected.filter.isEmpty())
        detected.filter = preferredFilter(type);
    const std::optional<rtl::OUString> service
        = detected.filter.isEmpty() ? std::nullopt : documentService(detected.filter);
    // A filter without a known document service cannot be loaded, so the filter found is dropped
    // as well.
    if (!service)
        return { {}, {}, detected.aborted };
    detected.documentService = *service;
    return detected;
}

// Runs at the start of each detect(). With the same context it costs no call to the office; with
// another one it fetches both services anew and forgets the names learned from the previous
// office.
void Detection::use(const css::uno::Reference<css::uno::XComponentContext>& context)
{
    // By the proxy itself: comparing references would ask a lost office's proxy for its identity.
    if (m_context.get() == context.get() && m_detection.is())
        return;
    m_detection.set(service(context, "com.sun.star.document.TypeDetection"), css::uno::UNO_QUERY_THROW);
    m_filters.set(service(context, "com.sun.star.document.FilterFactory"), css::uno::UNO_QUERY_THROW);
    // Set after both services were obtained: if either fails, the new context is not taken as
    // known and the next attempt with it fetches them again.
    m_context = context;
    m_preferredFilters.clear();
    m_documentServices.clear();
}

rtl::OUString Detection::preferredFilter(const rtl::OUString& type)
{
    if (const auto known = m_preferredFilters.find(type); known != m_preferredFilters.end())
        return known->second;
    // The detection service is also the container of the known types, looked up by type name.
    const css::uno::Reference<css::container::XNameAccess> types(m_detection, css::uno::UNO_QUERY_THROW);
    css::uno::Sequence<css::beans::PropertyValue> typeProperties;
    if (types->hasByName(type))
        types->getByName(type) >>= typeProperties;
    // An unknown type is remembered as well, with an empty name, so a type is looked up once for
    // each context.
    return m_preferredFilters[type] = stringProperty(typeProperties, "PreferredFilter");
}

// No value means that the factory does not know the filter; a known filter that names no service
// gives an empty string. Both answers are remembered.
std::optional<rtl::OUString> Detection::documentService(const rtl::OUString& filter)
{
    if (const auto known = m_documentServices.find(filter); known != m_documentServices.end())
        return known->second;
    std::optional<rtl::OUString> service;
    css::uno::Sequence<css::beans::PropertyValue> filterProperties;
    if (m_filters->hasByName(filter)) {
        m_filters->getByName(filter) >>= filterProperties;
        service = stringProperty(filterProperties, "DocumentService");
    }
    return m_documentServices[filter] = service;
}

// The model is created from its service and loaded directly, not through the desktop, so it gets
// no frame. On success the caller has to close it.
css::uno::Reference<css::lang::XComponent> loadWithoutWindow(
    const css::uno::Reference<css::uno::XComponentContext>& context, const rtl::OUString& url,
    const Detected& detected, const css::uno::Sequence<css::beans::PropertyValue>& arguments)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    const css::uno::Reference<css::lang::XComponent> document(
        context->getServiceManager()->createInstanceWithContext(detected.documentService, context),
        css::uno::UNO_QUERY_THROW);
    const css::uno::Reference<css::frame::XLoadable> loadable(document, css::uno::UNO_QUERY_THROW);
    // The caller's arguments come first and two slots are added. With 3 arguments these fill 0 to
    // 2, the URL goes to 3 and the filter name to 4.
    css::uno::Sequence<css::beans::PropertyValue> load(arguments.getLength() + 2);
    auto* out = load.getArray();
    for (sal_Int32 i = 0; i < arguments.getLength(); ++i)
        out[i] = arguments[i];
    out[arguments.getLength()] = css::beans::PropertyValue(
        rtl::OUString("URL"), 0, css::uno::Any(url), css::beans::PropertyState_DIRECT_VALUE);
    out[arguments.getLength() + 1] = css::beans::PropertyValue(rtl::OUString("FilterName"), 0,
        css::uno::Any(detected.filter), css::beans::PropertyState_DIRECT_VALUE);
    try {
        loadable->load(load);
    } catch (...) {
        // A model whose load failed is still a document of the office's: it must not stay behind. The
        // load's failure is the one to report, also when the office cannot dispose it any more.
        try {
            document->dispose();
        } catch (const css::uno::Exception&) { }
        // The inner handler has ended by now, so this rethrows the failure of the load, not one
        // from dispose().
        throw;
    }
    return document;
}

css::uno::Reference<css::sheet::XSpreadsheetDocument> openHiddenCalc(
    const css::uno::Reference<css::uno::XComponentContext>& context)
{
    // Unlike loadWithoutWindow(), this goes through the desktop: the document gets a new frame of
    // its own, and Hidden keeps that from showing. If the office returns no spreadsheet, the query
    // throws.
    MERGELOFT_ASSERT_INSIDE_CALL();
    return css::uno::Reference<css::sheet::XSpreadsheetDocument>(
        css::frame::Desktop::create(context)->loadComponentFromURL(rtl::OUString("private:factory/scalc"),
            rtl::OUString("_blank"), 0, UnoConvert::properties({ { "Hidden", css::uno::Any(true) } })),
        css::uno::UNO_QUERY_THROW);
}

css::uno::Reference<css::sheet::XSpreadsheetDocument> openHiddenCalc(
    OfficeConnection& connection, const std::shared_ptr<BridgeLife>& life)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    const OfficeConnection::Session session = connection.session();
    // The live session may belong to a newer office than the caller's objects do. A document
    // opened there could not work together with them, so nothing is opened.
    if (session.life != life)
        throw OfficeLost(OfficeConnection::lostMessage());
    return openHiddenCalc(session.context);
}

// The two sources overlap, and append() leaves out what is already listed: A from the desktop
// followed by A and B from the broadcaster gives A and B. A broadcaster that cannot be enumerated
// adds nothing.
std::vector<css::uno::Any> openComponents(const css::uno::Reference<css::uno::XComponentContext>& context)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    std::vector<css::uno::Any> found;
    append(found, css::frame::Desktop::create(context)->getComponents());
    // The desktop lists only what has a frame; the office's event broadcaster knows every document.
    append(found,
        css::uno::Reference<css::container::XEnumerationAccess>(
            css::frame::theGlobalEventBroadcaster::get(context), css::uno::UNO_QUERY));
    return found;
}

void storeToFile(
    const css::uno::Reference<css::uno::XInterface>& document, const QString& path, const QString& password)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    // Built before the document is touched, so an unknown file type is reported without a store
    // being started.
    const auto arguments = storeArguments(path, password);
    // storeToURL() writes a copy: the document keeps its own location and stays open, unlike with
    // a save under a new name.
    css::uno::Reference<css::frame::XStorable>(document, css::uno::UNO_QUERY_THROW)
        ->storeToURL(UnoConvert::fileUrl(path), arguments);
}

} // namespace OfficeDocuments
