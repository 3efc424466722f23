/*
 * Lets long work process events and ends it by exception once a process-wide flag is set.
 */
#include "EventLoop.h"

#include "Failure.h"

#include <QCoreApplication>

namespace {
bool g_abandoned = false;
unsigned long long g_yields = 0;
}

namespace EventLoop {

void yield()
{
    ++g_yields;
    if (!g_abandoned)
        QCoreApplication::processEvents();
    // Tested again because an event handled just above may have called abandon().
    if (g_abandoned)
        throw Abandoned{};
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

} // namespace EventLoop
