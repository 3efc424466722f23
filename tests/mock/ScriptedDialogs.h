#pragma once

#include "base/Dialogs.h"

#include <functional>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

/**
 * Answers the program's prompts from a script, in order, and records every prompt shown.
 *
 * A prompt that the script did not expect (wrong kind, or none left) is recorded in unexpected() and
 * answered with cancel / OK; tests check unexpected() is empty. An `onShow` hook lets a test act while a
 * prompt is "open" (for example close the window).
 */
class ScriptedDialogs : public Dialogs
{
public:
    enum class Kind
    {
        Message,
        Input,
        OpenFiles,
        Folder
    };

    struct Shown
    {
        Kind kind;
        QString text; // message text or prompt
        QString title;
        Buttons buttons = Buttons::Ok;
        Icon icon = Icon::None;
        QString proposed; // input box answer proposed, folder preselected, file filter
    };

    // Scripting: each call queues one expected prompt with its answer.
    ScriptedDialogs& answerMessage(Answer answer = Answer::Ok);
    ScriptedDialogs& answerInput(const QString& text);
    ScriptedDialogs& answerOpenFiles(const QStringList& paths);
    ScriptedDialogs& answerFolder(const QString& folder);

    Answer message(const QString& text, const QString& title, Buttons buttons, Icon icon) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& proposed) override;
    QStringList openFiles(const QString& title, const QString& filter) override;
    QString browseForFolder(const QString& title, const QString& preselect) override;
    void openUrl(const QUrl& url) override;

    const QList<Shown>& shown() const { return m_shown; }
    /// The texts of all message boxes shown, in order.
    QStringList messages() const;
    const QList<QUrl>& openedUrls() const { return m_urls; }
    const QStringList& unexpected() const { return m_unexpected; }
    /// True when every scripted answer was used and nothing unexpected was shown.
    bool done() const { return m_script.isEmpty() && m_unexpected.isEmpty(); }
    int pending() const { return int(m_script.size()); }
    void clear();

    std::function<void(const Shown&)> onShow;

private:
    struct Step
    {
        Kind kind;
        Answer answer = Answer::Ok;
        QString text;
        QStringList paths;
    };
    bool take(Kind kind, const Shown& shown, Step& step);

    QList<Step> m_script;
    QList<Shown> m_shown;
    QList<QUrl> m_urls;
    QStringList m_unexpected;
};
