#pragma once

#include "base/OfficeCalls.h"
#include "import/CalcApi.h"
#include "import/uno/process/CallWatchdog.h"
#include "import/uno/process/InsideCall.h"
#include "import/uno/process/OfficeOptions.h"
#include "import/uno/process/OfficeProcess.h"

#include <atomic>
#include <chrono>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace com::sun::star::task {
class ErrorCodeIOException;
}

/// The life of one bridge to the office; lost once the office behind it is gone.
struct BridgeLife
{
    std::atomic<bool> lost { false };
};

/**
 * @brief The connection to the office over its pipe, and the boundary every call into the office passes.
 *
 * Connects to an office already serving the pipe, else starts one and waits for it. A dead bridge is
 * noticed (disposing event, disposed calls) and the next session() starts afresh. Every call runs under
 * a watchdog that kills the office when it stops answering while the call is pending (stopped, or no
 * progress for the call limit), or when one call keeps it busy for half an hour; UNO exceptions leave as
 * Failure or OfficeLost only.
 *
 * Threads, the rules of every member in one place:
 * - call() and closeDocument() come from the thread that owns the connection (a reading office's own
 *   thread for the pool's). Their function runs inside a connection call (InsideCall.h): on the worker
 *   thread while the window waits for it (OfficeCalls), on the spot otherwise; a call made from inside
 *   it runs on the spot too, and the watchdog counts the outermost only. keptUntilClosed() and
 *   inMainLoop() are used inside a connection call.
 * - session(), holdSession(), abandonConnecting() and killOffice() may come from any thread (the window
 *   connects on a thread of its own to warm the office up).
 * - m_sessionMutex guards the session: the bridge, its context and life, the held session and the local
 *   UNO runtime. Every member that looks at them takes it (disconnect(), shutDownOffice() and the probe of
 *   a failed call too), and holds it across a call into the office only while connecting.
 * - m_keptMutex guards the objects kept for open documents, taken inside connection calls and by
 *   dropping the bridge; it is taken after m_sessionMutex, never before.
 * - A session's BridgeLife::lost is atomic: the office's bridge thread sets it as the bridge goes, and
 *   so do failed calls; once set it stays.
 * - The watchdog's thread (CallWatchdog) touches the office's processes only: killOffice() and the probe
 *   of their usage. The options the connection was made with never change.
 */
class OfficeConnection
{
public:
    explicit OfficeConnection(const OfficeOptions& options);
    ~OfficeConnection();
    OfficeConnection(const OfficeConnection&) = delete;
    OfficeConnection& operator=(const OfficeConnection&) = delete;

    struct Session
    {
        css::uno::Reference<css::uno::XComponentContext> context;
        std::shared_ptr<BridgeLife> life;
    };

    const OfficeProcess& process() const { return m_process; }
    bool isInstalled() const;
    /// The live session, connecting first (and starting the office) when there is none. One thread at a time
    /// connects; the others wait for its session.
    Session session();
    /// Makes a connect that waits for the office, and every later one, give up: its owner is going away.
    void abandonConnecting() noexcept { m_connectAbandoned = true; }
    /**
     * While held, a session that is lost stays lost: session() throws OfficeLost instead of starting a
     * new office. The session current when holding starts (or the first one made while held) is kept.
     */
    void holdSession(bool held);
    /// Drops the bridge; the office keeps running.
    void disconnect() noexcept;
    /// Asks the office to terminate; kills it when it has not ended within a few seconds.
    void shutDownOffice() noexcept;
    /// Kills every process of the office at once. Safe from any thread.
    void killOffice() const noexcept;

    /**
     * Runs a function that calls into the office. @p action describes it for a failure whose office
     * message is empty: that failure is Failure::unexplained().
     */
    template <typename F>
    auto call(const std::shared_ptr<BridgeLife>& life, const QString& action, F&& function)
        -> decltype(function())
    {
        if (!life || life->lost)
            throw OfficeLost(lostMessage());
        CallWatchdog::Scope scope(m_watchdog, m_callTimeout);
        // On the worker thread when the window waits for it (OfficeCalls), on this one otherwise: marked
        // on whichever thread runs it.
        const auto inside = [&function]() -> decltype(function()) {
            const InsideCall::Scope mark;
            return function();
        };
        try {
            if constexpr (std::is_void_v<decltype(function())>) {
                OfficeCalls::run(inside);
                throwIfExpired(scope, *life);
            } else {
                auto result = OfficeCalls::run(inside);
                throwIfExpired(scope, *life);
                return result;
            }
        } catch (const css::uno::RuntimeException& e) {
            fail(e, true, scope.expiry(), life, action);
        } catch (const css::uno::Exception& e) {
            fail(e, false, scope.expiry(), life, action);
        }
    }

