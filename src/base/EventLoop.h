#pragma once

#include <functional>

class QObject;

// The one place where long operations give the window's event loop a turn.
namespace EventLoop {

/// Processes pending events; throws Abandoned when the main window was closed meanwhile.
void yield();
/**
 * As yield(), waiting for an event first when none is pending: for a wait that something else ends by
 * waking this thread's event dispatcher (QAbstractEventDispatcher::wakeUp()), which counts as an event.
 */
void waitForEvents();

/// Marks every running handler as abandoned (the main window is closing).
void abandon();
bool isAbandoned();

/// Clears the abandoned mark; for tests that close and reopen windows in one process.
void resetAbandoned();

/// How many times yield() has been called in this process; for measurements and tests.
unsigned long long yieldCount();

/**
 * Runs @p work on the main thread at a later turn of its event loop, unless @p context is gone by then;
 * never while a call into the office is pending (it waits for the call to return). Safe from any thread.
 */
void post(QObject* context, std::function<void()> work);

/// Holds the work posted to this thread from now on: a call into the office is pending. OfficeCalls calls
/// it as a call starts and releaseHeld() as it returns.
void holdPosted();
/// Ends the hold and posts again the work that arrived meanwhile.
void releaseHeld();

} // namespace EventLoop
