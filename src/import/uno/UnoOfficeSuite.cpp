#include "import/uno/UnoOfficeSuite.h"

#include "base/EventLoop.h"
#include "import/uno/process/OfficeConnection.h"
#include "import/uno/SheetStaging.h"
#include "import/uno/SheetTransfer.h"
#include "import/uno/UnoCalcDocument.h"
#include "import/uno/UnoConvert.h"

#include <algorithm>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/DispatchHelper.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <limits>
#include <optional>
#include <QObject>

using UnoConvert::toQt;
using UnoConvert::toUno;

namespace {

class UnoDesktop : public Desktop
{
public:
    UnoDesktop(OfficeConnection& connection, SheetTransfer& transfer, std::shared_ptr<BridgeLife> life,
        css::uno::Reference<css::frame::XDesktop2> desktop, bool stagedImport, int heldWorkbooks)
        : m_connection(connection)
        , m_transfer(transfer)
        , m_life(std::move(life))
        , m_desktop(std::move(desktop))
        , m_stagedImport(stagedImport)
        , m_heldWorkbooks(heldWorkbooks)
    { }

    std::shared_ptr<CalcDocument> loadComponentFromURL(const QString& url, const QString& targetFrame,
        int searchFlags, const QList<PropertyValue>& arguments) override
    {
        QList<PropertyValue> withHidden = arguments;
        const auto namedHidden
            = [](const PropertyValue& property) { return property.name == QLatin1String("Hidden"); };
        // A headless office paints its windows all the same, and painting sheets imported one after the
        // other crashes it after a few dozen; a hidden window is never painted.
        if (m_connection.process().headless()
            && std::none_of(arguments.begin(), arguments.end(), namedHidden))
            withHidden.append(PropertyValue { QStringLiteral("Hidden"), true });
        const auto properties = UnoConvert::toUno(withHidden);
        auto document = m_connection.call(m_life, QStringLiteral("Cannot open %1").arg(url), [&] {
            const css::uno::Reference<css::lang::XComponent> component
                = m_desktop->loadComponentFromURL(toUno(url), toUno(targetFrame), searchFlags, properties);
            if (!component.is())
                throw css::uno::RuntimeException();
            css::uno::Reference<css::sheet::XSpreadsheetDocument> spreadsheet(component, css::uno::UNO_QUERY);
            if (!spreadsheet.is()) {
                css::uno::Reference<css::util::XCloseable> closeable(component, css::uno::UNO_QUERY);
                if (closeable.is())
                    closeable->close(true);
                throw css::uno::RuntimeException(toUno(QStringLiteral("%1 is not a spreadsheet").arg(url)));
            }
            return spreadsheet;
        });
        auto calc = std::make_shared<UnoCalcDocument>(m_connection, m_life, document);
        if (m_stagedImport && url == QLatin1String("private:factory/scalc"))
            calc->enableStaging(m_transfer, m_heldWorkbooks);
        return calc;
    }

private:
    OfficeConnection& m_connection;
    SheetTransfer& m_transfer;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::frame::XDesktop2> m_desktop;
    bool m_stagedImport;
    int m_heldWorkbooks;
};

class UnoDispatcher : public Dispatcher
{
public:
    UnoDispatcher(OfficeConnection& connection, SheetTransfer& transfer, std::shared_ptr<BridgeLife> life,
        css::uno::Reference<css::frame::XDispatchHelper> helper)
        : m_connection(connection)
        , m_transfer(transfer)
        , m_life(std::move(life))
        , m_helper(std::move(helper))
    { }

