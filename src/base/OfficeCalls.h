#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class QThread;

/**
 * @brief A call into the office that runs on the worker thread while the thread that made it waits.
 *
 * Given to CallWaiter::wait(); safe to look at from the waiting thread only.
 */
class PendingCall
{
public:
    virtual ~PendingCall() = default;
    /// Whether the call has returned (or thrown).
    virtual bool finished() const = 0;
    /// Blocks until the call returns or @p timeout passes; whether it returned.
    virtual bool waitFor(std::chrono::milliseconds timeout) = 0;
    /// When the call was handed to the worker.
    virtual std::chrono::steady_clock::time_point startedAt() const = 0;
};

/**
 * @brief How a thread spends the time a call into the office keeps it waiting.
 *
 * The window lets its event loop repaint meanwhile; the batch program shows how long the call takes.
 */
class CallWaiter
{
public:
    virtual ~CallWaiter() = default;
    /// Returns once @p call has finished. The worker wakes the waiting thread's event dispatcher then.
    virtual void wait(PendingCall& call) = 0;
};

/**
 * @brief The one way into the office: every call passes run().
 *
 * Without a waiter, run() calls the function on the spot. With one installed, a call made on the
 * installing thread runs on a worker thread while the waiter waits on the installing thread; calls from
 * any other thread (the worker itself included) run on the spot. Only one call is pending at a time:
 * starting another on the waiting thread while one is pending is a programming error.
 */
namespace OfficeCalls {

/// Makes calls from the current thread wait through @p waiter; nullptr restores waiting plainly.
void install(CallWaiter* waiter);
CallWaiter* installedWaiter();
/// Whether a call made on the waiting thread is pending right now.
bool pending();

namespace detail {
bool waitsHere();
/// Runs @p job on the worker and waits for it through the installed waiter; rethrows what it threw.
void runWaiting(const std::function<void()>& job);
} // namespace detail

template <typename F> auto run(F&& function) -> decltype(function())
{
    using Result = decltype(function());
    static_assert(!std::is_reference_v<Result>, "office calls return values");
    if (!detail::waitsHere())
        return function();
    if constexpr (std::is_void_v<Result>) {
        detail::runWaiting([&] { function(); });
    } else {
        std::optional<Result> result;
        detail::runWaiting([&] { result.emplace(function()); });
        return std::move(*result);
    }
}

} // namespace OfficeCalls
