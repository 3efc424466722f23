#pragma once

#include <functional>
#include <QList>

class BatchReport;
class QTextStream;

/**
 * @brief What a merge tells its report and its error stream: told on the spot, or held and told later,
 * in the order it came, as though on the spot then.
 *
 * A document built beside the merge holds what it tells until the document is known to be the one the
 * merge would have made there; a line that depends on what the report knew before (a problem told once)
 * is worded only then.
 */
class HeldReport
{
public:
    using Entry = std::function<void(BatchReport&, QTextStream&)>;

    /// Tells everything on the spot to @p report and @p err.
    HeldReport(BatchReport& report, QTextStream& err);
    /// Holds everything until tellTo().
    HeldReport() = default;

    void tell(Entry entry);
    /// Tells what was held, in order, and holds it no more.
    void tellTo(BatchReport& report, QTextStream& err);
    bool isHolding() const { return m_report == nullptr; }

private:
    BatchReport* m_report = nullptr;
    QTextStream* m_err = nullptr;
    QList<Entry> m_held;
};
