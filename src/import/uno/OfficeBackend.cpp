#include "import/uno/OfficeBackend.h"

#include "import/uno/OfficeConnection.h"
#include "import/uno/RunClipboard.h"
#include "import/uno/UnoOfficeSuite.h"
#include "import/uno/UnoWorkbookReader.h"

class OfficeBackend::Private
{
public:
    explicit Private(const OfficeOptions& options)
        : m_options(options)
        , m_connection(options)
        , m_clipboard(m_connection)
        , m_office(m_connection, m_clipboard)
        , m_reader(m_connection, m_clipboard)
    {
        m_office.setStagedImport(options.stagedImport, options.heldWorkbooks);
    }

    OfficeOptions m_options;
    // Declared first, destroyed last: every office reference is gone before it disposes the local runtime.
    OfficeConnection m_connection;
    RunClipboard m_clipboard;
    UnoOfficeSuite m_office;
    UnoWorkbookReader m_reader;
};

OfficeBackend::OfficeBackend(const OfficeOptions& options)
    : m_d(std::make_unique<Private>(options))
{ }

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

void OfficeBackend::setStagedImport(bool staged, int heldWorkbooks)
{
    m_d->m_options.stagedImport = staged;
    m_d->m_options.heldWorkbooks = heldWorkbooks;
    m_d->m_office.setStagedImport(staged, heldWorkbooks);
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
    m_d->m_clipboard.clear();
    m_d->m_connection.shutDownOffice();
}

OfficeConnection& OfficeBackend::connection()
{
    return m_d->m_connection;
}
