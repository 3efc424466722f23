#include "BatchWindowState.h"

#include <QTextStream>

BatchWindowState::BatchWindowState(SheetNaming::NamingOption naming, QTextStream* progress)
    : m_naming(naming)
    , m_progress(progress)
{ }

void BatchWindowState::setProgressText(const QString& text)
{
    // The run resets the bar to "Progress Bar" when it ends: nothing to show for that.
    if (text.startsWith(QLatin1String("Processing: ")))
        progressLine(QStringLiteral("%1% %2").arg(m_percent, 4).arg(text));
}

void BatchWindowState::progressLine(const QString& text)
{
    if (!m_progress)
        return;
    *m_progress << text << '\n';
    m_progress->flush();
}
