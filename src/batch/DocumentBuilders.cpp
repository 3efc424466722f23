#include "batch/DocumentBuilders.h"

#include "base/EventLoop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace DocumentBuilders {

void buildAll(int documents, int builders, const std::function<std::unique_ptr<Builder>(int place)>& make)
{
    std::atomic<int> next { 0 };
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    const auto work = [&](Builder& builder) {
        // Once the run is interrupted no new document is begun.
        for (int document = next++; document < documents && !EventLoop::isAbandoned(); document = next++)
            builder.build(document);
    };
    std::vector<std::thread> threads;
    for (int place = 2; place <= builders; ++place) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ++running;
        }
        threads.emplace_back([&, place] {
            try {
                if (const std::unique_ptr<Builder> builder = make(place))
                    work(*builder);
            } catch (...) {
                // An office that cannot be started builds nothing; the others take its documents.
            }
            const std::lock_guard<std::mutex> lock(mutex);
            --running;
            ended.notify_all();
        });
    }
    // Whatever ends this thread's part, the others are waited for first.
    std::exception_ptr stopped;
    try {
        if (const std::unique_ptr<Builder> builder = make(1))
            work(*builder);
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (ended.wait_for(lock, std::chrono::milliseconds(50), [&] { return running == 0; }))
                    break;
            }
            // Lets an interruption be seen while the others build.
            EventLoop::yield();
        }
    } catch (...) {
        stopped = std::current_exception();
    }
    for (std::thread& thread : threads)
        thread.join();
    if (stopped)
        std::rethrow_exception(stopped);
}

} // namespace DocumentBuilders
