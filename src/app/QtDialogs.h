#pragma once

#include "Dialogs.h"

#include <QPointer>
#include <QWidget>

/// The dialogs as Qt shows them, owned by the main window.
class QtDialogs : public Dialogs
{
public:
    void setOwner(QWidget* owner) { m_owner = owner; }

    Answer message(const QString& text, const QString& title, Buttons buttons, Icon icon) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& proposed) override;
    QStringList openFiles(const QString& title, const QString& filter) override;
    QString browseForFolder(const QString& title, const QString& preselect) override;
    void openUrl(const QUrl& url) override;

    /// Message texts keep their CR/LF pieces; the box shows each CR LF or lone CR as one line break.
    static QString displayText(const QString& text);

private:
    QPointer<QWidget> m_owner;
};
