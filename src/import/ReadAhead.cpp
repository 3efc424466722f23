#include "import/ReadAhead.h"

#include <chrono>

int ReadAhead::expect(const QStringList& paths)
{
    const std::lock_guard lock(m_mutex);
    m_parts.append(Part { paths, std::nullopt });
    return static_cast<int>(m_parts.size()) - 1;
}

void ReadAhead::deliver(int part, Carrier carrier)
{
    {
        const std::lock_guard lock(m_mutex);
        if (part < 0 || part >= m_parts.size())
            return;
        m_parts[part].carrier = std::move(carrier);
    }
    m_delivered.notify_all();
}

std::optional<ReadAhead::Found> ReadAhead::find(
    const QString& path, const std::function<void()>& whileWaiting)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        bool pending = false;
        for (const Part& part : std::as_const(m_parts)) {
            if (!part.paths.contains(path))
                continue;
            if (!part.carrier) {
                pending = true;
                continue;
            }
            for (const Workbook& workbook : part.carrier->workbooks) {
                if (workbook.path == path)
                    return Found { part.carrier->file, workbook };
            }
        }
        if (!pending)
            return std::nullopt;
        // Short waits: the caller's event loop must go on answering (an interruption, the window).
        m_delivered.wait_for(lock, std::chrono::milliseconds(50));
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
    for (const Part& part : m_parts)
        count += part.carrier ? static_cast<int>(part.carrier->workbooks.size()) : 0;
    return count;
}
