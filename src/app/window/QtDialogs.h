#pragma once

#include "base/Dialogs.h"

#include <memory>
#include <QPointer>
#include <QStringList>
#include <QWidget>

/**
 * @brief The dialogs as Qt shows them, owned by the main window.
 *
 * For tests that run the program itself there is a hook, off unless MERGELOFT_TEST_DIALOG_ANSWERS or
 * MERGELOFT_TEST_DIALOG_RECORD is set. With MERGELOFT_TEST_DIALOG_ANSWERS, message boxes are never shown but
 * answered from that comma-separated list ("yes", "no", "ok"), in order, and as closing them would once it
 * is used up; the desktop is never asked to open anything. When MERGELOFT_TEST_DIALOG_RECORD names a file,
 * one line is appended to it for each message ("message (window visible|hidden): " and its text, CR and LF
 * written as \r and \n), each address that would have been opened ("open: "), and each time the owner
 * window is shown ("window shown") or closed ("window closed"); set alone, it changes nothing else: the
 * message boxes are shown and answered as ever, and the desktop opens what it is asked to.
 */
class QtDialogs : public Dialogs
{
public:
    QtDialogs();
    ~QtDialogs() override;

    void setOwner(QWidget* owner);

    Answer message(const QString& text, const QString& title, Buttons buttons, Icon icon) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& proposed) override;
    QStringList openFiles(const QString& title, const QString& filter) override;
    QString browseForFolder(const QString& title, const QString& preselect) override;
    void openUrl(const QUrl& url) override;

    /// Message texts keep their CR/LF pieces; the box shows each CR LF or lone CR as one line break.
    static QString displayText(const QString& text);

private:
    class TestHook;

    QPointer<QWidget> m_owner;
    std::unique_ptr<TestHook> m_testHook;
};
