/*
 * Carries a termination signal out of its handler through a pipe: the handler writes one byte, and
 * a socket notifier on the reading end runs the callback in the event loop.
 */
#include "base/TerminationSignals.h"

#include <csignal>
#include <fcntl.h>
#include <QObject>
#include <QSocketNotifier>
#include <unistd.h>

namespace {

int signalPipe[2] = { -1, -1 };

extern "C" void onSignal(int number)
{
    // Only async-signal-safe calls here: the event loop picks the signal up from the pipe.
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

namespace TerminationSignals {

void watch(QObject* parent, std::function<void()> onFirst)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [notifier, onFirst = std::move(onFirst)] {
        unsigned char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        // Disabled before the callback, which may run an event loop of its own: a second signal's
        // byte then stays unread in the pipe.
        notifier->setEnabled(false);
        onFirst();
    });
    for (const int number : { SIGINT, SIGTERM, SIGHUP })
        std::signal(number, onSignal);
}

} // namespace TerminationSignals
