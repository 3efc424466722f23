#include "import/uno/process/OfficeConnection.h"

#include "import/uno/process/UnoStrings.h"

#include <com/sun/star/awt/AsyncCallback.hpp>
#include <com/sun/star/awt/XCallback.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XEventListener.hpp>
#include <com/sun/star/task/ErrorCodeIOException.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <condition_variable>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <csignal>
#include <mutex>
#include <QDir>
#include <QRegularExpression>
#include <QtGlobal>
#include <rtl/bootstrap.hxx>
#include <rtl/ref.hxx>
#include <thread>

using namespace std::chrono_literals;
using UnoStrings::toQt;
using UnoStrings::toUno;

namespace {

/// How long no office process may be listed before a starting office counts as ended: soffice hands over
/// from its launcher to the office's own process, and a list taken in between can miss both.
constexpr auto EndedAfter = 3s;
/// How many times one connection starts an office: a second start covers an office that crashed while
/// setting up a new profile; one that fails twice will not start.
constexpr int MostStarts = 2;
/// Between two tries to connect, and between two looks at whether a terminated office has ended: short
/// beside the second or more either takes, long enough not to busy the machine.
constexpr auto PollStep = 100ms;
/// How long a terminated office gets to end by itself before it is killed: ending by itself it releases
/// its profile and its pipe, which a killed one leaves for the next start to clean up.
constexpr auto TerminateGrace = 10s;

class BridgeListener : public cppu::WeakImplHelper1<css::lang::XEventListener>
{
public:
    explicit BridgeListener(std::shared_ptr<BridgeLife> life)
        : m_life(std::move(life))
    { }

    void SAL_CALL disposing(const css::lang::EventObject&) override { m_life->lost = true; }

private:
    std::shared_ptr<BridgeLife> m_life;
};

/// A job the office runs for us from its main loop: what we call from inside notify() runs on the office's
/// main thread, which waits for our answer.
class MainLoopJob : public cppu::WeakImplHelper1<css::awt::XCallback>
{
public:
    explicit MainLoopJob(const std::function<void()>& job)
        : m_job(job)
    { }

    void SAL_CALL notify(const css::uno::Any&) override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_state != State::Posted)
                return;
            m_state = State::Running;
        }
        std::exception_ptr error;
        try {
            t_inMainLoop = true;
            // Part of the connection call that posted it, on a thread of the office's bridge.
            const InsideCall::Scope inside;
            m_job();
        } catch (...) {
            error = std::current_exception();
        }
        t_inMainLoop = false;
        std::lock_guard lock(m_mutex);
        m_error = error;
        m_state = State::Done;
        m_changed.notify_all();
    }

    /// Waits until the job has run, or until the office is lost before it started; rethrows what it threw.
    void wait(const BridgeLife& life)
    {
        std::unique_lock lock(m_mutex);
        // A job that started runs to its end: its calls fail at once once the office is gone.
        while (m_state != State::Done) {
            if (m_state == State::Posted && life.lost) {
                m_state = State::Abandoned;
                throw css::lang::DisposedException(rtl::OUString("The office was lost."));
            }
            m_changed.wait_for(lock, LostCheckInterval);
        }
        if (m_error)
            std::rethrow_exception(m_error);
    }

    static bool inMainLoop() { return t_inMainLoop; }

private:
    enum class State
    {
        Posted,
        Running,
        Done,
        Abandoned,
    };
    /// How often a wait for a job not yet started looks whether the office is still there.
    static constexpr std::chrono::milliseconds LostCheckInterval { 100 };
    static thread_local bool t_inMainLoop;

    const std::function<void()>& m_job;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Posted;
    std::exception_ptr m_error;
};

thread_local bool MainLoopJob::t_inMainLoop = false;

// One local UNO runtime per process, shared by every connection and disposed with the last of them.
// Held on the heap: a static reference would be released after the runtime is gone and crash at exit.
std::mutex localMutex;
int localUsers = 0;
css::uno::Reference<css::uno::XComponentContext>* localContext = nullptr;

