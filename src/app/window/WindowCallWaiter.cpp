#include "window/WindowCallWaiter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>

using namespace std::chrono_literals;

namespace {

// Short calls end before a pass of the event loop would be worth it.
constexpr auto PlainWait = 20ms;

// The input and requests that would let the program act; everything else (painting, exposure, geometry,
// activation, the platform's own queued work) goes on while the call is pending.
bool heldBack(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
    case QEvent::Close:
    case QEvent::Quit:
    case QEvent::Timer:
        return true;
    default:
        return false;
    }
}

} // namespace

WindowCallWaiter::WindowCallWaiter()
{
    OfficeCalls::install(this);
}

WindowCallWaiter::~WindowCallWaiter()
{
    if (OfficeCalls::installedWaiter() == this)
        OfficeCalls::install(nullptr);
}

void WindowCallWaiter::wait(PendingCall& call)
{
    if (call.waitFor(PlainWait))
        return;
    // ExcludeUserInputEvents keeps the window system's input queued, X11ExcludeTimers (honoured by every
    // Unix dispatcher) fires no timer, ExcludeSocketNotifiers wakes no notifier. Posted events still go
    // out: the platform and the widgets' painting need them, and the program's own posted work holds
    // itself back at its gate. The filter catches what arrives by other ways (input sent directly,
    // a close request) and hands it on after the call.
    const QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeUserInputEvents
        | QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers | QEventLoop::WaitForMoreEvents;
    QCoreApplication::instance()->installEventFilter(this);
    m_waiting = true;
    while (!call.finished()) {
        ++m_passes;
        QCoreApplication::processEvents(flags);
    }
    m_waiting = false;
    QCoreApplication::instance()->removeEventFilter(this);
    handOnHeld();
}

bool WindowCallWaiter::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_waiting || !heldBack(event->type()))
        return false;
    m_held.push_back({ watched, std::unique_ptr<QEvent>(event->clone()) });
    return true;
}

void WindowCallWaiter::handOnHeld()
{
    std::vector<Held> held;
    held.swap(m_held);
    for (Held& item : held) {
        if (!item.receiver)
            continue;
        // A close takes effect as the call returns, as it would have at the next yield: the handler
        // that made the call unwinds there.
        if (item.event->type() == QEvent::Close)
            QCoreApplication::sendEvent(item.receiver, item.event.get());
        else
            QCoreApplication::postEvent(item.receiver, item.event.release());
    }
}
