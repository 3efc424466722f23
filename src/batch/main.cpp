#include "batch/BatchProgram.h"
#include "import/uno/HeadlessOffice.h"
#include "import/uno/OfficeKeeper.h"
#include "shell/EventLoop.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <unistd.h>

namespace {

int signalPipe[2] = { -1, -1 };

extern "C" void onSignal(int number)
{
    // Only async-signal-safe calls here: the event loop picks the signal up from the pipe.
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

/// Interrupting the program abandons the run at its next yield, so the office is shut down. Further signals
/// change nothing: ending the program at once would leave its office running.
void watchSignals(QObject* parent)
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [notifier] {
        unsigned char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        EventLoop::abandon();
    });
    for (const int number : { SIGINT, SIGTERM, SIGHUP })
        std::signal(number, onSignal);
    // A write to the pipe of an office that died must fail as a call, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mergeloft"));
    watchSignals(&app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    BatchConsole console { out, err, ::isatty(STDERR_FILENO) == 1 };
    const QString keeper
        = QCoreApplication::applicationDirPath() + QLatin1Char('/') + OfficeKeeper::programName();
    return BatchProgram::run(
        QCoreApplication::arguments().mid(1), console,
        [&keeper] { return std::make_unique<HeadlessOffice>(keeper); }, &HeadlessOffice::stopKept);
}
