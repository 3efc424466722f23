/*
 * Stands in for the window in tests: each setter overwrites the current value and also appends it
 * to a list, so that a test can check the final state as well as the whole sequence of changes,
 * repeats included.
 */
#pragma once

#include "base/WindowState.h"

#include <QList>
#include <QString>

/// Records what the commands and the run do to the window.
class FakeWindowState : public WindowState
{
public:
    int mousePointer() const override { return m_pointer; }
    void setMousePointer(int value) override
    {
        m_pointer = value;
        pointerHistory.append(value);
    }
    void setProgressValue(int percent) override
    {
        progressValue = percent;
        progressValues.append(percent);
    }
    void setProgressText(const QString& text) override
    {
        progressText = text;
        progressTexts.append(text);
    }
    NamingOption namingOption() const override { return naming; }

    // Set directly by a test; no method here changes it.
    NamingOption naming = NamingOption::SheetName;
    int progressValue = 0;
    QString progressText = QStringLiteral("Progress Bar");
    QList<int> progressValues;
    QStringList progressTexts;
    QList<int> pointerHistory;

private:
    int m_pointer = DefaultPointer;
};