    void executeDispatch(CalcFrame& frame, const QString& command, const QString& targetFrame,
        int searchFlags, const QList<PropertyValue>& arguments) override
    {
        auto* unoFrame = dynamic_cast<UnoCalcFrame*>(&frame);
        if (!unoFrame)
            throw Failure(QStringLiteral("The frame does not belong to the office."));
        if (command == QLatin1String(".uno:Paste")) {
            // The frame's view is asked of the office the first time.
            const css::uno::Reference<css::sheet::XSpreadsheetView> view = m_connection.call(unoFrame->life(),
                QStringLiteral("The command %1 failed").arg(command), [&] { return unoFrame->view(); });
            if (SheetStaging* staging = unoFrame->staging())
                staging->pasteCopied(m_transfer, unoFrame->life(), view);
            else if (auto note = m_transfer.pasteInto(unoFrame->life(), unoFrame->frame(), view))
                unoFrame->note(std::move(*note));
            return;
        }
        auto properties = UnoConvert::toUno(arguments);
        std::optional<sal_Int16> sheetNumber;
        if (command == QLatin1String(".uno:JumpToTable")) {
            // The sheet number is a 16-bit item; a 32-bit value is silently ignored.
            for (sal_Int32 i = 0; i < properties.getLength(); ++i) {
                css::beans::PropertyValue& property = properties.getArray()[i];
                sal_Int32 number = 0;
                if (property.Name == "Nr" && (property.Value >>= number)) {
                    if (number < 0 || number > std::numeric_limits<sal_Int16>::max())
                        throw Failure(QStringLiteral("Overflow"), ErrorNumber::Overflow);
                    property.Value <<= static_cast<sal_Int16>(number);
                    sheetNumber = static_cast<sal_Int16>(number);
                }
            }
        }
        m_connection.call(unoFrame->life(), QStringLiteral("The command %1 failed").arg(command), [&] {
            // A staged document's pastes only note where they go: its jumps need not switch the view.
            if (sheetNumber && unoFrame->staging()) {
                unoFrame->staging()->jumpTo(*sheetNumber);
                return;
            }
            m_helper->executeDispatch(
                unoFrame->dispatchProvider(), toUno(command), toUno(targetFrame), searchFlags, properties);
        });
    }

private:
    OfficeConnection& m_connection;
    SheetTransfer& m_transfer;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::frame::XDispatchHelper> m_helper;
};

class UnoServiceManager : public ServiceManager
{
public:
    UnoServiceManager(OfficeConnection& connection, SheetTransfer& transfer,
        OfficeConnection::Session session, bool stagedImport, int heldWorkbooks)
        : m_connection(connection)
        , m_transfer(transfer)
        , m_session(std::move(session))
        , m_stagedImport(stagedImport)
        , m_heldWorkbooks(heldWorkbooks)
    { }

    std::shared_ptr<Desktop> createDesktop() override
    {
        auto desktop = m_connection.call(m_session.life, QStringLiteral("The office has no desktop"),
            [&] { return css::frame::Desktop::create(m_session.context); });
        return std::make_shared<UnoDesktop>(
            m_connection, m_transfer, m_session.life, desktop, m_stagedImport, m_heldWorkbooks);
    }

    std::shared_ptr<Dispatcher> createDispatcher() override
    {
        // The office's helper keeps no state between dispatches: one serves every dispatcher.
        if (!m_helper.is()) {
            m_helper = m_connection.call(m_session.life, QStringLiteral("The office has no dispatch helper"),
                [&] { return css::frame::DispatchHelper::create(m_session.context); });
        }
        return std::make_shared<UnoDispatcher>(m_connection, m_transfer, m_session.life, m_helper);
    }

private:
    OfficeConnection& m_connection;
    SheetTransfer& m_transfer;
    OfficeConnection::Session m_session;
    bool m_stagedImport;
    int m_heldWorkbooks;
    css::uno::Reference<css::frame::XDispatchHelper> m_helper;
};

} // namespace

UnoOfficeSuite::UnoOfficeSuite(OfficeConnection& connection, SheetTransfer& transfer)
    : m_connection(connection)
    , m_transfer(transfer)
{ }

std::shared_ptr<ServiceManager> UnoOfficeSuite::createServiceManager()
{
    return std::make_shared<UnoServiceManager>(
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
            const std::lock_guard lock(m_warmUpMutex);
            waiting.swap(m_warmUpWaiting);
            m_warmingUp = false;
        }
        for (WarmUpDone& done : waiting)
            EventLoop::post(receiver, [done = std::move(done), reached] { done(reached); });
    });
}
