/*
 * Runs an entry at once when a report is set, and otherwise queues it unevaluated until tellTo()
 * replays the queue in order.
 */
#include "batch/HeldReport.h"

HeldReport::HeldReport(BatchReport& report, QTextStream& err)
    : m_report(&report)
    , m_err(&err)
{ }

void HeldReport::tell(Entry entry)
{
    if (m_report)
        entry(*m_report, *m_err);
    else
        m_held << std::move(entry);
}

void HeldReport::tellTo(BatchReport& report, QTextStream& err)
{
    for (const Entry& entry : std::as_const(m_held))
        entry(report, err);
    m_held.clear();
}