css::uno::Reference<css::uno::XComponentContext> acquireLocalContext()
{
    std::lock_guard lock(localMutex);
    if (!localContext) {
        // The bridge writes to the pipe of an office that may have just died: that must be an error
        // on the write, not the end of this program (nor a crash report of a test harness's handler).
        ::signal(SIGPIPE, SIG_IGN);
        if (qEnvironmentVariableIsEmpty("URE_BOOTSTRAP")) {
            // Without it the local runtime finds no type library and the first Desktop call crashes.
            rtl::Bootstrap::set(rtl::OUString("URE_BOOTSTRAP"),
                rtl::OUString::createFromAscii(
                    "vnd.sun.star.pathname:" MERGELOFT_LO_PROGRAM_DIR "/fundamentalrc"));
        }
        try {
            localContext = new css::uno::Reference<css::uno::XComponentContext>(
                cppu::defaultBootstrap_InitialComponentContext());
        } catch (const cppu::BootstrapException& e) {
            throw Failure(QStringLiteral("The UNO runtime could not be started: ") + toQt(e.getMessage()));
        } catch (const css::uno::Exception& e) {
            throw Failure(QStringLiteral("The UNO runtime could not be started: ") + toQt(e.Message));
        }
    }
    ++localUsers;
    return *localContext;
}

void releaseLocalContext() noexcept
{
    std::lock_guard lock(localMutex);
    if (--localUsers > 0)
        return;
    try {
        css::uno::Reference<css::lang::XComponent> component(*localContext, css::uno::UNO_QUERY);
        if (component.is())
            component->dispose();
    } catch (const css::uno::Exception&) { }
    delete localContext;
    localContext = nullptr;
}

/// The error number for the class of an office I/O error code (its bits 8 to 12), 0 for a class that names
/// no cause a user can act on.
int ioErrorNumber(sal_Int32 code)
{
    constexpr sal_Int32 Access = 5;
    constexpr sal_Int32 Space = 9;
    switch ((code >> 8) & 0x1f) {
    case Access:
        return ErrorNumber::PermissionDenied;
    case Space:
        return ErrorNumber::DiskFull;
    default:
        return 0;
    }
}

} // namespace

OfficeConnection::OfficeConnection(const OfficeOptions& options)
    : m_process(OfficeProcess::locate(options.sofficePath),
        options.profileDir.isEmpty() ? OfficeProcess::defaultProfileDir() : options.profileDir,
        options.headless)
    , m_callTimeout(std::max(options.callTimeoutMs, 1))
    , m_connectTimeout(std::max(options.connectTimeoutMs, 1))
    , m_watchdog([this] { killOffice(); }, [this, pid = qint64 { 0 }]() mutable { return probeOffice(pid); })
{
    m_process.setEndsWithProgram(options.endsWithProgram);
}

OfficeConnection::~OfficeConnection()
{
    disconnect();
    std::lock_guard lock(m_sessionMutex);
    if (m_usesLocalContext) {
        m_local.clear();
        releaseLocalContext();
    }
}

bool OfficeConnection::isInstalled() const
{
    return OfficeProcess::answersVersion(m_process.soffice());
}

OfficeConnection::Session OfficeConnection::session()
{
    // Connecting may wait for an office that is starting: the window waits for it as for a call.
    return OfficeCalls::run([this] { return sessionNow(); });
}

OfficeConnection::Session OfficeConnection::sessionNow()
{
    std::lock_guard lock(m_sessionMutex);
    if (m_held && m_heldLife && m_heldLife->lost)
        throw OfficeLost(lostMessage());
    if (!m_life || m_life->lost || !m_context.is()) {
        dropBridge();
        connect(true);
    }
    if (m_held && !m_heldLife)
        m_heldLife = m_life;
    return Session { m_context, m_life };
}

void OfficeConnection::holdSession(bool held)
{
    std::lock_guard lock(m_sessionMutex);
    m_held = held;
    m_heldLife = held && m_life && !m_life->lost ? m_life : nullptr;
}

