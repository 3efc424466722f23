#include "BatchWindowState.h"

#include <QTextStream>

using namespace std::chrono_literals;

BatchWindowState::BatchWindowState(SheetNaming::NamingOption naming, QTextStream* progress)
    : m_naming(naming)
    , m_progress(progress)
{
    if (m_progress)
        OfficeCalls::install(this);
}

BatchWindowState::~BatchWindowState()
{
    if (OfficeCalls::installedWaiter() == this)
        OfficeCalls::install(nullptr);
}

void BatchWindowState::setProgressText(const QString& text)
{
    // The run resets the bar to "Progress Bar" when it ends: nothing to show for that.
    if (text.startsWith(QLatin1String("Processing: "))) {
        m_text = text;
        m_textSince = std::chrono::steady_clock::now();
        progressLine(progressText());
    } else {
        m_text.clear();
    }
}

QString BatchWindowState::progressText() const
{
    return QStringLiteral("%1% %2").arg(m_percent, 4).arg(m_text);
}

void BatchWindowState::progressLine(const QString& text)
{
    if (!m_progress)
        return;
    *m_progress << text << '\n';
    m_progress->flush();
}

void BatchWindowState::wait(PendingCall& call)
{
    using Clock = std::chrono::steady_clock;
    bool lineOpen = false;
    for (;;) {
        const auto now = Clock::now();
        const auto spent = now - m_textSince;
        // The next whole second spent on the workbook, or the end of the quiet time.
        const auto nextShow = m_textSince
            + std::max<Clock::duration>(QuietTime, std::chrono::ceil<std::chrono::seconds>(spent + 1ms));
        const auto timeout = m_text.isEmpty() || !m_progress
            ? std::chrono::milliseconds(1000)
            : std::chrono::ceil<std::chrono::milliseconds>(nextShow - now);
        if (call.waitFor(timeout))
            break;
        if (m_text.isEmpty() || !m_progress || Clock::now() - m_textSince < QuietTime)
            continue;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_textSince);
        // Rewritten in place: carriage return, the text, and the rest of the line cleared.
        *m_progress << '\r' << progressText() << QStringLiteral(" (%1 s)").arg(seconds.count()) << "\x1b[K";
        m_progress->flush();
        lineOpen = true;
    }
    if (lineOpen)
        progressLine(QString());
}
