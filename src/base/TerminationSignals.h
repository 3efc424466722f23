#pragma once

#include <functional>

class QObject;

namespace TerminationSignals {

/**
 * Turns SIGINT, SIGTERM and SIGHUP into one call of @p onFirst on the thread of @p parent's event loop,
 * so the program ends the way it does when asked through its own means (its office shut down or left as
 * it should be). Later signals change nothing. Also ignores SIGPIPE: a write to the pipe of an office that
 * died must fail as a call, not end the program. One watch per process.
 */
void watch(QObject* parent, std::function<void()> onFirst);

} // namespace TerminationSignals