void OfficeConnection::connect(bool mayStart)
{
    if (m_process.soffice().isEmpty())
        throw Failure(QStringLiteral("No office installation was found."));
    if (!m_usesLocalContext) {
        m_local = acquireLocalContext();
        m_usesLocalContext = true;
    }
    const auto begin = std::chrono::steady_clock::now();
    auto lastSeen = begin;
    int starts = 0;
    for (;;) {
        if (tryConnect())
            return;
        const auto now = std::chrono::steady_clock::now();
        const bool gone = now - lastSeen > EndedAfter;
        if (!m_process.processes().isEmpty()) {
            lastSeen = now;
        } else if (starts == 0 || (gone && starts < MostStarts)) {
            // A second start covers an office that crashed while setting up a new profile.
            if (!mayStart)
                throw Failure(QStringLiteral("The office is not running."));
            m_process.start();
            ++starts;
            lastSeen = now;
        } else if (gone) {
            throw Failure(QStringLiteral("The office ended before it accepted a connection: ")
                + QDir::toNativeSeparators(m_process.soffice()));
        }
        if (m_connectAbandoned)
            throw Failure(QStringLiteral("The office was not waited for."));
        if (now - begin > m_connectTimeout)
            throw Failure(
                QStringLiteral("The office did not accept a connection within %1 seconds.")
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(m_connectTimeout).count()));
        std::this_thread::sleep_for(PollStep);
    }
}

bool OfficeConnection::tryConnect()
{
    css::uno::Reference<css::connection::XConnection> connection;
    try {
        connection
            = css::connection::Connector::create(m_local)->connect(toUno(m_process.connectDescription()));
    } catch (const css::connection::NoConnectException&) {
        return false;
    } catch (const css::uno::Exception& e) {
        throw Failure(toQt(e.Message));
    }

    // A stopped office accepts on the pipe but never answers the handshake: the watchdog ends it.
    CallWatchdog::Scope scope(m_watchdog, m_callTimeout);
    css::uno::Reference<css::bridge::XBridge> bridge;
    try {
        bridge = css::bridge::BridgeFactory::create(m_local)->createBridge(
            rtl::OUString(), rtl::OUString("urp"), connection, nullptr);
        css::uno::Reference<css::uno::XComponentContext> context(
            bridge->getInstance(rtl::OUString("StarOffice.ComponentContext")), css::uno::UNO_QUERY);
        if (!context.is())
            throw css::uno::RuntimeException(rtl::OUString("The office offers no component context."));
        auto life = std::make_shared<BridgeLife>();
        css::uno::Reference<css::lang::XComponent>(bridge, css::uno::UNO_QUERY_THROW)
            ->addEventListener(new BridgeListener(life));
        if (scope.expired())
            throw css::uno::RuntimeException(rtl::OUString("The office did not answer in time."));
        m_bridge = bridge;
        m_context = context;
        m_life = life;
    } catch (const css::uno::Exception&) {
        try {
            if (bridge.is())
                css::uno::Reference<css::lang::XComponent>(bridge, css::uno::UNO_QUERY_THROW)->dispose();
        } catch (const css::uno::Exception&) { }
        if (scope.expired())
            throw OfficeLost(expiryMessage(scope.expiry()));
        // The office went away while the connection was being set up; try again.
        return false;
    }
    if (const qint64 pid = m_process.mainPid())
        m_process.recordPid(pid);
    return true;
}

void OfficeConnection::disconnect() noexcept
{
    std::lock_guard lock(m_sessionMutex);
    dropBridge();
}

void OfficeConnection::dropBridge() noexcept
{
    if (m_life)
        m_life->lost = true;
    if (m_bridge.is()) {
        try {
            css::uno::Reference<css::lang::XComponent> component(m_bridge, css::uno::UNO_QUERY);
            if (component.is())
                component->dispose();
        } catch (const css::uno::Exception&) { }
    }
    m_context.clear();
    m_bridge.clear();
    m_life.reset();
    // Proxies of a bridge that is gone: releasing them sends nothing.
    std::unordered_map<css::uno::XInterface*, KeptObjects> kept;
    {
        std::lock_guard lock(m_keptMutex);
        kept.swap(m_kept);
    }
}

