#pragma once

#include "base/OfficeCalls.h"

#include <memory>
#include <QList>
#include <QObject>
#include <QPointer>
#include <vector>

class QEvent;

/**
 * @brief Keeps the window painted and answering the desktop while a call into the office is pending.
 *
 * Spins the main thread's event loop for window-system traffic and painting only: user input, timers and
 * socket notifiers are left where they are, and the program's own posted work waits at its gate
 * (EventLoop::post). Input that reaches the application anyway, and a request to close, are held back and
 * handed on once the call returned: the close at once, the rest as posted events.
 */
class WindowCallWaiter : public QObject, public CallWaiter
{
public:
    WindowCallWaiter();
    ~WindowCallWaiter() override;

    void wait(PendingCall& call) override;

    /// How many restricted passes of the event loop the calls took so far; for tests.
    int passes() const { return m_passes; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Held
    {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };

    void handOnHeld();

    bool m_waiting = false;
    int m_passes = 0;
    std::vector<Held> m_held;
};
