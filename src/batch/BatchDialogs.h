#pragma once

#include "base/Dialogs.h"

class QTextStream;

/**
 * @brief The dialogs of a run without a window: nothing is ever asked.
 *
 * Error reports go to the error stream as one line with their description (the location and line are
 * for the window's users to quote); other notices as one line too, except "Done.". A question is answered Yes
 * (the open-Excel question: proceed), an input box or picker as cancelled.
 */
class BatchDialogs : public Dialogs
{
public:
    explicit BatchDialogs(QTextStream& errors);

    Answer message(const QString& text, const QString& title, Buttons buttons, Icon icon) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& proposed) override;
    QStringList openFiles(const QString& title, const QString& filter) override;
    QString browseForFolder(const QString& title, const QString& preselect) override;
    void openUrl(const QUrl& url) override;

    /// How many error reports were shown.
    int failures() const { return m_failures; }
    /// The descriptions of the error reports shown, in order.
    const QStringList& reported() const { return m_reported; }

private:
    QTextStream& m_errors;
    int m_failures = 0;
    QStringList m_reported;
};
