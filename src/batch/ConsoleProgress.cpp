#include "batch/ConsoleProgress.h"

#include <QTextStream>

using namespace std::chrono_literals;

ConsoleProgress::ConsoleProgress(QTextStream* progress)
    : m_progress(progress)
{
    if (m_progress)
        OfficeCalls::install(this);
}

ConsoleProgress::~ConsoleProgress()
{
    if (OfficeCalls::installedWaiter() == this)
        OfficeCalls::install(nullptr);
}

void ConsoleProgress::setProgressText(const QString& text)
{
    // The run resets the bar to "Progress Bar" when it ends: nothing to show for that.
    if (text.startsWith(QLatin1String("Processing: ")))
        progressLine(QStringLiteral("%1% %2").arg(m_percent, 4).arg(text));
    else
        m_text.clear();
}

void ConsoleProgress::progressLine(const QString& text)
{
    m_text = text;
    m_textSince = std::chrono::steady_clock::now();
    if (!m_progress)
        return;
    *m_progress << text << '\n';
    m_progress->flush();
}

void ConsoleProgress::wait(PendingCall& call)
{
    using Clock = std::chrono::steady_clock;
    bool lineOpen = false;
    for (;;) {
        const auto now = Clock::now();
        // Only a call pending for the quiet time shows anything (short calls in a row leave no lines);
        // then once per whole second spent on the workbook.
        const auto nextShow = std::max(call.startedAt() + QuietTime,
            m_textSince + std::chrono::ceil<std::chrono::seconds>(now - m_textSince + 1ms));
        const auto timeout = m_text.isEmpty() || !m_progress
            ? std::chrono::milliseconds(1000)
            : std::chrono::ceil<std::chrono::milliseconds>(nextShow - now);
        if (call.waitFor(timeout))
            break;
        if (m_text.isEmpty() || !m_progress || Clock::now() - call.startedAt() < QuietTime)
            continue;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_textSince);
        // Rewritten in place: carriage return, the text, and the rest of the line cleared.
        *m_progress << '\r' << m_text << QStringLiteral(" (%1 s)").arg(seconds.count()) << "\x1b[K";
        m_progress->flush();
        lineOpen = true;
    }
    if (lineOpen) {
        *m_progress << '\n';
        m_progress->flush();
    }
}
