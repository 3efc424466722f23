#include "base/EventLoop.h"
#include "base/TerminationSignals.h"
#include "batch/BatchProgram.h"
#include "import/uno/HeadlessOffice.h"
#include "import/uno/process/OfficeKeeper.h"

#include <cstdio>
#include <QCoreApplication>
#include <QTextStream>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mergeloft"));
    // Interrupting the program abandons the run at its next yield, so the office is shut down. Further
    // signals change nothing: ending the program at once would leave its office running.
    TerminationSignals::watch(&app, [] { EventLoop::abandon(); });

    QTextStream out(stdout);
    QTextStream err(stderr);
    BatchConsole console { out, err, ::isatty(STDERR_FILENO) == 1 };
    const QString keeper
        = QCoreApplication::applicationDirPath() + QLatin1Char('/') + OfficeKeeper::programName();
    return BatchProgram::run(
        QCoreApplication::arguments().mid(1), console,
        [&keeper] { return std::make_unique<HeadlessOffice>(keeper); }, &HeadlessOffice::stopKept,
        [&keeper](
            int place, int readers) { return std::make_unique<HeadlessOffice>(keeper, place, readers); });
}
