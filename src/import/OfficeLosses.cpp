#include "import/OfficeLosses.h"

bool OfficeLosses::startAnother()
{
    ++m_losses;
    return m_losses <= m_newOffices;
}

bool OfficeLosses::diedOnWorkbook(int position)
{
    if (m_diedOn.contains(position)) {
        m_leftOut.insert(position);
        return true;
    }
    m_diedOn.insert(position);
    return false;
}

bool OfficeLosses::diedOnDocument(int documentStart)
{
    if (m_documentsDiedOn.contains(documentStart))
        return true;
    m_documentsDiedOn.insert(documentStart);
    return false;
}

OfficeLosses::Culprit OfficeLosses::findCulprit(QList<int> suspects, const Probe& officeDiesOn, int& culprit)
{
    // A workbook is left out only once an office died on a probe of it alone, never for standing beside a
    // half an office survived.
    while (!suspects.isEmpty()) {
        const QList<int> half = suspects.mid(0, (suspects.size() + 1) / 2);
        if (officeDiesOn(half)) {
            if (!startAnother())
                return Culprit::NoOfficeLeft;
            if (half.size() == 1) {
                culprit = half.first();
                m_leftOut.insert(culprit);
                return Culprit::Found;
            }
            suspects = half;
        } else {
            suspects = suspects.mid(half.size());
        }
    }
    return Culprit::None;
}
