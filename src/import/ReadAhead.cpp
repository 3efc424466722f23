/*
 * Passes workbooks that were read ahead to whoever asks for them, with one mutex guarding the list
 * of slices. expect() registers a slice, deliver() fills in its carrier and wakes the waiters, and
 * find() searches until the path turns up or no undelivered slice lists it. Each expected slice
 * must be delivered, even an empty one after a failure, or find() goes on waiting for its paths.
 */
#include "import/ReadAhead.h"

#include <chrono>

int ReadAhead::expect(const QStringList& paths)
{
    const std::lock_guard lock(m_mutex);
    // Slices are only ever appended, so the index returned here stays valid as the slice's number.
    m_slices.append(Slice { paths, std::nullopt });
    return static_cast<int>(m_slices.size()) - 1;
}

void ReadAhead::deliver(int slice, Carrier carrier)
{
    {
        const std::lock_guard lock(m_mutex);
        if (slice < 0 || slice >= m_slices.size())
            return;
        m_slices[slice].carrier = std::move(carrier);
    }
    m_delivered.notify_all();
}

std::optional<ReadAhead::Found> ReadAhead::find(
    const QString& path, const std::function<void()>& whileWaiting)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        bool pending = false;
        for (const Slice& slice : std::as_const(m_slices)) {
            if (!slice.paths.contains(path))
                continue;
            if (!slice.carrier) {
                pending = true;
                continue;
            }
            for (const Workbook& workbook : slice.carrier->workbooks) {
                if (workbook.path == path)
                    return Found { slice.carrier->file, workbook };
            }
        }
        if (!pending)
            return std::nullopt;
        // Short waits: the caller's event loop must go on answering (an interruption, the window).
        m_delivered.wait_for(lock, std::chrono::milliseconds(50));
        // The callback runs unlocked so that deliver() is not held up and the callback may throw
        // or call back into this object. The slices may have changed meanwhile, hence the fresh
        // search.
        if (whileWaiting) {
            lock.unlock();
            whileWaiting();
            lock.lock();
        }
    }
}

QList<ReadAhead::Workbook> ReadAhead::carried(const QString& file) const
{
    const std::lock_guard lock(m_mutex);
    for (const Slice& slice : m_slices) {
        if (slice.carrier && slice.carrier->file == file)
            return slice.carrier->workbooks;
    }
    return {};
}

int ReadAhead::carriedCount() const
{
    const std::lock_guard lock(m_mutex);
    int count = 0;
    for (const Slice& slice : m_slices)
        count += slice.carrier ? static_cast<int>(slice.carrier->workbooks.size()) : 0;
    return count;
}
