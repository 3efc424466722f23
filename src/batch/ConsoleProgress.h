#pragma once

#include "base/OfficeCalls.h"
#include "base/WindowState.h"

#include <chrono>
#include <QString>

class QTextStream;

/**
 * @brief The window the import run reports to, when there is none: progress goes to a stream
 * ("  33% Processing: Book.xlsx") when one is given.
 *
 * With a stream it also waits for the calls into the office: once a call has been pending for a few
 * seconds, a line under the progress line counts the seconds spent on its workbook (or save) so far
 * ("  33% Processing: Book.xlsx (12 s)"), rewritten in place once a second and ended when the call
 * returns.
 */
class ConsoleProgress : public WindowState, public CallWaiter
{
public:
    explicit ConsoleProgress(QTextStream* progress);
    ~ConsoleProgress() override;
    ConsoleProgress(const ConsoleProgress&) = delete;
    ConsoleProgress& operator=(const ConsoleProgress&) = delete;

    int mousePointer() const override { return m_pointer; }
    void setMousePointer(int value) override { m_pointer = value; }
    void setProgressValue(int percent) override { m_percent = percent; }
    void setProgressText(const QString& text) override;

    /// A line of progress of the program's own ("Saving: out.xlsx").
    void progressLine(const QString& text);

    void wait(PendingCall& call) override;

    /// How long a call is pending before the seconds are shown.
    static constexpr std::chrono::seconds QuietTime { 3 };

private:
    QTextStream* m_progress;
    int m_pointer = DefaultPointer;
    int m_percent = 0;
    /// The line whose seconds are counted ("  33% Processing: Book.xlsx", "Saving: out.xlsx"); empty when
    /// none is.
    QString m_text;
    std::chrono::steady_clock::time_point m_textSince;
};
