#include "import/uno/process/CallWatchdog.h"

#include <algorithm>

namespace {

// Below this share of one core a process counts as making no progress.
constexpr int CpuShareDivisor = 50;

} // namespace

CallWatchdog::CallWatchdog(std::function<void()> onExpiry, Probe probe,
    std::chrono::milliseconds sampleInterval, std::chrono::milliseconds busyLimit)
    : m_onExpiry(std::move(onExpiry))
    , m_probe(std::move(probe))
    , m_sampleInterval(std::max(sampleInterval, std::chrono::milliseconds(1)))
    , m_busyLimit(busyLimit)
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
        if (m_depth++ > 0)
            return;
        m_armed = true;
        m_expiry = Expiry::None;
        ++m_calls;
        m_armedAt = std::chrono::steady_clock::now();
        m_timeout = timeout;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        // While calls come in a row the thread wakes once per interval by itself and finds the new call
        // then: arming costs no wake-up. Only a thread waiting to be armed is woken.
        wake = m_armedAt + m_sampleInterval < m_sleepingUntil;
    }
    if (wake)
        m_changed.notify_all();
}

void CallWatchdog::disarm()
{
    // No wake-up: the thread finds the watchdog disarmed when it looks next.
    std::lock_guard lock(m_mutex);
    if (--m_depth == 0)
        m_armed = false;
}

CallWatchdog::Expiry CallWatchdog::expiry() const
{
    std::lock_guard lock(m_mutex);
    return m_expiry;
}

void CallWatchdog::run()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(m_mutex);
    unsigned seenCalls = 0;
    while (!m_stopping) {
        const auto now = Clock::now();
        if (!m_armed || m_expiry != Expiry::None) {
            // A call since the last look: more are likely to follow, so look again after an interval
            // rather than wait for arming to wake the thread.
            if (m_calls != seenCalls && m_expiry == Expiry::None) {
                seenCalls = m_calls;
                m_sleepingUntil = now + m_sampleInterval;
                m_changed.wait_until(lock, m_sleepingUntil);
            } else {
                seenCalls = m_calls;
                m_sleepingUntil = Clock::time_point::max();
                m_changed.wait(lock);
            }
            continue;
        }
        seenCalls = m_calls;
        // Calls shorter than an interval are never looked at.
        if (now < m_armedAt + m_sampleInterval) {
            m_sleepingUntil = m_armedAt + m_sampleInterval;
            m_changed.wait_until(lock, m_sleepingUntil);
            continue;
        }
        const unsigned call = m_calls;
        lock.unlock();
        // Outside the lock: the probe reads the process table, and arming must not wait for it.
        const std::optional<Sample> sample = m_probe();
        lock.lock();
        if (m_stopping || !m_armed || m_calls != call)
            continue;
        const auto sampledAt = Clock::now();
        const Expiry expiry = judge(sample, sampledAt);
        if (expiry == Expiry::None) {
            m_sleepingUntil = sampledAt + m_sampleInterval;
            m_changed.wait_until(lock, m_sleepingUntil);
            continue;
        }
        m_expiry = expiry;
        lock.unlock();
        m_onExpiry();
        lock.lock();
    }
}

CallWatchdog::Expiry CallWatchdog::judge(
    const std::optional<Sample>& sample, std::chrono::steady_clock::time_point now)
{
    if (m_sampledCall != m_calls) {
        m_sampledCall = m_calls;
        m_window.clear();
        m_unansweringSince.reset();
    }
    if (now - m_armedAt >= m_busyLimit)
        return Expiry::Overlong;

    if (!sample || sample->stopped) {
        if (!m_unansweringSince)
            m_unansweringSince = now;
        else if (now - *m_unansweringSince >= m_timeout)
            return Expiry::Unresponsive;
    } else {
        m_unansweringSince.reset();
    }
    if (!sample)
        return Expiry::None;

    m_window.push_back({ now, sample->cpu });
    const auto windowStart = now - m_timeout;
    while (m_window.size() > 1 && m_window[1].at <= windowStart)
        m_window.pop_front();
    const CpuAt& first = m_window.front();
    if (first.at > windowStart)
        return Expiry::None;
    // CPU time going back (another process behind the probe) is no progress either.
    const auto used = sample->cpu - first.cpu;
    return used * CpuShareDivisor < now - first.at ? Expiry::Unresponsive : Expiry::None;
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
    return m_watchdog.expiry() != Expiry::None;
}

CallWatchdog::Expiry CallWatchdog::Scope::expiry() const
{
    return m_watchdog.expiry();
}
