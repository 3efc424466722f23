#pragma once

#include "SheetNaming.h"
#include "WindowState.h"

class QTextStream;

/**
 * @brief The window the import run reports to, when there is none: the naming option comes from the
 * command line, and progress goes to a stream ("  33% Processing: Book.xlsx") when one is given.
 */
class BatchWindowState : public WindowState
{
public:
    BatchWindowState(SheetNaming::NamingOption naming, QTextStream* progress);

    int mousePointer() const override { return m_pointer; }
    void setMousePointer(int value) override { m_pointer = value; }
    void setProgressValue(int percent) override { m_percent = percent; }
    void setProgressText(const QString& text) override;
    bool option1Selected() const override { return m_naming == SheetNaming::NamingOption::Option1; }
    bool option2Selected() const override { return m_naming == SheetNaming::NamingOption::Option2; }

    /// A line of progress of the program's own ("Saving: out.xlsx").
    void progressLine(const QString& text);

private:
    SheetNaming::NamingOption m_naming;
    QTextStream* m_progress;
    int m_pointer = DefaultPointer;
    int m_percent = 0;
};
