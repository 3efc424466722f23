/*
 * Plays back queued answers to prompts. The scripting calls append steps to one queue shared by
 * all kinds of prompt, and each prompt goes through take(), which records it, runs the hook and
 * uses up the first step if its kind matches. Answers must therefore be queued in the order the
 * prompts will appear, across kinds.
 */
#include "mock/ScriptedDialogs.h"

namespace {
QString kindName(ScriptedDialogs::Kind kind)
{
    switch (kind) {
    case ScriptedDialogs::Kind::Message:
        return QStringLiteral("message");
    case ScriptedDialogs::Kind::Input:
        return QStringLiteral("input box");
    case ScriptedDialogs::Kind::OpenFiles:
        return QStringLiteral("file dialog");
    case ScriptedDialogs::Kind::Folder:
        return QStringLiteral("folder dialog");
    }
    return {};
}
} // namespace

ScriptedDialogs& ScriptedDialogs::answerMessage(Answer answer)
{
    m_script.append({ Kind::Message, answer, {}, {} });
    return *this;
}

ScriptedDialogs& ScriptedDialogs::answerInput(const QString& text)
{
    m_script.append({ Kind::Input, Answer::Ok, text, {} });
    return *this;
}

ScriptedDialogs& ScriptedDialogs::answerOpenFiles(const QStringList& paths)
{
    m_script.append({ Kind::OpenFiles, Answer::Ok, {}, paths });
    return *this;
}

ScriptedDialogs& ScriptedDialogs::answerFolder(const QString& folder)
{
    m_script.append({ Kind::Folder, Answer::Ok, folder, {} });
    return *this;
}

bool ScriptedDialogs::take(Kind kind, const Shown& shown, Step& step)
{
    // Recorded before the hook runs, so the hook already finds this prompt in shown(). The script
    // is looked at only afterwards, so the hook can still queue the answer.
    m_shown.append(shown);
    if (onShow)
        onShow(shown);
    // A step of another kind stays at the head of the queue: with only an input answer queued, a
    // message box counts as unexpected and a following input box still gets its answer.
    if (m_script.isEmpty() || m_script.first().kind != kind) {
        m_unexpected.append(kindName(kind) + QStringLiteral(": ") + shown.text);
        return false;
    }
    step = m_script.takeFirst();
    return true;
}

Dialogs::Answer ScriptedDialogs::message(
    const QString& text, const QString& title, Buttons buttons, Icon icon)
{
    Step step;
    if (!take(Kind::Message, { Kind::Message, text, title, buttons, icon, {} }, step))
        return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
    return step.answer;
}

QString ScriptedDialogs::inputBox(const QString& prompt, const QString& title, const QString& proposed)
{
    Step step;
    if (!take(Kind::Input, { Kind::Input, prompt, title, Buttons::Ok, Icon::None, proposed }, step))
        return {};
    return step.text;
}

QStringList ScriptedDialogs::openFiles(const QString& title, const QString& filter)
{
    Step step;
    // The title doubles as the text, so an unexpected file dialog is reported by its title.
    if (!take(Kind::OpenFiles, { Kind::OpenFiles, title, title, Buttons::Ok, Icon::None, filter }, step))
        return {};
    return step.paths;
}

QString ScriptedDialogs::browseForFolder(const QString& title, const QString& preselect)
{
    Step step;
    if (!take(Kind::Folder, { Kind::Folder, title, title, Buttons::Ok, Icon::None, preselect }, step))
        return {};
    return step.text;
}

void ScriptedDialogs::openUrl(const QUrl& url)
{
    m_urls.append(url);
}

QStringList ScriptedDialogs::messages() const
{
    QStringList texts;
    for (const Shown& s : m_shown) {
        if (s.kind == Kind::Message)
            texts.append(s.text);
    }
    return texts;
}

void ScriptedDialogs::clear()
{
    // The onShow hook stays installed.
    m_script.clear();
    m_shown.clear();
    m_urls.clear();
    m_unexpected.clear();
}
