/*
 * Connects to the office, makes new Calc documents in it, and can start connecting early on a
 * thread of its own. connect() binds one session to a CalcOffice, whose documents all share that
 * session's life and one desktop. The staging settings are copied at that moment, so
 * setStagedImport() has to come before connect() to have an effect. The warm-up drops the session
 * it gets: its use is that the connection has been made, and callers hear only whether it was
 * reached.
 */
#include "import/uno/UnoOfficeSuite.h"

#include "base/EventLoop.h"
#include "import/uno/process/OfficeConnection.h"
#include "import/uno/SheetTransfer.h"
#include "import/uno/UnoCalcDocument.h"
#include "import/uno/UnoConvert.h"

#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <QObject>

namespace {

class UnoCalcOffice : public CalcOffice
{
public:
    UnoCalcOffice(OfficeConnection& connection, SheetTransfer& transfer, OfficeConnection::Session session,
        bool stagedImport, int heldWorkbooks)
        : m_connection(connection)
        , m_transfer(transfer)
        , m_session(std::move(session))
        , m_stagedImport(stagedImport)
        , m_heldWorkbooks(heldWorkbooks)
    { }

    std::shared_ptr<CalcDocument> newDocument() override
    {
        css::uno::Sequence<css::beans::PropertyValue> arguments;
        // A headless office paints its windows all the same, and painting sheets imported one after the
        // other crashes it after a few dozen; a hidden window is never painted.
        if (m_connection.process().headless())
            arguments = UnoConvert::properties({ { "Hidden", css::uno::Any(true) } });
        const QString action = QStringLiteral("Cannot make a new Calc document");
        auto document = m_connection.call(m_session.life, action, [&] {
            if (!m_desktop.is())
                m_desktop = css::frame::Desktop::create(m_session.context);
            const css::uno::Reference<css::lang::XComponent> component
                = m_desktop->loadComponentFromURL("private:factory/scalc", "_blank", 0, arguments);
            css::uno::Reference<css::sheet::XSpreadsheetDocument> spreadsheet(component, css::uno::UNO_QUERY);
            // The query gives an empty reference for a null component as well as for one that is
            // no spreadsheet; throwing keeps a UnoCalcDocument from being built around nothing.
            if (!spreadsheet.is())
                throw css::uno::RuntimeException();
            return spreadsheet;
        });
        auto calc = std::make_shared<UnoCalcDocument>(m_connection, m_transfer, m_session.life, document);
        // Done before the document is handed out, because staging has to be on before the first
        // view().
        if (m_stagedImport)
            calc->enableStaging(m_heldWorkbooks);
        return calc;
    }

private:
    OfficeConnection& m_connection;
    SheetTransfer& m_transfer;
    OfficeConnection::Session m_session;
    bool m_stagedImport;
    int m_heldWorkbooks;
    /// Made by the first document: every later one opens in it.
    css::uno::Reference<css::frame::XDesktop2> m_desktop;
};

} // namespace

UnoOfficeSuite::UnoOfficeSuite(OfficeConnection& connection, SheetTransfer& transfer)
    : m_connection(connection)
    , m_transfer(transfer)
{ }

std::shared_ptr<CalcOffice> UnoOfficeSuite::connect()
{
    return std::make_shared<UnoCalcOffice>(
        m_connection, m_transfer, m_connection.session(), m_stagedImport, m_heldWorkbooks);
}

bool UnoOfficeSuite::isInstalled()
{
    return m_connection.isInstalled();
}

void UnoOfficeSuite::holdOffice(bool held)
{
    m_connection.holdSession(held);
}

UnoOfficeSuite::~UnoOfficeSuite()
{
    if (m_warmUp.joinable()) {
        // Must precede the join, which would otherwise wait for the whole connection attempt. The
        // join itself cannot be left out: destroying a joinable std::thread terminates the
        // program.
        m_connection.abandonConnecting();
        m_warmUp.join();
    }
}

void UnoOfficeSuite::warmUp(WarmUpDone done)
{
    if (!m_warmUpReceiver)
        m_warmUpReceiver = std::make_unique<QObject>();
    {
        const std::lock_guard lock(m_warmUpMutex);
        // An empty callback still starts a warm-up; there is just nobody to tell.
        if (done)
            m_warmUpWaiting.push_back(std::move(done));
        if (m_warmingUp)
            return;
        m_warmingUp = true;
    }
    // Done connecting: all it has left is to post its outcome.
    if (m_warmUp.joinable())
        m_warmUp.join();
    QObject* receiver = m_warmUpReceiver.get();
    // The old thread has to be joined by now, since assigning to a joinable std::thread terminates
    // the program.
    m_warmUp = std::thread([this, receiver] {
        bool reached = false;
        try {
            m_connection.session();
            reached = true;
        } catch (...) {
            // Whatever stopped it, the office was not reached: that is what the asking thread hears.
        }
        std::vector<WarmUpDone> waiting;
        {
            // Taking the list and clearing the flag under one lock leaves no gap: a request either
            // gets into this list or finds the flag down and starts a new warm-up.
            const std::lock_guard lock(m_warmUpMutex);
            waiting.swap(m_warmUpWaiting);
            m_warmingUp = false;
        }
        for (WarmUpDone& done : waiting)
            EventLoop::post(receiver, [done = std::move(done), reached] { done(reached); });
    });
}
