#pragma once

#include "base/NamingOption.h"

#include <QString>

/**
 * @brief The parts of the main window that commands and the import run read and write.
 *
 * The window's pointer doubles as the busy flag: 11 (hourglass) means busy.
 */
class WindowState
{
public:
    static constexpr int DefaultPointer = 0;
    static constexpr int BusyPointer = 11;
    static constexpr int HandPointer = 99;

    virtual ~WindowState() = default;

    virtual int mousePointer() const = 0;
    virtual void setMousePointer(int value) = 0;
    bool isBusy() const { return mousePointer() == BusyPointer; }

    virtual void setProgressValue(int percent) = 0;
    virtual void setProgressText(const QString& text) = 0;

    /// The naming option selected right now; neither where there are no option buttons.
    virtual NamingOption namingOption() const { return NamingOption::Neither; }
};