    /**
     * Runs @p function on the office's own main thread, where the office shows documents in windows; on
     * the spot in a headless office, which paints none. Inside a connection call only (InsideCall.h), and
     * @p function runs inside it too.
     *
     * Some of the office's calls change a document without taking the lock its main thread paints under
     * (XSpreadsheets2::importSheet among them): made from our side they run on a bridge thread while the
     * main thread paints the document's window, and now and then the office crashes painting a view
     * half torn down. The office calls us back from its main loop instead, and what we call from inside
     * that callback runs on its main thread, under its lock; its windows then show the document once the
     * function has returned.
     */
    template <typename F>
    auto inMainLoop(const std::shared_ptr<BridgeLife>& life, F&& function) -> decltype(function())
    {
        using Result = decltype(function());
        MERGELOFT_ASSERT_INSIDE_CALL();
        if (m_process.headless())
            return function();
        if constexpr (std::is_void_v<Result>) {
            runInMainLoop(life, [&] { function(); });
        } else {
            std::optional<Result> result;
            runInMainLoop(life, [&] { result.emplace(function()); });
            return std::move(*result);
        }
    }

    static QString lostMessage();
    /// What an office exception says: its message without the office's source lines; empty when that
    /// leaves nothing.
    static QString messageOf(const css::uno::Exception& error);
    /**
     * The failure for an I/O error of the office (a store that failed), to be thrown from within call():
     * the message as call() words it (unexplained, described by @p action, when the office gave none),
     * and where the error's class names a cause, the number for it (ErrorNumber::DiskFull,
     * ErrorNumber::PermissionDenied).
     */
    static Failure ioFailure(const css::task::ErrorCodeIOException& error, const QString& action);
    /**
     * Closes a document without saving (disposes what cannot be closed), then releases the objects kept
     * for it; Failure or OfficeLost when the office refuses or is gone.
     */
    void closeDocument(
        const std::shared_ptr<BridgeLife>& life, const css::uno::Reference<css::uno::XInterface>& document);
    /**
     * Keeps @p object, taken from @p document, until closeDocument() has closed that document (or the
     * bridge is gone), and returns it. Released while its document is open, an office object is torn
     * down by the office while it works on our next call, which now and then corrupts the document's
     * list of listeners and crashes the office; once the document is closed, its objects know, and
     * releasing them touches nothing of it.
     */
    template <typename T>
    css::uno::Reference<T> keptUntilClosed(
        const css::uno::Reference<css::uno::XInterface>& document, css::uno::Reference<T> object)
    {
        keep(document, object);
        return object;
    }
    /// The same for an object the office handed over in an Any.
    css::uno::Any keptUntilClosed(
        const css::uno::Reference<css::uno::XInterface>& document, css::uno::Any object)
    {
        if (object.getValueTypeClass() == css::uno::TypeClass_INTERFACE)
            keep(document, *static_cast<css::uno::XInterface* const*>(object.getValue()));
        return object;
    }
    /// How many objects are kept for open documents; for tests.
    std::size_t keptObjectCount() const;
    QString timeoutMessage() const;
    /// Why a call that kept the office busy for too long failed.
    static QString overlongMessage();

private:
    Session sessionNow();
    // These three expect m_sessionMutex held.
    void dropBridge() noexcept;
    void connect(bool mayStart);
    bool tryConnect();
    void throwIfExpired(const CallWatchdog::Scope& scope, BridgeLife& life) const;
    QString expiryMessage(CallWatchdog::Expiry expiry) const;
    std::optional<CallWatchdog::Sample> probeOffice(qint64& pid) const;
    /// The failure of a call: the office's message, else unexplained and described by @p action.
    static Failure failureOf(const css::uno::Exception& error, const QString& action, int number = 0);
    [[noreturn]] void fail(const css::uno::Exception& error, bool runtime, CallWatchdog::Expiry expiry,
        const std::shared_ptr<BridgeLife>& life, const QString& action);
    bool answers(const std::shared_ptr<BridgeLife>& life);
    /// inMainLoop(): posts @p job to the office's main loop and waits until it has run there; rethrows what
    /// it threw. A lost office ends the wait with a DisposedException.
    void runInMainLoop(const std::shared_ptr<BridgeLife>& life, const std::function<void()>& job);
    void keep(const css::uno::Reference<css::uno::XInterface>& document,
        const css::uno::Reference<css::uno::XInterface>& object);
    std::vector<css::uno::Reference<css::uno::XInterface>> takeKept(
        const css::uno::Reference<css::uno::XInterface>& document);

    struct KeptObjects
    {
        css::uno::Reference<css::uno::XInterface> document;
        std::vector<css::uno::Reference<css::uno::XInterface>> objects;
        std::unordered_set<css::uno::XInterface*> seen;
    };

    // Safe from any thread: set once, or thread-safe themselves.
    OfficeProcess m_process;
    std::chrono::milliseconds m_callTimeout;
    std::chrono::milliseconds m_connectTimeout;
    CallWatchdog m_watchdog;
    std::atomic<bool> m_connectAbandoned { false };

    // The session, guarded by m_sessionMutex.
    std::mutex m_sessionMutex;
    bool m_usesLocalContext = false;
    css::uno::Reference<css::uno::XComponentContext> m_local;
    css::uno::Reference<css::bridge::XBridge> m_bridge;
    css::uno::Reference<css::uno::XComponentContext> m_context;
    std::shared_ptr<BridgeLife> m_life;
    bool m_held = false;
    std::shared_ptr<BridgeLife> m_heldLife;

    // The objects kept for open documents, guarded by m_keptMutex.
    mutable std::mutex m_keptMutex;
    std::unordered_map<css::uno::XInterface*, KeptObjects> m_kept;
};
