#include "EventLoop.h"

#include "Failure.h"

#include <QCoreApplication>

namespace {
bool g_abandoned = false;
}

namespace EventLoop {

void yield()
{
    if (!g_abandoned)
        QCoreApplication::processEvents();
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

} // namespace EventLoop
