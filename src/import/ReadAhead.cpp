/*
 * Keeps a list of parts under one mutex, through which the threads that read workbooks hand their
 * results to the thread that merges. expect() appends a part without a carrier, deliver() fills it
 * in and wakes the waiting threads, and find() scans the list again until a delivered part holds
 * the path or no undelivered part lists it. A path must be expected before it is looked for, since
 * find() returns at once for one that is not listed.
 */
#include "import/ReadAhead.h"

#include "base/Failure.h"

#include <QAbstractEventDispatcher>
#include <QThread>

namespace {

/// Throws a part's failure unless it leaves the part's workbooks to the merging office.
void throwUnlessFailure(const std::exception_ptr& failure)
{
    // std::rethrow_exception() must not be given a null pointer.
    if (!failure)
        return;
    try {
        std::rethrow_exception(failure);
    } catch (const Failure&) {
        // The reading office could not read them: the merging office opens them itself.
    }
}

} // namespace

int ReadAhead::expect(const QStringList& paths)
{
    const std::lock_guard lock(m_mutex);
    m_parts.append(Part { paths, std::nullopt, {} });
    // The number is the part's index and stays valid because parts are only appended: with two
    // already there, the new one gets 2.
    return static_cast<int>(m_parts.size()) - 1;
}

void ReadAhead::deliver(int part, Carrier carrier, std::exception_ptr failure)
{
    {
        const std::lock_guard lock(m_mutex);
        if (part < 0 || part >= m_parts.size())
            return;
        m_parts[part].carrier = std::move(carrier);
        m_parts[part].failure = std::move(failure);
        // Under the lock: a thread leaves m_dispatching under it too, so its dispatcher is still there.
        for (QThread* thread : std::as_const(m_dispatching)) {
            if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread))
                dispatcher->wakeUp();
        }
    }
    m_delivered.notify_all();
}

std::optional<ReadAhead::Found> ReadAhead::find(
    const QString& path, const std::function<void()>& waitForEvents)
{
    QThread* const thread = QThread::currentThread();
    const bool inEventLoop = waitForEvents && QAbstractEventDispatcher::instance(thread);
    std::unique_lock lock(m_mutex);
    // Every wake-up scans from the start: the lock was released meanwhile, so the list may have
    // grown, and the delivery may have been another part's.
    for (;;) {
        bool pending = false;
        for (const Part& part : std::as_const(m_parts)) {
            if (!part.paths.contains(path))
                continue;
            if (!part.carrier) {
                // The scan goes on, as a later part listing the same path may already be
                // delivered.
                pending = true;
                continue;
            }
            throwUnlessFailure(part.failure);
            for (const Workbook& workbook : part.carrier->workbooks) {
                if (workbook.path == path)
                    return Found { part.carrier->file, workbook };
            }
        }
        if (!pending)
            return std::nullopt;
        ++m_waiting;
        if (!inEventLoop) {
            m_delivered.wait(lock);
            --m_waiting;
            continue;
        }
        // A delivery between the unlock and the wait still wakes it: the dispatcher keeps the wake-up.
        m_dispatching.append(thread);
        lock.unlock();
        std::exception_ptr stopped;
        try {
            waitForEvents();
        } catch (...) {
            // Held until the lock is taken again, so that the thread leaves m_dispatching and
            // m_waiting before the exception goes on.
            stopped = std::current_exception();
        }
        lock.lock();
        m_dispatching.removeOne(thread);
        --m_waiting;
        if (stopped)
            std::rethrow_exception(stopped);
    }
}

QList<ReadAhead::Workbook> ReadAhead::carried(const QString& file) const
{
    const std::lock_guard lock(m_mutex);
    for (const Part& part : m_parts) {
        if (part.carrier && part.carrier->file == file)
            return part.carrier->workbooks;
    }
    return {};
}

int ReadAhead::carriedCount() const
{
    const std::lock_guard lock(m_mutex);
    int count = 0;
    // A part not yet delivered has no carrier and adds nothing.
    for (const Part& part : m_parts)
        count += part.carrier ? static_cast<int>(part.carrier->workbooks.size()) : 0;
    return count;
}

int ReadAhead::waitingCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_waiting;
}