void OfficeConnection::shutDownOffice() noexcept
{
    try {
        if (!m_process.processes().isEmpty()) {
            Session current;
            {
                std::lock_guard lock(m_sessionMutex);
                // Connects to the running office only: starting one to end it would be absurd.
                if (!m_life || m_life->lost || !m_context.is()) {
                    dropBridge();
                    connect(false);
                }
                current = Session { m_context, m_life };
            }
            call(current.life, QString(), [&] { css::frame::Desktop::create(current.context)->terminate(); });
        }
    } catch (const std::exception&) { }
    disconnect();
    for (auto waited = 0ms; waited < TerminateGrace && !m_process.processes().isEmpty(); waited += PollStep)
        std::this_thread::sleep_for(PollStep);
    killOffice();
}

void OfficeConnection::killOffice() const noexcept
{
    m_process.signalAll(SIGKILL);
}

QString OfficeConnection::lostMessage()
{
    return QStringLiteral("The connection to the office was lost.");
}

QString OfficeConnection::timeoutMessage() const
{
    return QStringLiteral("The office stopped answering for %1 seconds and was ended.")
        .arg(static_cast<double>(m_callTimeout.count()) / 1000.0);
}

QString OfficeConnection::overlongMessage()
{
    return QStringLiteral("The office worked on one request for %1 minutes and was ended.")
        .arg(std::chrono::duration_cast<std::chrono::minutes>(CallWatchdog::DefaultBusyLimit).count());
}

QString OfficeConnection::expiryMessage(CallWatchdog::Expiry expiry) const
{
    return expiry == CallWatchdog::Expiry::Overlong ? overlongMessage() : timeoutMessage();
}

std::optional<CallWatchdog::Sample> OfficeConnection::probeOffice(qint64& pid) const
{
    // soffice.bin does the work; the launcher that started it only waits. Its id is kept between looks:
    // finding it scans every process's command line.
    if (!m_process.isMainProcess(pid))
        pid = m_process.mainPid();
    const std::optional<OfficeProcess::Usage> usage = OfficeProcess::usage(pid);
    if (!usage)
        return std::nullopt;
    return CallWatchdog::Sample { usage->cpu, usage->stopped };
}

void OfficeConnection::throwIfExpired(const CallWatchdog::Scope& scope, BridgeLife& life) const
{
    // The office was killed even though the call came back in the end: whatever it returned is gone.
    if (scope.expired()) {
        life.lost = true;
        throw OfficeLost(expiryMessage(scope.expiry()));
    }
}

bool OfficeConnection::answers(const std::shared_ptr<BridgeLife>& life)
{
    // A life another thread is replacing is lost already: the lock waits for no connect.
    if (life->lost)
        return false;
    css::uno::Reference<css::uno::XComponentContext> context;
    {
        std::lock_guard lock(m_sessionMutex);
        if (life != m_life || !m_context.is())
            return false;
        context = m_context;
    }
    try {
        context->getServiceManager();
        return !life->lost;
    } catch (const css::uno::Exception&) {
        return false;
    }
}

void OfficeConnection::fail(const css::uno::Exception& error, bool runtime, CallWatchdog::Expiry expiry,
    const std::shared_ptr<BridgeLife>& life, const QString& action)
{
    if (expiry != CallWatchdog::Expiry::None) {
        life->lost = true;
        throw OfficeLost(expiryMessage(expiry));
    }
    // A runtime exception is also what a dead bridge throws; only a probe tells the two apart.
    if (runtime && !answers(life)) {
        life->lost = true;
        throw OfficeLost(lostMessage());
    }
    throw failureOf(error, action);
}

