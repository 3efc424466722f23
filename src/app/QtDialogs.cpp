/*
 * Shows questions, notices and pickers as modal Qt dialogs and hands addresses to the desktop.
 * Message texts and input prompts first pass through displayText(), while titles and proposed
 * answers go in as given. The owner is held weakly, so once it is destroyed the dialogs open
 * without a parent.
 */
#include "QtDialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

QString QtDialogs::displayText(const QString& text)
{
    QString shown = text;
    // Pairs go first: "a\r\nb\rc" becomes "a\nb\nc", while replacing lone CRs first would turn the
    // pair into two breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

Dialogs::Answer QtDialogs::message(const QString& text, const QString& title, Buttons buttons, Icon icon)
{
    QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon, title, displayText(text),
                    QMessageBox::NoButton, m_owner);
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        box.exec();
        return box.clickedButton() == box.button(QMessageBox::Yes) ? Answer::Yes : Answer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    return Answer::Ok;
}

QString QtDialogs::inputBox(const QString& prompt, const QString& title, const QString& proposed)
{
    bool accepted = false;
    const QString answer
        = QInputDialog::getText(m_owner, title, displayText(prompt), QLineEdit::Normal, proposed, &accepted);
    // Accepting an empty entry also returns an empty text, so emptiness alone does not prove a
    // cancel.
    return accepted ? answer : QString();
}

QStringList QtDialogs::openFiles(const QString& title, const QString& filter)
{
    // Qt's own dialog matches the filter's wildcards ignoring case, as users of workbooks expect.
    return QFileDialog::getOpenFileNames(m_owner, title, QString(), filter, nullptr,
                                         QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
}

QString QtDialogs::browseForFolder(const QString& title, const QString& preselect)
{
    // A preselection that is missing or is a file leaves the starting folder to Qt.
    const QString start = QFileInfo(preselect).isDir() ? preselect : QString();
    return QFileDialog::getExistingDirectory(m_owner, title, start,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

void QtDialogs::openUrl(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}
