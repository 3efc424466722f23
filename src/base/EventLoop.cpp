#include "base/EventLoop.h"

#include "base/Failure.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

namespace {
// Read and counted by every thread that runs an import, the builders of documents beside the main one too.
std::atomic<bool> g_abandoned = false;
std::atomic<unsigned long long> g_yields = 0;
// The thread whose posted work is held while it waits for a call into the office; none when no call is.
std::atomic<QThread*> g_holdingThread { nullptr };

const QEvent::Type PostedWorkType = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedWork : public QEvent
{
public:
    PostedWork(QObject* context, std::function<void()> work)
        : QEvent(PostedWorkType)
        , context(context)
        , work(std::move(work))
    { }

    QPointer<QObject> context;
    std::function<void()> work;
};

// Receives the posted work on the main thread. Work that arrives while a call is pending is kept aside
// here, whichever loop delivered it, and posted again once the call returned.
class Gate : public QObject
{
public:
    bool event(QEvent* event) override
    {
        if (event->type() != PostedWorkType)
            return QObject::event(event);
        auto* posted = static_cast<PostedWork*>(event);
        if (g_holdingThread && QThread::currentThread() == g_holdingThread) {
            m_held.emplace_back(posted->context, std::move(posted->work));
            return true;
        }
        if (posted->context && posted->work)
            posted->work();
        return true;
    }

    void release()
    {
        std::deque<std::pair<QPointer<QObject>, std::function<void()>>> held;
        held.swap(m_held);
        for (auto& [context, work] : held) {
            if (context)
                QCoreApplication::postEvent(this, new PostedWork(context, std::move(work)));
        }
    }

private:
    std::deque<std::pair<QPointer<QObject>, std::function<void()>>> m_held;
};

Gate* gate()
{
    static std::once_flag made;
    static Gate* instance = nullptr;
    std::call_once(made, [] {
        instance = new Gate;
        // Made on whichever thread posts first; its work belongs to the main thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            instance->moveToThread(app->thread());
    });
    return instance;
}

} // namespace

namespace EventLoop {

void yield()
{
    ++g_yields;
    if (!g_abandoned)
        QCoreApplication::processEvents();
    if (g_abandoned)
        throw Abandoned {};
}

void waitForEvents()
{
    ++g_yields;
    if (!g_abandoned)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (g_abandoned)
        throw Abandoned {};
}

void abandon()
{
    g_abandoned = true;
}

bool isAbandoned()
{
    return g_abandoned;
}

void resetAbandoned()
{
    g_abandoned = false;
}

unsigned long long yieldCount()
{
    return g_yields;
}

void post(QObject* context, std::function<void()> work)
{
    QCoreApplication::postEvent(gate(), new PostedWork(context, std::move(work)));
}

void holdPosted()
{
    g_holdingThread = QThread::currentThread();
}

void releaseHeld()
{
    g_holdingThread = nullptr;
    gate()->release();
}

} // namespace EventLoop
