#pragma once

#include "shell/Failure.h"

#include <exception>
#include <QString>

class Dialogs;

/**
 * @brief Numbered steps with resume, shared by every procedure that shows the error report.
 *
 * A step that throws is reported with the procedure's location text and the step's number, and the
 * procedure goes on with its next step. A failing test counts as passed, so the action it guards runs.
 * A failure inside a called subroutine unwinds that subroutine only, because the step around the call
 * catches it.
 */
class Procedure
{
public:
    Procedure(Dialogs& dialogs, QString location)
        : m_dialogs(dialogs)
        , m_location(std::move(location))
    { }

    /// Runs one step; returns false when it failed (and was reported).
    template <typename Action> bool step(int line, Action&& action)
    {
        try {
            action();
            return true;
        } catch (const std::exception& e) {
            report(line, e);
            return false;
        }
    }

    /// Runs the test of a conditional step; a failing test is reported and counts as true.
    template <typename Test> bool test(int line, Test&& condition)
    {
        try {
            return condition();
        } catch (const std::exception& e) {
            report(line, e);
            return true;
        }
    }

    void report(int line, const std::exception& failure);
    void report(int line, const QString& description);
    const QString& location() const { return m_location; }
    Dialogs& dialogs() const { return m_dialogs; }

    static QString describe(const std::exception& failure);

private:
    Dialogs& m_dialogs;
    QString m_location;
};