Failure OfficeConnection::failureOf(const css::uno::Exception& error, const QString& action, int number)
{
    const QString message = messageOf(error);
    return message.isEmpty() ? Failure::unexplained(action, number) : Failure(message, number);
}

QString OfficeConnection::messageOf(const css::uno::Exception& error)
{
    QString message = toQt(error.Message).trimmed();
    // Many office exceptions carry nothing but the source line that raised them: no help to a user.
    static const QRegularExpression sourceLocationOnly(QStringLiteral("^at \\S+:\\d+$"));
    if (sourceLocationOnly.match(message).hasMatch())
        message.clear();
    // Nor does the office's source location after a message.
    static const QRegularExpression sourceLocation(QStringLiteral("\\s+at \\S+\\.[ch]xx:\\d+"));
    message.remove(sourceLocation);
    return message;
}

Failure OfficeConnection::ioFailure(const css::task::ErrorCodeIOException& error, const QString& action)
{
    return failureOf(error, action, ioErrorNumber(error.ErrCode));
}

void OfficeConnection::closeDocument(
    const std::shared_ptr<BridgeLife>& life, const css::uno::Reference<css::uno::XInterface>& document)
{
    call(life, QStringLiteral("The document could not be closed"), [&] {
        css::uno::Reference<css::util::XCloseable> closeable(document, css::uno::UNO_QUERY);
        if (closeable.is())
            closeable->close(true);
        else
            css::uno::Reference<css::lang::XComponent>(document, css::uno::UNO_QUERY_THROW)->dispose();
        // Released on the thread that makes the calls, after the close.
        takeKept(document).clear();
    });
}

void OfficeConnection::keep(const css::uno::Reference<css::uno::XInterface>& document,
    const css::uno::Reference<css::uno::XInterface>& object)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    if (!document.is() || !object.is())
        return;
    // The same object reached through another interface is another proxy: one identity per document.
    const css::uno::Reference<css::uno::XInterface> identity(document, css::uno::UNO_QUERY);
    if (!identity.is())
        return;
    std::lock_guard lock(m_keptMutex);
    KeptObjects& kept = m_kept[identity.get()];
    if (!kept.document.is())
        kept.document = identity;
    if (kept.seen.insert(object.get()).second)
        kept.objects.push_back(object);
}

std::vector<css::uno::Reference<css::uno::XInterface>> OfficeConnection::takeKept(
    const css::uno::Reference<css::uno::XInterface>& document)
{
    std::vector<css::uno::Reference<css::uno::XInterface>> objects;
    css::uno::Reference<css::uno::XInterface> identity;
    try {
        identity.set(document, css::uno::UNO_QUERY);
    } catch (const css::uno::Exception&) { }
    std::lock_guard lock(m_keptMutex);
    const auto entry = m_kept.find(identity.get());
    if (entry == m_kept.end())
        return objects;
    objects = std::move(entry->second.objects);
    objects.push_back(entry->second.document);
    m_kept.erase(entry);
    return objects;
}

std::size_t OfficeConnection::keptObjectCount() const
{
    std::lock_guard lock(m_keptMutex);
    std::size_t count = 0;
    for (const auto& [document, kept] : m_kept)
        count += kept.objects.size();
    return count;
}

void OfficeConnection::runInMainLoop(
    const std::shared_ptr<BridgeLife>& life, const std::function<void()>& job)
{
    // Already there: the office's main thread waits for this very callback.
    if (MainLoopJob::inMainLoop()) {
        job();
        return;
    }
    css::uno::Reference<css::uno::XComponentContext> context;
    {
        std::lock_guard lock(m_sessionMutex);
        if (m_life == life)
            context = m_context;
    }
    if (!context.is() || !life || life->lost)
        throw css::lang::DisposedException(rtl::OUString("The office was lost."));
    const rtl::Reference<MainLoopJob> posted(new MainLoopJob(job));
    css::awt::AsyncCallback::create(context)->addCallback(
        css::uno::Reference<css::awt::XCallback>(posted.get()), css::uno::Any());
    posted->wait(*life);
}
