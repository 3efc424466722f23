#pragma once

#include "base/Failure.h"

#include <exception>
#include <functional>
#include <QString>

class Dialogs;

/**
 * @brief Numbered steps with resume, shared by every procedure that shows the error report.
 *
 * A step that throws is reported with the procedure's location text and the step's number, and the
 * procedure goes on with its next step. A failing test counts as passed, so the action it guards runs.
 * A failure inside a called subroutine unwinds that subroutine only, because the step around the call
 * catches it. A procedure may handle its failures itself (setFailureHandler()).
 */
class Procedure
{
public:
    Procedure(Dialogs& dialogs, QString location)
        : m_dialogs(dialogs)
        , m_location(std::move(location))
    { }

    /**
     * Hands every failure of a step or test to @p handler instead of the error report: it reports the
     * failure its own way, or throws to end the procedure (the step's own throw is then left behind).
     */
    void setFailureHandler(std::function<void(int line, const std::exception& failure)> handler)
    {
        m_failureHandler = std::move(handler);
    }

    /// Runs one step; returns false when it failed (and was reported).
    template <typename Action> bool step(int line, Action&& action)
    {
        try {
            action();
            return true;
        } catch (const std::exception& e) {
            failed(line, e);
            return false;
        }
    }

    /// Runs the test of a conditional step; a failing test is reported and counts as true.
    template <typename Test> bool test(int line, Test&& condition)
    {
        try {
            return condition();
        } catch (const std::exception& e) {
            failed(line, e);
            return true;
        }
    }

    void report(int line, const std::exception& failure);
    void report(int line, const QString& description);
    const QString& location() const { return m_location; }
    Dialogs& dialogs() const { return m_dialogs; }

    static QString describe(const std::exception& failure);

private:
    void failed(int line, const std::exception& failure)
    {
        if (m_failureHandler)
            m_failureHandler(line, failure);
        else
            report(line, failure);
    }

    Dialogs& m_dialogs;
    QString m_location;
    std::function<void(int, const std::exception&)> m_failureHandler;
};
