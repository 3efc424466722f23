#pragma once

#include <QtGlobal>

/**
 * @brief The rule for code that talks to the office's objects directly: it runs inside a connection call.
 *
 * That is the function given to OfficeConnection::call() (closeDocument() makes one too), or one that
 * inMainLoop() runs on the office's main thread from within such a function. There the call's watchdog
 * watches the office, the office's exceptions leave as Failure or OfficeLost, and in the window the work
 * runs on the worker thread while the event loop goes on (OfficeCalls). Functions that expect it say
 * "inside a connection call" and check it in debug builds with MERGELOFT_ASSERT_INSIDE_CALL(); release
 * builds only count.
 */
namespace InsideCall {

/// Whether the current thread runs the function of a connection call right now.
bool now() noexcept;

/// Marks the current thread as running a connection call's function while it lives; nests.
class Scope
{
public:
    Scope() noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

} // namespace InsideCall

#define MERGELOFT_ASSERT_INSIDE_CALL()                                                                       \
    Q_ASSERT_X(InsideCall::now(), Q_FUNC_INFO, "calls into the office outside a connection call")
