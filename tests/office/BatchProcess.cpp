#include "office/BatchProcess.h"

namespace BatchProcess {

void start(QProcess& process, const QStringList& arguments, const QString& profile, const QString& folder,
    const Environment& environment)
{
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(QStringLiteral("MERGELOFT_OFFICE_PROFILE"), profile);
    // Whatever the test's own environment says, the program starts the office as a user's run would; the
    // office itself (MERGELOFT_SOFFICE) is the one the tests run against.
    variables.remove(QStringLiteral("MERGELOFT_OFFICE_HEADLESS"));
    for (const auto& [name, value] : environment)
        variables.insert(name, value);
    process.setProcessEnvironment(variables);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(MERGELOFT_BATCH), arguments);
    process.closeWriteChannel();
}

Result run(const QStringList& arguments, const QString& profile, const QString& folder,
    const Environment& environment)
{
    QProcess process;
    start(process, arguments, profile, folder, environment);
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
    }
    Result result;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

} // namespace BatchProcess
