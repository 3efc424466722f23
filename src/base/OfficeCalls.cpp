#include "base/OfficeCalls.h"

#include "base/EventLoop.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <QAbstractEventDispatcher>
#include <QThread>
#include <stdexcept>
#include <thread>

namespace {

class Call : public PendingCall
{
public:
    Call(const std::function<void()>& job, QThread* waiting)
        : m_job(job)
        , m_waiting(waiting)
        , m_startedAt(std::chrono::steady_clock::now())
    { }

    bool finished() const override
    {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }

    bool waitFor(std::chrono::milliseconds timeout) override
    {
        std::unique_lock lock(m_mutex);
        return m_done.wait_for(lock, timeout, [this] { return m_finished; });
    }

    std::chrono::steady_clock::time_point startedAt() const override { return m_startedAt; }

    /// On the worker.
    void execute()
    {
        try {
            m_job();
        } catch (...) {
            m_failure = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
            // Under the lock: the waiting thread may destroy the call as soon as it sees it finished.
            m_done.notify_all();
            if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(m_waiting))
                dispatcher->wakeUp();
        }
    }

    void rethrow() const
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    const std::function<void()>& m_job;
    QThread* m_waiting;
    const std::chrono::steady_clock::time_point m_startedAt;
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::exception_ptr m_failure;
};

/// One thread that makes the calls, one at a time, for as long as the program runs.
class Worker
{
public:
    ~Worker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void start(Call& call)
    {
        {
            std::lock_guard lock(m_mutex);
            m_call = &call;
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
        }
        m_changed.notify_all();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stopping || m_call; });
            if (m_stopping)
                return;
            Call* call = std::exchange(m_call, nullptr);
            lock.unlock();
            call->execute();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    Call* m_call = nullptr;
    bool m_stopping = false;
};

Worker& worker()
{
    static Worker instance;
    return instance;
}

// Written by the installing thread, read by every thread that calls into an office (the reading pool's
// threads too): atomic, so a reader sees either the whole installation or none of it.
std::atomic<CallWaiter*> g_waiter { nullptr };
std::atomic<QThread*> g_waitingThread { nullptr };
std::atomic<bool> g_pending { false };

} // namespace

namespace OfficeCalls {

void install(CallWaiter* waiter)
{
    // The thread first: a waiter seen by another thread always comes with the thread it waits on.
    if (waiter) {
        g_waitingThread = QThread::currentThread();
        g_waiter = waiter;
    } else {
        g_waiter = nullptr;
        g_waitingThread = nullptr;
    }
}

CallWaiter* installedWaiter()
{
    return g_waiter;
}

bool pending()
{
    return g_pending && QThread::currentThread() == g_waitingThread;
}

namespace detail {

bool waitsHere()
{
    return g_waiter && QThread::currentThread() == g_waitingThread;
}

void runWaiting(const std::function<void()>& job)
{
    // Nothing of the program runs while a call is pending; a second call would mean something did.
    if (g_pending)
        throw std::logic_error("An office call began while another one was pending.");
    Call call(job, g_waitingThread.load());
    g_pending = true;
    EventLoop::holdPosted();
    worker().start(call);
    try {
        g_waiter.load()->wait(call);
    } catch (...) {
        while (!call.waitFor(std::chrono::hours(1))) { }
        g_pending = false;
        EventLoop::releaseHeld();
        throw;
    }
    // A waiter returns only once the call finished; this only makes sure of it.
    while (!call.waitFor(std::chrono::hours(1))) { }
    g_pending = false;
    EventLoop::releaseHeld();
    call.rethrow();
}

} // namespace detail

} // namespace OfficeCalls
