/*
 * Shows messages, input boxes and pickers as Qt dialogs parented to the owner window, and passes
 * addresses to the desktop. A test hook, built once in the constructor from the environment, is
 * consulted first for messages and addresses; the input box and the pickers do not go through it.
 * setOwner() gives the window to the dialogs as their parent and to the hook, which records its
 * show and close events.
 */
#include "window/QtDialogs.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

// Answers and records in place of the real dialogs, for tests that run the program itself.
class QtDialogs::TestHook : public QObject
{
public:
    static std::unique_ptr<TestHook> fromEnvironment()
    {
        // Set but empty still turns answering on, while the record variable counts only when it
        // holds something.
        const bool answering = qEnvironmentVariableIsSet("MERGELOFT_TEST_DIALOG_ANSWERS");
        if (!answering && qEnvironmentVariableIsEmpty("MERGELOFT_TEST_DIALOG_RECORD"))
            return nullptr;
        auto hook = std::make_unique<TestHook>();
        hook->m_answering = answering;
        const QString answers = qEnvironmentVariable("MERGELOFT_TEST_DIALOG_ANSWERS").trimmed().toLower();
        // Splitting an empty text would give one empty entry instead of an empty list.
        if (!answers.isEmpty())
            hook->m_answers = answers.split(QLatin1Char(','));
        hook->m_record = qEnvironmentVariable("MERGELOFT_TEST_DIALOG_RECORD");
        return hook;
    }

    void watch(QWidget* owner)
    {
        if (owner)
            owner->installEventFilter(this);
    }

    /// Whether the hook answers in place of the dialogs, or only records what they show.
    bool answering() const { return m_answering; }

    void recordMessage(const QString& text, const QWidget* owner) const
    {
        QString shown = text;
        // Line breaks are written as visible escapes so that each message stays on one line of the
        // record.
        shown.replace(QLatin1Char('\r'), QStringLiteral("\\r"))
            .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        const bool visible = owner && owner->isVisible();
        record(QStringLiteral("message (window %1): ")
                   .arg(visible ? QStringLiteral("visible") : QStringLiteral("hidden"))
            + shown);
    }

    Answer answer(const QString& text, Buttons buttons, const QWidget* owner)
    {
        recordMessage(text, owner);
        // Each message takes one entry, even an OK box that ignores its value: with "ok,yes", a
        // notice and then a question get Ok and Yes.
        const QString next = m_answers.isEmpty() ? QString() : m_answers.takeFirst().trimmed();
        if (buttons == Buttons::YesNo)
            return next == QLatin1String("yes") ? Answer::Yes : Answer::No;
        return Answer::Ok;
    }

    void record(const QString& line) const
    {
        if (m_record.isEmpty())
            return;
        QFile file(m_record);
        // Appending keeps earlier lines, and the file is closed again after each one; if it cannot
        // be opened, the line is dropped.
        if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            file.write(line.toUtf8() + '\n');
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            record(QStringLiteral("window shown"));
        else if (event->type() == QEvent::Close)
            record(QStringLiteral("window closed"));
        // The base class returns false, so the window still receives the event: the hook only
        // observes.
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_answering = false;
    QStringList m_answers;
    QString m_record;
};

QtDialogs::QtDialogs()
    : m_testHook(TestHook::fromEnvironment())
{ }

QtDialogs::~QtDialogs() = default;

void QtDialogs::setOwner(QWidget* owner)
{
    // The pointer is a QPointer and turns null when the window is destroyed; later dialogs then
    // have no parent.
    m_owner = owner;
    if (m_testHook)
        m_testHook->watch(owner);
}

QString QtDialogs::displayText(const QString& text)
{
    QString shown = text;
    // CR LF is replaced first, or its CR would become a second line break: "a\r\nb\r\rc" ends as
    // a, b, an empty line, c.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

Dialogs::Answer QtDialogs::message(const QString& text, const QString& title, Buttons buttons, Icon icon)
{
    if (m_testHook && m_testHook->answering())
        return m_testHook->answer(text, buttons, m_owner);
    if (m_testHook)
        m_testHook->recordMessage(text, m_owner);
    QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon, title,
        displayText(text), QMessageBox::NoButton, m_owner);
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Escape or closing the box counts as clicking this button, so the comparison below yields
        // No.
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
    // Cancelling and accepting an empty entry look the same to the caller.
    return accepted ? answer : QString();
}

QStringList QtDialogs::openFiles(const QString& title, const QString& filter)
{
    // Qt's own dialog matches the filter's wildcards ignoring case, as users of workbooks expect.
    return QFileDialog::getOpenFileNames(
        m_owner, title, QString(), filter, nullptr, QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
}

QString QtDialogs::browseForFolder(const QString& title, const QString& preselect)
{
    // A preselected path that is no existing folder is dropped, leaving the starting folder to Qt.
    const QString start = QFileInfo(preselect).isDir() ? preselect : QString();
    return QFileDialog::getExistingDirectory(
        m_owner, title, start, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

void QtDialogs::openUrl(const QUrl& url)
{
    if (m_testHook) {
        m_testHook->record(QStringLiteral("open: ") + url.toString());
        if (m_testHook->answering())
            return;
    }
    QDesktopServices::openUrl(url);
}
