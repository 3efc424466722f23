#pragma once

#include <functional>
#include <QList>
#include <QSet>

/**
 * @brief What a merge has lost its offices on, and what it may do about it: the rule the window's run and
 * the batch program both follow.
 *
 * Each lost office may be replaced by a new one, newOffices() times in a merge. A workbook is left out only
 * once an office died on it twice: twice while it was being opened or imported, or once more on a probe of
 * it alone after an office died twice on the whole document it was in.
 */
class OfficeLosses
{
public:
    static constexpr int DefaultNewOffices = 3;

    explicit OfficeLosses(int newOffices = DefaultNewOffices)
        : m_newOffices(newOffices)
    { }

    /// Takes a new office for one more loss; false once the merge has started all it may.
    bool startAnother();
    /// How many offices were lost so far.
    int losses() const { return m_losses; }
    int newOffices() const { return m_newOffices; }

    /// An office died while the workbook at this list position was being opened or imported; true the
    /// second time, when the workbook is left out.
    bool diedOnWorkbook(int position);
    /// An office died in a call on the whole document begun with the workbook at this position; true the
    /// second time.
    bool diedOnDocument(int documentStart);

    /// Whether an office dies on a merge of only these workbooks (list positions, in order); every death
    /// takes a new office through startAnother() first.
    using Probe = std::function<bool(const QList<int>& positions)>;
    /// Result of findCulprit().
    enum class Culprit
    {
        /// One was found and left out.
        Found,
        /// None of the suspects alone kills an office: the deaths were by chance, or took them together.
        None,
        /// The merge ran out of new offices on the way.
        NoOfficeLeft,
    };
    /**
     * Halves @p suspects, in order, merging each half alone (@p officeDiesOn) until a single workbook kills
     * an office on its own, and leaves it out; @p culprit is set to it.
     */
    Culprit findCulprit(QList<int> suspects, const Probe& officeDiesOn, int& culprit);

    /// The list positions of the workbooks left out.
    const QSet<int>& leftOut() const { return m_leftOut; }

private:
    int m_newOffices;
    int m_losses = 0;
    QSet<int> m_diedOn;
    QSet<int> m_documentsDiedOn;
    QSet<int> m_leftOut;
};
