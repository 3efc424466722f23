#pragma once

#include "base/AppConfig.h"

#include <QString>
#include <QStringList>
#include <QUrl>

/**
 * @brief Every question, notice and picker the program shows, behind one seam.
 *
 * The engine and the window never open a dialog themselves: they ask through this interface. The real
 * implementation shows Qt dialogs; tests inject a scripted one that answers in order. It also keeps the
 * application title, the caption of every message box that names none of its own.
 */
class Dialogs
{
public:
    enum class Buttons
    {
        Ok,
        YesNo
    };
    enum class Icon
    {
        None,
        Warning
    };
    enum class Answer
    {
        Ok,
        Yes,
        No
    };

    virtual ~Dialogs() = default;

    /// A modal message box. Closing it in any other way counts as OK (or No for a question).
    virtual Answer message(const QString& text, const QString& title, Buttons buttons, Icon icon) = 0;

    /// An input box; returns the text entered, or the empty text on cancel.
    virtual QString inputBox(const QString& prompt, const QString& title, const QString& proposed) = 0;

    /// The file-open dialog with one filter and multiple selection; full paths in the dialog's order,
    /// or an empty list on cancel.
    virtual QStringList openFiles(const QString& title, const QString& filter) = 0;

    /// The folder picker (folders only); returns the chosen folder, or the empty text on cancel.
    virtual QString browseForFolder(const QString& title, const QString& preselect) = 0;

    /// Asks the desktop to open a folder or a web page; the outcome is not looked at.
    virtual void openUrl(const QUrl& url) = 0;

    /// The caption of every message box that names none of its own: the product name until the load
    /// step sets the title made from it.
    const QString& appTitle() const { return m_appTitle; }
    void setAppTitle(const QString& title) { m_appTitle = title; }

private:
    QString m_appTitle = AppConfig::productName();
};
