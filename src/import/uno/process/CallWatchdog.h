#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

/**
 * @brief Gives up on a process that cannot answer a pending call; the expiry action then runs on the
 * watchdog's own thread (it kills the office, which makes the blocked call return).
 *
 * A call is given up when, for its limit in a row, the process is stopped or makes no progress (uses less
 * than 2 % of one core), or when it keeps the process busy past the busy limit. A busy process outliving
 * the limit is left to work. The process is looked at through the probe a few times per second at most,
 * and only once a call has been pending for a sampling interval: short calls in a row cost no look and no
 * wake-up.
 *
 * Arming nests: only the outermost scope counts.
 *
 * Threads: scopes are armed and looked at from whichever thread makes a call (the caller's and the
 * worker's scopes of one call nest as one); m_mutex guards all the watchdog's thread shares with them.
 * The probe and the expiry action run on the watchdog's thread, outside the lock.
 */
class CallWatchdog
{
public:
    /// What the probe sees of the process.
    struct Sample
    {
        /// CPU time used so far, user and system.
        std::chrono::nanoseconds cpu {};
        /// Stopped by a signal or a tracer: whatever it was doing does not go on.
        bool stopped = false;
    };
    /// Looks at the process; std::nullopt when there is none to look at, which counts as no progress.
    using Probe = std::function<std::optional<Sample>()>;

    enum class Expiry
    {
        None,
        /// Stopped or without progress for the call's limit.
        Unresponsive,
        /// Busy with one call for longer than the busy limit.
        Overlong,
    };

    static constexpr std::chrono::milliseconds DefaultSampleInterval { 250 };
    static constexpr std::chrono::milliseconds DefaultBusyLimit { std::chrono::minutes(30) };

    CallWatchdog(std::function<void()> onExpiry, Probe probe,
        std::chrono::milliseconds sampleInterval = DefaultSampleInterval,
        std::chrono::milliseconds busyLimit = DefaultBusyLimit);
    ~CallWatchdog();
    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    /// Arms the watchdog for the lifetime of the scope.
    class Scope
    {
    public:
        /// @p timeout: how long the process may go without progress while the call is pending.
        Scope(CallWatchdog& watchdog, std::chrono::milliseconds timeout);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        /// Whether the call was given up while this scope was armed.
        bool expired() const;
        /// Why it was given up; None while it was not.
        Expiry expiry() const;

    private:
        CallWatchdog& m_watchdog;
    };

private:
    struct CpuAt
    {
        std::chrono::steady_clock::time_point at;
        std::chrono::nanoseconds cpu;
    };

    void arm(std::chrono::milliseconds timeout);
    void disarm();
    Expiry expiry() const;
    void run();
    /// Takes a sample of the pending call; what to give up for. Watchdog thread only.
    Expiry judge(const std::optional<Sample>& sample, std::chrono::steady_clock::time_point now);

    std::function<void()> m_onExpiry;
    Probe m_probe;
    const std::chrono::milliseconds m_sampleInterval;
    const std::chrono::milliseconds m_busyLimit;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    int m_depth = 0;
    bool m_armed = false;
    Expiry m_expiry = Expiry::None;
    bool m_stopping = false;
    /// Outermost arms so far: tells the thread that a new call began.
    unsigned m_calls = 0;
    std::chrono::steady_clock::time_point m_armedAt;
    std::chrono::milliseconds m_timeout {};
    /// When the thread wakes next by itself; max() while it waits to be armed.
    std::chrono::steady_clock::time_point m_sleepingUntil = std::chrono::steady_clock::time_point::max();

    // The pending call as the thread has seen it so far.
    unsigned m_sampledCall = 0;
    /// From the newest sample at least a limit old to the latest one.
    std::deque<CpuAt> m_window;
    std::optional<std::chrono::steady_clock::time_point> m_unansweringSince;
};
