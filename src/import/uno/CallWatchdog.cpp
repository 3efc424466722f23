/*
 * Runs an action on a separate thread when an armed scope outlasts its timeout. Arming only stores
 * a deadline under the mutex; the loop in run() sleeps towards it and tests the shared state again
 * after each wake. The thread starts with the first arming and the destructor joins it, so scopes
 * have to end before the watchdog does.
 */
#include "CallWatchdog.h"

CallWatchdog::CallWatchdog(std::function<void()> onExpiry)
    : m_onExpiry(std::move(onExpiry))
{ }

CallWatchdog::~CallWatchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CallWatchdog::arm(std::chrono::milliseconds timeout)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        // A nested timeout is ignored, even a shorter one.
        if (m_depth++ > 0)
            return;
        m_armed = true;
        m_expired = false;
        m_deadline = std::chrono::steady_clock::now() + timeout;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        // The thread sleeping to an earlier deadline finds the new one when it wakes: calls in a row then
        // cost no wake-up at all.
        wake = m_deadline < m_sleepingUntil;
    }
    // A thread sleeping until second 10 must be woken for a deadline at 5, but not for one at 20.
    if (wake)
        m_changed.notify_all();
}

void CallWatchdog::disarm()
{
    // No wake-up: the thread finds the watchdog disarmed when its deadline comes.
    std::lock_guard lock(m_mutex);
    if (--m_depth == 0)
        m_armed = false;
}

bool CallWatchdog::expired() const
{
    std::lock_guard lock(m_mutex);
    return m_expired;
}

void CallWatchdog::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // After an expiry the thread waits here for the next outermost arming, so the action runs
        // once per arming.
        if (!m_armed || m_expired) {
            m_sleepingUntil = std::chrono::steady_clock::time_point::max();
            m_changed.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < m_deadline) {
            m_sleepingUntil = m_deadline;
            m_changed.wait_until(lock, m_sleepingUntil);
            continue;
        }
        // Set before the action, so a call that the action releases already finds the scope
        // expired.
        m_expired = true;
        // The action runs unlocked, since the released caller needs the mutex to disarm.
        lock.unlock();
        m_onExpiry();
        lock.lock();
    }
}

CallWatchdog::Scope::Scope(CallWatchdog& watchdog, std::chrono::milliseconds timeout)
    : m_watchdog(watchdog)
{
    m_watchdog.arm(timeout);
}

CallWatchdog::Scope::~Scope()
{
    m_watchdog.disarm();
}

bool CallWatchdog::Scope::expired() const
{
    return m_watchdog.expired();
}
