/*
 * Ties one office connection to the parts that work over it and offers the ways to store or close
 * a document and to end or empty the office. The suite, the reader and the sheet transfer in
 * Private share that connection. Calls about a document carry the life of the session it belongs
 * to, so they are bound to that session and not to a later one. Shutting down, ending an unused
 * office and leaving it idle each clear the transfer before anything else.
 */
#include "import/uno/OfficeBackend.h"

#include "import/ReadAhead.h"
#include "import/uno/OfficeDocuments.h"
#include "import/uno/process/OfficeConnection.h"
#include "import/uno/SheetTransfer.h"
#include "import/uno/UnoCalcDocument.h"
#include "import/uno/UnoOfficeSuite.h"
#include "import/uno/UnoWorkbookReader.h"

#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/task/ErrorCodeIOException.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <QDir>

class OfficeBackend::Private
{
public:
    explicit Private(const OfficeOptions& options)
        : m_options(options)
        , m_connection(options)
        , m_transfer(m_connection)
        , m_office(m_connection, m_transfer)
        , m_reader(m_connection, m_transfer)
    {
        // The suite's constructor takes no staging options, so they are handed over here, before
        // anyone can import.
        m_office.setStagedImport(options.stagedImport, options.heldWorkbooks);
    }

    // setStagedImport() changes this copy, so options() reports the values in force and not just
    // those given at construction.
    OfficeOptions m_options;
    // Declared first, destroyed last: every office reference is gone before it disposes the local runtime.
    OfficeConnection m_connection;
    // Members are built in this order: the suite and the reader below take the transfer, and the
    // transfer takes the connection above.
    SheetTransfer m_transfer;
    UnoOfficeSuite m_office;
    UnoWorkbookReader m_reader;
};

OfficeBackend::OfficeBackend(const OfficeOptions& options)
    : m_d(std::make_unique<Private>(options))
{ }

// Defined here because the unique_ptr can delete Private only where that class is complete.
OfficeBackend::~OfficeBackend() = default;

OfficeSuite& OfficeBackend::office()
{
    return m_d->m_office;
}

WorkbookReader& OfficeBackend::reader()
{
    return m_d->m_reader;
}

const OfficeOptions& OfficeBackend::options() const
{
    return m_d->m_options;
}

// The copy and the suite are changed together; otherwise options() would report something other
// than what the suite was told.
void OfficeBackend::setStagedImport(bool staged, int heldWorkbooks)
{
    m_d->m_options.stagedImport = staged;
    m_d->m_options.heldWorkbooks = heldWorkbooks;
    m_d->m_office.setStagedImport(staged, heldWorkbooks);
}

void OfficeBackend::setReadAhead(std::shared_ptr<ReadAhead> readAhead)
{
    m_d->m_reader.setReadAhead(std::move(readAhead));
}

QString OfficeBackend::sofficePath() const
{
    return m_d->m_connection.process().soffice();
}

QString OfficeBackend::profileDir() const
{
    return m_d->m_connection.process().profileDir();
}

QString OfficeBackend::pipeName() const
{
    return m_d->m_connection.process().pipeName();
}

qint64 OfficeBackend::officePid() const
{
    return m_d->m_connection.process().mainPid();
}

void OfficeBackend::shutDownOffice()
{
    // The copied worksheets are let go before the office that holds them is ended.
    m_d->m_transfer.clear();
    m_d->m_connection.shutDownOffice();
}

bool OfficeBackend::endIfUnused() noexcept
{
    try {
        m_d->m_transfer.clear();
        // Any process of the office: one still starting up is waited for, then asked.
        if (m_d->m_connection.process().processes().isEmpty())
            return false;
        // The session is asked for only once a process has been found, because this method must
        // not start an office.
        OfficeConnection& connection = m_d->m_connection;
        const OfficeConnection::Session session = connection.session();
        const bool holdsDocument
            = connection.call(session.life, QStringLiteral("Cannot list the documents"), [&] {
                  // A window without a document (the start centre) holds nothing of the user's.
                  for (const css::uno::Any& component : OfficeDocuments::openComponents(session.context)) {
                      // The first document model found settles the question, so a single hidden
                      // document is enough to keep the office running.
                      if (css::uno::Reference<css::frame::XModel>(component, css::uno::UNO_QUERY).is())
                          return true;
                  }
                  return false;
              });
        if (holdsDocument)
            return false;
        connection.shutDownOffice();
        return true;
    } catch (const std::exception&) {
        // An office that cannot be asked may hold something: it is left running.
        return false;
    }
}

// Unlike endIfUnused(), this lets failures through to the caller, and a true result means that the
// loop over the documents ran to its end.
bool OfficeBackend::leaveIdle()
{
    m_d->m_transfer.clear();
    if (officePid() == 0)
        return false;
    OfficeConnection& connection = m_d->m_connection;
    const OfficeConnection::Session session = connection.session();
    connection.call(session.life, QStringLiteral("The open documents could not be closed"), [&] {
        // The components come as a finished list, so closing one does not disturb an enumeration
        // still under way.
        for (const css::uno::Any& component : OfficeDocuments::openComponents(session.context)) {
            const css::uno::Reference<css::util::XCloseable> closeable(component, css::uno::UNO_QUERY);
            const css::uno::Reference<css::lang::XComponent> disposable(component, css::uno::UNO_QUERY);
            // With true, a component that objects to being closed takes over the duty to close
            // itself later. One that cannot be closed this way is disposed, and one that offers
            // neither interface is passed over.
            if (closeable.is())
                closeable->close(true);
            else if (disposable.is())
                disposable->dispose();
        }
    });
    return true;
}

std::size_t OfficeBackend::keptObjectCount() const
{
    return m_d->m_connection.keptObjectCount();
}

OfficeConnection& OfficeBackend::connection()
{
    return m_d->m_connection;
}

SheetTransfer& OfficeBackend::transfer()
{
    return m_d->m_transfer;
}

void OfficeBackend::store(CalcDocument& document, const QString& path)
{
    UnoCalcDocument& uno = UnoCalcDocument::of(document);
    const QString action = QStringLiteral("Cannot store %1").arg(QDir::toNativeSeparators(path));
    try {
        m_d->m_connection.call(uno.life(), action, [&] {
            try {
                // The empty password means that the file is stored without encryption.
                OfficeDocuments::storeToFile(uno.document(), path, QString());
            } catch (const css::task::ErrorCodeIOException& error) {
                // Translated while the office's own exception is still at hand, so its error code
                // can go into the Failure.
                throw OfficeConnection::ioFailure(error, action);
            }
        });
    } catch (const OfficeLost&) {
        // Handled first, so that a lost office is reported as it is and not as trouble with this
        // file.
        throw;
    } catch (Failure& failure) {
        // Without the office's words, the action names the file.
        if (failure.isUnexplained())
            failure.naming(path, QStringLiteral("Cannot store"));
        // The failure was caught by reference, so what goes on to the caller carries the file name
        // added above.
        throw;
    }
}

void OfficeBackend::close(CalcDocument& document)
{
    // The document brings its own session life, so the close is aimed at the session it was opened
    // in.
    UnoCalcDocument& uno = UnoCalcDocument::of(document);
    m_d->m_connection.closeDocument(uno.life(), uno.document());
}
