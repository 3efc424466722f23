#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

/**
 * @brief A deadline around calls that may block forever; when it passes, the expiry action runs on the
 * watchdog's own thread (it kills the office, which makes the blocked call return).
 *
 * Arming nests: only the outermost scope sets the deadline.
 */
class CallWatchdog
{
public:
    explicit CallWatchdog(std::function<void()> onExpiry);
    ~CallWatchdog();
    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    /// Arms the watchdog for the lifetime of the scope.
    class Scope
    {
    public:
        Scope(CallWatchdog& watchdog, std::chrono::milliseconds timeout);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        /// Whether the deadline passed while this scope was armed.
        bool expired() const;

    private:
        CallWatchdog& m_watchdog;
    };

private:
    void arm(std::chrono::milliseconds timeout);
    void disarm();
    bool expired() const;
    void run();

    std::function<void()> m_onExpiry;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    int m_depth = 0;
    bool m_armed = false;
    bool m_expired = false;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_deadline;
    /// When the thread wakes next by itself; max() while it waits to be armed.
    std::chrono::steady_clock::time_point m_sleepingUntil = std::chrono::steady_clock::time_point::max();
};
