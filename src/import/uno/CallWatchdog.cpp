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
    {
        std::lock_guard lock(m_mutex);
        if (m_depth++ > 0)
            return;
        m_armed = true;
        m_expired = false;
        ++m_generation;
        m_deadline = std::chrono::steady_clock::now() + timeout;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_changed.notify_all();
}

void CallWatchdog::disarm()
{
    {
        std::lock_guard lock(m_mutex);
        if (--m_depth > 0)
            return;
        m_armed = false;
    }
    m_changed.notify_all();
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
        if (!m_armed || m_expired) {
            m_changed.wait(lock);
            continue;
        }
        const unsigned generation = m_generation;
        const auto deadline = m_deadline;
        const bool changed = m_changed.wait_until(
            lock, deadline, [&] { return m_stopping || !m_armed || m_generation != generation; });
        if (!changed) {
            m_expired = true;
            lock.unlock();
            m_onExpiry();
            lock.lock();
        }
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
