#pragma once

// The one place where long operations give the window's event loop a turn.
namespace EventLoop {

/// Processes pending events; throws Abandoned when the main window was closed meanwhile.
void yield();

/// Marks every running handler as abandoned (the main window is closing).
void abandon();
bool isAbandoned();

/// Clears the abandoned mark; for tests that close and reopen windows in one process.
void resetAbandoned();

/// How many times yield() has been called in this process; for measurements and tests.
unsigned long long yieldCount();

} // namespace EventLoop
