#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <utility>

/**
 * @brief mergeloft-batch run as a user runs it: with the office it starts itself (headless, the default
 * soffice) on a profile of the test's, and nothing on its input.
 */
namespace BatchProcess {

/// Variables set for the run on top of the test's own environment: name and value.
using Environment = QList<std::pair<QString, QString>>;

/// Starts the program in @p folder with the office profile @p profile.
void start(QProcess& process, const QStringList& arguments, const QString& profile, const QString& folder,
    const Environment& environment = {});

struct Result
{
    /// The exit status; -1 when the program crashed or was killed.
    int exitCode = -1;
    QString out;
    QString err;
};

/// Runs the program as start() does and waits for its end; one still running after five minutes is killed.
Result run(const QStringList& arguments, const QString& profile, const QString& folder,
    const Environment& environment = {});

} // namespace BatchProcess
