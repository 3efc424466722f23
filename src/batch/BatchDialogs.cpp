/*
 * Answers the program's dialogs at once for a run without a user, writing notices to the given
 * stream and counting and keeping error reports for the caller.
 */
#include "batch/BatchDialogs.h"

#include <QTextStream>

BatchDialogs::BatchDialogs(QTextStream& errors)
    : m_errors(errors)
{ }

Dialogs::Answer BatchDialogs::message(const QString& text, const QString& title, Buttons buttons, Icon icon)
{
    if (buttons == Buttons::YesNo)
        return Answer::Yes;
    if (icon == Icon::Warning && title == QLatin1String("Application Error")) {
        ++m_failures;
        // The description ends at the first CR LF; without one, indexOf gives -1 and left(-1)
        // keeps the whole text.
        const QString description = text.left(text.indexOf(QStringLiteral("\r\n")));
        m_reported << description;
        m_errors << "mergeloft-batch: " << description << '\n';
    } else if (text != QLatin1String("Done.")) {
        m_errors << "mergeloft-batch: " << QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" "))
                 << '\n';
    }
    // Flushed so that each line appears as it happens.
    m_errors.flush();
    return Answer::Ok;
}

QString BatchDialogs::inputBox(const QString&, const QString&, const QString&)
{
    return QString();
}

QStringList BatchDialogs::openFiles(const QString&, const QString&)
{
    return {};
}

QString BatchDialogs::browseForFolder(const QString&, const QString&)
{
    return QString();
}

void BatchDialogs::openUrl(const QUrl&) { }
